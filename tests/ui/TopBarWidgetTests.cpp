// The top bar's own widgets: colour picker, favourite slots, busy overlay and metronome.

#include <gtest/gtest.h>

#include "core/shared/MySharedData.h"
#include "core/PresetTestHelpers.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/ColorShifter.h"
#include "ui/MetronomeWidget.h"
#include "ui/NotificationScreen.h"
#include "ui/PresetQuickLaunch.h"
#include "ui/StyleSheet.h"

using namespace presettest;

TEST (ColorShifter, StartsFromTheSeedWithinRangesAndRecoloursTheLook)
{
    StyleSheet sheet;
    sheet.setColourScheme (StyleSheet::getDefaultSeed());

    juce::Component panel;
    panel.setLookAndFeel (&sheet);
    const auto seed = juce::Colour::fromHSV (0.3f, 0.9f, 0.99f, 1.0f);
    // Nothing in the test deletes the shifter, since closing it means that it deletes itself. The
    // SafePointer then turns null, which is how the checks below notice.
    juce::Component::SafePointer<ColorShifter> shifter (new ColorShifter (seed));
    panel.addAndMakeVisible (*shifter);
    shifter->setBounds (0, 0, 150, 150);

    // The hue comes back from an 8-bit colour, hence the tolerance. Saturation 0.9 and brightness
    // 0.99 lie beyond the sliders' ranges and must land exactly on the upper ends, 0.66 and 0.95.
    EXPECT_NEAR (shifter->hueSlider.getValue(), 0.3, 1e-3);
    EXPECT_DOUBLE_EQ (shifter->saturationSlider.getValue(), 0.66);
    EXPECT_DOUBLE_EQ (shifter->brightnessSlider.getValue(), 0.95);
    EXPECT_EQ (shifter->hueSlider.getY(), 27);
    EXPECT_EQ (shifter->saturationSlider.getY(), 75);
    EXPECT_EQ (shifter->brightnessSlider.getY(), 122);

    // Moving a slider applies the sliders' colour to the look at once.
    shifter->brightnessSlider.setValue (0.5, juce::sendNotificationSync);
    // The synchronous notification has already run the listeners, so no messages need pumping
    // before the palette is read.
    const auto chosen = shifter->getColour();
    EXPECT_NEAR (chosen.getSaturation(), 0.66f, 0.01f);
    EXPECT_NEAR (chosen.getBrightness(), 0.5f, 0.01f);
    // Builds the expected palette from the colour read back, not from the slider values, so both
    // sides carry the same rounding.
    EXPECT_EQ (sheet.getPalette(), StyleSheet::buildPalette (chosen));

    // Losing the keyboard focus keeps it (a closing menu moves the focus about); a click elsewhere closes it
    // within a tick; the colour stays.
    {
        // A text editor accepts the keyboard focus, so it can take it from the shifter and also
        // serve as the place to click.
        juce::TextEditor elsewhere;
        panel.addAndMakeVisible (elsewhere);
        elsewhere.setBounds (0, 150, 150, 20);
        TestWindow window (panel, 150, 170);
        elsewhere.grabKeyboardFocus();
        pumpMessageLoop (300);
        EXPECT_NE (shifter, nullptr) << "losing the focus closed it";
        // The shifter covers y 0 to 150 and the editor 150 to 170, so y = 160 is outside the
        // shifter but still in the window.
        window.click ({ 75.0f, 160.0f });
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return shifter == nullptr; }));
        // The child that remains is the editor.
        EXPECT_EQ (panel.getNumChildComponents(), 1);
        EXPECT_EQ (sheet.getPalette(), StyleSheet::buildPalette (chosen));
    }
    panel.setLookAndFeel (nullptr);
}

class PresetQuickLaunchTest : public PresetTest
{
};

