// Gallery pages of the choice widgets and the small windows: combo boxes, the preset menu and the icon
// popup open, a toast, the colour picker, a settings window, the favourite slots, the busy overlay and
// the metronome.

#include "GalleryPage.h"

#include "core/InternalPlugin.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "support/GuiFixture.h"
#include "support/StubProcessor.h"
#include "support/TestProcessor.h"
#include "ui/ColorShifter.h"
#include "ui/CustomMenuItem.h"
#include "ui/DisplayWindow.h"
#include "ui/MetronomeWidget.h"
#include "ui/NotificationScreen.h"
#include "ui/PresetQuickLaunch.h"
#include "ui/PresetsComboBox.h"
#include "ui/QM_ComboBox.h"
#include "ui/QM_IconComboBox.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

namespace
{
// Draws a filter curve in a box about 10 units wide, with y growing downwards. Kinds other than 0
// and 1 fall through to the band shape.
juce::DrawablePath makeShapeIcon (int kind)
{
    juce::Path p;
    switch (kind)
    {
        case 0:
            p.startNewSubPath (0.0f, 4.0f);
            p.quadraticTo (6.0f, 4.0f, 10.0f, 10.0f);
            break; // low-pass
        case 1:
            p.startNewSubPath (0.0f, 10.0f);
            p.quadraticTo (4.0f, 4.0f, 10.0f, 4.0f);
            break; // high-pass
        default:
            p.startNewSubPath (0.0f, 10.0f);
            // The control point at y = -4 is not reached: the curve peaks halfway at 0.25 * 10 -
            // 0.5 * 4 + 0.25 * 10 = 3.
            p.quadraticTo (5.0f, -4.0f, 10.0f, 10.0f);
            break; // band
    }
    juce::DrawablePath icon;
    icon.setPath (p);
    // These paths are open, and a fill would close them with a straight line and paint the area,
    // so the stroke alone is visible.
    icon.setFill (juce::Colours::transparentBlack);
    icon.setStrokeFill (juce::Colour (0xffffa040));
    icon.setStrokeType (juce::PathStrokeType (1.5f));
    return icon;
}

// Ids start at 1 while selection by index starts at 0, so setSelectedIndex (2) picks "Band Pass"
// with id 3. The order matches the kinds of makeShapeIcon, which IconRowsPage relies on when it
// rebuilds the rows.
void fillIcons (QM_IconComboBox& box)
{
    box.addItem (makeShapeIcon (0), 1, "Low Pass");
    box.addItem (makeShapeIcon (1), 2, "High Pass");
    box.addItem (makeShapeIcon (2), 3, "Band Pass");
}

/** Programs named like presets, for the preset box without touching any preset folder. */
struct PresetPrograms : StubProcessor
{
    // Taken from the list itself, so the count follows when names are added or removed.
    int getNumPrograms() override { return names.size(); }
    // Index 2 is "Crushed Drums", the item shown as current; it has to stay within the list.
    int getCurrentProgram() override { return 2; }
    // StringArray returns an empty string for an index out of range, so a wrong index does no harm
    // here.
    const juce::String getProgramName (int i) override { return names[i]; }
    juce::StringArray names { "Init",      "Warm Tape",   "Crushed Drums", "Glue Bus", "Soft Clip Vocal",
                              "Fuzz Wall", "Lo-Fi Radio", "Bright Exciter" };
};

/** A dark panel with captions over its widgets. */
struct CaptionedPanel : ColorShiftingComponent
{
    // Fills the whole background, so a derived page that draws more has to call this first and
    // paint its own things afterwards.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
        g.setFont (makeFont (10.0f));
        for (auto& [text, area] : captions)
            g.drawText (text, area, juce::Justification::centredLeft, true);
    }

    // Reads the widget's bounds at the time of the call, so it belongs after setBounds and does
    // not follow later moves. A box at (320, 24) of 35 x 24 gets its caption at y = 10, 12 px high
    // and widened to 120 px so that the text fits.
    void caption (const juce::String& text, juce::Component& c)
    {
        captions.push_back (
            { text, c.getBounds().withY (c.getY() - 14).withHeight (12).withWidth (juce::jmax (c.getWidth(), 120)) });
    }

