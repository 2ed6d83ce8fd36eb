/*
 * Draws a modulator's display name in centred, half-transparent italics as its whole editor and
 * adds no controls; with a null modulator, painting ends after the colour shift.
 */
#include "editors/PlainModUI.h"

#include "editors/ModLinking.h"
#include "ui/StyleSheet.h"

PlainModUI::PlainModUI (juce::ReferenceCountedObjectPtr<AutoMod> modulatorToEdit, const juce::String& editorName)
    : AutoModUI (std::move (modulatorToEdit))
{
    setName (editorName);
}

void PlainModUI::paint (juce::Graphics& g)
{
    shiftColours();
    if (modulator == nullptr)
        return;

    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.5f));
    g.setFont (makeFont (14.0f, juce::Font::italic));
    g.drawText (getModDisplayName (*modulator), getLocalBounds(), juce::Justification::centred, true);
}
