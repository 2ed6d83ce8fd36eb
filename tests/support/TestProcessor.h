#pragma once

#include <atomic>
#include <functional>

#include "core/InternalPlugin.h"

/** A processor without an effect, for tests and gallery pages: stereo in and out, Enabled and Mix ("Live"
    after them when asked), then the first `Setup::knobs` of "Drive", "Tone" and "Cutoff" (0..1 unless set;
    "Cutoff" takes audio-rate modulation), all registered for the host. A test that needs more derives from
    it, adds its parameters to `params` and calls registerParameters() again; its destructor calls
    stopBackgroundWork() first too, as every processor's does (a worker would otherwise call into the
    derived class while it is being taken apart). Message thread. */
class TestProcessor : public InternalPlugin
{
public:
    /** What the tests' processors differ in. */
    struct Setup
    {
        juce::String name { "Test Processor" };
        /** Made the master processor (posts its first settings load). */
        bool master = false;
        /** How many of Drive, Tone and Cutoff, in this order, are parameters (0..3); the others stay
            members that no parameter array holds. */
        int knobs = 3;
        juce::NormalisableRange<float> driveRange { 0.0f, 1.0f }, toneRange { 0.0f, 1.0f };
        /** "Live" right after Mix. */
        bool live = false;
        /** Makes the panel that createUIComponent returns; unset: an empty component. */
        std::function<juce::Component*()> panel;
    };

    explicit TestProcessor (const juce::String& name = "Test Processor", bool master = false);
    explicit TestProcessor (const Setup& setup);

    /** Stops the load/save job first: its hooks call this class's getName. */
    ~TestProcessor() override;

    const juce::String getName() const override { return name; }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { ++processCalls; }
    juce::Component* createUIComponent() override;

    /** Busy while the flags say so, besides while a job really runs. */
    bool isLoading() override { return loading.load() || InternalPlugin::isLoading(); }
    bool isSaving() override { return saving.load() || InternalPlugin::isSaving(); }

    /** Waits (up to 20 s, for slow sanitised builds) until no restore or settings job is pending or
        running, then lets posted calls run; false if the jobs did not finish in time. */
    [[nodiscard]] bool settle();

    /** Modulator i of the list, or null. */
    AutoMod::Ptr mod (int i);
    int numMods();

    /** The parameter of the array with that ID (the host's proxy of a member), or null. */
    MidiParam* param (const juce::String& id);

    const juce::String name;
    MidiParam drive, tone, cutoff;
    std::atomic<bool> loading { false }, saving { false };
    /** Blocks the effect has processed. */
    std::atomic<int> processCalls { 0 };

private:
    std::function<juce::Component*()> makePanel;
};