    std::vector<std::pair<juce::String, juce::Rectangle<int>>> captions;
};

//==============================================================================
struct ComboPage : CaptionedPanel
{
    // Sets up the boxes in three stages: items, then selection and bounds, then the captions,
    // which depend on the bounds.
    ComboPage()
    {
        text.addItem ("User", 1);
        text.addItem ("Factory", 2);
        text.setSelectedId (1);
        addAndMakeVisible (text);
        text.setBounds (10, 24, 140, 24);

        // The items go in before the selection below, since an index means nothing in an empty
        // box.
        for (auto* b : { &wide, &narrow, &unselected })
        {
            fillIcons (*b);
            addAndMakeVisible (*b);
        }
        // Selects "Band Pass". The narrow box gets no selection call and shows the state the box
        // has after filling, while the last one is explicitly set to none.
        wide.setSelectedIndex (2);
        unselected.setSelectedIndex (-1);
        wide.setBounds (170, 24, 130, 24);
        narrow.setBounds (320, 24, 35, 24);
        unselected.setBounds (375, 24, 60, 24);

        addAndMakeVisible (presets);
        presets.setBounds (10, 74, 200, 24);
        addAndMakeVisible (noProcessor);
        noProcessor.setBounds (230, 74, 140, 24);

        caption ("QM_ComboBox", text);
        caption ("icon + name (130)", wide);
        caption ("35: icon", narrow);
        caption ("none selected", unselected);
        caption ("PresetsComboBox", presets);
        caption ("no processor", noProcessor);
    }

    QM_ComboBox text { "Pack" };
    QM_IconComboBox wide { "type" }, narrow { "type" }, unselected { "type" };
    // Declared before the preset box that stores its address, so it is constructed earlier and
    // destroyed later.
    PresetPrograms programs;
    PresetsComboBox presets { &programs };
    PresetsComboBox noProcessor { nullptr };
};

// The refresh comes in the preparation, when the page is complete, and concerns just the box with
// a processor.
const GalleryPageRegistration comboPage ({ "combo-boxes",
                                           "QM_ComboBox, QM_IconComboBox at 130 and 35 px and without selection, "
                                           "the preset box with a processor's programs and without a processor",
                                           460, 110, 1.0f, [] { return std::make_unique<ComboPage>(); },
                                           [] (TestWindow&, juce::Component& c)
                                           { static_cast<ComboPage&> (c).presets.refresh(); } });

/** A page that shows one box with its popup open inside the page. */
struct OpenMenuPage : CaptionedPanel
{
    // The boxes sit at the top of a 260 px page, which leaves some 228 px below the preset box for
    // the open menu.
    OpenMenuPage()
    {
        fillIcons (icons);
        icons.setSelectedIndex (1);
        addAndMakeVisible (presets);
        presets.setBounds (10, 10, 200, 22);
        addAndMakeVisible (icons);
        icons.setBounds (250, 10, 120, 25);
    }

    // As in ComboPage, the programs must outlive the box that points to them.
    PresetPrograms programs;
    PresetsComboBox presets { &programs };
    QM_IconComboBox icons { "type" };
};

const GalleryPageRegistration menuPage ({ "combo-menus", "The preset menu open, the current item ticked", 420, 260,
                                          1.0f, [] { return std::make_unique<OpenMenuPage>(); },
                                          [] (TestWindow& window, juce::Component& c)
                                          {
                                              auto& page = static_cast<OpenMenuPage&> (c);
                                              // Brings the box up to date with the programs before
                                              // its menu is read, so the menu holds the eight
                                              // names.
                                              page.presets.refresh();
                                              juce::PopupMenu presetMenu (page.presets.getMenu());
                                              // With the page as parent the menu becomes a child
                                              // component inside it instead of a desktop window,
                                              // and so appears in the page's picture. The call
                                              // returns without waiting for a choice, and the
                                              // snapshot follows while the menu is up.
                                              presetMenu.showMenuAsync (
                                                  page.presets.getPopupOptions().withParentComponent (&page));
                                              window.snapshot (100);
                                          } });

