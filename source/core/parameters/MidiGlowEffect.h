#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The glow drawn around a control whose parameter has MIDI or key triggers: a Gaussian blur of the
    control in the glow colour under the control itself, plus a faint wash of the colour. Message thread. */
class MidiGlowEffect : public juce::GlowEffect
{
public:
    MidiGlowEffect() = default;

    /** Radius in pixels and colour of the glow; a transparent colour draws no wash. */
    void setGlow (float newRadius, juce::Colour newColour);
    float getRadius() const noexcept { return radius; }
    juce::Colour getColour() const noexcept { return colour; }

    void applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha) override;

private:
    float radius = 2.0f;
    juce::Colour colour { 0x00000000 };
};
