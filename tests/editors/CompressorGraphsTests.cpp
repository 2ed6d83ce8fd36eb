#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "EditorTestHelpers.h"
#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "editors/CompHistGraph.h"
#include "editors/ShaperLED.h"
#include "editors/TransferCurve.h"
#include "processors/CompressorProcessor.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/StyleSheet.h"

namespace
{
MidiParam& thresholdOf (CompressorProcessor& c)
{
    return *c.getParam (CompressorProcessor::thresholdIndex);
}
MidiParam& ratioOf (CompressorProcessor& c)
{
    return *c.getParam (CompressorProcessor::ratioIndex);
}

/** Writes count points of the three history feeds, as the audio thread does while playing. */
void feedHistory (CompressorProcessor& c, int count, float inputDb, float outputDb, float gainDb)
{
    for (int i = 0; i < count; ++i)
    {
        c.inputLevelDbQueue->writeSample (inputDb);
        c.outputLevelDbQueue->writeSample (outputDb);
        c.gainHistoryQueue->writeSample (gainDb);
    }
}

/** Sets the shared transport to playing or stopped, as a host's play head copied by the master does. */
void setTransport (bool playing)
{
    TestPlayHead head;
    head.setPlaying (playing);
    MySharedData::getInstance()->playHead.copyFrom (&head);
}

/** The topmost row of column x of image (in component units) at or below fromY whose alpha is above 0.5. */
int topmostOpaqueRow (const juce::Image& image, int scale, int x, int fromY)
{
    for (int y = fromY * scale; y < image.getHeight(); ++y)
        if (image.getPixelAt (x * scale, y).getFloatAlpha() > 0.5f)
            return y / scale;
    return -1;
}

struct HistoryOnScreen
{
    explicit HistoryOnScreen (int w = 200, int h = 160) : graph (std::make_unique<CompHistGraph> (compressor))
    {
        setTransport (true);
        window = std::make_unique<TestWindow> (*graph, w, h);
    }

    ~HistoryOnScreen()
    {
        window.reset();
        graph.reset();
        setTransport (true);
    }

    /** One paint of the graph, as the vertical blank would make it. */
    void paint() { Snapshot::of (*graph); }

    CompressorProcessor compressor;
    std::unique_ptr<CompHistGraph> graph;
    std::unique_ptr<TestWindow> window;
};
} // namespace

//==============================================================================
// Both views' axes: the transfer curve's level <-> position pair is continuous and monotonic over its
// whole range (0 dB at the top and right, -60 dB at the bottom and left, levels beyond clamp to the
// edges); the history's level and gain zones sit below and above the separator.
TEST (CompressorGraphs, AxisMappings)
{
    struct Case
    {
        float fraction, level;
    };
    const Case curve[] = { { 0.0f, 0.0f }, { 0.25f, -7.5f }, { 0.5f, -21.213f }, { 0.75f, -38.971f }, { 1.0f, -60.0f } };
    for (const auto& c : curve)
    {
        SCOPED_TRACE (c.fraction);
        EXPECT_NEAR (TransferCurve::positionToLevel (c.fraction), c.level, 1.0e-3f);
        EXPECT_NEAR (TransferCurve::levelToPosition (c.level), c.fraction, 1.0e-4f);
    }
    // Beyond the range: on the edge the level is nearest to, never on the opposite one.
    EXPECT_EQ (TransferCurve::positionToLevel (1.5f), -60.0f);
    EXPECT_EQ (TransferCurve::positionToLevel (-0.5f), 0.0f);
    EXPECT_EQ (TransferCurve::levelToPosition (6.0f), 0.0f);
    EXPECT_EQ (TransferCurve::levelToPosition (-100.0f), 1.0f);
    EXPECT_NEAR (TransferCurve::levelToPosition (-0.01f), 0.0f, 0.01f);

    CompressorProcessor compressor; // Threshold -15 dB: the gain zone spans down to -22.5 dB
    CompHistGraph graph (compressor);
    graph.setSize (300, 200); // separator 0.33: gain zone 0..66, levels from 76 to 196
    struct Row
    {
        const char* what;
        float value, expected;
    };
    const Row rows[] = {
        { "levelToY 0 dB", graph.levelToY (0.0f), 76.0f },
        { "levelToY -60 dB", graph.levelToY (-60.0f), 196.0f },
        { "levelToY below the floor", graph.levelToY (-90.0f), 196.0f },
        { "levelToY -7.5 dB", graph.levelToY (-7.5f), 76.0f + 120.0f * 0.25f },
        { "yToLevel top", graph.yToLevel (76.0f), 0.0f },
        { "yToLevel above the zone", graph.yToLevel (10.0f), 0.0f },
        { "yToLevel bottom", graph.yToLevel (196.0f), -60.0f },
        { "yToLevel below the zone", graph.yToLevel (500.0f), -60.0f },
        { "yToLevel a quarter down", graph.yToLevel (106.0f), -7.5f },
        { "gainToY unity", graph.gainToY (0.0f), 4.0f },
        { "gainToY most", graph.gainToY (-22.5f), 50.0f },
        { "gainToY beyond", graph.gainToY (-80.0f), 50.0f },
        { "gainToY a boost", graph.gainToY (6.0f), 4.0f },
    };
    for (const auto& r : rows)
        EXPECT_NEAR (r.value, r.expected, 0.01f) << r.what;
}

