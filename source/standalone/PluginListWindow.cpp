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
        auto* list = new juce::PluginListComponent (sharedData->formatManager, sharedData->knownPlugins, crashList,
                                                    nullptr, true);
        // As wide as its columns, with room for the table's scroll bar and the list's margins.
        auto& table = list->getTableListBox();
        const auto columnsWidth = table.getHeader().getTotalWidth() + table.getViewport()->getScrollBarThickness()
                                  + 2 * table.getOutlineThickness() + 4;
        list->setSize (juce::jmax (list->getWidth(), columnsWidth), list->getHeight());
        setContentOwned (list, true);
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
