/*
 * Draws one menu row in layers: highlight, tick, then icon and text. An empty text leaves the
 * whole row to the icon, and an empty path leaves it to the text.
 */
#include "ui/CustomMenuItem.h"

#include "ui/StyleSheet.h"

CustomMenuItem::CustomMenuItem (const juce::DrawablePath& iconToCopy, const juce::String& textToShow, bool isTicked)
    : juce::PopupMenu::CustomComponent (true), text (textToShow), ticked (isTicked)
{
    // Only the path and paints are taken over; the source's own stroke width is not.
    icon.setPath (iconToCopy.getPath());
    icon.setFill (iconToCopy.getFill());
    icon.setStrokeFill (iconToCopy.getStrokeFill());
    icon.setStrokeThickness (1.0f);
}

CustomMenuItem::~CustomMenuItem() = default;

void CustomMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 100;
    idealHeight = 25;
}

void CustomMenuItem::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.setFont (makeFont (12.0f));

    const auto row = juce::Rectangle<int> (2, 2, w - 4, h - 4).toFloat();
    const auto outline = findColour (StyleSheet::outlineColourId);

    if (isMouseOver (true) || isItemHighlighted())
    {
        g.setColour (outline.withAlpha (0.5f));
        g.fillRect (row);
    }

    if (ticked)
    {
        // Half transparent and turned in hue, so a ticked row under the mouse shows both layers.
        g.setColour (outline.withRotatedHue (0.15f).withAlpha (0.5f));
        g.fillRect (row);
    }

    if (text.isEmpty())
    {
        // At 100 x 25 the icon is stretched to 80 x 19; jmax keeps a tiny row from giving negative
        // sizes.
        icon.drawWithin (g, { 10.0f, 3.0f, (float) juce::jmax (w - 20, 0), (float) juce::jmax (h - 6, 0) },
                         juce::RectanglePlacement::stretchToFit, 1.0f);
        return;
    }

    g.setColour (findColour (StyleSheet::textColourId));

    if (icon.getPath().getLength() == 0.0f)
    {
        g.drawText (text, 4, 4, w - 8, h - 8, juce::Justification::centredLeft, true);
        return;
    }

    icon.drawWithin (g, { 2.0f, 4.0f, (float) juce::jmax (h - 4, 0), (float) juce::jmax (h - 8, 0) },
                     juce::RectanglePlacement::centred, 1.0f);
    g.setColour (findColour (StyleSheet::textColourId));
    // Starts clear of the icon box: at height 25 the box ends at 23 and the text begins at 29.
    g.drawText (text, h + 4, 0, w - h - 4, h, juce::Justification::centredLeft, true);
}
