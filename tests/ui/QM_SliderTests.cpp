/*
 * Exercises the QM_Slider control end to end: value text, typed input, mouse drags, host gestures,
 * menus, geometry and painting. Helpers build a MidiParam, put a slider for it in a TestWindow and
 * flatten popup menus into rows. The tests then send mouse events, menu ids or timer ticks and
 * read the result back from the parameter, the recorded host gestures or a snapshot. Settings in
 * MySharedData, the default look and the link-viewer factory are global, so whatever a test
 * changes there has to be put back before the next one runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "core/InternalPlugin.h"
#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "core/ParamTestHelpers.h"
#include "support/GuiFixture.h"
#include "support/StubProcessor.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/CustomMenuItem.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"

namespace
{
// Units are set only when given, so a call without them leaves the parameter with the units it was
// constructed with.
std::unique_ptr<MidiParam> makeParam (const juce::String& name, float start, float end, const juce::String& units = {})
{
    auto p = std::make_unique<MidiParam> (name, juce::NormalisableRange<float> (start, end));
    if (units.isNotEmpty())
        p->setUnits (units);
    return p;
}

/** A slider of the given size on a panel in a window, with room around it for drags. */
struct SliderOnScreen
{
    // The slider is added and placed before the window is built around the panel. The parameter is
    // passed as a raw pointer and stays with the caller; nullptr gives an unbound slider.
    SliderOnScreen (MidiParam* parameter, int w, int h, int windowW = 420, int windowH = 120)
        : slider (std::make_unique<QM_Slider> (parameter))
    {
        panel.addAndMakeVisible (*slider);
        slider->setBounds (10, 10, w, h);
        window = std::make_unique<TestWindow> (panel, windowW, windowH);
    }

    /** A point of the slider, relative to its top left, in the window's coordinates. */
    juce::Point<float> at (float x, float y) const { return { 10.0f + x, 10.0f + y }; }
    // Both helpers rest on the slider's origin of (10, 10) set in the constructor; if that moves,
    // at() has to move with it. For a 60 x 80 slider the centre is (30, 40) in the slider and (40,
    // 50) in the window. It reads the live slider, so it must not be called after the slider has
    // been reset.
    juce::Point<float> centre() const
    {
        return at ((float) slider->getWidth() * 0.5f, (float) slider->getHeight() * 0.5f);
    }

    // Members are destroyed in reverse order: the window that shows the panel goes first, then the
    // slider, then its parent panel. Reordering them would leave the window pointing at a dead
    // panel.
    juce::Component panel;
    // Held by pointer so that a test can delete the slider in the middle of a press or while its
    // menu is open.
    std::unique_ptr<QM_Slider> slider;
    std::unique_ptr<TestWindow> window;
};

/** One row of a menu, with the titles of the sub-menus above it joined by "/". */
struct MenuRow
{
    juce::String path;
    int id = 0;
    juce::String text;
    bool ticked = false;
    bool enabled = true;
    bool isSubMenu = false;
    bool hasIcon = false;
};

// Walks depth first and adds a row before the rows of its sub-menu, so the order is the one a user
// reads from top to bottom. A sub-menu "Learn" at the top gives its children the path "Learn"; a
// sub-menu "X" inside it would give "Learn/X".
void collectRows (const juce::PopupMenu& menu, const juce::String& path, std::vector<MenuRow>& rows)
{
    // The iterator stays on one level by default; the recursion below is done by hand because the
    // path has to be passed down.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator || item.isSectionHeader)
            continue;

        MenuRow row;
        row.path = path;
        row.id = item.itemID;
        row.text = item.text;
        row.ticked = item.isTicked;
        row.enabled = item.isEnabled;
        row.isSubMenu = item.subMenu != nullptr;
        row.hasIcon = item.image != nullptr;

        // Rows drawn by a custom component carry their text, tick and icon in that component, so
        // these replace what was read from the plain item. An icon counts as present when its path
        // has some length, which an empty path does not.
        if (auto* custom = dynamic_cast<CustomMenuItem*> (item.customComponent.get()))
        {
            row.text = custom->getText();
            row.ticked = custom->isTicked();
            row.hasIcon = custom->getIcon().getPath().getLength() > 0.0f;
        }

        rows.push_back (row);
        if (item.subMenu != nullptr)
            collectRows (*item.subMenu, path.isEmpty() ? item.text : path + "/" + item.text, rows);
    }
}

// The rows copy what they need from the menu, so a temporary menu may be passed straight in.
std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    collectRows (menu, {}, rows);
    return rows;
}

// Returns the first row whose path and text both match exactly, including trailing spaces such as
// in "C ", or nullptr. The pointer refers into the given vector, so with a temporary vector it may
// be used only within the same expression.
const MenuRow* findRow (const std::vector<MenuRow>& rows, const juce::String& path, const juce::String& text)
{
    for (const auto& r : rows)
        if (r.path == path && r.text == text)
            return &r;
    return nullptr;
}

// Keeps menu order, so comparing the result with a StringArray checks the sequence of the rows as
// well as their presence.
juce::StringArray topLevelTexts (const std::vector<MenuRow>& rows)
{
    juce::StringArray texts;
    for (const auto& r : rows)
        if (r.path.isEmpty())
            texts.add (r.text);
    return texts;
}

/** Installs a StyleSheet as the default look while alive, so menus find their icons. */
struct ScopedStyleSheet
{
    ScopedStyleSheet()
    {
        sheet.setColourScheme (StyleSheet::getDefaultSeed());
        juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
    }
    // Passing nullptr puts JUCE back on its built-in look. This runs before the sheet member is
    // destroyed, so the global default does not point at a dead object.
    ~ScopedStyleSheet() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    StyleSheet sheet;
};

/** Installs a link-viewer factory that records its calls while alive. */
struct ScopedLinkViewerFactory
{
    // The lambda captures this, so the object must stay where it is and must unregister itself
    // before it dies.
    ScopedLinkViewerFactory()
    {
        QM_Slider::setLinkViewerFactory (
            [this] (juce::AudioProcessor& processor, MidiParam& parameter) -> juce::Component*
            {
                ++calls;
                lastProcessor = &processor;
                lastParameter = &parameter;
                // Each call replaces, and so deletes, the viewer of the call before. The caller
                // gets a bare pointer while ownership stays here, which lets the test look at the
                // viewer after the click.
                viewer = std::make_unique<juce::Component>();
                viewer->setSize (200, 100);
                return viewer.get();
            });
    }
    // The factory is taken out first, so no call can arrive once the viewer is gone.
    ~ScopedLinkViewerFactory()
    {
        QM_Slider::setLinkViewerFactory (nullptr);
        viewer.reset();
    }

    int calls = 0;
    juce::AudioProcessor* lastProcessor = nullptr;
    MidiParam* lastParameter = nullptr;
    std::unique_ptr<juce::Component> viewer;
};

// An empty email removes the property instead of storing an empty text. The data belongs to a
// shared instance and outlives the test, so a caller has to finish with an empty email.
void setAccountEmail (const juce::String& email)
{
    auto userData = MySharedData::getInstance()->getUserData();
    if (email.isEmpty())
        userData.removeProperty ("email", nullptr);
    else
        userData.setProperty ("email", email, nullptr);
}
} // namespace