//==============================================================================
// A press places Threshold through the curve's level axis and Ratio from x; the drag that follows
// moves Threshold linearly over its range (so the first drag step at the press height jumps), and
// every press is exactly one host gesture on each of the two parameters.
TEST (TransferCurveView, PressAndDragSetThresholdAndRatioInsideOneGesture)
{
    CompressorProcessor compressor;
    GestureLog log (compressor);
    TransferCurve curve (compressor);
    TestWindow window (curve, 200, 100);
    ASSERT_TRUE (window.hasPeer());

    struct Case
    {
        const char* name;
        juce::Point<float> press;
        float thresholdAfterPress, ratioAfterPress; // dB, normalised
        juce::Point<float> dragTo;
        float thresholdAfterDrag, ratioAfterDrag;
    };
    const Case cases[] = {
        { "top-left corner", { 0, 0 }, 0.0f, 0.0f, { 0, 0 }, 0.0f, 0.0f },
        { "half height, then drag at the same height", { 100, 50 }, -21.213f, 0.5f, { 100, 51 }, -30.6f, 0.5f },
        { "bottom-right, dragged beyond the view", { 199, 99 }, -59.1f, 0.995f, { 300, 200 }, -60.0f, 1.0f },
        { "dragged above and left of the view", { 50, 25 }, -7.5f, 0.25f, { -40, -30 }, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reset = [&]
        {
            thresholdOf (compressor).setCurrentValue (-15.0f);
            ratioOf (compressor).setNormalisedValue (0.7f, false);
            pumpMessageLoop (5);
            log.take();
        };

        reset();
        window.mouseDown (c.press);
        EXPECT_NEAR (thresholdOf (compressor).getCurrentValue(), c.thresholdAfterPress, 0.05f);
        EXPECT_NEAR (ratioOf (compressor).getValue(), c.ratioAfterPress, 0.01f);
        EXPECT_TRUE (thresholdOf (compressor).isInGesture());
        EXPECT_TRUE (ratioOf (compressor).isInGesture());
        window.mouseUp (c.press);
        EXPECT_FALSE (thresholdOf (compressor).isInGesture());
        EXPECT_FALSE (ratioOf (compressor).isInGesture());
        pumpMessageLoop (10);
        auto events = log.take();
        events.sort (false);
        EXPECT_EQ (events.joinIntoString (", "), "begin 3, begin 4, end 3, end 4");

        reset();
        window.drag (c.press, c.dragTo, juce::ModifierKeys::leftButtonModifier, 1);
        EXPECT_NEAR (thresholdOf (compressor).getCurrentValue(), c.thresholdAfterDrag, 0.05f);
        EXPECT_NEAR (ratioOf (compressor).getValue(), c.ratioAfterDrag, 0.01f);
        EXPECT_FALSE (thresholdOf (compressor).isInGesture());
        EXPECT_FALSE (ratioOf (compressor).isInGesture());
        pumpMessageLoop (10);
        events = log.take();
        events.sort (false);
        EXPECT_EQ (events.joinIntoString (", "), "begin 3, begin 4, end 3, end 4");
    }

    // The top-left corner is Ratio's lowest value.
    window.click ({ 0, 0 });
    EXPECT_NEAR (ratioOf (compressor).getCurrentValue(), 0.1f, 1.0e-4f);
}

// A view deleted in the middle of a drag still ends its gestures.
TEST (TransferCurveView, DeletedMidDragEndsItsGestures)
{
    CompressorProcessor compressor;
    juce::Component holder;
    auto curve = std::unique_ptr<juce::Component> (new TransferCurve (compressor));
    holder.addAndMakeVisible (*curve);
    curve->setBounds (0, 0, 200, 100);
    TestWindow window (holder, 200, 100);
    window.mouseDown ({ 20, 20 });
    ASSERT_TRUE (thresholdOf (compressor).isInGesture());
    ASSERT_TRUE (ratioOf (compressor).isInGesture());
    curve.reset();
    EXPECT_FALSE (thresholdOf (compressor).isInGesture());
    EXPECT_FALSE (ratioOf (compressor).isInGesture());
}

// The curve follows the compressor, the dots follow the level feeds (also while the transport is
// stopped), and a view too small keeps its images.
TEST (TransferCurveView, DrawsTheCurveAndTheNewestLevels)
{
    CompressorProcessor compressor;
    TransferCurve curve (compressor);
    TestWindow window (curve, 200, 120);
    setTransport (false);

    // 0 dB in, -6 dB out: the newest dot sits at the right edge, a tenth of the way down.
    for (int i = 0; i < 20; ++i)
    {
        compressor.inputLevelQueue->writeSample (1.0f);
        compressor.outputLevelQueue->writeSample (0.5f);
    }
    const auto before = Snapshot::of (curve);
    EXPECT_EQ (curve.getLastDotCount(), 20);
    EXPECT_NEAR (curve.getCurrentDot().x, 1.0f, 1.0e-4f);
    EXPECT_NEAR (1.0f - curve.getCurrentDot().y, TransferCurve::levelToPosition (-6.02f), 1.0e-3f);

    // Four values or fewer wait for more; more than the ring holds keep the newest.
    for (int i = 0; i < 4; ++i)
    {
        compressor.inputLevelQueue->writeSample (0.1f);
        compressor.outputLevelQueue->writeSample (0.1f);
    }
    Snapshot::of (curve);
    EXPECT_EQ (curve.getLastDotCount(), 0);
    for (int i = 0; i < 900; ++i)
    {
        compressor.inputLevelQueue->writeSample (i < 899 ? 0.01f : 0.001f);
        compressor.outputLevelQueue->writeSample (i < 899 ? 0.01f : 0.001f);
    }
    Snapshot::of (curve);
    EXPECT_EQ (curve.getLastDotCount(), TransferCurve::ringSize);
    EXPECT_NEAR (curve.getCurrentDot().x, 1.0f - TransferCurve::levelToPosition (-60.0f), 1.0e-4f);

    // A threshold at 0 dB draws its line along the top, not the bottom.
    thresholdOf (compressor).setCurrentValue (0.0f);
    EXPECT_NEAR (curve.levelToY (0.0f), 0.0f, 1.0e-4f);
    // Moving the threshold moves the drawn curve.
    const auto after = Snapshot::of (curve);
    EXPECT_GT (after.changedPixels (before, { 40, 10, 120, 100 }), 50);
    setTransport (true);
}

//==============================================================================
// The history scrolls by the points that arrived, stands still while hovered or while the transport is
// stopped (the points wait in the queues), and moves on afterwards.
TEST (CompHistGraphView, HistoryPausesWhileHoveredOrStopped)
{
    HistoryOnScreen s;
    ASSERT_TRUE (s.window->hasPeer());
    auto& graph = *s.graph;
    ASSERT_EQ (graph.getHistoryLength(), 200);
    s.paint();

    feedHistory (s.compressor, 30, -12.0f, -18.0f, -6.0f);
    s.paint();
    EXPECT_EQ (graph.getWritePosition(), 30);
    EXPECT_EQ (graph.inputAt (-1), -12.0f);
    EXPECT_EQ (graph.outputAt (-30), -18.0f);
    EXPECT_EQ (graph.gainAt (-1), -6.0f);
    EXPECT_EQ (graph.inputAt (-31), CompHistGraph::floorLevel);

    struct Pause
    {
        const char* name;
        std::function<void()> start, end;
    };
    const Pause pauses[] = {
        { "hovered",
          [&] {
              s.window->mouseMove ({ 100, 100 });
          },
          [&] {
              s.window->mouseMove ({ 300, 300 });
          } },
        { "transport stopped", [] { setTransport (false); }, [] { setTransport (true); } },
    };
    for (const auto& p : pauses)
    {
        SCOPED_TRACE (p.name);
        const int position = graph.getWritePosition();
        const auto image = graph.getHistoryImage().createCopy();
        p.start();
        ASSERT_TRUE (graph.isPaused());
        feedHistory (s.compressor, 10, -3.0f, -3.0f, 0.0f);
        s.paint();
        EXPECT_EQ (graph.getWritePosition(), position);
        EXPECT_EQ (s.compressor.inputLevelDbQueue->getNumReady(), 10);
        EXPECT_EQ (Snapshot { graph.getHistoryImage() }.changedPixels (Snapshot { image }), 0);

        p.end();
        ASSERT_FALSE (graph.isPaused());
        s.paint();
        EXPECT_EQ (graph.getWritePosition(), position + 10);
        EXPECT_EQ (graph.inputAt (-1), -3.0f);
    }
}

// Points arriving across the end of the history are drawn where they belong (the index wraps to the
// end, never below 0), and more points than the history holds keep the newest.
TEST (CompHistGraphView, HistoryWrapsAndBoundsWhatArrives)
{
    HistoryOnScreen s (100, 160);
    auto& graph = *s.graph;
    ASSERT_EQ (graph.getHistoryLength(), 100);
    s.paint();

    feedHistory (s.compressor, 70, -50.0f, -50.0f, 0.0f);
    s.paint();
    feedHistory (s.compressor, 60, -6.0f, -6.0f, 0.0f);
    s.paint();
    ASSERT_EQ (graph.getWritePosition(), 30);

    // The newest 60 columns show the line at -6 dB, the older ones at -50 dB.
    const int zoneTop = (int) (160.0f * graph.getSeparator()) + 8;
    const auto& image = graph.getHistoryImage();
    const int scale = image.getWidth() / graph.getWidth();
    for (int x : { 45, 60, 70, 98 })
        EXPECT_NEAR (topmostOpaqueRow (image, scale, x, zoneTop), graph.levelToY (-6.0f), 2.0f) << "column " << x;
    for (int x : { 5, 30 })
        EXPECT_NEAR (topmostOpaqueRow (image, scale, x, zoneTop), graph.levelToY (-50.0f), 2.0f) << "column " << x;

    // A full queue (999 points) at once: the history takes its newest 100.
    for (int i = 0; i < 999; ++i)
        feedHistory (s.compressor, 1, -60.0f + 0.05f * (float) i, -20.0f, 0.0f);
    s.paint();
    EXPECT_EQ (s.compressor.inputLevelDbQueue->getNumReady(), 0);
    EXPECT_NEAR (graph.inputAt (-1), -60.0f + 0.05f * 998.0f, 1.0e-4f);
    EXPECT_NEAR (graph.inputAt (-100), -60.0f + 0.05f * 899.0f, 1.0e-4f);
    EXPECT_EQ (graph.offsetForColumn (99), -1);
    EXPECT_EQ (graph.offsetForColumn (-20), -100);
    EXPECT_EQ (graph.offsetForColumn (500), -1);
}

// The separator is dragged by its grip (info on) and stays between 0.1 and 0.7 of the height; its
// place and the info button's state come back when the graph is made again.
TEST (CompHistGraphView, SeparatorIsClampedAndRemembered)
{
    CompressorProcessor compressor;
    struct Case
    {
        float toY, expected;
    };
    const Case cases[] = { { -50.0f, 0.1f }, { 400.0f, 0.7f }, { 100.0f, 0.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.toY);
        CompHistGraph graph (compressor);
        TestWindow window (graph, 200, 200);
        const float from = 200.0f * graph.getSeparator();
        window.drag ({ 10.0f, from }, { 10.0f, c.toY });
        EXPECT_NEAR (graph.getSeparator(), c.expected, 1.0e-4f);
    }
    {
        CompHistGraph graph (compressor);
        EXPECT_NEAR (graph.getSeparator(), 0.5f, 1.0e-4f);
        EXPECT_TRUE (graph.isInfoOn());
        graph.infoButton.setToggleState (false, juce::dontSendNotification);
    }
    CompHistGraph graph (compressor);
    EXPECT_FALSE (graph.isInfoOn());
    TestWindow window (graph, 200, 200);
    // With info off the grip does not move the separator.
    window.drag ({ 10.0f, 100.0f }, { 10.0f, 150.0f });
    EXPECT_NEAR (graph.getSeparator(), 0.5f, 1.0e-4f);
}

// The threshold line is dragged as one host gesture; info off and the pointer away hide the overlay.
TEST (CompHistGraphView, ThresholdHandleAndOverlay)
{
    HistoryOnScreen s;
    auto& graph = *s.graph;
    GestureLog log (s.compressor);
    const float lineY = graph.levelToY (-15.0f);

    s.window->drag ({ 100.0f, lineY }, { 100.0f, graph.levelToY (-30.0f) });
    EXPECT_NEAR (thresholdOf (s.compressor).getCurrentValue(), -30.0f, 0.7f);
    pumpMessageLoop (10);
    EXPECT_EQ (log.take().joinIntoString (", "), "begin 3, end 3");

    // Away from the line a press changes nothing.
    s.window->drag ({ 100.0f, graph.levelToY (-50.0f) }, { 100.0f, graph.levelToY (-5.0f) });
    EXPECT_NEAR (thresholdOf (s.compressor).getCurrentValue(), -30.0f, 0.7f);

    s.window->mouseMove ({ 300, 300 });
    const juce::Rectangle<int> labelStrip (0, 60, 22, 90);
    const auto withInfo = Snapshot::of (graph);
    graph.infoButton.setToggleState (false, juce::dontSendNotification);
    const auto without = Snapshot::of (graph);
    EXPECT_GT (withInfo.changedPixels (without, labelStrip), 200);
    s.window->mouseMove ({ 100, 100 });
    const auto hovered = Snapshot::of (graph);
    EXPECT_GT (hovered.changedPixels (without, labelStrip), 200);
}

// The zoom handle: right and up speed the history up, 200 points per second per pixel, within 20..2000.
TEST (CompHistGraphView, ZoomHandleSetsTheHistoryRate)
{
    CompressorProcessor compressor;
    CompHistGraph graph (compressor);
    TestWindow window (graph, 200, 160);
    const auto centre = graph.zoomButton.getBounds().getCentre().toFloat();
    struct Case
    {
        juce::Point<float> by;
        float expected;
    };
    const Case cases[] = { { { 2, 0 }, 500.0f }, { { 0, -1 }, 300.0f }, { { 0, 30 }, 20.0f }, { { 40, -2 }, 2000.0f } };
    for (const auto& c : cases)
    {
        compressor.historyRate.store (100.0f);
        window.drag (centre, centre + c.by);
        EXPECT_NEAR (compressor.historyRate.load(), c.expected, 1.0e-3f) << c.by.toString();
    }
}

// The indicator dot is as bright as its level: dark at 0 (nothing feeds it yet), lit at 1.
TEST (ShaperLEDView, BrightnessFollowsTheLevel)
{
    std::atomic<float> level { 0.0f };
    ShaperLED led (&level);
    TestWindow window (led, 20, 20);
    EXPECT_LT (Snapshot::of (led).meanColour ({ 8, 8, 4, 4 }).getBrightness(), 0.02f);
    level = 1.0f;
    const auto lit = Snapshot::of (led).meanColour ({ 8, 8, 4, 4 });
    EXPECT_GT (lit.getBrightness(), 0.9f);
    EXPECT_EQ (ShaperLED::fillFor (juce::Colours::red, 1.0f).getBrightness(), 1.0f);

    CompressorProcessor compressor;
    ShaperLED panelLed (&compressor.shaperLevel);
    TestWindow panelWindow (panelLed, 20, 20);
    EXPECT_LT (Snapshot::of (panelLed).meanColour ({ 8, 8, 4, 4 }).getBrightness(), 0.02f);
}
