/*
 * Checks two combo boxes and the row component shown in the icon box's popup. The icon box tests
 * fill it with the same three rows, then drive selection, notification, popup and painting through
 * the box's own methods. Results are handed straight to handlePopupResult, so a menu window opens
 * just in the test that destroys the box under its menu. Painting is judged by pixels, read from a
 * window snapshot or from a row rendered alone. Posted messages and menu windows need the message
 * loop, so it is pumped before their outcome is read.
 */
#include <gtest/gtest.h>

#include "core/parameters/MidiParam.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/CustomMenuItem.h"
#include "ui/QM_ComboBox.h"
#include "ui/QM_IconComboBox.h"
#include "ui/StyleSheet.h"

namespace
{
juce::DrawablePath makeIcon (float size)
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, size, size);
    juce::DrawablePath icon;
    icon.setPath (p);
    icon.setFill (juce::Colours::orange);
    return icon;
}

/** Counts onChange calls and change messages of a box. */
struct Recorder : juce::ChangeListener
{
    // Takes over the box's onChange and joins its listeners. The destructor uses the box again, so
    // a recorder must be declared after its box and die first.
    explicit Recorder (QM_IconComboBox& b) : box (b)
    {
        box.onChange = [this] { ++changes; };
        box.addChangeListener (this);
    }
    ~Recorder() override { box.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }

    QM_IconComboBox& box;
    int changes = 0;
    // Rises from the message loop, so it stays 0 until the loop has run, while changes rises at
    // once.
    int messages = 0;
};

// Three rows with ids 10, 20 and 3: the last asks for -1 and gets its position.
void fill (QM_IconComboBox& box)
{
    box.addItem (makeIcon (10.0f), 10, "Low");
    box.addItem (makeIcon (10.0f), 20, "Band");
    box.addItem (makeIcon (10.0f), -1, "High");
}
} // namespace

TEST (QM_IconComboBox, ItemsIdsAndSelection)
{
    QM_IconComboBox box ("filter");
    // A new box points at index 0 before it has a row, which is why the first row added becomes
    // the selection.
    EXPECT_EQ (box.getSelectedIndex(), 0);
    EXPECT_EQ (box.getSelectedId(), 0);
    fill (box);

    EXPECT_EQ (box.getSelectedId(), 10); // the first item added is selected
    EXPECT_EQ (box.getItemId (2), 3);    // id -1 becomes the 1-based position

    box.setSelectedId (3);
    EXPECT_EQ (box.getSelectedIndex(), 2);
    box.setSelectedId (99); // unknown: unchanged
    EXPECT_EQ (box.getSelectedIndex(), 2);

    // Clearing moves the index to -1, unlike the 0 of a new box, so the next row added is not
    // selected.
    box.clear();
    EXPECT_EQ (box.getNumItems(), 0);
    EXPECT_EQ (box.getSelectedIndex(), -1);
    EXPECT_EQ (box.getSelectedId(), 0);

    box.addItem (makeIcon (10.0f), 5, "A");
    EXPECT_EQ (box.getSelectedId(), 0); // still nothing selected after clear
    box.setSelectedIndex (7);           // unchecked
    EXPECT_EQ (box.getSelectedId(), 0);
}

