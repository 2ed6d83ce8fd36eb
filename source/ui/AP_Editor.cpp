#include "ui/AP_Editor.h"

AP_Editor::AP_Editor (juce::Component* panelToShow, juce::AudioPluginInstance* processorToShow)
    : juce::AudioProcessorEditor (processorToShow), processor (processorToShow), panel (panelToShow)
{
    int width = defaultWidth, height = defaultHeight;
    if (panel != nullptr)
    {
        addAndMakeVisible (*panel);
        if (! panel->getBounds().isEmpty())
        {
            width = panel->getWidth();
            height = panel->getHeight();
        }
    }
    setSize (width, height);
}

AP_Editor::~AP_Editor()
{
    // The panel's widgets may still look at the processor while they go: delete them first.
    panel.reset();
}

void AP_Editor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void AP_Editor::resized()
{
    if (panel != nullptr)
        panel->setBounds (getLocalBounds());
}
