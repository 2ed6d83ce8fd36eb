/*
 * Paints a component's image in layers: its blurred shape filled with the glow colour, the image
 * itself, then a faint wash over its bounds, using the radius and colour last stored by setGlow.
 */
#include "core/parameters/MidiGlowEffect.h"

void MidiGlowEffect::setGlow (float newRadius, juce::Colour newColour)
{
    radius = newRadius;
    colour = newColour;
}

void MidiGlowEffect::applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha)
{
    juce::Image blurred (image.getFormat(), image.getWidth(), image.getHeight(), true);

    juce::ImageConvolutionKernel kernel (juce::jmax (1, juce::roundToInt (radius * scaleFactor * 2.0f)));
    kernel.createGaussianBlur (radius);
    kernel.rescaleAllValues (radius);
    kernel.applyToImage (blurred, image, image.getBounds());

    g.setColour (colour.withMultipliedAlpha (alpha));
    g.drawImageAt (blurred, 0, 0, true);

    g.setOpacity (alpha);
    g.drawImageAt (image, 0, 0, false);

    if (colour.getAlpha() > 0)
    {
        // The cap of 0.2 keeps an opaque colour from hiding the control beneath.
        g.setColour (colour.withAlpha (juce::jmin (colour.getFloatAlpha(), 0.2f)));
        g.fillRect (image.getBounds());
    }
}