TEST_F (PresetQuickLaunchTest, SlotsStoreLoadEmptyAndGoBackToTheProcessor)
{
    PresetProcessor processor;
    processor.setQuickLaunchPreset (0, "");
    processor.setQuickLaunchPreset (1, "Deep");
    // This is the current preset's name, which an empty slot takes over when clicked.
    processor.getMeta().setProperty ("name", "Bright", nullptr);

    juce::Component panel;
    auto row = std::make_unique<PresetQuickLaunch> (&processor);
    panel.addAndMakeVisible (*row);

    // As many slots as fit: width / 100, 4..10.
    row->setBounds (0, 0, 250, 40);
    int shown = 0;
    for (int i = 0; i < PresetQuickLaunch::numSlots; ++i)
        shown += row->getSlot (i).isVisible() ? 1 : 0;
    // 250 / 100 gives 2, which is raised to the minimum of 4; the width of 1000 below gives the
    // maximum of 10.
    EXPECT_EQ (shown, 4);
    // With a margin of 4 on each side, (250 - 8) / 4 = 60.5 per slot, so the second one starts at
    // 64.5, cut to 64.
    EXPECT_EQ (row->getSlot (1).getBounds(), juce::Rectangle<int> (64, 4, 60, 32)); // step 60.5
    row->setBounds (0, 0, 1000, 40);
    EXPECT_TRUE (row->getSlot (9).isVisible());

    TestWindow window (panel, 1000, 40);
    const auto slotCentre = [&] (int i) { return row->getSlot (i).getBounds().getCentre().toFloat(); };
    // The "x" sits at the slot's right end. At this width a slot is nearly 100 wide, so its centre
    // is well clear of the "x" and the two clicks cannot be confused.
    const auto slotRemove = [&] (int i)
    { return juce::Point<float> ((float) row->getSlot (i).getRight() - 10.0f, 20.0f); };

    EXPECT_EQ (row->getSlot (1).presetName, "Deep");
    window.click (slotCentre (0)); // empty: takes the current preset
    EXPECT_EQ (row->getSlot (0).presetName, "Bright");

    // The file has to exist before the click, since the slot holds only a name and the load has to
    // find the preset by it.
    writePreset (userProductFolder().getChildFile ("Bass").getChildFile ("Deep.fx"), makePresetTree ("Deep", "deep"));
    window.click (slotCentre (1)); // filled: loads
    EXPECT_EQ (processor.requestedPresetName, "Deep");

    window.click (slotRemove (0)); // its "x": empties without loading
    EXPECT_TRUE (row->getSlot (0).presetName.isEmpty());
    // Slot 0 held "Bright", so a load caused by this click would have replaced "Deep" here.
    EXPECT_EQ (processor.requestedPresetName, "Deep");

    window.click (slotCentre (2)); // the current preset, whichever the load made current
    const auto current = processor.getPresetName();
    EXPECT_EQ (row->getSlot (2).presetName, current);
    row.reset();
    // The row is gone by now, so these names can only come from the processor.
    EXPECT_TRUE (processor.getQuickLaunchPresetName (0).isEmpty());
    EXPECT_EQ (processor.getQuickLaunchPresetName (1), "Deep");
    EXPECT_EQ (processor.getQuickLaunchPresetName (2), current);
}