//==============================================================================
TEST (QM_SliderValueText, UnitsFractionsRatiosNotesAndNegatives)
{
    // One parameter set-up per row. The value is in the parameter's own units, not normalised, and
    // the expected text includes the space that stays behind when the unit is empty, as in "3 ".
    struct Case
    {
        const char* name;
        float start, end;
        const char* units;
        const char* prefix;
        float value;
        juce::String expected;
    };

    // Both texts hold non-ASCII characters, so they go through CharPointer_UTF8; juce::String's
    // plain char constructor expects ASCII.
    const juce::String micro (juce::CharPointer_UTF8 ("\xc2\xb5s"));
    const juce::String infinity (juce::CharPointer_UTF8 ("\xe2\x88\x9e"));

    // Ratios follow 1 / (1 - value): 0.75 gives 1 / 0.25 = 4.0, and 1.0 would divide by zero,
    // hence the infinity sign. With the "1/" prefix, 1/12 is two thirds of 1/8 and so a triplet,
    // while 0.375 is one and a half times 1/4 and so dotted. Values such as 2.9995 must round to
    // "3" and not be cut to 2, and the negative rows check that sign and size are handled alike.
    const Case cases[] = {
        { "microseconds", 0.0f, 10000.0f, "ms", "", 0.005f, "5 " + micro },
        { "ms to s", 0.0f, 10000.0f, "ms", "", 1500.0f, "1.5 s" },
        { "ms to s 2500", 0.0f, 10000.0f, "ms", "", 2500.0f, "2.5 s" },
        { "kilo", 20.0f, 20000.0f, "Hz", "", 12000.0f, "12 kHz" },
        { "two decimals", -24.0f, 24.0f, "dB", "", 0.6f, "0.60 dB" },
        { "negative two decimals", -24.0f, 24.0f, "dB", "", -0.6f, "-0.60 dB" },
        { "negative one decimal", -24.0f, 24.0f, "dB", "", -3.5f, "-3.5 dB" },
        { "negative small fraction", -24.0f, 24.0f, "dB", "", -3.05f, "-3 dB" },
        { "above ten is whole", -24.0f, 24.0f, "dB", "", 12.5f, "12 dB" },
        { "whole", 0.0f, 100.0f, "%", "", 3.0f, "3 %" },
        { "just below whole", 0.0f, 100.0f, "", "", 2.9995f, "3 " },
        { "just above negative whole", -100.0f, 100.0f, "", "", -2.9995f, "-3 " },
        { "small semis", 0.0f, 24.0f, "semis", "", 0.5f, "0.50 semis" },
        { "note name", 0.0f, 127.0f, "semis", "", 60.0f, "C4" },
        { "ratio", 0.0f, 1.0f, "", ":1", 0.75f, "4.0:1 " },
        { "ratio at the end", 0.0f, 1.0f, "", ":1", 1.0f, infinity + ":1 " },
        { "quarter", 0.0f, 1.0f, "", "1/", 0.25f, "1/4 " },
        { "eighth triplet", 0.0f, 1.0f, "", "1/", 1.0f / 12.0f, "1/8 trip" },
        { "dotted quarter", 0.0f, 1.0f, "", "1/", 0.375f, "1/4 dot" },
        { "negative quarter", -1.0f, 1.0f, "", "1/", -0.25f, "-1/4 " },
        { "whole bar is a number", 0.0f, 4.0f, "", "1/", 2.0f, "2 " },
        { "negative whole bars keep the sign", -4.0f, 4.0f, "", "1/", -2.0f, "-2 " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeParam ("P", c.start, c.end, c.units);
        // The prefix decides how the number is read, so it is set before the text is asked for.
        // The static formatter needs just the parameter, so no label or window is built here.
        p->prefixText = c.prefix;
        p->setCurrentValue (c.value);
        EXPECT_EQ (NameAndValueLabel::formatValueText (*p), c.expected);
    }
}

TEST (QM_SliderValueText, MeasuresShowFractionsOnlyWithABeatMode)
{
    auto p = makeParam ("Rate", 0.0f, 1.0f);
    // Giving the parameter a beat range and a beat mode makes it report "meas" as its unit, which
    // the ASSERT below confirms before the text is judged.
    p->setRangeSet (ParameterValueObject::beatSet, juce::NormalisableRange<float> (0.0f, 1.0f));
    p->setBeatQuantisation (3);
    p->setCurrentValue (0.25f);
    ASSERT_EQ (p->getUnits(), "meas");
    EXPECT_EQ (NameAndValueLabel::formatValueText (*p), "1/4 ");

    // Mode 0 means no quantisation. The unit is set to "meas" by hand so that both halves of the
    // test share unit and value; the text then turns from "1/4 " to "0.25 meas" because of the
    // mode alone.
    p->setBeatQuantisation (0);
    p->setUnits ("meas");
    p->setCurrentValue (0.25f);
    EXPECT_EQ (NameAndValueLabel::formatValueText (*p), "0.25 meas");
}

TEST (QM_SliderValueText, ChoicesArePickedByRoundingEveryIndex)
{
    // A truncated float product misses some choices (six choices over -1..1 show the first for the second).
    for (const auto& range : { juce::Point<float> (0.0f, 1.0f), juce::Point<float> (-1.0f, 1.0f) })
        for (int n = 1; n <= 40; ++n)
        {
            // With six choices over -1..1, index 1 sits at 1 / 5 = 0.2 normalised, which is -0.6
            // in units. Converting back can give slightly less than 0.2, and times 5 that is just
            // under 1, so truncation would fall to index 0 where rounding returns 1.
            auto p = makeParam ("Mode", range.x, range.y);
            for (int i = 0; i < n; ++i)
                p->choices.add ("choice " + juce::String (i));

            for (int i = 0; i < n; ++i)
            {
                SCOPED_TRACE ("range " + juce::String (range.x) + ".." + juce::String (range.y) + ", "
                              + juce::String (n) + " choices, index " + juce::String (i));
                // Index i of n sits at i / (n - 1), so the last choice lands exactly on 1. A
                // single choice has no step to divide by and takes 0.
                p->setNormalisedValue (n > 1 ? (float) i / (float) (n - 1) : 0.0f, false);
                // ASSERT stops at the first wrong choice; otherwise a broken rounding rule could
                // report hundreds of the 1640 combinations.
                ASSERT_EQ (NameAndValueLabel::formatValueText (*p), "choice " + juce::String (i));
            }
        }

    // The value 2 is half of the range 0..4, so picking by position would show the middle choice,
    // "1/4". With choicesAreValues the value itself is formatted, and the trailing space shows
    // that the text came from the number formatter and not from the choice "2".
    auto asValues = makeParam ("Div", 0.0f, 4.0f);
    asValues->choices = juce::StringArray ("off", "1/4", "2");
    asValues->choicesAreValues = true;
    asValues->setCurrentValue (2.0f);
    EXPECT_EQ (NameAndValueLabel::formatValueText (*asValues), "2 ") << "choices as values show the number";
}

//==============================================================================
TEST (QM_SliderChoices, ChoiceMenuItemsAndResults)
{
    auto p = makeParam ("Shape", 0.0f, 1.0f);
    p->choices = juce::StringArray ("Soft", "Hard", "Fold");
    QM_Slider slider (p.get());

    // Menu ids start at 1 because a popup menu reports 0 when it is dismissed; id i + 1 therefore
    // stands for choice i.
    const auto rows = rowsOf (slider.buildChoiceMenu());
    ASSERT_EQ (rows.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (rows[(size_t) i].id, i + 1);
        EXPECT_EQ (rows[(size_t) i].text, p->choices[i]);
    }

    // Starts on the middle choice so that a dismissal that wrongly picked the first or last one
    // would show. Id 3 of three choices then gives (3 - 1) / (3 - 1) = 1, id 2 gives 1 / 2, and id
    // 4 has no choice behind it and changes nothing.
    p->setNormalisedValue (0.5f, false);
    slider.onChoiceChosen (0);
    EXPECT_FLOAT_EQ (p->getValue(), 0.5f) << "dismissed";
    slider.onChoiceChosen (3);
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);
    slider.onChoiceChosen (2);
    EXPECT_FLOAT_EQ (p->getValue(), 0.5f);
    slider.onChoiceChosen (4);
    EXPECT_FLOAT_EQ (p->getValue(), 0.5f) << "beyond the choices";

    struct ValueCase
    {
        const char* choice;
        float expected;
    };
    // The rows share one parameter, so their order matters: "1/0" comes right after "3" and has to
    // find 3 still there, because a division by zero is refused. "OFF" and "Off" both mean 0, so
    // case does not count.
    const ValueCase valueCases[] = {
        { "1/4", 0.25f }, { "OFF", 0.0f }, { "Off", 0.0f }, { "3", 3.0f }, { "1/0", 3.0f }
    };
    auto values = makeParam ("Division", 0.0f, 8.0f);
    values->choicesAreValues = true;
    QM_Slider valueSlider (values.get());
    for (const auto& c : valueCases)
    {
        SCOPED_TRACE (c.choice);
        // The list is replaced by a single text, so id 1 always picks the text under test.
        values->choices = juce::StringArray (c.choice);
        valueSlider.onChoiceChosen (1);
        EXPECT_FLOAT_EQ (values->getCurrentValue(), c.expected) << "\"1/0\" is refused and leaves the value";
    }

    // One choice: no travel to divide, the value goes to the start.
    auto single = makeParam ("Only", 0.0f, 1.0f);
    single->choices = juce::StringArray ("Only");
    // Starts away from 0 so that the move to the start can be seen. Dividing by the number of
    // choices less one would be 0 / 0 here, which is why the value is also checked for being
    // finite.
    single->setNormalisedValue (0.7f, false);
    QM_Slider singleSlider (single.get());
    singleSlider.onChoiceChosen (1);
    EXPECT_TRUE (std::isfinite (single->getValue()));
    EXPECT_FLOAT_EQ (single->getValue(), 0.0f);
    EXPECT_EQ (NameAndValueLabel::formatValueText (*single), "Only");
}