TEST (QM_IconComboBox, NotifiesOnlyOnRealSelectionChangesByUserOrIndex)
{
    struct Case
    {
        const char* name;
        std::function<void (QM_IconComboBox&)> act;
        int expectedIndex;
        int expectedNotifications;
    };

    // A popup result is 0 for a dismissed menu, otherwise the row's position plus 1, so 3 selects
    // index 2. The item's own id plays no part: "Low" has id 10 but answers to result 1.
    const Case cases[] = {
        { "popup dismissed", [] (QM_IconComboBox& b) { b.handlePopupResult (0); }, 0, 0 },
        { "popup: the selected row", [] (QM_IconComboBox& b) { b.handlePopupResult (1); }, 0, 0 },
        { "popup: another row", [] (QM_IconComboBox& b) { b.handlePopupResult (3); }, 2, 1 },
        { "setSelectedIndex to another", [] (QM_IconComboBox& b) { b.setSelectedIndex (1); }, 1, 1 },
        { "setSelectedIndex to the same", [] (QM_IconComboBox& b) { b.setSelectedIndex (0); }, 0, 0 },
        { "setSelectedId never notifies", [] (QM_IconComboBox& b) { b.setSelectedId (20); }, 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QM_IconComboBox box;
        // Filled before the recorder attaches, so the onChange count covers act alone. Index 0 is
        // selected from here on.
        fill (box);
        Recorder recorder (box);

        c.act (box);
        EXPECT_EQ (recorder.changes, c.expectedNotifications); // synchronous
        pumpMessageLoop (50);
        EXPECT_EQ (recorder.messages, c.expectedNotifications); // asynchronous
        EXPECT_EQ (box.getSelectedIndex(), c.expectedIndex);
    }
}

TEST (QM_IconComboBox, PopupListsEveryRowTicksTheSelectionAndDropsLateResults)
{
    // Box height and expected row height. The row follows the box within 20 to 30: 12 gives 20, 25
    // stays 25, 40 gives 30.
    const std::pair<int, int> heights[] = { { 12, 20 }, { 25, 25 }, { 40, 30 } };

    for (auto [boxHeight, itemHeight] : heights)
    {
        QM_IconComboBox box;
        box.setSize (120, boxHeight);
        EXPECT_EQ (box.getPopupOptions().getStandardItemHeight(), itemHeight) << boxHeight;
        EXPECT_EQ (box.getPopupOptions().getMinimumWidth(), 120);
        EXPECT_EQ (box.getPopupOptions().getMaximumNumColumns(), 1);
    }

    QM_IconComboBox box;
    fill (box);
    box.setSelectedIndex (1);
    int rows = 0, ticked = 0;
    const auto popup = box.buildPopup();
    for (juce::PopupMenu::MenuItemIterator it (popup); it.next();)
    {
        ++rows;
        // Every row is an icon row whose id is its position + 1.
        auto* row = dynamic_cast<CustomMenuItem*> (it.getItem().customComponent.get());
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->getText(), box.getItemName (rows - 1));
        EXPECT_EQ (it.getItem().itemID, rows);
        if (row->isTicked())
        {
            ++ticked;
            EXPECT_EQ (it.getItem().itemID, 2);
        }
    }
    EXPECT_EQ (rows, 3);
    EXPECT_EQ (ticked, 1);

    // The popup is open when the box goes; closing the menu afterwards must not reach the box.
    juce::Component panel;
    auto owned = std::make_unique<QM_IconComboBox>();
    fill (*owned);
    panel.addAndMakeVisible (*owned);
    owned->setBounds (10, 10, 120, 25);
    TestWindow window (panel, 200, 60);
    // Counted once the test window is up, so a higher number means that the menu's window has
    // appeared.
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
    owned->showPopup();
    EXPECT_TRUE (
        pumpMessageLoopUntil ([&] { return juce::Desktop::getInstance().getNumComponents() > windowsBefore; }));
    // The order matters: the box goes first, so the dismissal finds no box to report to. The wait
    // below runs the loop until the menu window has closed.
    owned.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (
        pumpMessageLoopUntil ([&] { return juce::Desktop::getInstance().getNumComponents() == windowsBefore; }));
}