/** The icon popup's rows as the menu lays them out (the framework's menu window does not open inside an
    off-screen page with custom rows): the menu background, one row per item, the selected row ticked and
    the next one under the mouse. */
struct IconRowsPage : CaptionedPanel
{
    // Rebuilds the popup from real row components. The tick on row 1 repeats the index selected in
    // the box, so the two have to be changed together.
    IconRowsPage()
    {
        fillIcons (icons);
        icons.setSelectedIndex (1);
        addAndMakeVisible (icons);
        icons.setBounds (10, 24, 140, 25);
        caption ("QM_IconComboBox", icons);

        for (int i = 0; i < icons.getNumItems(); ++i)
        {
            // The array owns the rows; the page merely shows them as children.
            auto& row = *rows.add (new CustomMenuItem (makeShapeIcon (i), icons.getItemName (i), i == 1));
            addAndMakeVisible (row);
            // Rows start 4 px inside the background that paint draws at (10, 56), which gives y =
            // 60, 85 and 110.
            row.setBounds (14, 56 + 4 + i * 25, 132, 25);
        }
        // Sets the highlight directly, as no mouse is moved on this page.
        rows[2]->setHighlighted (true);

        // Two rows on their own show how the layout copes with an empty icon and with an empty
        // text.
        addAndMakeVisible (textRow);
        textRow.setBounds (180, 24, 132, 25);
        addAndMakeVisible (iconOnlyRow);
        iconOnlyRow.setBounds (180, 74, 132, 25);
        caption ("text only", textRow);
        caption ("icon only (no text)", iconOnlyRow);
    }

    // The background is painted by the page and therefore lies behind the rows, which are its
    // children and are drawn later.
    void paint (juce::Graphics& g) override
    {
        CaptionedPanel::paint (g);
        // Saved and restored around the shifted origin, so that nothing drawn afterwards is
        // displaced.
        g.saveState();
        g.setOrigin (10, 56);
        // Three rows of 25 px plus 4 px above and below give 83 px; the width of 140 leaves the
        // same 4 px beside the 132 px rows.
        getLookAndFeel().drawPopupMenuBackground (g, 140, 3 * 25 + 8);
        g.restoreState();
    }

    QM_IconComboBox icons { "type" };
    juce::OwnedArray<CustomMenuItem> rows;
    CustomMenuItem textRow { juce::DrawablePath(), "Audio & Midi", false };
    CustomMenuItem iconOnlyRow { makeShapeIcon (2), {}, false };
};

// No preparation is passed, because the tick and the highlight are already set in the constructor.
const GalleryPageRegistration iconMenuPage ({ "combo-icon-menu",
                                              "The icon popup's rows (selected row ticked, next one under the "
                                              "mouse), a text-only row and an icon-only row",
                                              330,
                                              150,
                                              1.0f,
                                              [] { return std::make_unique<IconRowsPage>(); },
                                              {} });

//==============================================================================
/** The toast as it appears, the colour picker, and a settings window, side by side. */
struct WindowsPage : CaptionedPanel
{
    // Takes a picture of three widgets and paints the pictures instead of the live components.
    // Each is made a child first, so that it finds the page's look and feel, then captured and
    // removed again.
    WindowsPage()
    {
        // The toast puts itself on the desktop; the page shows how it looks when it appears.
        auto* toast = new DisplayWindow ("Mapped Key: C#3");
        addAndMakeVisible (*toast);
        toast->setTopLeftPosition (10, 24);
        // The picture is taken in the toast's own coordinates, starting at 0, 0; its place on the
        // page is kept separately in toastBounds.
        toastImage = toast->createComponentSnapshot (toast->getLocalBounds());
        removeChildComponent (toast);
        // Removing a child leaves its bounds as they were, so the position set above can still be
        // read here.
        toastBounds = toast->getBounds();

        shifter = new ColorShifter (findColour (StyleSheet::seedColourId));
        addAndMakeVisible (*shifter);
        shifter->setBounds (10, 120, 150, 150);
        // Captured after setBounds, since a component without a size gives an empty picture.
        shifterImage = shifter->createComponentSnapshot (shifter->getLocalBounds());
        shifterBounds = shifter->getBounds();
        removeChildComponent (shifter);

        auto* content = new juce::Label ({}, "Panel content");
        // The content needs its size before it goes into the window, which receives no other
        // measure for it here.
        content->setSize (220, 120);
        content->setJustificationType (juce::Justification::centred);
        // An embedded window floats itself when no component holds the keyboard focus, which a page
        // rendered off-screen cannot promise: the page shows its picture.
        SettingsWindow settings ("Save Preset", content, 1.25f);
        addAndMakeVisible (settings);
        // Placed right of the picker, which ends at x = 160, and level with it at y = 120.
        settings.setTopLeftPosition (200, 120);
        // The window is a local and ends with the constructor, so what paint needs from it has to
        // be copied out now.
        settingsImage = settings.createComponentSnapshot (settings.getLocalBounds());
        settingsBounds = settings.getBounds();
        removeChildComponent (&settings);
    }

