#pragma once

#include <memory>

#include "dsp/dynamics/GainCurve.h"
#include "editors/CompHistGraph.h"
#include "editors/ParaFreqGraph.h"
#include "editors/ShaperLED.h"
#include "editors/TovarelEditor.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QM_Button.h"
#include "ui/QM_Slider.h"

class CompressorProcessor;
class MidiParam;

/** The compressor's panel (715 x 520): the level history across the middle, the input meter with the
    pre gain on the left, the output meter with the post gain on the right and a "Views" box at the
    bottom left with two exclusive view buttons. The response view adds the transfer curve, the knee,
    lookahead, threshold, ratio, attack and release knobs, the four mode buttons and peak/RMS; the input
    view adds the detector source, audition, left/right or mid/side routing and the detector EQ's graph
    and band controls. With no view open the threshold, ratio, attack and release knobs sit along the
    bottom of the history. Below 715 x 520 only the history shows, with the transfer curve over its
    lower part.

    Parameters are edited through their knobs and buttons; the routing fields (compressorMode,
    useMidSideMode, midCompBy, sideCompBy, audition) are written directly. The open views are kept in
    the processor's settings ("viewRespOpts", "viewHistFull", "viewInOpts"): read when the panel is
    built, written when it goes. Message thread; the processor must outlive the panel.
*/
class CompressorUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    using ShaperLED = ::ShaperLED;

    explicit CompressorUI (CompressorProcessor* processor);
    ~CompressorUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** "Threshold" redraws the history's backdrop; every message refreshes the panel. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The refresh: greying, view visibility, mode, routing and detector states and texts, then layout
        and repaint. Nothing until the panel is ready to paint. */
    void updateRoutingLabels();
    /** The mode buttons' click: a new mode from the clicked button and the other pair's lit one. */
    void onModeToggle (juce::Button* clicked);

    /** A section head: a radial wash from the widget colour, the text centred (italic, height 10) and
        a faint line along the bottom. */
    void drawSectionHeader (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area);

    /** The texts of the stereo button: mid/side or left/right. */
    static juce::String stereoText (bool midSide);
    /** The mode a click on the given mode button gives, from the lit buttons. */
    enum class ModeButton
    {
        compress,
        expand,
        up,
        down
    };
    static CompressorMode modeAfterClick (ModeButton clicked, bool compressLit, bool downLit);

    QM_Slider& getKnob (int parameterIndex) { return *parameterKnobs[parameterIndex]; }
    juce::Component& getTransferCurve() { return *transferCurve; }

    static constexpr int defaultWidth = 715, defaultHeight = 520;
    /** The detector EQ's band controls keep this size, floating over the EQ graph. */
    static constexpr int bandControlsWidth = 220, bandControlsHeight = 80;

    CompressorProcessor* const processor;
    juce::OwnedArray<QM_Slider> parameterKnobs;
    std::unique_ptr<juce::Component> transferCurve;
    CompHistGraph historyGraph;
    AudioLevelIndicator inputMeter;
    AudioLevelIndicator outputMeter;
    juce::DrawableButton historyButton { "history", juce::DrawableButton::ImageFitted };
    juce::DrawableButton responseButton { "response", juce::DrawableButton::ImageFitted };
    juce::DrawableButton inputButton { "input", juce::DrawableButton::ImageFitted };
    QM_Button autoReleaseButton;
    juce::TextButton peakButton { "Peak" }, rmsButton { "Rms" };
    QM_Button eqEnableButton;
    QM_Button autoMakeupButton;
    juce::TextButton softButton { "Soft" }, tradButton { "Trad" }, tapeButton { "Tape" };
    juce::TextButton compressButton { "Compress" }, expandButton { "Expand" }, upButton { "Up" }, downButton { "Down" };
    juce::TextButton midFromMidButton { "M" }, midFromSideButton { "S" }, sideFromMidButton { "M" },
        sideFromSideButton { "S" };
    juce::TextButton stereoModeButton;
    ShaperLED shaperLed;
    juce::TextButton auditionButton { "audition" };
    juce::ComboBox sourceBox;
    ParaFreqGraph eqGraph;
    TovarelEditor::FilterBandControls eqBandControls;

private:
    void setUpViewButton (juce::DrawableButton& button, const juce::DrawablePath* icon, juce::Colour fill,
                          juce::Colour outline, juce::Colour outlineOn, juce::Colour body, juce::Colour bodyOn);
    void setUpButtons();
    void onViewClicked (juce::DrawableButton& clicked);
    void onShaperClicked (juce::Button& button, int parameterIndex);
    void onRoutingClicked (juce::Button& button, std::atomic<int>& member, int value);
    /** Sets a parameter from a click of the panel: one host gesture with the host told. */
    static void setFromClick (MidiParam* parameter, float normalised);
    /** Lights the mode buttons as compressorMode says. */
    void showMode();
    /** Puts the band controls into the EQ graph's lower right corner unless they already lie inside it. */
    void placeBandControls();
    MidiParam* param (int index) const;

    MidiParam* listenedThreshold = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorUI)
};
