// Gallery pages of the editor shell: the top bar over a processor panel, plain, scaled, with the
// effect off and Live on, with the favourites row open, with the settings menu's rows, the colour
// picker, the metronome and the busy overlay.

#include "GalleryPage.h"
#include "GalleryShell.h"

#include "core/InternalPlugin.h"
#include "core/parameters/MidiParam.h"
#include "core/presets/PresetCatalogue.h"
#include "core/shared/MySharedData.h"
#include "ui/AP_Editor.h"
#include "ui/ColorShifter.h"
#include "ui/CustomMenuItem.h"
#include "ui/NotificationScreen.h"
#include "ui/StyleSheet.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"

namespace
{
/** Owns the processor and its editor (the editor goes first). */
struct ShellPage : juce::Component
{
    // Sets the processor's state first, then builds the editor from it, and takes the page size
    // from the editor last.
    ShellPage (float enabled, float live, bool favourites, bool saving = false)
    {
        processor.saving = saving;
        auto settings = MySharedData::getInstance()->getSettings (processor.getName());
        // The settings are looked up by processor name, which is the same for each ShellPage, so a
        // width stored by one page could otherwise carry over to the next.
        settings.removeProperty ("width", nullptr);
        processor.enabledParam.setNormalisedValue (enabled, false);
        processor.liveParam.setNormalisedValue (live, false);
        // The processor has to create an AP_Editor, since the result of the cast is dereferenced
        // straight away.
        editor.reset (dynamic_cast<AP_Editor*> (processor.createEditor()));
        addAndMakeVisible (*editor);
        // The synchronous notification runs the button's listeners before the call returns, so the
        // favourites row is already open when the size is read below. That is why the favourites
        // page is registered 390 high instead of 353.
        if (favourites)
            editor->getLayout().favouritesButton.setToggleState (true, juce::sendNotificationSync);
        setSize (editor->getWidth(), editor->getHeight());
    }

    // The menu panel goes before the menu that owns its rows, and the editor before the processor
    // it shows.
    ~ShellPage() override
    {
        menuPanel.reset();
        editor.reset();
    }

    // Needs the editor, so the constructor calls setSize only once it exists.
    void resized() override { editor->setBounds (getLocalBounds()); }

    /** The popup background with the settings menu's rows laid out on it under the menu button, as
        the menu shows them (a menu window does not open inside a page rendered off-screen). */
    struct MenuPanel : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            getLookAndFeel().drawPopupMenuBackground (g, getWidth(), getHeight());
        }
    };

    // Builds the real settings menu, then moves its custom row components onto a plain panel
    // instead of opening a menu window. Call it after the page has its size, because the panel is
    // placed from the page's right edge.
    void showMenuRows()
    {
        // The menu is kept as a member because its items own the row components. With a local
        // variable the rows would be deleted on return and the panel would be left empty.
        menu = editor->getLayout().buildSettingsMenu();
        menuPanel = std::make_unique<MenuPanel>();
        int y = 4;
        // The step of 25 is taken for each item, so one without a custom component leaves a gap.
        // The third item lands at 4 + 2 * 25 = 54.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); y += 25)
            if (auto* row = it.getItem().customComponent.get())
            {
                // Adding the row as a child does not transfer ownership, which stays with the menu
                // item.
                menuPanel->addAndMakeVisible (row);
                row->setBounds (4, y, 142, 25);
            }
        addAndMakeVisible (*menuPanel);
        // The panel ends 8 pixels short of the right edge: on a page 608 wide it starts at 450.
        // The 142 wide rows leave 4 pixels on either side, and y + 4 adds the same margin below,
        // so six items give a height of 4 + 150 + 4 = 158.
        menuPanel->setBounds (getWidth() - 150 - 8, 25, 150, y + 4);
    }

    // Declared first so that it is destroyed last, after the editor, menu and panel.
    TestProcessor processor { sampleShellSetup ("Gallery Shell", true) };
    std::unique_ptr<AP_Editor> editor;
    juce::PopupMenu menu;
    std::unique_ptr<MenuPanel> menuPanel;
};

