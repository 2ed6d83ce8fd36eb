#pragma once

#include "core/modulation/AutoMod.h"
#include "editors/AutoModUI.h"
#include "ui/QM_IconComboBox.h"
#include "ui/QM_Slider.h"

class AudioMod;

/** The audio modulator's editor: the source chooser over the input level meter, the transfer knobs
    ("Skew", "Log Mode"), the attack/release balance control ("Shape") with its three named presets over
    "Time", depth and hold, and the output range indicator over "Range". The meters read what the
    modulator publishes each block. Message thread. */
class AudioModUI : public AutoModUI
{
public:
    /** The "Shape" balance: the nearest preset's name on top (a press there steps to the next preset),
        the follower's attack/release outline below (a horizontal drag across the width sweeps the whole
        range; a left-right cursor, hidden while dragging). */
    class ShapeControl : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit ShapeControl (AudioMod& modulatorToEdit);

        enum Preset
        {
            punch,
            smooth,
            bloom,
            numPresets
        };
        /** "Shape" values of Punch, Smooth and Bloom. */
        static constexpr float presetValues[numPresets] = { -100.0f, 0.0f, 100.0f };
        static const char* getPresetName (int preset) noexcept;
        /** The preset nearest a "Shape" value (ties go to the earlier one). */
        static int nearestPreset (float shape) noexcept;
        /** The value of the preset after the nearest one (Punch, Smooth, Bloom, Punch ...). */
        static float nextPresetValue (float shape) noexcept;

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

    private:
        AudioMod& modulator;
        bool dragging = false;
        float pressValue = -1.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShapeControl)
    };

    /** The input peak of the last block as a bar (dB scale, or the transfer's own 0..1 in log mode). */
    class InputLevelMeter : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
    {
    public:
        explicit InputLevelMeter (AudioMod& modulatorToShow);
        ~InputLevelMeter() override;

        /** The bar's share of the height for a peak: clamped as it is in log mode, else -60..0 dB. */
        static float barFor (float peak, bool logMode) noexcept;

        void paint (juce::Graphics& g) override;

    private:
        void timerCallback() override { repaint(); }

        AudioMod& modulator;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputLevelMeter)
    };

    /** The range the output covered in the last block: from the bottom when unipolar, around the middle
        when bipolar. */
    class OutputRangeIndicator : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
    {
    public:
        explicit OutputRangeIndicator (AudioMod& modulatorToShow);
        ~OutputRangeIndicator() override;

        /** Where the bar and the reference line go in a component h high (y downwards). */
        struct Bar
        {
            float top = 0.0f, bottom = 0.0f, reference = 0.0f;
            bool filled = false;
        };
        static Bar barFor (float outputMin, float outputMax, bool bipolar, float h) noexcept;

        void paint (juce::Graphics& g) override;

    private:
        void timerCallback() override { repaint(); }

        AudioMod& modulator;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputRangeIndicator)
    };

    explicit AudioModUI (AudioMod* modulatorToEdit);
    ~AudioModUI() override;

    /** Fills the source chooser from a source list and selects the modulator's source (clamped into the
        list; the chooser's handler runs when that changes the selection). */
    void createControls (const juce::Array<AutoMod::AudioSource>& sources);
    /** The chooser's handler: the chosen item becomes the modulator's source. */
    void onSourceChanged();
    /** The sources shown while the modulator has none yet: "Input" and "Sidechain". */
    static juce::Array<AutoMod::AudioSource> getDefaultSources();

    void paint (juce::Graphics& g) override;
    void resized() override;

    QM_IconComboBox& getSourceChooser() noexcept { return sourceChooser; }
    ShapeControl& getShapeControl() noexcept { return shapeControl; }
    InputLevelMeter& getInputMeter() noexcept { return inputMeter; }
    OutputRangeIndicator& getOutputIndicator() noexcept { return outputIndicator; }
    QM_Slider& getDepthKnob() noexcept { return depthKnob; }
    QM_Slider& getRangeKnob() noexcept { return rangeKnob; }
    QM_Slider& getSkewKnob() noexcept { return skewKnob; }
    QM_Slider& getTimeKnob() noexcept { return timeKnob; }
    QM_Slider& getStepKnob() noexcept { return stepKnob; }
    QM_Slider& getLogModeKnob() noexcept { return logModeKnob; }

private:
    AudioMod& audioMod;
    QM_Slider depthKnob, rangeKnob, skewKnob, timeKnob, stepKnob, logModeKnob;
    ShapeControl shapeControl;
    QM_IconComboBox sourceChooser { "Source" };
    InputLevelMeter inputMeter;
    OutputRangeIndicator outputIndicator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioModUI)
};