TEST (QM_IconComboBox, PaintsIconAndNameOnlyWhenWideEnoughAndNothingWhenTiny)
{
    juce::Component panel;
    QM_IconComboBox wide, narrow, tiny, unselected, empty;
    for (auto* b : { &wide, &narrow, &tiny, &unselected, &empty })
    {
        fill (*b);
        panel.addAndMakeVisible (*b);
    }
    unselected.setSelectedIndex (-1);
    empty.clear();

    wide.setBounds (0, 0, 36, 20);
    narrow.setBounds (0, 30, 35, 20);
    tiny.setBounds (0, 60, 9, 20);
    unselected.setBounds (50, 0, 36, 20);
    empty.setBounds (50, 30, 36, 20);
    TestWindow window (panel, 100, 90);
    const auto shot = window.snapshot();

    // 36 px: the icon keeps its 12 x 12 box at (4, 4) and the name starts at x = 20;
    // 35 px: the icon alone, stretched over (4, 4, 27, 12).
    const auto orange = [] (juce::Colour c) { return c.getRed() > 150 && c.getGreen() > 60 && c.getBlue() < 80; };
    // The wide icon is centred at (10, 10), and x = 17 lies in the gap between its end at 16 and
    // the name at 20. The narrow box sits 30 lower, where x = 17 is the middle of the stretched
    // icon.
    EXPECT_TRUE (orange (shot.meanColour ({ 9, 9, 2, 2 })));
    EXPECT_FALSE (orange (shot.meanColour ({ 17, 9, 2, 2 })));
    EXPECT_TRUE (orange (shot.meanColour ({ 17, 39, 2, 2 })));

    // Nothing selected draws the background only, like a box without items.
    const Snapshot a { shot.image.getClippedImage ({ 50, 0, 36, 20 }).createCopy() };
    const Snapshot b { shot.image.getClippedImage ({ 50, 30, 36, 20 }).createCopy() };
    EXPECT_EQ (a.changedPixels (b, {}, 0), 0);

    // Under 10 px nothing at all: the same pixels as the empty panel beside it.
    const Snapshot here { shot.image.getClippedImage ({ 0, 60, 9, 20 }).createCopy() };
    const Snapshot beside { shot.image.getClippedImage ({ 20, 60, 9, 20 }).createCopy() };
    EXPECT_EQ (here.changedPixels (beside, {}, 0), 0);
}

