#pragma once

#include "ui/ColorShiftingComponent.h"

/** The colour picker of the settings menu: hue, saturation and brightness sliders for the seed colour.
    Every change rebuilds the palette of the look-and-feel it uses and makes its window re-read its
    colours. It removes and deletes itself once neither it nor a child holds the keyboard focus.
    Owned by itself (created with new, added to a parent and given the focus). Message thread. */
class ColorShifter : public ColorShiftingComponent,
                     public juce::Slider::Listener,
                     private juce::Timer,
                     private juce::DeletedAtShutdown
{
public:
    /** The sliders start at seed's hue, saturation and brightness, each limited to its range. */
    explicit ColorShifter (juce::Colour seed);
    ~ColorShifter() override;

    /** The colour the sliders give (alpha 1). */
    juce::Colour getColour() const;
    /** Applies getColour to the look-and-feel and tells the window. */
    void applyColour();

    juce::Slider hueSlider, saturationSlider, brightnessSlider;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
