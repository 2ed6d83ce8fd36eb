// Gallery pages of the look's own drawing: the icon contact sheet and the framework widgets it draws.

#include "GalleryPage.h"

#include "support/IconTable.h"
#include "ui/StyleSheet.h"

namespace
{
/** A component that paints through a callback: for framework drawing that needs no real widget. */
struct PaintBox : juce::Component
{
    explicit PaintBox (std::function<void (juce::Graphics&, PaintBox&)> p) : painter (std::move (p)) {}
    // The box hands itself to the callback so that the drawing can read its size. The callback is
    // kept as long as the box, so whatever it captured by reference must live at least that long.
    void paint (juce::Graphics& g) override { painter (g, *this); }
    std::function<void (juce::Graphics&, PaintBox&)> painter;
};

/** A page: a background in the look's panel colour holding widgets, each with a caption above it. The
    page owns its look, on the default scheme. */
struct Page : juce::Component
{
    Page()
    {
        // The scheme is set before any widget is added. Children without a look of their own
        // inherit the page's, so this one call styles the whole sheet.
        look.setColourScheme (StyleSheet::getDefaultSeed());
        setLookAndFeel (&look);
    }
    ~Page() override
    {
        // The look is a member and is destroyed before the Component base, so the page must let go
        // of it first. The widgets were added as raw pointers, which a JUCE parent does not own;
        // they are deleted here, while the look they draw with still exists.
        setLookAndFeel (nullptr);
        deleteAllChildren();
    }

    // Takes a component made with new and leaves its deletion to the page's destructor. The result
    // keeps the concrete type, so a caller can go on setting it up, as in add (...).setEnabled
    // (false).
    template <typename ComponentType>
    ComponentType& add (ComponentType* component, juce::Rectangle<int> bounds, const juce::String& caption)
    {
        addAndMakeVisible (component);
        component->setBounds (bounds);
        // The caption keeps a copy of the bounds: a widget moved afterwards would leave its
        // caption behind.
        captions.push_back ({ caption, bounds });
        return *component;
    }

    PaintBox& addPainter (juce::Rectangle<int> bounds, const juce::String& caption,
                          std::function<void (juce::Graphics&, PaintBox&)> painter)
    {
        return add (new PaintBox (std::move (painter)), bounds, caption);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (look.findColour (StyleSheet::backgroundColourId));
        g.setFont (makeFont (11.0f));
        g.setColour (look.findColour (StyleSheet::textColourId).withAlpha (0.6f));
        // Each caption is 13 px high and starts 14 px above its widget, so rows need at least that
        // much room on top. The minimum width of 160 keeps captions readable over narrow widgets,
        // such as the label 9 px wide. The page paints before its children, so a widget placed
        // over a caption hides it.
        for (const auto& [text, bounds] : captions)
            g.drawText (text, bounds.getX(), bounds.getY() - 14, juce::jmax (bounds.getWidth(), 160), 13,
                        juce::Justification::bottomLeft, true);
    }

    StyleSheet look;
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> captions;
};

//==============================================================================
constexpr int iconColumns = 10, iconCellW = 124, iconCellH = 96;

int iconSheetHeight()
{
    // Adding iconColumns - 1 before dividing rounds the row count up: 10 icons give 1 row and a
    // height of 116, 11 icons give 2 rows and 212. The extra 20 is the top margin that
    // makeIconSheet starts its cells from.
    return ((int) getIconTable().size() + iconColumns - 1) / iconColumns * iconCellH + 20;
}

std::unique_ptr<juce::Component> makeIconSheet()
{
    constexpr int columns = iconColumns, cellW = iconCellW, cellH = iconCellH, icon = 40;
    const auto& table = getIconTable();

    auto sheet = std::make_unique<Page>();
    auto& page = *sheet;
    auto& look = page.look;

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& entry = table[i];
        // Cells fill row by row: icon 13 falls in column 3 of row 1, at x 372 and y 116. The box
        // inside starts 28 px down, which leaves room for the caption within its own cell.
        const juce::Rectangle<int> cell ((int) (i % columns) * cellW, 20 + (int) (i / columns) * cellH, cellW, cellH);
        // The table entry holds a pointer to a member of the look, so this picks the drawable from
        // this page's own look. The painter below keeps the reference, which holds because the
        // page deletes its boxes before its look goes.
        auto& drawable = look.*(entry.member);
        // Each icon at 40 x 40 on the scheme's panel colour (left) and on white (right), for the dark ones.
        page.add (new PaintBox (
                      [&drawable, &look] (juce::Graphics& g, PaintBox& box)
                      {
                          // Each half is 48 px wide and the second is shifted by 52, so the two
                          // fill the 100 px box (2 * 40 + 20) with a 4 px gap. Reducing a half by
                          // 4 on each side leaves the 40 x 40 icon area. The constant icon is
                          // constexpr, so the lambda can use it without capturing it.
                          const auto half = box.getLocalBounds().toFloat().withWidth (icon + 8.0f);
                          g.setColour (look.findColour (StyleSheet::panelColourId));
                          g.fillRect (half);
                          g.setColour (juce::Colours::white);
                          g.fillRect (half.translated (icon + 12.0f, 0.0f));
                          const auto area = half.reduced (4.0f);
                          drawable.drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
                          drawable.drawWithin (g, area.translated (icon + 12.0f, 0.0f),
                                               juce::RectanglePlacement::centred, 1.0f);
                      }),
                  cell.withTrimmedTop (28).withTrimmedLeft (8).withSize (2 * icon + 20, icon + 8),
                  juce::String (entry.index) + " " + entry.name);
    }
    // Only the pointer changes hands; the page stays where it is on the heap, so the painters'
    // references into it remain good.
    return sheet;
}