TEST (QM_SliderTypedValue, AcceptsOnlyFiniteNumbers)
{
    struct Case
    {
        const char* text;
        const char* prefix;
        bool accepted;
        float expected; // value in units afterwards
    };

    // Each row starts at 0.5, so a refused text must leave 0.5 behind. With the ":1" prefix the
    // typed ratio r becomes 1 - 1 / r: "4" gives 0.75, while "0" would divide by zero and is
    // refused. Empty or blank text, a lone sign or point, trailing letters and exponents are
    // refused as well, rather than read as 0 or as the digits in front.
    const Case cases[] = {
        { "4", ":1", true, 0.75f },  { "0", ":1", false, 0.5f }, { "", "", false, 0.5f },   { "  ", "", false, 0.5f },
        { "-", "", false, 0.5f },    { ".", "", false, 0.5f },   { "2a", "", false, 0.5f }, { "0.25", "", true, 0.25f },
        { "-0.5", "", true, -0.5f }, { "1e3", "", false, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("\"") + c.text + "\" " + c.prefix);
        auto p = makeParam ("Ratio", -1.0f, 1.0f);
        p->prefixText = c.prefix;
        p->setCurrentValue (0.5f);
        QM_Slider slider (p.get());
        EXPECT_EQ (slider.applyTypedText (c.text), c.accepted);
        EXPECT_NEAR (p->getCurrentValue(), c.expected, 1.0e-5f);
        EXPECT_TRUE (std::isfinite (p->getCurrentValue()));
    }
}

TEST (QM_SliderTypedValue, DoubleClickOpensTheEditorAndTypingSetsTheValue)
{
    auto p = makeParam ("Drive", 0.0f, 10.0f);
    p->setCurrentValue (2.0f);
    SliderOnScreen screen (p.get(), 60, 80);
    ASSERT_TRUE (screen.window->hasPeer());

    // The label has a text editor only while it is being edited, so a non-null pointer shows that
    // the double click opened it.
    screen.window->doubleClick (screen.centre());
    auto* editor = screen.slider->getLabel().getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    // The editor starts with the bare number, without unit or prefix, so the text can be typed
    // over and parsed again.
    EXPECT_EQ (editor->getText(), juce::String (2.0f));

    editor->setText ("7.5", false);
    // The argument false keeps the typed text, so closing the editor commits it; true would throw
    // it away. The message loop then runs briefly so that anything posted by the commit is handled
    // before the value is read.
    screen.slider->getLabel().hideEditor (false);
    pumpMessageLoop (10);
    EXPECT_FLOAT_EQ (p->getCurrentValue(), 7.5f);
}

// The value text stays while the knob is held, moved or not, however long its display time has run
// (the label's timer expiring is what would bring the name back); once released, the name returns.
TEST (QM_SliderValueText, StaysWhileTheKnobIsDraggedOrHeld)
{
    // Runs once without motion and once with a drag, since a held knob sends no further mouse
    // events that could renew the value text.
    for (const bool moved : { false, true })
    {
        SCOPED_TRACE (moved ? "dragged" : "held still");
        auto p = makeParam ("Drive", 0.0f, 10.0f);
        p->setCurrentValue (2.0f);
        SliderOnScreen screen (p.get(), 60, 80);
        ASSERT_TRUE (screen.window->hasPeer());
        auto& label = screen.slider->getLabel();

        // The pointer is moved over the knob before the press, so the press arrives on a knob
        // already under the mouse.
        screen.window->mouseMove (screen.centre());
        screen.window->mouseDown (screen.centre());
        if (moved)
            screen.window->mouseDrag (screen.at (40.0f, 20.0f));
        pumpMessageLoop (10);
        // Read after the drag, which changes the value; a text taken earlier would be out of date
        // in the dragged case.
        const auto valueText = label.formatValueText();
        EXPECT_NE (valueText, "Drive");

        for (int expiry = 0; expiry < 3; ++expiry)
        {
            // Calling the callback by hand stands for the display time running out, without
            // waiting for it. Three rounds show that the hold survives repeated expiries and not
            // merely the first.
            label.timerCallback();
            EXPECT_EQ (label.getText(), valueText) << "expiry " << expiry;
        }

        // The release happens where the pointer last was, so it adds no motion of its own.
        screen.window->mouseUp (moved ? screen.at (40.0f, 20.0f) : screen.centre());
        label.timerCallback();
        EXPECT_EQ (label.getText(), "Drive") << "released";
    }
}

// The caption shows a value that changed from outside the knob and returns to the name once that value has
// rested for its display time (1000 ms), whoever changed it: a host's automation on its own thread or on
// the message thread, a restore of the processor's state, or a load of the parameter's own state.
TEST (QM_SliderValueText, NameReturnsAfterAChangeFromAnySource)
{
    struct Case
    {
        const char* source;
        // Each change runs on a fresh TestProcessor whose slider is already on screen and showing
        // its name.
        std::function<void (TestProcessor&)> change;
    };

    const Case cases[] = {
        { "host, its own thread",
          [] (TestProcessor& proc)
          {
              // The thread is joined before the change returns, so the value is set by then,
              // though the label may still have to hear of it through the message loop.
              auto* hosted = proc.param ("Drive");
              std::thread ([hosted] { hosted->setValue (0.8f); }).join();
          } },
        { "host, message thread", [] (TestProcessor& proc) { proc.param ("Drive")->setValue (0.3f); } },
        { "restore",
          [] (TestProcessor& proc)
          {
              // The state is saved with 0.9 and the live value then moved to 0.1, so the restore
              // has a real change to bring. The change does not return before the processor has
              // settled, as the expected text is read from the parameter right afterwards.
              juce::MemoryBlock saved;
              proc.drive.setCurrentValue (0.9f, false);
              proc.getStateInformation (saved);
              proc.drive.setCurrentValue (0.1f, false);
              proc.setStateInformation (saved.getData(), (int) saved.getSize());
              EXPECT_TRUE (proc.settle());
          } },
        { "parameter state",
          [] (TestProcessor& proc)
          {
              // Same pattern for the parameter's own state: 0.6 is saved, 0.2 is set, and loading
              // has to bring 0.6 back.
              juce::ValueTree parent ("state");
              proc.drive.setCurrentValue (0.6f, false);
              proc.drive.saveState (parent);
              proc.drive.setCurrentValue (0.2f, false);
              proc.drive.loadState (parent);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        // Declared before the screen, so the processor and its parameter outlive the slider bound
        // to them.
        TestProcessor proc;
        SliderOnScreen screen (&proc.drive, 60, 80);
        ASSERT_TRUE (screen.window->hasPeer());
        auto& label = screen.slider->getLabel();
        // Starts from a caption that shows the name; a value text left from set-up could otherwise
        // pass for the result of the change.
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return label.getText() == "Drive"; }));

        c.change (proc);
        // A change made off the message thread reaches the label a moment later, after the earlier ones; the
        // label's own formatValueText would count as showing the value, so the text is compared with the
        // plain formatting.
        const auto valueText = NameAndValueLabel::formatValueText (proc.drive);
        // The two waits have to come in this order. Waiting for the name alone would succeed at
        // once, before the value had ever been shown.
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return label.getText() == valueText; }))
            << "value never shown, the caption says " << label.getText() << " instead of " << valueText;
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return label.getText() == "Drive"; }))
            << "still showing " << label.getText();
    }
}

