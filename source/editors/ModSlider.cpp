/*
 * Paints two bars at the slider's edges whose length and direction follow the modulator's latest
 * output, then lets the stock slider draw itself over them.
 */
#include "editors/ModSlider.h"

ModSlider::ModSlider (juce::ReferenceCountedObjectPtr<AutoMod> mod)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox),
      SyncRepaintProxy (static_cast<juce::Component&> (*this)), modulator (std::move (mod))
{
    setRange (-100.0, 100.0, 0.0);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 100, 20);
    setNumDecimalPlacesToDisplay (0);
    setTextValueSuffix (" %");
    setSliderSnapsToMousePosition (true);
    setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
}

ModSlider::~ModSlider() = default;

void ModSlider::paint (juce::Graphics& g)
{
    if (modulator != nullptr)
    {
        const float w = (float) getWidth(), h = (float) getHeight();
        const float output = juce::jlimit (-1.0f, 1.0f, modulator->getDisplayValues().output);
        const float centre = h / 2.0f;
        // An output of 1 ends the bars at the top edge and -1 at the bottom: with h = 100, an
        // output of 0.5 gives end = 25 against a centre of 50.
        const float end = (1.0f - output) * h / 2.0f;
        const auto colour = modulator->getColour();

        // At zero output the bars have no length and the gradient's two points would coincide.
        if (end != centre)
        {
            g.setGradientFill (
                juce::ColourGradient::vertical (colour.withAlpha (0.1f), centre, colour.withAlpha (0.66f), end));
            g.drawLine (3.0f, centre, 3.0f, end, 4.0f);
            g.drawLine (w - 3.0f, centre, w - 3.0f, end, 4.0f);
        }
    }

    juce::Slider::paint (g);
}
