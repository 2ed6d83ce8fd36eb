#pragma once

#include "core/modulation/AutoMod.h"

/** A macro knob (type 5): its output is the value of its own "Meta" knob, -100..100 % as -1..1, so one
    knob can move many parameters through its links. Macro knobs live in the processor's macro list and
    are drawn by the rack's macro panel; they keep no state of their own besides the knob.
    Threads: process on the audio thread; the knob moves on the message thread or by the host. */
class MetaMod : public AutoMod, public juce::ChangeListener
{
public:
    static constexpr int typeId = metaType;

    MetaMod();
    ~MetaMod() override;

    /** Writes the knob value (-1..1) into every sample of the block. Audio thread. */
    void process (ModState* state) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    /** The knob, -100..100 %. */
    MidiParam meta { "Meta", { 0.0f, 1.0f } };

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (MetaMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaMod)
};
