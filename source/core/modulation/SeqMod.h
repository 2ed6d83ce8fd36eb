#pragma once

#include "core/modulation/AutoMod.h"
#include "core/modulation/StepCurve.h"
#include "core/modulation/TempoSync.h"

/*  The step sequencer (type 4, "Seq"): plays a looping step curve whose loop lasts "Length" measures,
    free-running on each consumer's sample counter or, with "Sync" on, locked to the song position.
    "Steps", "Shape", "Skew", "Dest" and "Amt" shape the points between the step starts.

    Recording: while a destination parameter is bound, the user's movements of it (as an offset from its
    value at binding) are written into the steps at the play position. The destination is held weakly;
    the audio thread reads only its value store (kept alive here), and putting the destination back to
    its bound value goes through the parameter's value flow on the message thread.
*/
class SeqMod : public AutoMod, public juce::ChangeListener
{
public:
    /** 128 zero points, "Steps" 16; registers for its parameters' changes (posted to the message thread
        when constructed elsewhere). Message or load/save thread. */
    SeqMod();
    ~SeqMod() override;

    /** Writes state->numSamples values of the curve at the play position, bipolar -1..1 while "Range" is on,
        else 0..1; then records into the steps when a destination is bound. Audio thread. */
    void process (ModState* state) override;
    /** Reads the parameters (also an older "Len" child) and "autoData". Message or load/save thread. */
    void loadState (juce::ValueTree node) override;
    /** Writes the parameter children and "autoData" (every point with four decimals and a space). */
    void saveState (juce::ValueTree node) override;

    /** A shaping parameter changed: rebuild the steps. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Every point := value, without a rebuild. Message thread. */
    void setAllSteps (float value);
    /** Curve value at a position 0..1. Message thread. */
    float getStepValueAt (float position) const;
    /** Play position 0..1 of a state (0 for null). Any thread. */
    double getPosition (const ModState* state) const noexcept;
    /** Play position of the current state, from the values it last published. Message thread. */
    double getCurrentPosition() const;
    /** Play position 0..1 after that many samples of a free-running state (or the synced one). */
    double positionAt (juce::int64 sampleCounter) const noexcept;
    /** Writes a value (-1..1) at the step holding position and rebuilds. Message thread (editor drawing). */
    void recordStep (float position, float value);
    /** Gap filling between recorded steps on or off. Message thread. */
    void setRecording (bool shouldRecord);
    /** Binds a parameter for recording (its current value becomes the base, "Range" becomes bipolar), or
        unbinds with null. Message thread. */
    void setDestination (MidiParam* parameter);
    MidiParam* getDestination() const noexcept { return destination.get(); }

    /** Curve index of the start of the step holding position. */
    int getStepIndex (float position) const;
    /** Reshapes the points between the step starts from the parameters. */
    void rebuildSteps();

    /** The curve and its lock (the editor draws it). */
    StepCurve& getSteps() noexcept { return steps; }

    MidiParam stepsParam { "Steps", juce::NormalisableRange<float> (4.0f, 64.0f) };
    MidiParam shapeParam { "Shape", juce::NormalisableRange<float> (1.0f, 4.0f) };
    MidiParam skewParam { "Skew", juce::NormalisableRange<float> (-100.0f, 100.0f) };
    MidiParam destParam { "Dest", juce::NormalisableRange<float> (1.0f, 5.0f) };
    MidiParam amtParam { "Amt", juce::NormalisableRange<float> (0.0f, 100.0f) };
    MidiParam lengthParam { "Length", juce::NormalisableRange<float> (0.125f, 8.0f) };

private:
    /** While bound: puts the destination back to its base value through its value flow whenever the user
        is not moving it, and clears its recording mark. Message thread. */
    class DestinationKeeper : public juce::Timer
    {
    public:
        explicit DestinationKeeper (SeqMod& o) : owner (o) {}
        void timerCallback() override { owner.keepDestination(); }

    private:
        SeqMod& owner;
    };

    void registerListeners();
    void keepDestination();
    void recordFromDestination (float position, int numSamples) noexcept;
    StepCurve::Shape getShape() const noexcept;
    float getSampleRate() const noexcept;

    StepCurve steps;

    // Recording. The message thread writes; the audio thread reads the store under a try-lock.
    juce::WeakReference<MidiParam> destination;
    ParameterValueObject::Ptr destinationStore;
    juce::SpinLock destinationLock;
    std::atomic<bool> destinationBound { false };
    std::atomic<float> baseValue { -1.0f };      ///< destination's host value at binding
    std::atomic<float> baseStoreValue { -1.0f }; ///< the same as its store holds it (before inversion)
    DestinationKeeper keeper { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SeqMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqMod)
};
