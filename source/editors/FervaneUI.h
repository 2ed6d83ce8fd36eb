#pragma once

#include <memory>

#include "editors/FFTScope.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/OscScope.h"
#include "ui/QM_Slider.h"

class FervaneProcessor;

/** The main processor's panel (600 x 210): the chain from left to right, the input meter with Drive, the
    scope over the soft-clip and distortion knobs ("Distortion"), the crossover EQ's spectrum over the
    four band knobs ("Equalizer"), the compressor's transfer curve over its four knobs ("Compressor"),
    and the output meter with Post Gain over the Mix knob. Knob i is bound to parameter i; Enabled,
    Drive and Post Gain have no bounds of their own (the top bar's power button and the meters' faders
    operate them). The live views repaint themselves on the vertical blank. Message thread.
*/
class FervaneUI : public ColorShiftingComponent, private juce::Value::Listener
{
public:
    /** processor: the main processor; must outlive the panel. */
    explicit FervaneUI (FervaneProcessor& processor);
    ~FervaneUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** One section head: a rounded strip (corner 4) in the panel's highlight colour with its text
        centred in tint colour, italic at height 10, 10 px in from each side. */
    static void drawSectionHead (juce::Graphics& g, juce::Component& panel, const juce::String& text,
                                 juce::Rectangle<float> area, bool highlighted);

    QM_Slider* getSlider (int parameterIndex) const { return sliders[parameterIndex]; }
    OscScope& getScope() noexcept { return scope; }
    juce::Component& getTransferCurve() noexcept { return *transferCurve; }
    FFTScope& getSpectrum() noexcept { return fftScope; }
    AudioLevelIndicator& getDriveMeter() noexcept { return driveMeter; }
    AudioLevelIndicator& getPostMeter() noexcept { return postMeter; }

    static constexpr int defaultWidth = 600, defaultHeight = 210;
    static constexpr int meterWidth = 35;
    /** The output meter's scale: where a normal signal lies, whatever range its fader has. */
    static constexpr float meterMinDb = -80.0f, meterMaxDb = 0.0f;

private:
    void valueChanged (juce::Value&) override {}

    FervaneProcessor& processor;
    juce::OwnedArray<QM_Slider> sliders;
    OscScope scope;
    std::unique_ptr<juce::Component> transferCurve;
    /** The crossover EQ's spectrum. */
    FFTScope fftScope;
    AudioLevelIndicator driveMeter;
    AudioLevelIndicator postMeter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FervaneUI)
};
