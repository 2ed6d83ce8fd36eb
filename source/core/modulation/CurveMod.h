#pragma once

#include "core/modulation/AutoMod.h"
#include "core/modulation/Curve.h"
#include "core/modulation/TempoSync.h"

/*  The curve modulator (type 6, "Curve"): plays its Curve either as a loop of "Length" measures (free on
    each consumer's sample counter, or locked to the song position with "Sync") or, with "Loop Mode"
    off, as a one-shot that starts when the input level rises above the trigger level (or on trigger)
    and then holds the curve's end value until the input falls back.

    One-shot stage per state: 0 idle, 1 running, 2 finished. The audio thread reads the curve only
    under one try-lock of the curve per block, so an editor holding the curve never blocks it.
*/
class CurveMod : public AutoMod, public juce::ChangeListener
{
public:
    /** "Length" 1 measure, the default curve (0,0)-(1,1), trigger level 0.5; registers for its parameters'
        and the curve's changes (posted to the message thread when constructed elsewhere). */
    CurveMod();
    ~CurveMod() override;

    /** Makes state current and, in one-shot mode, restarts it. Audio thread. */
    void trigger (ModState* state, bool hard) override;
    /** trigger with the current state. */
    void retrigger (bool hard) override;
    /** Writes state->numSamples values of the curve (0..1, or -1..1 while "Range" is on). Audio thread. */
    void process (ModState* state) override;
    /** Reads "Length", "Loop Mode", "Sync", "Range", "triggerLevel" and the "curve" child. Message or
        load/save thread. */
    void loadState (juce::ValueTree node) override;
    /** Writes the parameter children, "triggerLevel" and a "curve" child. */
    void saveState (juce::ValueTree node) override;

    /** A parameter or the curve changed: tell the editor. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Play position 0..1 of a state (0 for null): loop position, or run time over the one-shot's length.
        Any thread. */
    double getPosition (const ModState* state) const noexcept;
    /** Play position of the current state, from the values it last published. Message thread. */
    double getCurrentPosition() const;

    /** Input level above which a one-shot starts, 0..1. */
    float getTriggerLevel() const noexcept { return triggerLevel.load(); }
    void setTriggerLevel (float level) noexcept;

    Curve& getCurve() noexcept { return curve; }

    MidiParam lengthParam { "Length", juce::NormalisableRange<float> (0.125f, 8.0f) };

private:
    struct BlockSettings;

    void registerListeners();
    static void start (ModState& state) noexcept;
    float getSampleRate() const noexcept;
    double positionFor (const ModState& state, const BlockSettings& settings) const noexcept;
    double positionFor (juce::int64 sampleCounter, float stageTimeMs, const BlockSettings& settings) const noexcept;
    BlockSettings getBlockSettings() const noexcept;

    Curve curve;
    std::atomic<float> triggerLevel { 0.5f };
    bool insideTrigger = false; // audio thread only

    JUCE_DECLARE_WEAK_REFERENCEABLE (CurveMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveMod)
};
