#pragma once

#include "core/InternalPlugin.h"
#include "support/TestSupport.h"

#include <atomic>

/** A small processor for the host-state and settings tests: "Drive" and "Tone" (settings kind 0),
    "Width" (kind 1), "Ceiling" (kind 2), Enabled and Mix, and an extra-state key "extraValue".
    A node with "holdRestore" keeps the restore inside loadExtraState until released or stopped. */
class StateTestProcessor : public InternalPlugin
{
public:
    explicit StateTestProcessor (const juce::String& processorName = "State Test", bool master = false)
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          name (processorName)
    {
        width.settingsKind = 1;
        ceiling.settingsKind = 2;
        params.add (&enabledParam);
        params.add (&mixParam);
        params.add (&drive);
        params.add (&tone);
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

    const juce::String getName() const override { return name; }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createUIComponent() override { return new juce::Component(); }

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

    /** The parameter of the array with that ID (the host's proxy of the member). */
    MidiParam* param (const juce::String& id)
    {
        for (auto* p : params)
            if (p->getParameterID() == id)
                return p;
        return nullptr;
    }

    /** Waits (up to 20 s, for slow sanitised builds) until no restore or settings job is pending or running, then
        lets posted calls run; false if the jobs did not finish in time. */
    [[nodiscard]] bool settle()
    {
        const bool finished = pumpMessageLoopUntil ([this] { return ! isRestorePending() && ! isLoading(); }, 20000);
        pumpMessageLoop (30);
        return finished;
    }

    juce::String name;
    MidiParam drive { "Drive", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam tone { "Tone", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam width { "Width", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam ceiling { "Ceiling", juce::NormalisableRange<float> (0.0f, 1.0f) };
    std::atomic<int> extra { 0 };
    std::atomic<int> sessionKeys { -1 };
    std::atomic<bool> holding { false };
    std::atomic<bool> release { false };
    bool* stopWasClean = nullptr;
};

/** Counts the change messages a broadcaster delivers. */
struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