//==============================================================================
TEST (QM_SliderDrag, MappingNormalFineBarAndFader)
{
    struct Case
    {
        const char* name;
        int w, h;
        bool forceKnob;
        int style;
        juce::Point<float> from, to; // relative to the slider
        bool shift;
        float start;    // normalised value before
        float expected; // after
    };

    // A knob takes 300 px for its whole travel, with right and up adding: 60 px up from 0.5 gives
    // 0.5 + 60 / 300 = 0.7. Shift divides the motion by ten, so 30 px to the left gives 0.5 - 0.01
    // = 0.49. Going down 60 px from 0.1 would reach -0.1 and stops at 0.
    const Case cases[] = {
        { "knob right", 60, 80, false, 7, { 30, 40 }, { 330, 40 }, false, 0.0f, 1.0f },
        { "knob right fine", 60, 80, false, 7, { 30, 40 }, { 330, 40 }, true, 0.0f, 0.1f },
        { "knob up", 60, 80, false, 7, { 30, 60 }, { 30, 0 }, false, 0.5f, 0.7f },
        { "knob down clamps", 60, 80, false, 7, { 30, 40 }, { 30, 100 }, false, 0.1f, 0.0f },
        { "knob left fine", 60, 80, false, 7, { 30, 40 }, { 0, 40 }, true, 0.5f, 0.49f },
        { "bar click position", 200, 40, false, 7, { 50, 20 }, { 50, 20 }, false, 0.9f, 0.25f },
        { "bar fine", 200, 40, false, 7, { 100, 20 }, { 200, 20 }, true, 0.5f, 0.55f },
        { "forced knob drags", 200, 40, true, 7, { 100, 20 }, { 400, 20 }, false, 0.0f, 1.0f },
        { "tall bar", 40, 100, false, 7, { 20, 75 }, { 20, 75 }, false, 0.0f, 0.25f },
        { "fader", 30, 100, false, 1, { 15, 50 }, { 15, 10 }, false, 0.0f, 0.9f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeParam ("Drive", 0.0f, 1.0f);
        p->setNormalisedValue (c.start, false);
        // The window is larger than the default because the longest drag ends at x = 400 in the
        // slider, which is 410 in the window, and the lowest point is y = 100, which is 110.
        SliderOnScreen screen (p.get(), c.w, c.h, 440, 130);
        ASSERT_TRUE (screen.window->hasPeer());
        // These two choose the mapping. A wide or tall slider acts as a bar and takes the position
        // itself: x = 50 of 200 gives 0.25, and y = 75 of 100, counted from the bottom, gives
        // 0.25. With shift it moves relatively, so 100 of 200 px gives 0.5 / 10 = 0.05. forceKnob
        // brings back the 300 px travel for the same shape, and style 1 is a vertical fader, where
        // y = 10 of 100 gives 0.9.
        screen.slider->forceKnob = c.forceKnob;
        screen.slider->style = c.style;

        auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        if (c.shift)
            mods = mods.withFlags (juce::ModifierKeys::shiftModifier);

        // Rows with equal points test the press itself, so the button stays down while the value
        // is checked.
        if (c.from == c.to)
            screen.window->mouseDown (screen.at (c.from.x, c.from.y), mods);
        else
            screen.window->drag (screen.at (c.from.x, c.from.y), screen.at (c.to.x, c.to.y), mods, 10);

        EXPECT_NEAR (p->getValue(), c.expected, 0.004f);
        // For the press-only rows this release ends the gesture; without it the next check would
        // find the gesture still open.
        screen.window->mouseUp (screen.at (c.to.x, c.to.y));
        EXPECT_FALSE (p->isInGesture());
    }
}

TEST (QM_SliderGestures, PressesOpenAndCloseExactlyOneHostGesture)
{
    HostRecorderProcessor host;
    auto* p = host.add (new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f)));
    // The default differs from the starting value of 0.2, so a reset can be told apart from a
    // click that changes nothing.
    p->setDefaultValue (0.5f, true);

    struct Case
    {
        const char* name;
        std::function<void (SliderOnScreen&)> act;
        juce::StringArray hostGestures;
        float expected;
    };

    // Each press must give the host one "begin" and one "end", whether or not the value moves; a
    // double click is two presses and so gives two pairs. The outside drag covers 300 px, which
    // from 0.2 would reach 1.2 and stops at 1.0.
    const Case cases[] = {
        { "click", [] (SliderOnScreen& s) { s.window->click (s.centre()); }, { "begin", "end" }, 0.2f },
        { "drag released outside",
          [] (SliderOnScreen& s) { s.window->drag (s.centre(), s.at (330, 40)); },
          { "begin", "end" },
          1.0f },
        { "alt-click resets to the default",
          [] (SliderOnScreen& s)
          {
              s.window->click (s.centre(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                                               | juce::ModifierKeys::altModifier));
          },
          { "begin", "end" },
          0.5f },
        { "double click opens the editor",
          [] (SliderOnScreen& s)
          {
              s.window->doubleClick (s.centre());
              // The argument true discards the editor's text, so closing it leaves the value at
              // 0.2.
              s.slider->getLabel().hideEditor (true);
          },
          { "begin", "end", "begin", "end" },
          0.2f },
        { "released after the knob lost focus",
          [] (SliderOnScreen& s)
          {
              s.window->mouseDown (s.centre());
              // Losing focus while the button is down closes the gesture. The release that follows
              // must notice this and not send a second "end".
              s.slider->focusLost (juce::Component::focusChangedDirectly);
              s.window->mouseUp (s.centre());
          },
          { "begin", "end" },
          0.2f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        p->setNormalisedValue (0.2f, false);
        SliderOnScreen screen (p, 60, 80);
        ASSERT_TRUE (screen.window->hasPeer());
        // Cleared after the value has been set and the slider built, so the record holds just what
        // the action under test causes.
        host.clear();

        c.act (screen);
        pumpMessageLoop (10);

        EXPECT_EQ (host.kinds(), c.hostGestures);
        EXPECT_FALSE (p->isInGesture());
        EXPECT_FALSE (screen.slider->isDragGestureOpen());
        EXPECT_NEAR (p->getValue(), c.expected, 1.0e-5f);
        // The shared instance has to name this parameter after each kind of press, since other
        // parts find the last touched parameter there.
        EXPECT_EQ (MySharedData::getInstance()->lastTouchedParameter.get(), p);
    }
}

TEST (QM_SliderGestures, DeletingTheKnobMidDragEndsItsGesture)
{
    HostRecorderProcessor host;
    auto* p = host.add (new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f)));
    SliderOnScreen screen (p, 60, 80);
    ASSERT_TRUE (screen.window->hasPeer());

    // Kept in a variable because centre() asks the slider for its size, and the slider is gone by
    // the time of the release.
    const auto centre = screen.centre();
    screen.window->mouseDown (centre);
    ASSERT_TRUE (p->isInGesture());
    // Deleting the slider has to close its open gesture, or the host would go on seeing the
    // parameter as held by the user.
    screen.slider.reset();
    pumpMessageLoop (10);

    EXPECT_FALSE (p->isInGesture());
    EXPECT_EQ (host.kinds(), juce::StringArray ("begin", "end"));
    // Lets the button go after the slider has died, so the event has to cope with its target being
    // gone and no press is left over for the next test.
    screen.window->mouseUp (centre);
}

TEST (QM_SliderGestures, LearnTwoStateLinkModeAndDisabledParameters)
{
    HostRecorderProcessor host;
    auto* p = host.add (new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f)));
    auto shared = MySharedData::getInstance();

    {
        SCOPED_TRACE ("armed for learn: the click re-arms and, as any click without motion, keeps the value");
        p->setNormalisedValue (0.3f, false);
        SliderOnScreen screen (p, 60, 80);
        // Armed before host.clear(), so whatever arming sends is not counted among the gestures of
        // the click.
        p->startLearning();
        host.clear();
        screen.window->click (screen.centre());
        EXPECT_TRUE (p->isLearning());
        EXPECT_FLOAT_EQ (p->getValue(), 0.3f);
        EXPECT_EQ (host.kinds(), juce::StringArray ("begin", "end"));
        p->clearMappings();
    }
    {
        SCOPED_TRACE ("two-state: click toggles without a gesture, drags do nothing");
        auto toggle = makeParam ("Bypass", 0.0f, 1.0f);
        // An integer parameter over 0..1 has just the values 0 and 1, which is what makes the
        // slider two-state.
        toggle->getValueObject()->setInteger (true);
        SliderOnScreen screen (toggle.get(), 40, 40);
        ASSERT_TRUE (screen.slider->isTwoState());
        screen.window->click (screen.centre());
        EXPECT_FLOAT_EQ (toggle->getValue(), 1.0f);
        // The value stands at 1 from the click before, so the press of this drag toggles it to 0.
        // If the 280 px of motion counted as well, the value would not stay at 0.
        screen.window->drag (screen.centre(), screen.at (300, 20));
        EXPECT_FLOAT_EQ (toggle->getValue(), 0.0f) << "the drag's press toggles once, its motion does nothing";
        EXPECT_FALSE (toggle->isInGesture());
    }
    {
        SCOPED_TRACE ("link mode: only marks the parameter");
        p->setNormalisedValue (0.3f, false);
        SliderOnScreen screen (p, 60, 80);
        // Emptied first, because the click in the first block may already have left this same
        // parameter there.
        shared->lastTouchedParameter = nullptr;
        shared->linkMode = true;
        host.clear();
        screen.window->drag (screen.centre(), screen.at (300, 40));
        // Link mode lives in the shared instance, so it is switched off right after the drag and
        // the blocks below see normal behaviour.
        shared->linkMode = false;
        EXPECT_EQ (shared->lastTouchedParameter.get(), p);
        EXPECT_FLOAT_EQ (p->getValue(), 0.3f);
        EXPECT_TRUE (host.kinds().isEmpty());
    }
    {
        SCOPED_TRACE ("disabled parameter");
        SliderOnScreen screen (p, 60, 80);
        // Disabled after the slider has been built, so the slider must look at the parameter's
        // state at the time of the press. The expected 0.3 is what the link-mode block left.
        p->setEnabled (false);
        shared->lastTouchedParameter = nullptr;
        screen.window->drag (screen.centre(), screen.at (300, 40));
        EXPECT_EQ (shared->lastTouchedParameter.get(), nullptr);
        EXPECT_FLOAT_EQ (p->getValue(), 0.3f);
        // The same parameter serves the whole test, so it is enabled again before the block ends.
        p->setEnabled (true);
    }
    {
        SCOPED_TRACE ("unbound");
        // Without a parameter the slider shows "-" as its name, and a drag has to pass through
        // without touching a null pointer.
        SliderOnScreen screen (nullptr, 60, 80);
        EXPECT_EQ (screen.slider->getName(), "-");
        screen.window->drag (screen.centre(), screen.at (300, 40));
        EXPECT_EQ (screen.slider->getParameter(), nullptr);
    }
}

