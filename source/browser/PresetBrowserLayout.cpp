/*
 * Divides the browser between the search panel and the details strip. setFocusedItem sets the
 * strip's visibility and resized reads it, so that one flag decides both rectangles.
 */
#include "browser/PresetBrowserLayout.h"

#include "ui/StyleSheet.h"

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* p) : processor (p), searchPanel (p), details (p)
{
    addAndMakeVisible (searchPanel);
    addChildComponent (details);
    setVisible (true);
    setSize (defaultWidth, defaultHeight);
    setAlwaysOnTop (true);
    toFront (true);
}

PresetBrowserLayout::~PresetBrowserLayout() = default;

void PresetBrowserLayout::setFocusedItem (juce::ValueTree item)
{
    if (item.isValid())
        details.setItem (item);

    details.setVisible (item.isValid());
    // Showing or hiding the strip does not change this component's size, so JUCE would not lay it
    // out again by itself.
    resized();
}

void PresetBrowserLayout::mouseDown (const juce::MouseEvent&)
{
    setAlwaysOnTop (true);
    toFront (true);
}

void PresetBrowserLayout::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void PresetBrowserLayout::resized()
{
    const int w = getWidth(), h = getHeight();

    if (details.isVisible())
    {
        // At 550 x 600 the search panel ends at y 550, where the strip's 40 pixels begin.
        searchPanel.setBounds (10, 10, w - 20, h - 60);
        details.setBounds (10, h - 50, w - 20, 40);
    }
    else
    {
        searchPanel.setBounds (10, 10, w - 20, h - 20);
        details.setBounds (10, h, w - 20, 0);
    }
}
