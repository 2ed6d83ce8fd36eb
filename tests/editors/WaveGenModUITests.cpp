#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/modulation/WaveGenMod.h"
#include "core/modulation/WaveGenerator.h"
#include "editors/WaveGenModUI.h"
#include "editors/WaveGeneratorGraph.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"

namespace
{
/** Counts the change messages a broadcaster sends. */
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

/** A wave generator's editor, made by its modulator, in a window. */
struct WaveScreen
{
    explicit WaveScreen (int width = 300, int height = 100)
        : mod (new WaveGenMod()), editor (dynamic_cast<WaveGenModUI*> (mod->createEditor())),
          window (*editor, width, height)
    {
        editor->setBounds (0, 0, width, height);
        pumpMessageLoop (30);
    }

    WaveGenMod& wave() { return *static_cast<WaveGenMod*> (mod.get()); }
    WaveGenerator& generator() { return *wave().getGenerator(); }
    WaveGeneratorGraph& graph() { return editor->getGraph(); }

    AutoMod::Ptr mod;
    std::unique_ptr<WaveGenModUI> editor;
    TestWindow window;
};

/** Sign changes along the samples. */
int crossings (const juce::Array<float>& samples)
{
    int n = 0;
    for (int i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0.0f) != (samples[i] < 0.0f))
            ++n;
    return n;
}
} // namespace

// The editor the wave generator makes, at 300 x 100: graph over four knobs, Sync above Range; at 40 px
// wide (a knob column below 10 px) only the graph is placed.
TEST (WaveGenModUI, Layouts)
{
    WaveScreen screen;
    auto& ui = *screen.editor;
    EXPECT_EQ (ui.getName(), "WaveGenModUI");
    EXPECT_EQ (ui.getGraph().getBounds(), juce::Rectangle<int> (4, 0, 292, 60));

    struct Case
    {
        QM_Slider& slider;
        MidiParam& parameter;
        juce::Rectangle<int> bounds;
        const char* tooltip;
    };
    auto& m = screen.wave();
    const Case cases[] = {
        { ui.getFreqSlider(), m.freqParam, { 0, 64, 67, 36 }, "Frequency\nAdjust the speed of the LFO." },
        { ui.getAmpSlider(), m.ampParam, { 67, 64, 66, 36 }, "Amplitude\nAdjust the depth of the modulation." },
        { ui.getSkewSlider(), m.skewParam, { 133, 64, 67, 36 }, "Skew\nAdjust the symmetry of the waveform." },
        { ui.getPhaseSlider(), m.phaseParam, { 200, 64, 67, 36 }, "Phase\nAdjust the starting point of the waveform." },
        { ui.getSyncSlider(), m.getSyncParam(), { 269, 64, 31, 18 }, "Sync\nLock the LFO to host tempo." },
        { ui.getRangeSlider(),
          m.getRangeParam(),
          { 269, 82, 31, 18 },
          "Range\nAdjust the vertical range of the modulation." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tooltip);
        EXPECT_EQ (c.slider.getBounds(), c.bounds);
        EXPECT_EQ (c.slider.getParameter(), &c.parameter);
        EXPECT_TRUE (c.slider.getName().isEmpty());
        EXPECT_EQ (c.slider.getTooltip(), c.tooltip);
    }
    EXPECT_EQ (ui.getGraph().getXParameter(), &m.freqParam);
    EXPECT_EQ (ui.getGraph().getYParameter(), &m.ampParam);
    // Placed 30 x 17; the chooser keeps its height to half its width.
    EXPECT_EQ (ui.getGraph().getWaveChooser().getBounds(), juce::Rectangle<int> (292 - 32, 2, 30, 15));

    WaveScreen narrow (40, 100);
    EXPECT_EQ (narrow.graph().getBounds(), juce::Rectangle<int> (4, 0, 32, 60));
    EXPECT_TRUE (narrow.editor->getFreqSlider().getBounds().isEmpty());
    EXPECT_TRUE (narrow.editor->getRangeSlider().getBounds().isEmpty());

    // A graph 10 px wide or less keeps its layout.
    auto& graph = screen.graph();
    graph.setSize (8, 60);
    EXPECT_EQ (graph.getWaveChooser().getBounds(), juce::Rectangle<int> (260, 2, 30, 15));
    EXPECT_EQ (graph.getDisplaySamples().size(), 292);
}

// The chooser and the generator's wave type follow each other, each change made once.
TEST (WaveGeneratorGraph, ChooserAndGeneratorStayInStep)
{
    WaveScreen screen;
    auto& chooser = screen.graph().getWaveChooser();
    EXPECT_EQ (chooser.getSelectedId(), screen.generator().waveType.load() + 1);

    {
        // A pick in the chooser (as the framework reports it) sets the generator once.
        ChangeCounter changes (screen.generator());
        chooser.setSelectedId (4, juce::sendNotificationSync);
        pumpMessageLoop (100);
        EXPECT_EQ (screen.generator().waveType.load(), 3);
        EXPECT_EQ (changes.count, 1);
    }
    {
        // A change of the generator (a preset load) moves the chooser and sets nothing back.
        ChangeCounter changes (screen.generator());
        juce::ValueTree node ("mod");
        screen.generator().saveState (node);
        node.setProperty ("waveType", 1, nullptr);
        screen.generator().loadState (node);
        pumpMessageLoop (100);
        EXPECT_EQ (chooser.getSelectedId(), 2);
        EXPECT_EQ (screen.generator().waveType.load(), 1);
        EXPECT_EQ (changes.count, 1);
    }
}