    // The picker is no longer a child, so the page deletes it by hand. The safe pointer turns null
    // if the picker has already been deleted, and deleting null does nothing.
    ~WindowsPage() override { delete shifter.getComponent(); }

    // The base class fills the background first; the pictures would disappear under it in the
    // other order.
    void paint (juce::Graphics& g) override
    {
        CaptionedPanel::paint (g);
        g.drawImageAt (toastImage, toastBounds.getX(), toastBounds.getY());
        g.drawImageAt (shifterImage, shifterBounds.getX(), shifterBounds.getY());
        g.drawImageAt (settingsImage, settingsBounds.getX(), settingsBounds.getY());
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
        g.setFont (makeFont (10.0f));
        // The width is the one measured from the toast, so the caption follows when the text
        // changes.
        g.drawText ("toast (" + juce::String (toastBounds.getWidth()) + " x 60)", 10, 8, 180, 12,
                    juce::Justification::left);
        g.drawText ("colour picker", 10, 104, 150, 12, juce::Justification::left);
        g.drawText ("settings window at 1.25", 200, 104, 180, 12, juce::Justification::left);
    }

    juce::Image toastImage, shifterImage, settingsImage;
    juce::Rectangle<int> toastBounds, shifterBounds, settingsBounds;
    // A safe pointer and not an owning one, because it notices when the component is deleted
    // elsewhere.
    juce::Component::SafePointer<ColorShifter> shifter;
};

const GalleryPageRegistration
    windowsPage ({ "toast-picker-window",
                   "A toast as it appears, the colour picker at 150 x 150 and a settings window",
                   520,
                   320,
                   1.0f,
                   [] { return std::make_unique<WindowsPage>(); },
                   {} });

//==============================================================================
/** Toasts with outside text: a refusal that wraps onto two lines, and a message carrying a 300-character
    name as the message function hands it on (cut), both within the main editor's width. */
struct LongToastsPage : CaptionedPanel
{
    // Stacks the toasts downwards, taking the height of each from the component itself, as
    // wrapping makes it depend on the text.
    LongToastsPage()
    {
        const juce::String texts[] = {
            "The preset name is too long: at most 252 characters (fewer with accents or symbols)",
            fitDisplayMessage ("Could not save the preset "
                               + juce::String::repeatedString ("Night Drive ", 25).substring (0, 300).quoted()),
        };
        // The first toast starts at 24 to leave room for its caption, which paint puts 16 px
        // higher.
        int y = 24;
        for (const auto& text : texts)
        {
            auto* toast = new DisplayWindow (text);
            addAndMakeVisible (*toast);
            toast->setTopLeftPosition (10, y);
            // Picture and bounds are stored together before the toast is taken off the page, as
            // paint works from these alone.
            shots.add ({ toast->createComponentSnapshot (toast->getLocalBounds()), toast->getBounds() });
            removeChildComponent (toast);
            // The next toast starts 24 px below this one: with a height of 60 the first ends at
            // 84, the second starts at 108 and its caption stands at 92.
            y = toast->getBottom() + 24;
        }
    }

