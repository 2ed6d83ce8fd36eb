#include "standalone/PluginListWindow.h"

#include "core/MySharedData.h"
#include "core/SharedConstants.h"

PluginListWindow::PluginListWindow()
    : juce::DocumentWindow ("Available Plugins", juce::Colours::darkgrey, juce::DocumentWindow::closeButton),
      sharedData (MySharedData::getInstance())
{
    if (sharedData != nullptr)
    {
        const auto crashList = UserSettingsFolder().getChildFile ("RecentlyCrashedPluginsList");
        setContentOwned (new juce::PluginListComponent (sharedData->formatManager, sharedData->knownPlugins,
                                                        crashList, nullptr),
                         false);
    }

    setUsingNativeTitleBar (true);
    setResizable (true, false);
    centreWithSize (600, 500);
    setVisible (true);
}

PluginListWindow::~PluginListWindow()
{
    clearContentComponent();
}

void PluginListWindow::closeButtonPressed()
{
    delete this;
}

void MySharedData::openPluginListWindow()
{
    new PluginListWindow(); // shows itself and deletes itself when closed
}