// The chooser fades in while the mouse is over the graph, stays while the mouse moves onto it, and fades
// out once the mouse leaves both.
TEST (WaveGeneratorGraph, ChooserShowsWhileTheMouseIsOver)
{
    WaveScreen screen;
    auto& chooser = screen.graph().getWaveChooser();
    EXPECT_FALSE (chooser.isVisible()) << "hidden at first";

    // The fades run on timers: wait for their outcome rather than a fixed time (a loaded machine serves
    // timers late).
    screen.window.mouseMove ({ 100.0f, 30.0f });
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return chooser.isVisible(); }));

    const auto onChooser = screen.editor->getLocalPoint (&chooser, chooser.getLocalBounds().getCentre()).toFloat();
    screen.window.mouseMove (onChooser);
    pumpMessageLoop (WaveGeneratorGraph::fadeOutMs + 200);
    EXPECT_TRUE (chooser.isVisible()) << "leaving the graph onto the chooser keeps it";

    screen.window.mouseMove ({ 150.0f, 90.0f }); // over the knobs, off the graph
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! chooser.isVisible(); }));
}

// The drawn window: centred on the generator's display phase, more cycles at a higher rate, scaled by
// "Amp" (a flat line at mid-height at 0).
TEST (WaveGeneratorGraph, DrawsAWindowAroundThePresentPhase)
{
    WaveScreen screen;
    auto& graph = screen.graph();
    auto& generator = screen.generator();
    generator.setWaveType (0);
    generator.displayPhase = 1.0f;
    const int n = graph.getWidth();
    ASSERT_EQ (graph.getDisplaySamples().size(), n);

    generator.phaseIncrement = 0.0004f;
    graph.drawGraph();
    EXPECT_NEAR (graph.getDisplaySamples()[n / 2], -std::sin (1.0f), 0.1f) << "the middle is the present phase";

    generator.phaseIncrement = 0.002f;
    graph.drawGraph();
    const int slow = crossings (graph.getDisplaySamples());

    generator.phaseIncrement = 0.004f;
    graph.drawGraph();
    const int fast = crossings (graph.getDisplaySamples());
    EXPECT_GE (slow, 2);
    EXPECT_NEAR (fast, 2 * slow, 2) << "twice the rate, twice the cycles";

    // The wave's own points (the path also holds two empty sub-paths that keep its bounds open).
    const auto heights = [&graph]
    {
        juce::Array<float> ys;
        for (juce::Path::Iterator it (graph.getWavePath()); it.next();)
            if (it.elementType == juce::Path::Iterator::lineTo)
                ys.add (it.y1);
        return ys;
    };
    const float mid = (float) graph.getHeight() / 2.0f;
    screen.wave().ampParam.setNormalisedValue (0.0f, false);
    graph.drawGraph();
    const auto flat = heights();
    EXPECT_EQ (flat.size(), n - 1);
    for (auto y : flat)
        EXPECT_FLOAT_EQ (y, mid);

    screen.wave().ampParam.setNormalisedValue (1.0f, false);
    graph.drawGraph();
    const auto full = heights();
    EXPECT_LT (*std::min_element (full.begin(), full.end()), mid - 15.0f) << "full amplitude reaches up";
    EXPECT_GT (*std::max_element (full.begin(), full.end()), mid + 15.0f) << "and down";
}

// Dragging in the graph sets the frequency from x and the amplitude from y, as one gesture each.
TEST (WaveGeneratorGraph, DraggingSetsFrequencyAndAmplitude)
{
    WaveScreen screen;
    auto& graph = screen.graph();
    const auto to = screen.editor->getLocalPoint (&graph,
                                                  juce::Point<int> (graph.getWidth() / 4, graph.getHeight() / 4));
    screen.window.drag ({ 150.0f, 30.0f }, to.toFloat());
    pumpMessageLoop (20);
    EXPECT_NEAR (screen.wave().freqParam.getValue(), 0.25f, 0.02f);
    EXPECT_NEAR (screen.wave().ampParam.getValue(), 0.75f, 0.03f);
}

// A snapshot of the editor with the chooser shown, for people to look at.
TEST (WaveGenModUI, Snapshot)
{
    WaveScreen screen;
    screen.generator().phaseIncrement = 0.0004f;
    screen.generator().displayPhase = 2.0f;
    screen.window.mouseMove ({ 100.0f, 30.0f });
    pumpMessageLoop (WaveGeneratorGraph::fadeInMs + 100);
    const auto shot = screen.window.snapshot (100);
    EXPECT_TRUE (shot.savePng (snapshotFolder().getChildFile ("wave-gen-mod-ui.png")));
    EXPECT_TRUE (screen.graph().getWaveChooser().isVisible());
}
