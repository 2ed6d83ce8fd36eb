#include "ui/StyleSheet.h"

StyleSheet::StyleSheet()
{
    // A dark default scheme.
    setColour (backgroundColourId, juce::Colour (0xff1f2126));
    setColour (panelColourId, juce::Colour (0xff2b2e35));
    setColour (outlineColourId, juce::Colour (0xff4a4f59));
    setColour (accentColourId, juce::Colour (0xff5fa8d3));
    setColour (textColourId, juce::Colour (0xffe6e6e6));
    setColour (secondaryTextColourId, juce::Colour (0xffe6e6e6));
    setColour (widgetFillColourId, juce::Colour (0xff3d6fa8));
    setColour (seedColourId, juce::Colour (0xff3d6fa8));
    setColour (yellowColourId, juce::Colour (0xffffff00));
    setColour (lightBlueColourId, juce::Colour (0xffadd8e6));
    setColour (deepShadeColourId, juce::Colour (0xff15161a));

    buildIcons();
}

StyleSheet* StyleSheet::getInstalled()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}