//==============================================================================
std::unique_ptr<juce::Component> makeWidgetSheet()
{
    auto sheet = std::make_unique<Page>();
    auto& page = *sheet;
    auto& look = page.look;

    // Buttons.
    int x = 10, y = 30;
    // From here x stays at the left margin and y is the top of the current row, reset for each
    // section; widgets are placed by offsets from the two.
    page.add (new juce::TextButton ("Text button"), { x, y, 110, 30 }, "TextButton");
    {
        auto& on = page.add (new juce::TextButton ("Toggled on"), { x + 120, y, 110, 30 }, "toggle state on");
        on.setToggleState (true, juce::dontSendNotification);
    }
    page.add (new juce::TextButton ("Disabled"), { x + 240, y, 110, 30 }, "disabled").setEnabled (false);
    page.add (new juce::TextButton ("Hidden"), { x + 360, y, 60, 11 }, "height 11: no text");
    {
        auto& toggleOff = page.add (new juce::ToggleButton ("Toggle off"), { x + 480, y, 110, 30 }, "ToggleButton");
        toggleOff.setToggleState (false, juce::dontSendNotification);
        auto& toggleOn = page.add (new juce::ToggleButton ("Toggle on"), { x + 600, y, 110, 30 }, "on");
        toggleOn.setToggleState (true, juce::dontSendNotification);
    }

    // Text, labels, combo boxes.
    y = 100;
    page.add (new juce::TextEditor(), { x, y, 160, 26 }, "TextEditor").setText ("Some text");
    {
        auto& disabled = page.add (new juce::TextEditor(), { x + 170, y, 160, 26 }, "disabled");
        disabled.setText ("Disabled");
        disabled.setEnabled (false);
    }
    page.add (new juce::Label ({}, "Plain label"), { x + 340, y, 120, 26 }, "Label");
    // A juce::Label takes its component name first and its text second. This is the one label here
    // with a name, and the name is what sets it apart from the plain one.
    page.add (new juce::Label ("Password", "secret"), { x + 470, y, 120, 26 }, "password: stars");
    {
        auto& outlined = page.add (new juce::Label ({}, "Outlined"), { x + 600, y, 120, 26 }, "outline colour set");
        outlined.setColour (juce::Label::outlineColourId, juce::Colours::white);
        page.add (new juce::Label ({}, "Disabled"), { x + 730, y, 120, 26 }, "disabled").setEnabled (false);
        page.add (new juce::Label ({}, "W"), { x + 860, y, 9, 26 }, "width 9: no text");
    }
    y = 170;
    {
        auto& combo = page.add (new juce::ComboBox(), { x, y, 160, 26 }, "ComboBox");
        // Item IDs count up from 1, since a JUCE combo box uses 0 for nothing selected; ID 1 is
        // "Low pass" and ID 2 "High pass".
        combo.addItemList ({ "Low pass", "High pass" }, 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        auto& disabled = page.add (new juce::ComboBox(), { x + 170, y, 160, 26 }, "disabled");
        disabled.addItemList ({ "Disabled" }, 1);
        disabled.setSelectedId (1, juce::dontSendNotification);
        disabled.setEnabled (false);
    }

    // Sliders.
    y = 240;
    const auto addSlider = [&page] (juce::Slider::SliderStyle style, juce::Rectangle<int> bounds, double min,
                                    double max, double value, const juce::String& caption) -> juce::Slider&
    {
        auto& slider = page.add (new juce::Slider (style, juce::Slider::NoTextBox), bounds, caption);
        // The range has to come before the value, because a slider limits its value to the current
        // range: -0.5 would not survive the default one, which starts at 0. The step is a
        // hundredth of the span, so -1..1 moves in steps of 0.02.
        slider.setRange (min, max, (max - min) / 100.0);
        // Two-value styles have a lower and an upper thumb, so the value argument is ignored for
        // them. The thumbs go to 25 % and 70 % of the span, which on 0..1 is 0.25 and 0.7.
        if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical)
            slider.setMinAndMaxValues (min + (max - min) * 0.25, min + (max - min) * 0.7, juce::dontSendNotification);
        else
            slider.setValue (value, juce::dontSendNotification);
        return slider;
    };
    addSlider (juce::Slider::LinearHorizontal, { x, y, 200, 24 }, 0, 1, 0.3, "horizontal 0..1 at 0.3");
    // With -1..1 zero lies in the middle of the track. The bipolar sliders cover a value above it,
    // one exactly on it and, in the vertical one below, one under it.
    addSlider (juce::Slider::LinearHorizontal, { x + 220, y, 200, 24 }, -1, 1, 0.5, "bipolar at 0.5");
    addSlider (juce::Slider::LinearHorizontal, { x + 440, y, 200, 24 }, -1, 1, 0, "bipolar at 0");
    addSlider (juce::Slider::LinearBar, { x + 660, y, 200, 24 }, 0, 1, 0.6, "bar");
    addSlider (juce::Slider::LinearHorizontal, { x + 880, y, 200, 24 }, 0, 1, 0.6, "disabled").setEnabled (false);
    // This row is the tall one: its vertical sliders are 150 px high and end at 450, which is why
    // the next section starts at 490.
    y = 300;
    addSlider (juce::Slider::TwoValueHorizontal, { x, y, 200, 24 }, 0, 1, 0, "two-value horizontal");
    addSlider (juce::Slider::LinearVertical, { x + 220, y, 30, 150 }, 0, 1, 0.7, "vertical");
    addSlider (juce::Slider::LinearVertical, { x + 300, y, 30, 150 }, -1, 1, -0.5, "bipolar vertical");
    addSlider (juce::Slider::TwoValueVertical, { x + 380, y, 30, 150 }, 0, 1, 0, "two-value v.");
    {
        auto& knob = addSlider (juce::Slider::RotaryHorizontalVerticalDrag, { x + 470, y, 90, 90 }, 0, 100, 62,
                                "rotary");
        knob.setName ("Drive");
        auto& small = addSlider (juce::Slider::RotaryHorizontalVerticalDrag, { x + 580, y, 60, 60 }, -1, 1, -0.4,
                                 "rotary 60");
        small.setName ("Pan");
    }

    // Scroll bars, resizers.
    {
        auto& vertical = page.add (new juce::ScrollBar (true), { x + 680, y, 10, 150 }, "scroll bars");
        // Limits go first, because the current range is clipped to them. The second argument of
        // setCurrentRange is a size, not an end: this thumb covers 20 to 50, the horizontal one 50
        // to 75.
        vertical.setRangeLimits (0, 100);
        vertical.setCurrentRange (20, 30);
        auto& horizontal = page.add (new juce::ScrollBar (false), { x + 700, y, 200, 10 }, "");
        horizontal.setRangeLimits (0, 100);
        horizontal.setCurrentRange (50, 25);
    }
    // The look's drawing method is called directly, with no real resizer behind it; the two flags
    // stand for mouse over and dragging.
    page.addPainter ({ x + 700, y + 40, 40, 40 }, "resizer",
                     [&look] (juce::Graphics& g, PaintBox& b)
                     { look.drawCornerResizer (g, b.getWidth(), b.getHeight(), false, false); });
    page.addPainter ({ x + 760, y + 40, 120, 80 }, "resizable frame",
                     [&look] (juce::Graphics& g, PaintBox& b)
                     {
                         // The frame is drawn in the background colour: shown on a panel so it can be seen.
                         g.fillAll (look.findColour (StyleSheet::panelColourId));
                         look.drawResizableFrame (g, b.getWidth(), b.getHeight(), juce::BorderSize<int> (4));
                     });
    page.addPainter ({ x + 900, y, 160, 60 }, "tree boxes: open, closed, over",
                     [&look] (juce::Graphics& g, PaintBox&)
                     {
                         const auto bg = look.findColour (StyleSheet::backgroundColourId);
                         // The last two flags are open and mouse over, so the third box is a
                         // closed one under the mouse.
                         look.drawTreeviewPlusMinusBox (g, { 0.0f, 0.0f, 24.0f, 24.0f }, bg, true, false);
                         look.drawTreeviewPlusMinusBox (g, { 40.0f, 0.0f, 24.0f, 24.0f }, bg, false, false);
                         look.drawTreeviewPlusMinusBox (g, { 80.0f, 0.0f, 24.0f, 24.0f }, bg, false, true);
                     });

    // Menus and tooltips.
    y = 490;
    page.addPainter ({ x, y, 200, 150 }, "popup menu",
                     [&look] (juce::Graphics& g, PaintBox& b)
                     {
                         // The background goes first, since it would cover the items. Items are 24
                         // px high and 26 apart; the second header starts at 112 instead of 108
                         // and still ends inside the 150 px box.
                         look.drawPopupMenuBackground (g, b.getWidth(), b.getHeight());
                         look.drawPopupMenuSectionHeader (g, { 4, 4, b.getWidth() - 8, 24 }, "Section header");
                         // The five flags are separator, active, highlighted, ticked and has a
                         // submenu. This item is active and ticked, the next is active,
                         // highlighted and has a submenu, and the last has none of them set.
                         look.drawPopupMenuItem (g, { 4, 30, b.getWidth() - 8, 24 }, false, true, false, true, false,
                                                 "Ticked item", {}, nullptr, nullptr);
                         look.drawPopupMenuItem (g, { 4, 56, b.getWidth() - 8, 24 }, false, true, true, false, true,
                                                 "Highlighted", {}, nullptr, nullptr);
                         look.drawPopupMenuItem (g, { 4, 82, b.getWidth() - 8, 24 }, false, false, false, false, false,
                                                 "Inactive", {}, nullptr, nullptr);
                         look.drawPopupMenuSectionHeader (g, { 4, 112, b.getWidth() - 8, 24 }, "Second header");
                     });
    for (const auto& [tip, left] :
         { std::pair<juce::String, int> { "Refresh\nRefresh this preset from the server", 230 },
           { "A tip without a title", 600 } })
    {
        // Only the size of the result matters, as the position is replaced below. The 2000 x 2000
        // area is there so that the parent's edges do not constrain the box.
        const auto box = look.getTooltipBounds (tip, {}, { 0, 0, 2000, 2000 });
        // The left offset also tells the two tips apart when the caption is chosen, so 230 must be
        // changed in both places. The painter copies the text, because the list being looped over
        // is gone by the time the box paints.
        page.addPainter (box.withPosition (x + left, y),
                         left == 230 ? "tooltip \"title\\ndescription\"" : "plain tooltip",
                         [&look, text = tip] (juce::Graphics& g, PaintBox& b)
                         { look.drawTooltip (g, text, b.getWidth(), b.getHeight()); });
    }

    // Tabs and a table header.
    y = 600;
    {
        // The popup menu box beside this row reaches down to 640 and across to x 210, so the tabs
        // and the header start at x + 230.
        auto& tabs = page.add (new juce::TabbedButtonBar (juce::TabbedButtonBar::TabsAtTop), { x + 230, y, 400, 30 },
                               "tabs");
        // An insert index of -1 appends, so the tabs keep this order and index 1 below selects
        // "Packs".
        for (auto* name : { "Presets", "Packs", "Audio" })
            tabs.addTab (name, juce::Colours::transparentBlack, -1);
        tabs.setCurrentTabIndex (1);
    }
    {
        auto& header = page.add (new juce::TableHeaderComponent(), { x + 230, y + 70, 500, 26 },
                                 "table header (User_Name sorted forwards, rating backwards)");
        // Each column gets a name, an ID and a width. The columns must exist before
        // setSortColumnId picks one by ID, here "User_Name". The widths add up to 460 of the 500
        // px, which leaves an empty stretch at the end of the header.
        header.addColumn ("name", 1, 140);
        header.addColumn ("User_Name", 2, 140);
        header.addColumn ("rating", 3, 120);
        header.addColumn ("x", 4, 60);
        header.setSortColumnId (2, true);
    }
    {
        auto& header = page.add (new juce::TableHeaderComponent(), { x + 750, y + 70, 300, 26 }, "sorted backwards");
        header.addColumn ("rating", 1, 150);
        header.addColumn ("size", 2, 150);
        // IDs count within one header only, so 1 is "rating" here; false sorts backwards.
        header.setSortColumnId (1, false);
    }
    return sheet;
}

// The height is worked out while this constant is initialised at program start, so the icon table
// must be usable by then. The preparation is left empty because the factory returns a finished
// sheet.
const GalleryPageRegistration iconPage ({ "look-icons",
                                          "Every icon of the look at 40 x 40 on the panel colour and on white",
                                          iconColumns* iconCellW,
                                          iconSheetHeight(),
                                          1.0f,
                                          makeIconSheet,
                                          {} });
// This size is typed in, not computed: the rightmost slider ends at x 1090 and the table headers
// at y 696, so a widget added beyond 1100 x 760 needs a larger page.
const GalleryPageRegistration widgetPage ({ "look-widgets",
                                            "Every framework widget the look draws, in its main states",
                                            1100,
                                            760,
                                            1.0f,
                                            makeWidgetSheet,
                                            {} });
} // namespace
