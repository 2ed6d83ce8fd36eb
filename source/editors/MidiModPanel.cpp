/*
 * Draws a side panel titled "MIDI" that collapses to a strip and takes part in linking by mouse.
 * It listens to presses across the whole program and passes each one to the macro panel's shared
 * helpers, first to expand and then to link. Its own state is the collapsed flag, which the button
 * and the expand helper both change.
 */
#include "editors/MidiModPanel.h"

#include "editors/MetaModPanel.h"
#include "ui/StyleSheet.h"

MidiModPanel::MidiModPanel (InternalPlugin* p) : processor (p)
{
    collapseButton.onClick = [this] { onCollapseClicked(); };
    addAndMakeVisible (collapseButton);
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

MidiModPanel::~MidiModPanel()
{
    // The desktop keeps a plain pointer to its listeners, so this must happen before the panel
    // goes.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void MidiModPanel::onCollapseClicked()
{
    collapsed = collapseButton.getToggleState();
    // The arrows are the reverse of the macro panel's.
    collapseButton.setButtonText (collapsed ? "<<" : ">>");
    MetaModPanel::relayoutRack (*this);
}

void MidiModPanel::mouseDown (const juce::MouseEvent& e)
{
    // The press that expands the panel stops here and makes no link.
    if (MetaModPanel::expandOnPress (*this, collapseButton, collapsed, e))
        return;

    MetaModPanel::linkPressedKnob (processor, e);
}

void MidiModPanel::paint (juce::Graphics& g)
{
    shiftColours();
    const auto fill = findColour (StyleSheet::widgetFillColourId);
    const auto text = findColour (StyleSheet::textColourId);
    // Set before either title, since drawRotatedTitle() uses the current font.
    g.setFont (MetaModPanel::titleFont());

    if (collapsed)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
        MetaModPanel::drawRotatedTitle (g, *this, "MIDI", text.withAlpha (0.5f));
        return;
    }

    g.setColour (fill.withBrightness (0.25f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (text.withAlpha (0.6f));
    g.drawText ("MIDI", juce::Rectangle<int> (2, 2, getWidth() - 4, 16), juce::Justification::centred);
}

void MidiModPanel::resized()
{
    // Both forms end 2 px from the right edge; at a width of 20 the collapsed button covers x = 2
    // to 18.
    if (collapsed)
        collapseButton.setBounds (getWidth() - 18, 2, 16, 16);
    else
        collapseButton.setBounds (getWidth() - 19, 2, 17, 17);
}
