#include <gtest/gtest.h>

#include "core/shared/MySharedData.h"
#include "core/StateTestProcessor.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/StyleSheet.h"
#include "ui/XY_Graph.h"

namespace
{
/** A graph that fills its picture with one colour and counts its pictures. */
class CountingGraph : public XY_Graph
{
public:
    using XY_Graph::XY_Graph;

    void drawGraph() override
    {
        ++pictures;
        juce::Graphics g (getBackImage());
        g.fillAll (juce::Colour (0xff203040));
    }

    using XY_Graph::framesPerSecond;
    int pictures = 0;
};

/** A processor with "Drive" as X, "Tone" as Y and "Width" as Z, switched on. */
struct GraphFixture
{
    GraphFixture()
    {
        processor.param ("intPlugEnabled")->setNormalisedValue (1.0f, false);
        graph.setZParameter (processor.param ("Width"));
    }

    MidiParam& x() { return *processor.param ("Drive"); }
    MidiParam& y() { return *processor.param ("Tone"); }
    MidiParam& z() { return *processor.param ("Width"); }
    void switchProcessor (bool on) { processor.param ("intPlugEnabled")->setNormalisedValue (on ? 1.0f : 0.0f, false); }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    StateTestProcessor processor;
    CountingGraph graph { &processor, 2, 3 };
};
} // namespace

TEST (XY_Graph, PixelValueMappingBothWays)
{
    CountingGraph graph (nullptr, -1, -1);
    graph.setSize (200, 100);

    struct Row
    {
        float pixel;
        float xValue, yValue;
    };
    const Row toValue[] = { { 0.0f, 0.0f, 1.0f },   { 50.0f, 0.25f, 0.5f }, { 100.0f, 0.5f, 0.0f },
                            { 200.0f, 1.0f, 0.0f }, { -10.0f, 0.0f, 1.0f }, { 300.0f, 1.0f, 0.0f } };
    for (const auto& row : toValue)
    {
        EXPECT_FLOAT_EQ (graph.xToValue (row.pixel), row.xValue) << row.pixel;
        EXPECT_FLOAT_EQ (graph.yToValue (row.pixel), row.yValue) << row.pixel;
    }

    struct Back
    {
        float value;
        float x, y;
    };
    const Back toPixel[] = { { 0.0f, 0.0f, 100.0f },
                             { 0.25f, 50.0f, 75.0f },
                             { 1.0f, 200.0f, 0.0f },
                             { -1.0f, 0.0f, 100.0f },
                             { 2.0f, 200.0f, 0.0f } };
    for (const auto& row : toPixel)
    {
        EXPECT_FLOAT_EQ (graph.valueToX (row.value), row.x) << row.value;
        EXPECT_FLOAT_EQ (graph.valueToY (row.value), row.y) << row.value;
    }

    for (float v = 0.0f; v <= 1.0f; v += 0.125f)
    {
        EXPECT_FLOAT_EQ (graph.xToValue (graph.valueToX (v)), v);
        EXPECT_FLOAT_EQ (graph.yToValue (graph.valueToY (v)), v);
    }
}

// Binding by index: -1 or an index past the array binds nothing and leaves the array as it is.
TEST (XY_Graph, BindsByIndexOnlyInsideTheArray)
{
    GraphFixture f;
    EXPECT_EQ (f.graph.getXParameter(), &f.x());
    EXPECT_EQ (f.graph.getYParameter(), &f.y());

    const int count = f.processor.getNumParams();
    CountingGraph past (&f.processor, 2, count + 3);
    EXPECT_EQ (past.getXParameter(), nullptr);
    EXPECT_EQ (past.getYParameter(), nullptr);
    EXPECT_EQ (f.processor.getNumParams(), count);

    CountingGraph unbound (&f.processor, -1, 3);
    EXPECT_EQ (unbound.getXParameter(), nullptr);
    EXPECT_TRUE (unbound.canInteract());
}

// A click at the top-left sets X to 0 and Y to 1, a drag beyond the edges clamps, Z goes to 1 on the
// press and stays there; each parameter is in a gesture from press to release.
TEST (XY_Graph, ClickAndDragSetTheBoundParametersInOneGesture)
{
    GraphFixture f;
    TestWindow window (f.graph, 200, 100);

    window.mouseDown ({ 0.0f, 0.0f });
    EXPECT_FLOAT_EQ (f.x().getValue(), 0.0f);
    EXPECT_FLOAT_EQ (f.y().getValue(), 1.0f);
    EXPECT_FLOAT_EQ (f.z().getValue(), 1.0f);
    EXPECT_TRUE (f.x().isInGesture());
    EXPECT_TRUE (f.y().isInGesture());
    EXPECT_TRUE (f.z().isInGesture());
    window.mouseUp ({ 0.0f, 0.0f });
    EXPECT_FALSE (f.x().isInGesture());
    EXPECT_FALSE (f.z().isInGesture());
    EXPECT_FLOAT_EQ (f.z().getValue(), 1.0f);

    window.drag ({ 50.0f, 50.0f }, { 150.0f, 75.0f });
    EXPECT_NEAR (f.x().getValue(), 0.75f, 0.01f);
    EXPECT_NEAR (f.y().getValue(), 0.25f, 0.01f);

    window.drag ({ 100.0f, 50.0f }, { 400.0f, -80.0f });
    EXPECT_FLOAT_EQ (f.x().getValue(), 1.0f);
    EXPECT_FLOAT_EQ (f.y().getValue(), 1.0f);
    EXPECT_FALSE (f.x().isInGesture());
    EXPECT_FALSE (f.y().isInGesture());
}

