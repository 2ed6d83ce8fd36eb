#pragma once

#include "editors/AutoModUI.h"
#include "ui/QM_Slider.h"
#include "ui/SyncRepaintComponent.h"

class EnvFollMod;

/** The envelope follower's editor: the input range meter ("Range", whose two thumbs set the dB
    window that maps onto 0..1), the scrolling history of input and output, and the attack, release,
    hold and slope knobs. Message thread. */
class EnvFollModUI : public AutoModUI
{
public:
    /** The follower's held input (translucent) and output (lit line) scrolling left two pixels per
        repaint, drawn into an image of up to 1280 x 720 pixels. */
    class HistGraph : public SyncRepaintComponent
    {
    public:
        explicit HistGraph (EnvFollMod& modulatorToShow);

        const juce::Image& getHistoryImage() const noexcept { return history; }

        void paint (juce::Graphics& g) override;
        void resized() override;

    private:
        EnvFollMod& modulator;
        juce::Image history { juce::Image::RGB, 100, 50, true };
        float previousInput = 0.0f, previousOutput = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistGraph)
    };

    /** The input level with the two ends of the dB window (-60..0) as thumbs; repaints every 50 ms. */
    class RangeTrigger : public juce::Slider, private juce::Timer
    {
    public:
        explicit RangeTrigger (EnvFollMod& modulatorToShow);
        ~RangeTrigger() override;

        /** The window stored for thumbs at lo and hi (dB): never empty, one dB wide when they meet, kept
            inside -60..0. */
        static juce::Range<float> windowFor (float lo, float hi) noexcept;

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;

    private:
        void timerCallback() override { repaint(); }
        /** Stores the window the thumbs show (the slider reports thumb moves asynchronously, so the
            mouse handlers store it right after the slider has moved them). */
        void storeWindow();

        EnvFollMod& modulator;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RangeTrigger)
    };

    explicit EnvFollModUI (EnvFollMod* modulatorToEdit);
    ~EnvFollModUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    HistGraph& getHistoryGraph() noexcept { return historyGraph; }
    RangeTrigger& getRangeMeter() noexcept { return rangeMeter; }
    QM_Slider& getAttackKnob() noexcept { return attackKnob; }
    QM_Slider& getReleaseKnob() noexcept { return releaseKnob; }
    QM_Slider& getAttackSlopeKnob() noexcept { return attackSlopeKnob; }
    QM_Slider& getReleaseSlopeKnob() noexcept { return releaseSlopeKnob; }
    QM_Slider& getHoldKnob() noexcept { return holdKnob; }
    QM_Slider& getSyncKnob() noexcept { return syncKnob; }

private:
    QM_Slider attackKnob, releaseKnob, attackSlopeKnob, releaseSlopeKnob, syncKnob, holdKnob;
    HistGraph historyGraph;
    RangeTrigger rangeMeter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollModUI)
};
