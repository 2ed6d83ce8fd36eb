// "Available Plugins": the window over the shared known-plug-in list.

#include <gtest/gtest.h>

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "standalone/PluginListWindow.h"
#include "support/GuiFixture.h"
#include "support/ScreenCapture.h"
#include "support/TestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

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

// "Available Plugins" opens at the scale of the editor on screen and follows a later change of it, its list
// whole inside the frame.
TEST (PluginListWindow, OpensAtAndFollowsTheEditorsScale)
{
    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    std::unique_ptr<juce::AudioProcessorEditor> editor (owner->createEditor());
    auto* shell = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (shell, nullptr);
    auto& layout = shell->getLayout();
    const int w = layout.getWidth();
    auto host = std::make_unique<TestWindow> (*editor, editor->getWidth(), editor->getHeight());
    const auto global = juce::Desktop::getInstance().getGlobalScaleFactor();

    const auto scaleTo = [&] (float share)
    {
        editor->setSize ((int) std::round ((float) w * share), editor->getHeight());
        pumpMessageLoop (20);
        return layout.getTransform().mat00;
    };

    // Drawn at the editor's scale: the native window is that much larger than the window's own size.
    const auto expectAtScale = [&] (PluginListWindow& window, float editorScale)
    {
        EXPECT_NEAR (window.getDesktopScaleFactor(), editorScale * global, 0.01f);
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        EXPECT_NEAR ((float) peer->getBounds().getWidth(), (float) window.getWidth() * editorScale, 2.0f);
        EXPECT_NEAR ((float) peer->getBounds().getHeight(), (float) window.getHeight() * editorScale, 2.0f);
        auto* list = window.getContentComponent();
        ASSERT_NE (list, nullptr);
        EXPECT_TRUE (window.getLocalBounds().contains (window.getLocalArea (list, list->getLocalBounds())));
    };

    for (const float share : { 1.37f, 2.0f, 1.0f })
    {
        SCOPED_TRACE (share);
        const auto editorScale = scaleTo (share);
        ASSERT_NEAR (editorScale, share, 0.01f);
        juce::Component::SafePointer<PluginListWindow> window (new PluginListWindow());
        pumpMessageLoop (20);
        expectAtScale (*window, editorScale);
        window->closeButtonPressed();
    }

    // Open at 1x, then the editor is dragged to 1.37x and back.
    juce::Component::SafePointer<PluginListWindow> window (new PluginListWindow());
    for (const float share : { 1.37f, 1.0f })
    {
        SCOPED_TRACE (share);
        const auto editorScale = scaleTo (share);
        ASSERT_NE (window, nullptr);
        expectAtScale (*window, editorScale);
    }
    window->closeButtonPressed();

    // Once the editor has gone the window stays as it is.
    window = new PluginListWindow();
    host.reset();
    editor.reset();
    pumpMessageLoop (20);
    ASSERT_NE (window, nullptr);
    window->closeButtonPressed();
}

namespace
{
/** The area where two pictures of one size differ (empty when they are the same). */
juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}
} // namespace

// The list's "Scan complete" alert over the window: once "OK" closes it, the screen shows the list as it was
// before, with nothing of the alert left on it.
TEST (PluginListWindow, AClosedAlertLeavesNothingOverTheList)
{
    juce::Component::SafePointer<PluginListWindow> window (new PluginListWindow());
    pumpMessageLoop (300);
    // The list itself (the title bar is drawn as the window gains and loses the keyboard).
    const auto area = window->getContentComponent()->getScreenBounds();
    const auto before = readScreenArea (area);

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Scan complete",
                                            "The following files appeared to be plugin files, but failed to load "
                                            "correctly:\n\n/tmp/Broken.vst3");
    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (pumpMessageLoopUntil (
        [&]
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents() && alert == nullptr; ++i)
                alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i));
            return alert != nullptr;
        }));
    pumpMessageLoop (300);
    EXPECT_GT (differingArea (before, readScreenArea (area)).getWidth(), 100) << "the alert shows over the list";

    juce::Component::SafePointer<juce::AlertWindow> safeAlert (alert);
    alert->exitModalState (1); // "OK"
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return safeAlert == nullptr; }));
    pumpMessageLoop (300);
    EXPECT_EQ (differingArea (before, readScreenArea (area)), juce::Rectangle<int>()) << "left over the list";

    window->closeButtonPressed();
}