// Armed from the knob's own menu ("Learn", "Add Midi Trigger", picked in the real menus), the knob still
// turns: learning waits for the controller, it does not lock the knob. A drag up moves the value in one
// gesture and leaves the knob armed; the controller that comes next still binds, and moves the value
// from then on.
TEST (QM_SliderGestures, AKnobArmedForLearnStillTurnsAndTheControllerStillBinds)
{
    HostRecorderProcessor host;
    auto* p = host.add (new MidiParam ("Fatten", juce::NormalisableRange<float> (0.0f, 100.0f)));
    p->setNormalisedValue (0.0f, false);
    SliderOnScreen screen (p, 60, 80);
    ASSERT_TRUE (screen.window->hasPeer());

    screen.window->click (screen.centre(), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    // The menu opens through the message loop, so the test waits for it before picking rows; the
    // same goes for its closing below.
    ASSERT_TRUE (pumpMessageLoopUntil ([] { return findOpenMenu() != nullptr; }));
    ASSERT_TRUE (clickMenuItem ("Learn"));
    ASSERT_TRUE (clickMenuItem ("Add Midi Trigger"));
    ASSERT_TRUE (pumpMessageLoopUntil ([] { return findOpenMenu() == nullptr; }));
    // The chosen id may be handled a little after the menu has closed, so the loop runs on before
    // the learn state is checked.
    pumpMessageLoop (30);
    ASSERT_TRUE (p->isLearning());

    host.clear();
    // 90 px up on a travel of 300 px is 0.3, starting from 0.
    screen.window->drag (screen.centre(), screen.centre() - juce::Point<float> (0.0f, 90.0f));
    EXPECT_NEAR (p->getValue(), 0.3f, 0.01f) << "the armed knob did not turn";
    EXPECT_EQ (host.kinds(), juce::StringArray ("begin", "end"));
    EXPECT_FALSE (p->isInGesture());
    EXPECT_TRUE (p->isLearning()) << "turning the knob is no controller";

    juce::MidiBuffer midi;
    // Controller 21 on channel 1. The first message after arming is taken as the binding, which
    // ends learning and leaves exactly one mapping.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 100), 0);
    p->handleMidiBuffer (midi, {}, p->getValue());
    EXPECT_FALSE (p->isLearning());
    ASSERT_EQ (p->getMidiMappings().size(), 1);
    EXPECT_TRUE (p->getMidiMappings().getReference (0).message.isControllerOfType (21));

    // Without clearing, the buffer would still hold the first event and play it again. The value
    // 127 is the top of a controller's range, so a bound parameter ends at exactly 1.
    midi.clear();
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 127), 0);
    p->handleMidiBuffer (midi, {}, p->getValue());
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f) << "the bound controller moves the value";
    p->clearMappings();
}