    void paint (juce::Graphics& g) override
    {
        CaptionedPanel::paint (g);
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
        g.setFont (makeFont (10.0f));
        // Both dimensions in the caption are measured ones, so the page itself shows whether a
        // text wrapped onto a second line.
        for (const auto& shot : shots)
        {
            g.drawImageAt (shot.image, shot.bounds.getX(), shot.bounds.getY());
            g.drawText ("toast (" + juce::String (shot.bounds.getWidth()) + " x "
                            + juce::String (shot.bounds.getHeight()) + ")",
                        10, shot.bounds.getY() - 16, 180, 12, juce::Justification::left);
        }
    }

    // Keeps a picture with the place it was taken at. An image is a counted handle to its pixels,
    // so copying a Shot into the array does not copy them.
    struct Shot
    {
        juce::Image image;
        juce::Rectangle<int> bounds;
    };
    juce::Array<Shot> shots;
};

const GalleryPageRegistration
    longToastsPage ({ "toast-long-messages",
                      "Toasts with long outside text wrap within the editor's width (600 px) and are cut",
                      640,
                      300,
                      1.0f,
                      [] { return std::make_unique<LongToastsPage>(); },
                      {} });

//==============================================================================
/** The favourite slots (one filled and hovered), the metronome and the busy overlay over a panel. */
/** The test processor while it saves, with two favourites, the second the current preset. */
struct BusyProcessor : TestProcessor
{
    // The saving flag is set here and stays set, so the overlay has a lasting busy state to show.
    // The name in the metadata equals the second favourite, which makes slot 1 the current one;
    // the two strings have to stay the same.
    BusyProcessor() : TestProcessor ("Gallery")
    {
        saving = true;
        setQuickLaunchPreset (0, "Warm Tape");
        setQuickLaunchPreset (1, "Glue Bus");
        getMeta().setProperty ("name", "Glue Bus", nullptr);
    }
};

struct TopBarWidgetsPage : CaptionedPanel
{
    // The overlay goes into an area of its own, so it covers that panel and not the slots and the
    // metronome. It is added without being made visible, which is left to the update in the page's
    // preparation.
    TopBarWidgetsPage()
    {
        addAndMakeVisible (slots);
        slots.setBounds (10, 24, 600, 40);
        addAndMakeVisible (metronome);
        metronome.setBounds (10, 90, 200, 24);
        addAndMakeVisible (busyArea);
        busyArea.setBounds (230, 90, 380, 140);
        busyArea.addChildComponent (overlay);
        caption ("favourite slots (600 px: 6 shown)", slots);
        caption ("metronome", metronome);
        caption ("busy overlay while saving", busyArea);
    }

    // Detaches the overlay while both components are still whole. The members then go in reverse
    // order, the overlay first and the processor last.
    ~TopBarWidgetsPage() override { busyArea.removeChildComponent (&overlay); }

    // First of the members, because the slots and the overlay are both constructed with its
    // address.
    BusyProcessor processor;
    PresetQuickLaunch slots { &processor };
    MetronomeWidget metronome;
    // A plain panel without captions of its own, so it paints just the background that the overlay
    // is meant to cover.
    CaptionedPanel busyArea;
    NotificationScreen overlay { &processor };
};

const GalleryPageRegistration topBarPage (
    { "top-bar-widgets",
      "Favourite slots (first filled and hovered over its x, second current), "
      "the metronome and the busy overlay",
      620, 240, 1.0f, [] { return std::make_unique<TopBarWidgetsPage>(); },
      [] (TestWindow& window, juce::Component& c)
      {
          auto& page = static_cast<TopBarWidgetsPage&> (c);
          // Lets the overlay take up the processor's saving state, which was set before the page
          // was put together.
          page.overlay.update();
          auto& slot = page.slots.getSlot (0);
          // Aims 12 px from the slot's right edge at half height, where the x is: in a slot 100 px
          // wide that is x = 88. The point is converted from the slot to the page, as the window
          // expects page coordinates.
          window.mouseMove (
              page.getLocalPoint (&slot, juce::Point<int> (slot.getWidth() - 12, slot.getHeight() / 2)).toFloat());
      } });
} // namespace
