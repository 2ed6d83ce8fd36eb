/*
 * Paints a dot whose brightness comes from an atomic level read anew at each paint, while a timer
 * running from construction to destruction asks for those paints.
 */
#include "editors/ShaperLED.h"

#include "ui/StyleSheet.h"

ShaperLED::ShaperLED (const std::atomic<float>* levelToShow) : level (levelToShow)
{
    setInterceptsMouseClicks (false, false);
    startTimer (50);
}

ShaperLED::~ShaperLED()
{
    stopTimer();
}

juce::Colour ShaperLED::fillFor (juce::Colour accent, float value)
{
    // The brightness is replaced, not scaled: a value of 0 gives black and 1.7 is held to 1.
    return accent.interpolatedWith (juce::Colour (0xff90ee90), 0.33f).withBrightness (juce::jlimit (0.0f, 1.0f, value));
}

void ShaperLED::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (fillFor (findColour (StyleSheet::accentColourId), level != nullptr ? level->load() : 0.0f));
    g.fillEllipse (0.0f, 0.0f, w, h);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.5f));
    g.drawEllipse (1.0f, 1.0f, w - 2.0f, h - 2.0f, 1.2f);
}