TEST (QM_SliderGestures, ClickOnChoicesOpensTheChoiceMenuAndRightClickTheParameterMenu)
{
    auto p = makeParam ("Shape", 0.0f, 1.0f);
    p->choices = juce::StringArray ("Soft", "Hard", "Fold");
    SliderOnScreen screen (p.get(), 60, 80);
    ASSERT_TRUE (screen.window->hasPeer());

    // An open popup menu counts as a modal component, so the count shows whether a menu is open
    // without looking into it.
    auto* modal = juce::ModalComponentManager::getInstance();
    screen.window->click (screen.centre());
    pumpMessageLoop (20);
    EXPECT_EQ (modal->getNumModalComponents(), 1) << "the choice menu";
    juce::PopupMenu::dismissAllActiveMenus();
    // Dismissing takes effect through the message loop; checking the value or opening the next
    // menu has to wait until the count is back at 0.
    pumpMessageLoopUntil ([modal] { return modal->getNumModalComponents() == 0; });
    EXPECT_FLOAT_EQ (p->getValue(), 0.0f) << "dismissed: unchanged";

    // Covers 30 px, enough to count as a drag, so the release must not be taken for a click that
    // opens the choices.
    screen.window->drag (screen.centre(), screen.at (60, 40));
    pumpMessageLoop (20);
    EXPECT_EQ (modal->getNumModalComponents(), 0) << "a drag offers no choices";

    screen.window->click (screen.centre(), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    pumpMessageLoop (20);
    EXPECT_EQ (modal->getNumModalComponents(), 1) << "the parameter menu";
    EXPECT_FALSE (p->isInGesture());

    // The knob goes while its menu is open: the result is dropped.
    screen.slider.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessageLoopUntil ([modal] { return modal->getNumModalComponents() == 0; });
}

TEST (QM_SliderGestures, CtrlClickOpensTheLinkViewerUnderTheKnob)
{
    // Declared first so that it is destroyed last; the slider and the editor are gone before the
    // factory and its viewer.
    ScopedLinkViewerFactory factory;
    StubPluginInstance processor;
    auto p = makeParam ("Drive", 0.0f, 1.0f);

    {
        SCOPED_TRACE ("without an editor there is no processor to show");
        SliderOnScreen screen (p.get(), 60, 80);
        // The processor is found through the editor that contains the slider. This panel has no
        // such parent, so the factory must not be called at all.
        screen.window->click (screen.centre(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                                                   | juce::ModifierKeys::ctrlModifier));
        EXPECT_EQ (factory.calls, 0);
    }

    // The editor has room for the viewer under the knob.
    auto* panel = new juce::Component();
    panel->setSize (300, 220);
    auto slider = std::make_unique<QM_Slider> (p.get());
    panel->addAndMakeVisible (*slider);
    // With these bounds the centre of the knob is at (150, 70), which is where the click below
    // goes.
    slider->setBounds (120, 30, 60, 80);
    AP_Editor editor (panel, &processor);
    TestWindow window (editor, 300, 220);
    ASSERT_TRUE (window.hasPeer());

    window.click ({ 150, 70 },
                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    ASSERT_EQ (factory.calls, 1);
    EXPECT_EQ (factory.lastProcessor, &processor);
    EXPECT_EQ (factory.lastParameter, p.get());
    ASSERT_NE (factory.viewer, nullptr);
    EXPECT_TRUE (factory.viewer->isOnDesktop());
    const auto knob = slider->getScreenBounds();
    // The viewer is centred under the knob with a gap of 2 px: half the knob's 60 px is added and
    // half the viewer's 200 px taken off. In the editor that is x = 120 + 30 - 100 = 50 and y =
    // 110 + 2 = 112, so the viewer ends at (250, 212), inside 300 x 220. Screen coordinates are
    // compared because the viewer sits on the desktop.
    EXPECT_EQ (factory.viewer->getScreenPosition(), juce::Point<int> (knob.getX() + 30 - 100, knob.getBottom() + 2));
    EXPECT_FALSE (p->isInGesture());

    QM_Slider::handleMenuResult (QM_Slider::linksItemId, slider.get());
    EXPECT_EQ (factory.calls, 2) << "the \"Mix Mods\" item opens it too";
    slider.reset();
}

//==============================================================================
TEST (QM_SliderMenu, StructurePerParameterKind)
{
    // The icon checks below need this look to be installed while the menus are built.
    ScopedStyleSheet look;

    {
        SCOPED_TRACE ("plain parameter");
        auto p = makeParam ("Drive", 0.0f, 1.0f);
        const auto rows = rowsOf (QM_Slider::buildParameterMenu (*p, false));
        EXPECT_EQ (topLevelTexts (rows), juce::StringArray ("Learn", "Mix Mods", "Invert"));
        const auto* learn = findRow (rows, {}, "Learn");
        ASSERT_NE (learn, nullptr);
        EXPECT_TRUE (learn->hasIcon);
        ASSERT_NE (findRow (rows, "Learn", "Add Midi Trigger"), nullptr);
        // The ids are pinned as plain numbers because the menu handler acts on the same numbers; a
        // changed id here would make a row do something else.
        EXPECT_EQ (findRow (rows, "Learn", "Add Midi Trigger")->id, 221);
        EXPECT_EQ (findRow (rows, "Learn", "Add Keyboard Trigger")->id, 223);
        EXPECT_EQ (findRow (rows, "Learn", "Clear Triggers")->id, 222);
        EXPECT_EQ (findRow (rows, {}, "Mix Mods")->id, 11);
        EXPECT_TRUE (findRow (rows, {}, "Mix Mods")->hasIcon);
        EXPECT_EQ (findRow (rows, {}, "Invert")->id, 12);
        EXPECT_FALSE (findRow (rows, {}, "Invert")->ticked);

        // Ticks are read while the menu is being built, so the menu has to be built again to show
        // the new state.
        p->setInverted (true);
        EXPECT_TRUE (findRow (rowsOf (QM_Slider::buildParameterMenu (*p, false)), {}, "Invert")->ticked);
    }
    {
        SCOPED_TRACE ("crossfade");
        // The name alone changes the caption of the invert row; its id stays 12, so the handler
        // needs no special case.
        auto p = makeParam ("crossfade", 0.0f, 1.0f);
        const auto rows = rowsOf (QM_Slider::buildParameterMenu (*p, false));
        EXPECT_EQ (topLevelTexts (rows), juce::StringArray ("Learn", "Mix Mods", "Hamster Style (inverted)"));
        EXPECT_EQ (findRow (rows, {}, "Hamster Style (inverted)")->id, 12);
    }
    {
        SCOPED_TRACE ("beat only");
        auto p = makeParam ("Rate", 0.0f, 1.0f);
        p->setRangeSet (ParameterValueObject::beatSet, juce::NormalisableRange<float> (0.0f, 1.0f));
        const auto rows = rowsOf (QM_Slider::buildParameterMenu (*p, false));
        EXPECT_EQ (topLevelTexts (rows), juce::StringArray ("Learn", "Quantization", "Mix Mods", "Invert"));
        juce::StringArray beatRows;
        for (const auto& r : rows)
            if (r.path == "Quantization")
                beatRows.add (r.text + "=" + juce::String (r.id - 50000) + (r.ticked ? "*" : ""));
        // A beat row's id is 50000 plus the beat mode, so "triplets=4" means id 50004. The star
        // marks the ticked row, mode 0 on a new parameter, and there is no row for mode 1.
        EXPECT_EQ (beatRows.joinIntoString (","), "none=0*,dotted=2,straight=3,triplets=4,common=5,all ints=6");
    }
    {
        SCOPED_TRACE ("pitch only, with a base key");
        auto p = makeParam ("Pitch", 0.0f, 24.0f);
        // The last two arguments are the base key and whether the menu offers it. Key 3 counts up
        // from C = 0 and is Eb, which is why that row is ticked further down.
        p->setRangeSet (ParameterValueObject::pitchSet, juce::NormalisableRange<float> (0.0f, 24.0f), 3, true);
        const auto rows = rowsOf (QM_Slider::buildParameterMenu (*p, false));
        EXPECT_EQ (topLevelTexts (rows), juce::StringArray ("Learn", "Quantization", "Base Key", "Mix Mods", "Invert"));
        int scales = 0;
        for (const auto& r : rows)
            if (r.path == "Quantization")
                ++scales;
        // The count includes the row "none", which has pitch mode 1 and so the id 40000 + 1.
        EXPECT_EQ (scales, 18);
        EXPECT_EQ (findRow (rows, "Quantization", "none")->id, 40001);
        EXPECT_TRUE (findRow (rows, "Quantization", "none")->ticked);
        EXPECT_EQ (findRow (rows, "Quantization", "locrian")->id, 40000 + 2773);
        EXPECT_EQ (findRow (rows, "Quantization", "Mel Minor Asc")->id, 40000 + 2733);
        EXPECT_EQ (findRow (rows, "Base Key", "C ")->id, 60000);
        EXPECT_EQ (findRow (rows, "Base Key", "B ")->id, 60011);
        EXPECT_TRUE (findRow (rows, "Base Key", "Eb")->ticked);
        EXPECT_FALSE (findRow (rows, "Base Key", "C ")->ticked);
    }
    {
        SCOPED_TRACE ("both sets, no base key");
        auto p = makeParam ("Both", 0.0f, 24.0f);
        // With both sets present a single "Quantization" would be ambiguous, so each sub-menu
        // names its kind. No base key is offered unless setRangeSet asks for it.
        p->setRangeSet (ParameterValueObject::beatSet, juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setRangeSet (ParameterValueObject::pitchSet, juce::NormalisableRange<float> (0.0f, 24.0f));
        const auto rows = rowsOf (QM_Slider::buildParameterMenu (*p, false));
        EXPECT_EQ (topLevelTexts (rows),
                   juce::StringArray ("Learn", "Beat Quantization", "Pitch Quantization", "Mix Mods", "Invert"));
    }
    {
        SCOPED_TRACE ("developer lines");
        auto p = makeParam ("Drive", 0.0f, 10.0f, "dB");
        // Narrows the range inside the full 0..10, so the "range:" line has to show two different
        // pairs: [2 8] in use out of [0 10].
        p->setRange (2.0f, 8.0f);
        const auto rows = rowsOf (QM_Slider::buildParameterMenu (*p, true));
        // The numbers go through juce::String here too, so the comparison does not depend on how
        // it writes a float such as 2 or 0.7.
        const juce::StringArray expected { "Drive(Drive)",
                                           "range: [" + juce::String (2.0f) + " " + juce::String (8.0f) + "] / ["
                                               + juce::String (0.0f) + " " + juce::String (10.0f) + "]",
                                           "units: dB",
                                           "skew: " + juce::String (1.0f),
                                           "val: " + juce::String (p->getCurrentValue())
                                               + " Prop: " + juce::String (p->getValue()),
                                           "DEBUG Param",
                                           "Learn",
                                           "Mix Mods",
                                           "Invert" };
        EXPECT_EQ (topLevelTexts (rows), expected);
        EXPECT_EQ (rows[0].id, 1111);
        EXPECT_EQ (findRow (rows, {}, "DEBUG Param")->id, 1120);
    }
}

TEST (QM_SliderMenu, LearnRowsShowMappingsAndNeverActAsOtherItems)
{
    auto p = makeParam ("Drive", 0.0f, 1.0f);
    // Twelve mappings are enough to reach the ids 11 and 12 if the rows were simply counted from
    // 1, and those ids belong to "Mix Mods" and "Invert".
    for (int cc = 0; cc < 12; ++cc)
        p->addMidiMapping (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 20 + cc, 64), "Keys"));
    ASSERT_EQ (p->getMidiMappings().size(), 12);

    QM_Slider knob (p.get());
    ScopedLinkViewerFactory factory;
    const auto rows = rowsOf (QM_Slider::buildParameterMenu (*p, false));

    std::vector<int> mappingIds;
    for (const auto& r : rows)
        if (r.path == "Learn" && r.text.startsWith ("Controller"))
            mappingIds.push_back (r.id);
    ASSERT_EQ (mappingIds.size(), 12u);

    for (const auto id : mappingIds)
    {
        SCOPED_TRACE (id);
        EXPECT_NE (id, QM_Slider::invertItemId);
        EXPECT_NE (id, QM_Slider::linksItemId);
        // The mapping rows are there to be read. Passing each id to the handler must leave
        // inversion, mappings and learning as they were.
        QM_Slider::handleMenuResult (id, &knob);
        EXPECT_FALSE (p->isInverted());
        EXPECT_EQ (p->getMidiMappings().size(), 12);
        EXPECT_FALSE (p->isLearning());
    }
}

TEST (QM_SliderMenu, HandlerActsForEveryIdRange)
{
    ToastRecorder toasts;
    auto p = makeParam ("Pitch", 0.0f, 24.0f);
    p->setRangeSet (ParameterValueObject::beatSet, juce::NormalisableRange<float> (0.0f, 1.0f));
    // Both range sets and a base key are present, so each id range of the handler has something to
    // act on.
    p->setRangeSet (ParameterValueObject::pitchSet, juce::NormalisableRange<float> (0.0f, 24.0f), 0, true);
    QM_Slider knob (p.get());
    auto* store = p->getValueObject();

    // The handler takes the base of the id range off again: 40000 + 2741 sets pitch mode 2741,
    // 50004 beat mode 4 and 60006 base key 6. Building the menu afterwards shows that it ticks the
    // row that was just chosen.
    QM_Slider::handleMenuResult (40000 + 2741, &knob);
    EXPECT_EQ (store->getPitchMode(), 2741);
    EXPECT_TRUE (findRow (rowsOf (QM_Slider::buildParameterMenu (*p, false)), "Pitch Quantization", "major")->ticked);
    QM_Slider::handleMenuResult (40001, &knob);
    EXPECT_EQ (store->getPitchMode(), 1);

    QM_Slider::handleMenuResult (50004, &knob);
    EXPECT_EQ (store->getBeatMode(), 4);
    QM_Slider::handleMenuResult (50000, &knob);
    EXPECT_EQ (store->getBeatMode(), 0);

    QM_Slider::handleMenuResult (60006, &knob);
    EXPECT_EQ (store->getRangeSet (ParameterValueObject::pitchSet).baseKey, 6) << "F#";

    // Inverting and the debug mark are toggles, so each id is sent twice: the second call has to
    // undo the first.
    QM_Slider::handleMenuResult (12, &knob);
    EXPECT_TRUE (p->isInverted());
    QM_Slider::handleMenuResult (12, &knob);
    EXPECT_FALSE (p->isInverted());

    QM_Slider::handleMenuResult (1120, &knob);
    EXPECT_TRUE (store->debugMark);
    QM_Slider::handleMenuResult (1120, &knob);
    EXPECT_FALSE (store->debugMark);

    QM_Slider::handleMenuResult (221, &knob);
    EXPECT_TRUE (p->isLearning());
    // Added by hand so that the id 222 has a mapping to clear.
    p->addMidiMapping (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 7, 64), ""));
    QM_Slider::handleMenuResult (222, &knob);
    EXPECT_FALSE (p->hasMappings());
    QM_Slider::handleMenuResult (223, &knob);
    EXPECT_TRUE (p->isKeyLearning());
    // Runs the message loop before the recorder is read, so that a toast posted for later can
    // still arrive.
    pumpMessageLoop (20);
    EXPECT_TRUE (toasts.texts().contains (" Waiting for Midi "));
    p->setKeyLearning (false);

    // Ids that do nothing, and results for a knob whose parameter went.
    const auto valueBefore = p->getValue();
    // Covers dismissal (0), a negative id, gaps between the ranges, the number just after the last
    // learn id and the text-only developer lines. None may change the value or the inversion.
    for (const auto id : { 0, -1, 3, 223 + 1, 9999, 1111, 1112, 1113, 1114, 1115, 1117 })
        QM_Slider::handleMenuResult (id, &knob);
    EXPECT_FLOAT_EQ (p->getValue(), valueBefore);
    EXPECT_FALSE (p->isInverted());

    // The parameter dies while the knob lives on, as can happen with an open menu. The knob must
    // then report nullptr, and both the stale ids and a null component have to be ignored.
    p.reset();
    QM_Slider::handleMenuResult (12, &knob);
    QM_Slider::handleMenuResult (50003, &knob);
    QM_Slider::handleMenuResult (12, nullptr);
    EXPECT_EQ (knob.getParameter(), nullptr);
}