// The registered size is that of the whole editor, 8 wider and 33 higher than the panel inside it.
const GalleryPageRegistration shellPage ({ "editor_shell", "Editor shell: top bar over a 600 x 320 panel, effect on",
                                           608, 353, 1.0f,
                                           [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false); } });

// Width and height stay as at scale 1, and only the scale factor changes.
const GalleryPageRegistration shellPage2 ({ "editor_shell_x2", "Editor shell at scale 2, effect on", 608, 353, 2.0f,
                                            [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false); } });

const GalleryPageRegistration shellOff ({ "editor_shell_off",
                                          "Editor shell with the effect off (dimmed, outline in the power colour)", 608,
                                          353, 1.0f, [] { return std::make_unique<ShellPage> (0.0f, 0.0f, false); } });

const GalleryPageRegistration shellNotice ({ "editor_shell_notice",
                                             "Editor shell with a refresh message under the refresh button", 608, 353,
                                             1.0f, [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false); },
                                             [] (TestWindow&, juce::Component& c)
                                             {
                                                 // The cast holds because this callback is registered
                                                 // together with a factory that makes a ShellPage.
                                                 // The notice needs the finished editor, so it is
                                                 // shown here and not in the constructor.
                                                 static_cast<ShellPage&> (c).editor->getLayout().showNotice (
                                                     "The server does not know \"My Crunch\". Your copy is kept.");
                                             } });

const GalleryPageRegistration
    shellNotice2 ({ "editor_shell_notice_x2", "The refresh message at scale 2", 608, 353, 2.0f,
                    [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false); },
                    [] (TestWindow&, juce::Component& c)
                    {
                        static_cast<ShellPage&> (c).editor->getLayout().showNotice (
                            "Sign in to refresh \"Warm Analogue Crunch Lead\" from the server. Your copy is kept.");
                    } });

/** The refresh of the current preset waiting for the service: the button dimmed, the notice naming it. */
void showRefreshing (juce::Component& c)
{
    // Puts the processor and the layout into the same waiting state without starting a real
    // refresh, so no answer arrives to end it.
    auto& page = static_cast<ShellPage&> (c);
    auto& layout = page.editor->getLayout();
    // As the processor has it while the service has not answered (the layout's timer follows it).
    page.processor.getMeta().setProperty ("name", "Warm Analogue Crunch Lead", nullptr);
    // The same name goes into the metadata, the catalogue and both layout calls. With the
    // catalogue left unset, the layout's timer would find no refresh running and could undo the
    // dimmed button.
    page.processor.getPresetCatalogue().refreshingPresetName = "Warm Analogue Crunch Lead";
    layout.showRefreshRunning ("Warm Analogue Crunch Lead");
    layout.showNotice (AP_Layout::refreshingText ("Warm Analogue Crunch Lead"));
}

// The lambda is there to drop the window argument, which showRefreshing does not take.
const GalleryPageRegistration
    shellRefreshing ({ "editor_shell_refreshing", "Editor shell while the current preset is refreshed from the server",
                       608, 353, 1.0f, [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false); },
                       [] (TestWindow&, juce::Component& c) { showRefreshing (c); } });

const GalleryPageRegistration shellRefreshing2 ({ "editor_shell_refreshing_x2", "The running refresh at scale 2", 608,
                                                  353, 2.0f,
                                                  [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false); },
                                                  [] (TestWindow&, juce::Component& c) { showRefreshing (c); } });

// Shows only the closing message. The catalogue is not marked as refreshing, so the button keeps
// its normal look.
const GalleryPageRegistration shellRefreshed ({ "editor_shell_refreshed",
                                                "Editor shell after a refresh loaded the server's copy", 608, 353, 1.0f,
                                                [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false); },
                                                [] (TestWindow&, juce::Component& c)
                                                {
                                                    static_cast<ShellPage&> (c).editor->getLayout().showNotice (
                                                        "Refreshed \"Warm Analogue Crunch Lead\" from the server.");
                                                } });

