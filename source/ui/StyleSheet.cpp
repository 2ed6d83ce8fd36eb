#include "ui/StyleSheet.h"

StyleSheet::StyleSheet()
{
    // A dark default scheme; the seed-colour palette replaces these values later.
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

void StyleSheet::buildIcons()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    p.addLineSegment ({ 5.0f, 15.0f, 15.0f, 5.0f }, 1.0f);
    noEntryRedIcon.setPath (p);
    noEntryRedIcon.setFill (juce::Colour (0xffff0000));
    noEntryRedIcon.setStrokeFill (juce::Colours::transparentBlack);
    noEntryRedIcon.setStrokeThickness (3.0f);
}