TEST (QM_SliderMenu, DeveloperLinesOnlyForDeveloperAccounts)
{
    struct Case
    {
        const char* email;
        bool developer;
    };
    // The account has to match as a whole and without regard to case. An extra letter in front, a
    // longer domain behind or a longer name must not pass, which a search for a part of the text
    // would let through.
    const Case cases[] = {
        { "dev@quillmeresoftware.com", true },
        { "DEV@QuillmereSoftware.com", true },
        { "quillmere-dev", true },
        { "someone@example.com", false },
        { "xdev@quillmeresoftware.com", false },
        { "dev@quillmeresoftware.com.example.org", false },
        { "quillmere-developer", false },
        { "", false },
    };

    auto p = makeParam ("Drive", 0.0f, 1.0f);
    QM_Slider knob (p.get());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.email);
        // Set before each menu is built, because buildKnobMenu decides from the account at that
        // moment whether to add the developer lines.
        setAccountEmail (c.email);
        bool anyDeveloperLine = false;
        for (const auto& r : rowsOf (knob.buildKnobMenu()))
            anyDeveloperLine = anyDeveloperLine || (r.id >= 1111 && r.id <= 1120);
        EXPECT_EQ (anyDeveloperLine, c.developer);
    }
    // Removes the email from the shared data, so later tests do not run under the last account
    // used here.
    setAccountEmail ({});
}

