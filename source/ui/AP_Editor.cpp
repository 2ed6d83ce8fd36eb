#include "ui/AP_Editor.h"

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"

AP_Editor::AP_Editor (juce::Component* panelToShow, juce::AudioPluginInstance* processorToShow)
    : juce::AudioProcessorEditor (processorToShow),
      processor (processorToShow),
      sharedData (MySharedData::getInstance()),
      panel (panelToShow)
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

    if (auto* plugin = dynamic_cast<InternalPlugin*> (processorToShow))
        plugin->reportSessionStart();
}

AP_Editor::~AP_Editor()
{
    // The panel's widgets may still look at the processor while they go: delete them first.
    panel.reset();
}

void AP_Editor::paint (juce::Graphics& g)
{
    if (! sharedData->editorEverPainted.load())
        sharedData->editorEverPainted.exchange (true);
    if (! sharedData->editorPainted.load())
        sharedData->editorPainted.exchange (true);

    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void AP_Editor::parentHierarchyChanged()
{
    sharedData->editorPainted.exchange (false);
}

void AP_Editor::resized()
{
    if (panel != nullptr)
        panel->setBounds (getLocalBounds());
}

juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    return new AP_Editor (createUIComponent(), this);
}