// With the processor off the graph cannot interact: its picture freezes, the value point goes, and
// presses change nothing; all resume when it is switched on again.
TEST (XY_Graph, FreezesWhileTheProcessorIsOff)
{
    GraphFixture f;
    f.x().setNormalisedValue (0.5f, false);
    f.y().setNormalisedValue (0.5f, false);
    TestWindow window (f.graph, 200, 100);
    const juce::Rectangle<int> point (95, 45, 10, 10);

    f.graph.repaint();
    const auto live = window.snapshot();
    EXPECT_TRUE (f.graph.canInteract());
    ASSERT_GT (f.graph.pictures, 0);

    f.switchProcessor (false);
    EXPECT_FALSE (f.graph.canInteract());
    f.graph.repaint();
    const auto first = window.snapshot();
    const int frozen = f.graph.pictures;
    for (int i = 0; i < 3; ++i)
    {
        f.graph.repaint();
        window.snapshot();
    }
    EXPECT_EQ (f.graph.pictures, frozen) << "no new pictures while frozen";
    EXPECT_GT (first.changedPixels (live, point), 20) << "the value point is gone";

    window.click ({ 10.0f, 90.0f });
    window.drag ({ 10.0f, 90.0f }, { 190.0f, 10.0f });
    EXPECT_FLOAT_EQ (f.x().getValue(), 0.5f);
    EXPECT_FLOAT_EQ (f.y().getValue(), 0.5f);
    EXPECT_FLOAT_EQ (f.z().getValue(), 0.0f);
    EXPECT_FALSE (f.x().isInGesture());

    f.switchProcessor (true);
    f.graph.repaint();
    window.snapshot();
    f.graph.repaint();
    const auto again = window.snapshot();
    EXPECT_GT (f.graph.pictures, frozen);
    EXPECT_EQ (again.changedPixels (live, point), 0) << "the value point is back";
    again.savePng (snapshotFolder().getChildFile ("XY_Graph.png"));

    // A disabled parameter or a disabled graph freezes it too.
    f.x().setEnabled (false);
    EXPECT_FALSE (f.graph.canInteract());
    f.x().setEnabled (true);
    f.graph.setEnabled (false);
    EXPECT_FALSE (f.graph.canInteract());
}

// A press that began no gesture ends none: a gesture another control holds on X survives a press on
// the frozen graph that is released after the processor came back on.
TEST (XY_Graph, APressThatBeganNoGestureEndsNone)
{
    GraphFixture f;
    TestWindow window (f.graph, 200, 100);

    f.x().beginGesture(); // e.g. a knob being dragged by automation
    f.switchProcessor (false);
    window.mouseDown ({ 20.0f, 20.0f });
    f.switchProcessor (true);
    window.mouseUp ({ 20.0f, 20.0f });
    EXPECT_TRUE (f.x().isInGesture());
    EXPECT_FALSE (f.y().isInGesture());
    f.x().endGesture();
}

// Parameters that go away mid-drag (their processor is deleted) are not touched again; a graph whose
// processor is gone draws and takes clicks without binding anything.
TEST (XY_Graph, SurvivesItsProcessorGoingAway)
{
    auto shared = MySharedData::getInstance();
    auto processor = std::make_unique<StateTestProcessor>();
    processor->param ("intPlugEnabled")->setNormalisedValue (1.0f, false);
    CountingGraph graph (processor.get(), 2, 3);
    TestWindow window (graph, 200, 100);

    window.mouseDown ({ 50.0f, 50.0f });
    processor.reset();
    window.mouseMove ({ 60.0f, 40.0f });
    window.mouseUp ({ 60.0f, 40.0f });
    EXPECT_EQ (graph.getXParameter(), nullptr);
    EXPECT_TRUE (graph.canInteract());

    window.click ({ 20.0f, 20.0f });
    graph.repaint();
    window.snapshot();
    EXPECT_GT (graph.pictures, 0);
}

// Pictures are at most 1280 x 720 and stretched over a larger graph; a collapsed graph keeps its images.
TEST (XY_Graph, ImagesAreCappedAndKeptWhenCollapsed)
{
    CountingGraph graph (nullptr, -1, -1);
    graph.setSize (1920, 1080);
    EXPECT_EQ (graph.getFrontImage().getWidth(), 1280);
    EXPECT_EQ (graph.getFrontImage().getHeight(), 720);
    graph.setSize (300, 200);
    EXPECT_EQ (graph.getFrontImage().getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
    graph.setSize (40, 200);
    EXPECT_EQ (graph.getFrontImage().getWidth(), 300);
}

// The frame-rate overlay measures only with the shared debug flag on and on graphs of at least 50 x 50.
TEST (XY_Graph, FrameRateOverlayOnlyInDebugMode)
{
    auto shared = MySharedData::getInstance();
    CountingGraph graph (nullptr, -1, -1);
    TestWindow window (graph, 200, 100);

    for (int i = 0; i < 3; ++i)
    {
        graph.repaint();
        window.snapshot (40);
    }
    EXPECT_EQ (graph.framesPerSecond, 0.0f);

    // The picture without the overlay is taken while the flag is still off: on a loaded machine a paint asked
    // for above may come only once the flag is on, and a snapshot right after it draws the rate already.
    const auto before = window.snapshot();
    shared->debugMode = true;

    // The rate shows once two paints come less than a second apart, which a loaded machine may take a while
    // to give; each snapshot is a paint too.
    Snapshot after;
    const bool shown = pumpMessageLoopUntil (
        [&]
        {
            graph.repaint();
            after = window.snapshot (40);
            return after.changedPixels (before, { 10, 35, 100, 30 }) > 30;
        });
    shared->debugMode = false;
    EXPECT_TRUE (shown) << "the \"FPS\" text";
    EXPECT_GT (graph.framesPerSecond, 1.0f);
}
