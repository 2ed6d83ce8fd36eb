#pragma once

#include <memory>

#include "editors/ADSR_GenGraph.h"
#include "editors/AutoModUI.h"
#include "ui/QM_Slider.h"

class ADSRMod;

/** The ADSR envelope's editor: the input trigger meter ("Hit") on the left, the envelope graph, and
    the attack, decay, sustain and release knobs under it. Message thread. */
class ADSRModUI : public AutoModUI
{
public:
    /** The input level against the trigger level, which a press or drag on the meter sets (-60..0 dB
        along its height). Reads the levels the modulator publishes each block; repaints every 50 ms. */
    class TriggerLevel : public juce::Slider, private juce::Timer
    {
    public:
        explicit TriggerLevel (ADSRMod& modulatorToShow);
        ~TriggerLevel() override;

        /** The trigger level (linear) for a proportion 0..1 of the meter's height: -60..0 dB. */
        static float triggerLevelForProportion (float proportion) noexcept;

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;

    private:
        void timerCallback() override;
        /** Puts the slider's own value where the trigger level is, so a press anywhere changes it. */
        void followTriggerLevel();
        /** Sets the trigger level from where the slider's value stands (mouse handlers only). */
        void storeTriggerLevel();

        ADSRMod& modulator;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggerLevel)
    };

    explicit ADSRModUI (ADSRMod* modulatorToEdit);
    ~ADSRModUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    ADSR_GenGraph& getGraph() noexcept { return graph; }
    TriggerLevel& getTriggerMeter() noexcept { return triggerMeter; }
    QM_Slider& getAttackKnob() noexcept { return attackKnob; }
    QM_Slider& getDecayKnob() noexcept { return decayKnob; }
    QM_Slider& getSustainKnob() noexcept { return sustainKnob; }
    QM_Slider& getReleaseKnob() noexcept { return releaseKnob; }
    QM_Slider& getSyncKnob() noexcept { return syncKnob; }

private:
    ADSR_GenGraph graph;
    QM_Slider attackKnob, decayKnob, sustainKnob, releaseKnob, syncKnob;
    TriggerLevel triggerMeter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRModUI)
};