//==============================================================================
TEST (QM_SliderGeometry, KnobAndBodySquaresAtSeveralSizes)
{
    struct Case
    {
        int w, h;
        bool drawn;
        juce::Rectangle<float> knob, body;
    };

    // The rows agree with a knob side of min(w - 8, h - 18), placed 4 px from the top: 60 x 80
    // gives min(52, 62) = 52, and 48 x 48 gives min(40, 30) = 30. The body is three quarters of
    // the knob around the same centre, so 52 becomes 39, inset by 6.5. For w = 61 the centre is at
    // 30 and not 30.5, hence x = 30 - 26.5 = 3.5.
    const Case cases[] = {
        { 24, 24, false, {}, {} },
        { 26, 26, false, {}, {} }, // s = 8
        { 60, 80, true, { 4, 4, 52, 52 }, { 10.5f, 10.5f, 39, 39 } },
        { 48, 48, true, { 9, 4, 30, 30 }, { 12.75f, 7.75f, 22.5f, 22.5f } },
        { 96, 96, true, { 9, 4, 78, 78 }, { 18.75f, 13.75f, 58.5f, 58.5f } },
        { 160, 160, true, { 9, 4, 142, 142 }, { 26.75f, 21.75f, 106.5f, 106.5f } },
        { 61, 80, true, { 3.5f, 4, 53, 53 }, { 10.125f, 10.625f, 39.75f, 39.75f } }, // w / 2 in whole pixels
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        const auto g = QM_Slider::getKnobGeometry (c.w, c.h);
        EXPECT_EQ (g.drawn, c.drawn);
        // A knob that is too small to draw has no meaningful squares, so just the flag is
        // compared.
        if (c.drawn)
        {
            EXPECT_EQ (g.knob, c.knob);
            EXPECT_EQ (g.body, c.body);
        }
    }

    // The travel starts at 225 degrees, clockwise from the top, and covers 270. Its end at 495
    // degrees is 135 after a full turn is taken off, which is why the second check uses fmod.
    EXPECT_FLOAT_EQ (QM_Slider::angleFor (0.0f), 3.9269907f);
    EXPECT_NEAR (std::fmod (QM_Slider::angleFor (1.0f), juce::MathConstants<float>::twoPi), 2.3561945f, 1.0e-5f)
        << "the travel ends at 135 degrees";
    EXPECT_EQ (QM_Slider::frameIndexFor (0.0f), 0);
    EXPECT_EQ (QM_Slider::frameIndexFor (0.25f), 32);
    EXPECT_EQ (QM_Slider::frameIndexFor (1.0f), 127);
    // NaN compares false with everything and could slip through a clamp, so it needs its own
    // check; frame 0 keeps the index valid.
    EXPECT_EQ (QM_Slider::frameIndexFor (std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST (QM_SliderLook, LargeKnobsDrawWholeAtEveryScale)
{
    // On a 160 px knob the track's right part lies beyond 120 px: a layer image capped there clipped it.
    ScopedStyleSheet look;
    auto p = makeParam ("Drive", 0.0f, 1.0f);
    // Much more blue than red, so the value ring can be recognised below by comparing two channels
    // instead of exact colours.
    p->getValueObject()->setColour (juce::Colour (0xff40a0ff));

    for (const auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        juce::Component panel;
        QM_Slider knob (p.get());
        panel.addAndMakeVisible (knob);
        knob.setBounds (0, 0, 160, 160);
        TestWindow window (panel, 160, 160, scale);
        ASSERT_TRUE (window.hasPeer());

        // Points on the track band (radius 57..69 around the knob square's centre), left, right and lower
        // right; at value 0 no value ring covers them, so what shows there is the track layer.
        const auto g = QM_Slider::getKnobGeometry (160, 160);
        const auto c = g.knob.getCentre();
        // Angles run clockwise from the top, and 63 is the middle of the band 57..69. The centre
        // for this size is (80, 75), so 90 degrees gives (143, 75), well to the right of 120. The
        // 6 px square is scaled up with the window, because the snapshot is measured in scaled
        // pixels.
        const auto probe = [scale, c] (float angleDegrees)
        {
            const auto a = juce::degreesToRadians (angleDegrees);
            const auto x = c.x + 63.0f * std::sin (a), y = c.y - 63.0f * std::cos (a);
            return juce::Rectangle<float> (x - 3.0f, y - 3.0f, 6.0f, 6.0f)
                .transformedBy (juce::AffineTransform::scale (scale))
                .toNearestInt();
        };

        p->setNormalisedValue (0.0f, false);
        window.snapshot();
        auto shot = Snapshot::of (knob, scale);
        // The angles stay within the 135 degrees the track reaches to either side; below that the
        // ring is open and nothing would be drawn.
        for (const auto angle : { -90.0f, 0.0f, 90.0f, 110.0f })
        {
            SCOPED_TRACE ("track at " + juce::String (angle) + " degrees");
            EXPECT_GT (shot.meanColour (probe (angle)).getFloatAlpha(), 0.5f);
        }

        // At full value the ring covers the whole travel, so the spot that showed the track at 0
        // must now show the ring.
        p->setNormalisedValue (1.0f, false);
        window.snapshot();
        shot = Snapshot::of (knob, scale);
        const auto ring = shot.meanColour (probe (90.0f));
        EXPECT_GT (ring.getBlue(), ring.getRed()) << "the value ring's colour";
        shot.savePng (snapshotFolder().getChildFile ("QM_Slider_160_x" + juce::String ((int) scale) + ".png"));
    }
}

TEST (QM_SliderLook, ModulationHistoryLivesFadesAndClears)
{
    auto p = makeParam ("Drive", 0.0f, 1.0f);
    QM_Slider knob (p.get());
    auto* store = p->getValueObject();

    // The timer callback is called by hand and the message loop does not run in this test, so the
    // counts below are exact.
    for (int i = 0; i < 60; ++i)
    {
        store->blockModHigh = 0.1f;
        store->blockModLow = -0.1f;
        knob.timerCallback();
    }
    EXPECT_EQ (knob.getLiveCount(), 60);
    EXPECT_EQ (knob.getHeldCount(), 0);

    store->blockModHigh = 0.0f;
    store->blockModLow = 0.0f;
    knob.timerCallback();
    EXPECT_EQ (knob.getLiveCount(), 0);
    // The first tick without modulation ends the live run and holds its latest 48 of 60 entries,
    // already faded once to 0.9.
    EXPECT_EQ (knob.getHeldCount(), 48);
    EXPECT_FLOAT_EQ (knob.getHeldFade(), 0.9f);

    // Starts at 1 because the tick that ended the live run has faded the history once. The total
    // of 66 fits a factor of 0.9 per tick with an end below 0.001: 0.9^65 is about 0.00106 and
    // 0.9^66 about 0.00095. The limit of 200 keeps the loop from running forever if the history
    // never empties.
    int ticks = 1;
    while (knob.getHeldCount() > 0 && ticks < 200)
    {
        knob.timerCallback();
        ++ticks;
    }
    EXPECT_EQ (ticks, 66) << "about 2.2 s at 33 ms";
    EXPECT_FLOAT_EQ (knob.getHeldFade(), 0.0f);

    // A new live run clears what was held.
    store->blockModHigh = 0.2f;
    knob.timerCallback();
    knob.timerCallback();
    store->blockModHigh = 0.0f;
    knob.timerCallback();
    EXPECT_EQ (knob.getHeldCount(), 2);
    store->blockModHigh = 0.3f;
    knob.timerCallback();
    EXPECT_EQ (knob.getHeldCount(), 0);
    EXPECT_EQ (knob.getLiveCount(), 1);
}

TEST (QM_SliderLook, SharedKnobCacheLivesWithTheLastKnob)
{
    ScopedStyleSheet look;
    auto p = makeParam ("Drive", 0.0f, 1.0f);
    // A weak pointer, so the test can watch the cache without keeping it alive.
    std::weak_ptr<SharedKnobCache> first;

    {
        juce::Component panel;
        // Held by pointer so that the knobs can be deleted one at a time while panel and window
        // stay.
        auto a = std::make_unique<QM_Slider> (p.get());
        auto b = std::make_unique<QM_Slider> (p.get());
        for (auto* k : { a.get(), b.get() })
            panel.addAndMakeVisible (*k);
        a->setBounds (0, 0, 60, 80);
        b->setBounds (60, 0, 60, 80);
        EXPECT_EQ (a->getKnobCache(), b->getKnobCache());
        first = a->getKnobCache();
        // Creating or placing a knob must not render the frames; that cost is left to the first
        // paint.
        EXPECT_FALSE (first.lock()->built);

        TestWindow window (panel, 120, 80);
        window.snapshot();
        ASSERT_TRUE (first.lock()->built) << "the first paint renders the frames";
        for (const auto& frame : first.lock()->frames)
            ASSERT_EQ (frame.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));

        a.reset();
        EXPECT_FALSE (first.expired()) << "the second knob still holds it";
        b.reset();
        EXPECT_TRUE (first.expired()) << "freed with the last knob";
    }

    QM_Slider later (p.get());
    EXPECT_FALSE (later.getKnobCache()->built) << "a later knob starts a new cache";
}

TEST (QM_SliderLook, LooksByShapeAndState)
{
    ScopedStyleSheet look;

    struct Case
    {
        const char* name;
        int w, h;
        std::function<void (MidiParam&, QM_Slider&)> setUp;
        // An area passes when its mean alpha is above 0.3, so it may contain gaps; the clear area
        // has to stay below 0.05. An empty rectangle skips its check.
        juce::Rectangle<int> probe; // area that must show something
        juce::Rectangle<int> empty; // area that must stay clear (empty: none)
    };

    const Case cases[] = {
        { "24 px knob draws only its label", 24, 24, [] (MidiParam&, QM_Slider&) {}, {}, { 0, 0, 24, 12 } },
        { "bar", 200, 40, [] (MidiParam& p, QM_Slider&) { p.setNormalisedValue (0.5f, false); }, { 20, 15, 60, 10 }, {} },
        { "vertical fader too short",
          20,
          30,
          [] (MidiParam&, QM_Slider& s)
          {
              s.style = 1;
              // Setting style does not lay the slider out again by itself here, so resized() is
              // called to apply it to the bounds already set.
              s.resized();
          },
          {},
          { 0, 16, 20, 14 } },
        { "unbound", 60, 80, [] (MidiParam&, QM_Slider& s) { s.bindParameter (nullptr, false); }, { 0, 0, 60, 80 }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeParam ("Drive", 0.0f, 1.0f);
        juce::Component panel;
        QM_Slider slider (p.get());
        panel.addAndMakeVisible (slider);
        slider.setBounds (0, 0, c.w, c.h);
        // Runs after the bounds are set, since one of the set-ups lays the slider out again, and
        // before the window and the snapshot, so the first picture already shows the prepared
        // state.
        c.setUp (*p, slider);
        TestWindow window (panel, c.w, c.h);
        const auto shot = Snapshot::of (slider);
        if (! c.probe.isEmpty())
        {
            EXPECT_GT (shot.meanColour (c.probe).getFloatAlpha(), 0.3f);
        }
        if (! c.empty.isEmpty())
        {
            EXPECT_LT (shot.meanColour (c.empty).getFloatAlpha(), 0.05f);
        }
    }
}

// A modulated knob repaints on its timer while it shows; inside a hidden panel it keeps its history but
// asks for no paint.
TEST (QM_Slider, AModulatedKnobInAHiddenPanelDoesNotRepaint)
{
    using CountingKnob = PaintCounting<QM_Slider>;

    auto p = makeParam ("Drive", 0.0f, 1.0f);
    // Two levels are needed: the window shows the page, and the panel inside it can be hidden
    // while the window itself stays visible.
    juce::Component page, panel;
    CountingKnob knob (p.get());
    page.addAndMakeVisible (panel);
    panel.addAndMakeVisible (knob);
    panel.setBounds (0, 0, 80, 80);
    knob.setBounds (0, 0, 80, 80);
    TestWindow window (page, 80, 80);
    auto* store = p->getValueObject();

    const auto tick = [&] (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // The high side changes with each step, from 0.10 to 0.14 over five ticks, so there is
            // always something new to draw.
            store->blockModHigh = 0.1f + 0.01f * (float) i;
            store->blockModLow = -0.1f;
            knob.timerCallback();
            pumpMessageLoop (5);
        }
    };

    // Lets the paints caused by opening the window arrive first, so they are not counted as paints
    // from the modulation.
    pumpMessageLoop (50);
    int before = knob.paints;
    tick (5);
    // A loaded machine's display server can take a while to hand the paint back.
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return knob.paints > before; }))
        << "shown, the moving modulation repaints";

    panel.setVisible (false);
    // Hiding the panel may leave a paint under way; it has to be over before the count is taken,
    // because the count must not move from here on.
    pumpMessageLoop (20);
    before = knob.paints;
    const int history = knob.getLiveCount();
    tick (5);
    // Waits far longer than a timer interval, so a repaint that was asked for but comes late would
    // still be seen.
    pumpMessageLoop (300);
    EXPECT_EQ (knob.paints, before);
    EXPECT_GE (knob.getLiveCount(), history + 5) << "the history goes on (its own timer adds more)";
}
