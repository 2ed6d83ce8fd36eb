#include "standalone/PluginListWindow.h"

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "ui/StyleSheet.h"

PluginListWindow::PluginListWindow()
    : juce::DocumentWindow (
        "Available Plugins",
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      sharedData (MySharedData::getInstance())
{
    if (sharedData != nullptr)
    {
        const auto crashList = UserSettingsFolder().getChildFile ("RecentlyCrashedPluginsList");
        setContentOwned (new juce::PluginListComponent (sharedData->formatManager, sharedData->knownPlugins, crashList,
                                                        nullptr, true),
                         true);
    }

    setVisible (true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth() + 20, getHeight() + 20);
    setTitleBarHeight (20);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
    setBackgroundColour (getLookAndFeel().findColour (StyleSheet::backgroundColourId));
    setColour (juce::DocumentWindow::textColourId, getLookAndFeel().findColour (StyleSheet::accentColourId));
}

PluginListWindow::~PluginListWindow()
{
    clearContentComponent();
    sharedData.reset();
}

void PluginListWindow::closeButtonPressed()
{
    delete this;
}
