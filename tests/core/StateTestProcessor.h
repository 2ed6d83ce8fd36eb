#pragma once

#include "core/InternalPlugin.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"

#include <atomic>

/** The test processor for the host-state and settings tests: "Drive" and "Tone" (settings kind 0), then
    "Width" (kind 1) and "Ceiling" (kind 2), and an extra-state key "extraValue". A node with
    "holdRestore" keeps the restore inside loadExtraState until released or stopped. */
class StateTestProcessor : public TestProcessor
{
public:
    explicit StateTestProcessor (const juce::String& processorName = "State Test", bool master = false)
        : TestProcessor (setup (processorName))
    {
        width.settingsKind = MidiParam::SettingsKind::settings;
        ceiling.settingsKind = MidiParam::SettingsKind::settingsValueOnly;
        params.add (&width);
        params.add (&ceiling);
        registerParameters();
        if (master)
            setAsMasterProcessor (true);
    }

    ~StateTestProcessor() override
    {
        // The hooks below use this class's members: the job must end before they go.
        const bool clean = stopLoadSaveThread (6000);
        if (stopWasClean != nullptr)
            *stopWasClean = clean;
    }

    void saveExtraState (juce::ValueTree node) override { node.setProperty ("extraValue", extra.load(), nullptr); }

    void loadExtraState (juce::ValueTree node) override
    {
        if (node.hasProperty ("holdRestore"))
        {
            holding = true;
            while (! release && ! juce::Thread::currentThreadShouldExit())
                juce::Thread::sleep (1);
            holding = false;
            if (juce::Thread::currentThreadShouldExit())
                return;
        }
        extra = (int) node.getProperty ("extraValue", 0);
    }

    void loadSessionState (juce::ValueTree session) override { sessionKeys = session.getNumProperties(); }

    MidiParam width { "Width", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam ceiling { "Ceiling", juce::NormalisableRange<float> (0.0f, 1.0f) };
    std::atomic<int> extra { 0 };
    std::atomic<int> sessionKeys { -1 };
    std::atomic<bool> holding { false };
    std::atomic<bool> release { false };
    bool* stopWasClean = nullptr;

private:
    static Setup setup (const juce::String& processorName)
    {
        Setup s;
        s.name = processorName;
        s.knobs = 2;
        return s;
    }
};

/** Counts the change messages a broadcaster delivers. */
struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
