#include <gtest/gtest.h>

#include "core/InternalPlugin.h"
#include "core/shared/CoreHooks.h"
#include "standalone/UpwardHooks.h"
#include "support/GuiFixture.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/Screen.h"

#include <map>

namespace
{
TestProcessor::Setup shellSetup()
{
    TestProcessor::Setup s;
    s.name = "Hook Test";
    s.knobs = 1;
    s.panel = []
    {
        auto* panel = new juce::Component();
        panel->setSize (500, 300);
        return panel;
    };
    return s;
}
} // namespace

// The install call that every deliverable makes (and the test programs' main, as here) fills every hook of
// the core: a processor's editor and panel, a modulator's editor, the windows a destructor closes, toasts,
// the plug-in scanner and list window, and the look; a second call changes nothing.
TEST (EditorShellHooks, TheInstallCallFillsEveryCoreHook)
{
    installUpwardHooks();
    const auto& core = CoreHooks::get();
    EXPECT_TRUE (core.createEditor);
    EXPECT_TRUE (core.createPanel);
    EXPECT_TRUE (core.createModEditor);
    EXPECT_TRUE (core.closeFloatingWindows);
    EXPECT_TRUE (core.closeHostedPluginWindows);
    EXPECT_TRUE (core.showToast);
    EXPECT_TRUE (core.createPluginScanner);
    EXPECT_TRUE (core.openPluginListWindow);
    EXPECT_TRUE (core.installLook);
    EXPECT_TRUE (core.findIcon);
    EXPECT_TRUE (core.findModTypeIcon);
    EXPECT_TRUE (core.findColour);
}

// The install call sets all four hooks of the editor shell, and the top bar's entry points ("My Account"
// in the settings menu, browse and save) reach the installed ones.
TEST (EditorShellHooks, TheTopBarsEntryPointsReachTheInstalledHooks)
{
    auto& hooks = AP_Layout::hooks();
    ASSERT_TRUE (hooks.createModRack);
    ASSERT_TRUE (hooks.createAccountPanel);
    ASSERT_TRUE (hooks.createPresetBrowser);
    ASSERT_TRUE (hooks.createPresetSave);

    std::map<juce::String, int> reached;
    const auto count = [&reached] (const char* name, AP_Layout::Hooks::Factory& hook)
    {
        hook = [&reached, name, installed = hook] (InternalPlugin& p)
        {
            ++reached[name];
            return installed (p);
        };
    };
    count ("account", hooks.createAccountPanel);
    count ("browser", hooks.createPresetBrowser);
    count ("save", hooks.createPresetSave);

    TestProcessor p (shellSetup());
    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (p.createEditor()));
    ASSERT_NE (editor, nullptr);
    TestWindow window (*editor, editor->getWidth(), editor->getHeight());
    ASSERT_TRUE (window.hasPeer());
    auto& layout = editor->getLayout();
    EXPECT_NE (layout.modRack, nullptr) << "the installed rack hook made the rack";

    // A window that an entry point opens sits in a backdrop over the whole display, which takes the next
    // click; each press closes what the one before opened.
    const auto closeBackdrops = []
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
                delete screen;
    };
    const auto press = [&] (juce::Component& button)
    {
        closeBackdrops();
        window.click (editor->getLocalPoint (&button, button.getLocalBounds().getCentre()).toFloat());
        pumpMessageLoop (20);
    };
    press (layout.browseButton);
    EXPECT_EQ (reached["browser"], 1);
    press (layout.saveButton);
    EXPECT_EQ (reached["save"], 1);

    // "My Account" is the settings menu's first item (an icon row titled "Account" with the look, a plain
    // "My Account" row without it); choosing it runs the menu's result.
    bool listed = false;
    const auto menu = layout.buildSettingsMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        listed = listed || (it.getItem().itemID == 1 && it.getItem().text.contains ("Account"));
    EXPECT_TRUE (listed);
    layout.handleMenuResult (1);
    EXPECT_EQ (reached["account"], 1);
    EXPECT_EQ (reached.size(), 3u);
}
