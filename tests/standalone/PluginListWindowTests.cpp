// "Available Plugins": the window over the shared known-plug-in list.

#include <gtest/gtest.h>

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "standalone/PluginListWindow.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/StyleSheet.h"

#ifndef FERVANE_TEST_PLUGIN_FOLDER
#error the build gives the folder of the test plug-ins
#endif

TEST (PluginListWindow, ShowsTheSharedListAboveOtherWindowsAndGoesWhenClosed)
{
    auto shared = MySharedData::getInstance();
    ASSERT_NE (shared, nullptr);

    // Scanned in this process (no application runs here): three types from two test plug-ins.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    for (const auto* name : { "Scan Good", "Scan Pair" })
        shared->knownPlugins.scanAndAddFile (
            juce::File (FERVANE_TEST_PLUGIN_FOLDER).getChildFile (juce::String (name) + ".vst3").getFullPathName(),
            false, found, format);
    ASSERT_EQ (shared->knownPlugins.getNumTypes(), 3);

    // A host that died while scanning a file left it in the crash list: opening the window blacklists it.
    const auto crashed = juce::File (FERVANE_TEST_PLUGIN_FOLDER).getChildFile ("Scan Crash.vst3").getFullPathName();
    ASSERT_TRUE (UserSettingsFolder().createDirectory());
    ASSERT_TRUE (UserSettingsFolder().getChildFile ("RecentlyCrashedPluginsList").replaceWithText (crashed));

    juce::Component::SafePointer<PluginListWindow> first (new PluginListWindow());
    juce::Component::SafePointer<PluginListWindow> second (new PluginListWindow());
    pumpMessageLoop (50);
    EXPECT_EQ (shared->knownPlugins.getBlacklistedFiles(), juce::StringArray (crashed));

    for (auto* window : { first.getComponent(), second.getComponent() })
    {
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Available Plugins");
        EXPECT_TRUE (window->isOnDesktop());
        EXPECT_TRUE (window->isVisible());
        EXPECT_TRUE (window->isAlwaysOnTop());
        EXPECT_EQ (window->getTitleBarHeight(), 20);
        EXPECT_NE (window->getCloseButton(), nullptr);
        EXPECT_EQ (window->getMinimiseButton(), nullptr);
        EXPECT_EQ (window->getMaximiseButton(), nullptr);
        EXPECT_EQ (window->getBackgroundColour(), window->getLookAndFeel().findColour (StyleSheet::backgroundColourId));

        // 20 px wider and higher than its content and frame; both windows show the same list.
        auto* list = dynamic_cast<juce::PluginListComponent*> (window->getContentComponent());
        ASSERT_NE (list, nullptr);
        const auto frame = window->getContentComponentBorder();
        EXPECT_EQ (window->getWidth(), list->getWidth() + frame.getLeftAndRight());
        EXPECT_EQ (window->getHeight(), list->getHeight() + frame.getTopAndBottom());
        EXPECT_EQ (list->getTableListBox().getModel()->getNumRows(), 4); // three types and the blacklisted file

        // Every column in view: no sideways scrolling, the last column (Description) inside the rows' width.
        auto& table = list->getTableListBox();
        EXPECT_FALSE (table.getHorizontalScrollBar().isVisible());
        EXPECT_GE (table.getViewport()->getViewWidth(), table.getHeader().getTotalWidth());
    }

    {
        pumpMessageLoop (100);
        auto image = second->createComponentSnapshot (second->getLocalBounds());
        ASSERT_TRUE (snapshotFolder().createDirectory());
        juce::FileOutputStream out (snapshotFolder().getChildFile ("plugin_list_window.png"));
        ASSERT_TRUE (out.openedOk() && out.truncate().wasOk());
        juce::PNGImageFormat png;
        EXPECT_TRUE (png.writeImageToStream (image, out));
    }

    // Closing deletes the window and its list; the other one stays.
    first->closeButtonPressed();
    EXPECT_EQ (first.getComponent(), nullptr);
    ASSERT_NE (second.getComponent(), nullptr);
    second->closeButtonPressed();
    EXPECT_EQ (second.getComponent(), nullptr);
    pumpMessageLoop (20);
}