TEST (CustomMenuItem, LaysOutIconAndTextAndShowsHoverAndTickFills)
{
    StyleSheet look;
    juce::Path square;
    square.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    juce::DrawablePath icon;
    icon.setPath (square);
    icon.setFill (juce::Colours::orange);
    icon.setStrokeFill (juce::Colours::transparentBlack);

    // Draws a row without a window onto a transparent image, so alpha above 0 means something was
    // drawn there. The highlight is set on each call, so one item can be rendered in both states.
    const auto render = [&look] (CustomMenuItem& item, bool highlighted)
    {
        item.setSize (100, 25);
        item.setLookAndFeel (&look);
        item.setHighlighted (highlighted);
        const Snapshot shot { item.createComponentSnapshot (item.getLocalBounds(), true, 1.0f) };
        item.setLookAndFeel (nullptr);
        return shot;
    };
    const auto orange = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 100 && c.getBlue() < 60; };
    // Leftmost column with something drawn in rows 4 to 20. A blank row gives -1, which fails the
    // lower limit checked later.
    const auto firstInkColumn = [] (const Snapshot& shot)
    {
        for (int x = 0; x < shot.getWidth(); ++x)
            for (int y = 4; y < 21; ++y)
                if (shot.image.getPixelAt (x, y).getAlpha() > 0)
                    return x;
        return -1;
    };

    int w = 0, h = 0;
    CustomMenuItem iconOnly (icon, {}, false);
    iconOnly.getIdealSize (w, h);
    EXPECT_EQ (w, 100);
    EXPECT_EQ (h, 25);

    // No text: the icon stretched over (10, 3, 80, 19).
    const auto stretched = render (iconOnly, false);
    for (auto p : { juce::Point<int> (15, 7), juce::Point<int> (50, 12), juce::Point<int> (85, 18) })
        EXPECT_TRUE (orange (stretched.image.getPixelAt (p.x, p.y))) << p.toString();
    EXPECT_FALSE (orange (stretched.image.getPixelAt (8, 12)));
    EXPECT_FALSE (orange (stretched.image.getPixelAt (92, 12)));

    // No icon path: the text alone, starting at x = 4.
    CustomMenuItem textOnly (juce::DrawablePath(), "Menu", false);
    const auto textStart = firstInkColumn (render (textOnly, false));
    EXPECT_GE (textStart, 4);
    EXPECT_LE (textStart, 6);

    // Both: the icon keeps its proportions in (2, 4, 21, 17), the text starts after x = h + 4.
    CustomMenuItem both (icon, "Menu", false);
    const auto withIcon = render (both, false);
    EXPECT_TRUE (orange (withIcon.image.getPixelAt (12, 12)));
    EXPECT_FALSE (orange (withIcon.image.getPixelAt (24, 12)));
    int textAfterIcon = -1;
    // Starts past the icon, where firstInkColumn would have stopped. At a height of 25 the text
    // begins at 25 + 4 = 29.
    for (int x = 24; x < 100 && textAfterIcon < 0; ++x)
        for (int y = 4; y < 21; ++y)
            if (withIcon.image.getPixelAt (x, y).getAlpha() > 0)
                textAfterIcon = x;
    EXPECT_GE (textAfterIcon, 29);
    EXPECT_LE (textAfterIcon, 31);

    // Hover and tick fills of (2, 2, w - 4, h - 4), both at once on a ticked row under the mouse.
    CustomMenuItem plain (juce::DrawablePath(), "  ", false), ticked (juce::DrawablePath(), "  ", true);
    // The text is two spaces and leaves no marks, so the centre pixel shows the fill alone.
    const auto fillAt = [] (const Snapshot& shot) { return shot.image.getPixelAt (50, 12); };
    const auto none = fillAt (render (plain, false));
    const auto hover = fillAt (render (plain, true));
    const auto tick = fillAt (render (ticked, false));
    const auto both2 = fillAt (render (ticked, true));
    EXPECT_EQ (none.getAlpha(), 0);
    EXPECT_GT (hover.getAlpha(), 0);
    EXPECT_GT (tick.getAlpha(), 0);
    EXPECT_NE (hover, tick);
    // More alpha than the tick alone shows that the hover fill is added to it, not drawn instead
    // of it.
    EXPECT_GT (both2.getAlpha(), tick.getAlpha());
    EXPECT_EQ (render (ticked, true).image.getPixelAt (1, 12).getAlpha(), 0) << "the fills stay inside (2, 2)";
}

TEST (QM_ComboBox, NamesLabelHoldsParameterWeaklyAndForwardsColours)
{
    auto parameter = std::make_unique<MidiParam> ("Mode", juce::NormalisableRange<float> (0.0f, 1.0f));
    auto box = std::make_unique<QM_ComboBox> ("Pack", parameter.get());

    EXPECT_EQ (box->getName(), "QM combobox");
    EXPECT_EQ (box->nameLabel.getText(), "Pack");
    EXPECT_EQ (box->nameLabel.getName(), "namelabel");
    EXPECT_FALSE (box->nameLabel.isVisible());
    EXPECT_EQ (box->nameLabel.getParentComponent(), nullptr);
    EXPECT_EQ (box->getParameter(), parameter.get());

    box->addItem ("User", 1);
    box->setSelectedId (1);
    box->bindParameter (parameter.get()); // binding again leaves items and selection alone
    EXPECT_EQ (box->getSelectedId(), 1);

    // One message with the parameter alive and, below, a callback with it gone. Neither has a
    // result to compare; the test just has to get through both.
    parameter->sendSynchronousChangeMessage();
    parameter.reset(); // the box is left unbound
    EXPECT_EQ (box->getParameter(), nullptr);
    box->changeListenerCallback (nullptr);

    box->setColour (juce::ComboBox::textColourId, juce::Colours::hotpink);
    // Without children the loop below would pass without checking anything.
    ASSERT_GT (box->getNumChildComponents(), 0);
    for (auto* child : box->getChildren())
        EXPECT_EQ (child->findColour (juce::ComboBox::textColourId), juce::Colours::hotpink);

    // Destroyed after its parameter, so the destructor runs with the binding already gone.
    box.reset();
}
