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

    juce::Path power;
    power.addCentredArc (10.0f, 11.0f, 8.0f, 8.0f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
    power.startNewSubPath (10.0f, 1.0f);
    power.lineTo (10.0f, 10.0f);
    powerOffIcon.setPath (power);
    powerOffIcon.setFill (juce::Colours::transparentBlack);
    powerOffIcon.setStrokeFill (juce::Colours::white);
    powerOffIcon.setStrokeThickness (2.0f);

    juce::Path bolt;
    bolt.startNewSubPath (12.0f, 0.0f);
    bolt.lineTo (3.0f, 11.0f);
    bolt.lineTo (9.0f, 11.0f);
    bolt.lineTo (7.0f, 20.0f);
    bolt.lineTo (17.0f, 8.0f);
    bolt.lineTo (11.0f, 8.0f);
    bolt.closeSubPath();
    boltIcon.setPath (bolt);
    boltIcon.setFill (juce::Colours::white);
    boltIcon.setStrokeFill (juce::Colours::transparentBlack);
    boltIcon.setStrokeThickness (0.0f);
}