// A long message, which shows how the notice copes with text that needs more room.
const GalleryPageRegistration shellRefreshLost ({ "editor_shell_refresh_lost",
                                                  "Editor shell after a refresh whose copy was deleted before it "
                                                  "loaded",
                                                  608, 353, 1.0f,
                                                  [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false); },
                                                  [] (TestWindow&, juce::Component& c)
                                                  {
                                                      static_cast<ShellPage&> (c).editor->getLayout().showNotice (
                                                          "The server's copy of \"Warm Analogue Crunch Lead\" was "
                                                          "removed from this computer before it could load. Your "
                                                          "copy is kept.");
                                                  } });

// The effect is off here and Live is on. The extra 37 pixels of height hold the favourites row.
const GalleryPageRegistration shellLive ({ "editor_shell_live",
                                           "Editor shell in Live mode with the favourites row open", 608, 390, 1.0f,
                                           [] { return std::make_unique<ShellPage> (0.0f, 1.0f, true); } });
} // namespace

// The rows are laid out after construction, when the page already has the width that showMenuRows
// measures from.
const GalleryPageRegistration
    shellMenu ({ "editor_shell_menu", "Editor shell with the settings menu's icon rows under the menu button", 608, 353,
                 1.0f, [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false); },
                 [] (TestWindow&, juce::Component& c) { static_cast<ShellPage&> (c).showMenuRows(); } });

const GalleryPageRegistration shellColours ({ "editor_shell_colors",
                                              "Editor shell with the colour picker open at the top centre and the "
                                              "metronome shown left of the menu button",
                                              608, 353, 1.0f,
                                              [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false); },
                                              [] (TestWindow&, juce::Component& c)
                                              {
                                                  auto& layout = static_cast<ShellPage&> (c).editor->getLayout();
                                                  // Making the metronome visible does not lay out the
                                                  // top bar by itself, so resized is called to give it
                                                  // its place before the picker opens.
                                                  layout.metronome.setVisible (true);
                                                  layout.resized();
                                                  // Passes the menu result for the colour picker
                                                  // straight to its handler, so this page needs no
                                                  // menu window. The page further down takes the route
                                                  // through the real menu.
                                                  layout.handleMenuResult (3);
                                              } });

/** "Colors" picked in the real settings menu, as a click opens it: the menu button clicked, the row clicked in
    the menu window, the menu closed; the picker stays over the editor. */
void openColoursFromTheMenu (TestWindow& window, juce::Component& c)
{
    auto& page = static_cast<ShellPage&> (c);
    auto& button = page.editor->getLayout().menuButton;
    // The button's centre is converted from its own coordinates to the page's, as the click is
    // given relative to the page.
    window.click (page.getLocalPoint (&button, button.getLocalBounds().getCentre().toFloat()));
    // The order matters: the row can be clicked only once the menu window exists, and waiting for
    // it to close makes sense only after a successful click. If either step fails, the rest is
    // skipped and the page is pictured as it stands.
    if (pumpMessageLoopUntil ([] { return findOpenMenu() != nullptr; }) && clickMenuItem ("Colors"))
        pumpMessageLoopUntil ([] { return findOpenMenu() == nullptr; });
    // Past the picker's ticks, so a picker that went by itself would be gone from the picture.
    pumpMessageLoop (400);
}

// The function already has the callback's signature, so it is passed directly without a lambda.
const GalleryPageRegistration shellColoursFromMenu ({ "editor_shell_colors_menu",
                                                      "The colour picker opened from the settings menu, over the "
                                                      "editor after the menu closed",
                                                      608, 353, 1.0f,
                                                      [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false); },
                                                      openColoursFromTheMenu });

const GalleryPageRegistration shellColoursFromMenu2 (
    { "editor_shell_colors_menu_x2", "The colour picker opened from the settings menu, at scale 2", 608, 353, 2.0f,
      [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false); }, openColoursFromTheMenu });

// The fourth constructor argument marks the processor as saving before the editor is built. The
// explicit update then makes the overlay take up that state at once, so the picture does not
// depend on when it would next refresh.
const GalleryPageRegistration
    shellBusy ({ "editor_shell_busy", "Editor shell while the processor saves", 608, 353, 1.0f,
                 [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false, true); },
                 [] (TestWindow&, juce::Component& c)
                 { static_cast<ShellPage&> (c).editor->getLayout().notificationScreen->update(); } });