TEST (NotificationScreen, ShowsItsMessageWhileBusyAndNeverTakesClicks)
{
    // Set before the processor is made, so that requests it may send stay on this machine.
    API_Adaptor::setBaseAddress ("http://127.0.0.1:9/");
    auto processor = std::make_unique<PresetProcessor>();

    juce::Component panel;
    NotificationScreen overlay (processor.get());
    // addChildComponent leaves the overlay hidden, so its visibility in the cases below is the
    // work of update().
    panel.addChildComponent (overlay);
    panel.setSize (400, 300);
    TestWindow window (panel, 400, 300);
    overlay.resized();
    EXPECT_EQ (overlay.getBounds(), panel.getLocalBounds());
    bool selfClicks = false, childClicks = false;
    // Both flags must be off: with either one on, the overlay or its children would catch clicks
    // meant for the widgets beneath.
    overlay.getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_FALSE (childClicks);

    struct Case
    {
        const char* name;
        bool loading, saving;
        juce::String message;
    };
    // The loading row passes straight to the saving row, so update() must also replace one message
    // by the other without an idle state between them.
    const Case cases[] = {
        { "idle", false, false, {} },
        { "loading", true, false, " Loading " },
        { "saving", false, true, " Saving " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->loading = c.loading;
        processor->saving = c.saving;
        overlay.update();
        EXPECT_EQ (overlay.getMessage(), c.message);
        EXPECT_EQ (overlay.isVisible(), c.message.isNotEmpty());

        // The message is drawn in every busy state: the dimmed box differs from the bare panel.
        const auto shot = window.snapshot();
        // The 80 x 20 area lies around the middle of the 400 x 300 panel, (200, 150), where the
        // message box is drawn; the corner stands for the bare panel.
        const auto centre = shot.meanColour ({ 160, 140, 80, 20 });
        const auto corner = shot.meanColour ({ 0, 0, 40, 40 });
        if (c.message.isNotEmpty())
        {
            EXPECT_NE (centre.toString(), corner.toString());
        }
    }

    // Gone processor: nothing more happens.
    processor.reset();
    // The last case left saving switched on with its message showing, so an empty message proves
    // that update() notices the deleted processor and drops the old text.
    overlay.update();
    EXPECT_TRUE (overlay.getMessage().isEmpty());
}

TEST (MetronomeWidget, TapTempoIsClampedAndALoneTapExpires)
{
    auto shared = MySharedData::getInstance();
    MetronomeWidget metronome;

    struct Case
    {
        double intervalMs;
        double bpm;
    };
    // The tempo is 60000 / interval, held to 20..300: 100 ms would be 600 and becomes 300, 5000 ms
    // would be 12 and becomes 20, and an interval of 0 gives the upper limit. The 5000 ms pair
    // still counts although a lone tap expires after 2 s, because no update() runs between its
    // taps.
    const Case cases[] = { { 500.0, 120.0 }, { 100.0, 300.0 }, { 250.0, 240.0 }, { 5000.0, 20.0 }, { 0.0, 300.0 } };

    double now = 10000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.intervalMs);
        metronome.tap (now);
        EXPECT_EQ (metronome.tapButton.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffffd700));
        metronome.tap (now + c.intervalMs);
        EXPECT_NEAR (*shared->playHead.getPositionInfo().getBpm(), c.bpm, 1e-9);
        metronome.update (now + c.intervalMs);
        EXPECT_EQ (metronome.bpmLabel.getText(), juce::String ((int) c.bpm));
        now += 10000.0;
    }

    // A first tap without a second turns gold and expires after 2 s.
    const auto before = *shared->playHead.getPositionInfo().getBpm();
    metronome.tap (now);
    metronome.update (now + 1900.0);
    EXPECT_EQ (metronome.tapButton.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffffd700));
    metronome.update (now + 2100.0);
    EXPECT_NE (metronome.tapButton.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffffd700));
    metronome.tap (now + 2600.0); // a new first tap, not a second one
    // Had the expired tap still counted, 60000 / 2600 would have set a tempo of about 23.
    EXPECT_EQ (*shared->playHead.getPositionInfo().getBpm(), before);

    // Typed tempi are clamped too; text that is no number reads as 0.
    for (auto [typed, bpm] : { std::pair<const char*, double> { "90", 90.0 }, { "1000", 300.0 }, { "fast", 20.0 } })
    {
        metronome.bpmLabel.setText (typed, juce::sendNotificationSync);
        EXPECT_NEAR (*shared->playHead.getPositionInfo().getBpm(), bpm, 1e-9) << typed;
    }
}

namespace
{
/** A host play head with a chosen numerator and position. */
struct HostPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        // The numerator is passed on unchecked, so a test can report 0 or a negative one as a host
        // might.
        info.setTimeSignature (TimeSignature { numerator, 4 });
        return info;
    }
    double ppq = 0.0;
    int numerator = 4;
};
} // namespace

TEST (MetronomeDisplay, AnyNumeratorOrPreRollPositionGivesAValidBeat)
{
    struct Case
    {
        double ppq;
        int numerator;
        int beat;
    };
    // The position is rounded down and then wrapped into 0..numerator - 1: 5.5 in 4 gives 5 and
    // then 1, and -0.5 gives -1 and then 3. Cutting towards zero would give beat 0 for -0.5, and a
    // plain % can be negative. A numerator of 0 or less gives beat 0, as there is nothing to
    // divide by.
    const Case cases[] = { { 0.0, 4, 0 },  { 5.5, 4, 1 },  { 7.0, 3, 1 },  { 3.0, 0, 0 },
                           { 3.0, -2, 0 }, { -0.5, 4, 3 }, { -4.0, 4, 0 }, { -1.0, 0, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (MetronomeDisplay::getBeatIndex (c.ppq, c.numerator), c.beat) << c.ppq << " / " << c.numerator;

    // Painting from a host that reports a numerator of 0 in pre-roll draws one full cell.
    auto shared = MySharedData::getInstance();
    HostPlayHead host;
    host.numerator = 0;
    host.ppq = -2.5;
    // The display takes no play head of its own here, so the host's position has to be in the
    // shared one before it paints.
    shared->playHead.copyFrom (&host);

    MetronomeDisplay display;
    display.setSize (80, 12);
    const auto shot = Snapshot::of (display);
    // A mean alpha above 200 of 255 needs more than 78 % of the area covered, which one cell
    // across the whole width achieves. The last two columns are left out of the measurement.
    EXPECT_GT (shot.meanColour ({ 0, 0, 78, 12 }).getAlpha(), 200);
}
