#include <gtest/gtest.h>

#include <cmath>

#include "core/modulation/AudioMod.h"
#include "core/shared/MySharedData.h"
#include "core/modulation/SeqMod.h"
#include "editors/AudioModUI.h"
#include "editors/SeqModUI.h"
#include "ModEditorTestSupport.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"

namespace
{
using SeqOnScreen = ModEditorOnScreen<SeqModUI, SeqMod>;
using AudioOnScreen = ModEditorOnScreen<AudioModUI, AudioMod>;

float brightness (const Snapshot& shot, juce::Rectangle<int> area)
{
    return shot.meanColour (area).getPerceivedBrightness();
}
} // namespace

//==============================================================================
// A press records into the step under it: top edge +1, middle 0, bottom edge (and below) -1; a drag
// past the left edge records at position 0, past the right at 1. Recording is on only while pressed.
TEST (SeqModUI, RecordTable)
{
    SeqOnScreen screen;
    auto& graph = screen.editor->getGraph();
    const float w = (float) graph.getWidth(), h = (float) graph.getHeight();
    ASSERT_GT (h, 40.0f);

    struct Case
    {
        const char* name;
        juce::Point<float> from, to; // graph coordinates
        float position;              // where the value is read back
        float expected;
    };
    const float step3 = 3.5f / 16.0f; // inside the fourth of 16 steps
    const Case cases[] = {
        { "top edge", { step3 * w, 0.0f }, { step3 * w, 0.0f }, 3.0f / 16.0f, 1.0f },
        { "middle", { step3 * w, h / 2.0f }, { step3 * w, h / 2.0f }, 3.0f / 16.0f, 0.0f },
        { "below the bottom", { step3 * w, h / 2.0f }, { step3 * w, h + 20.0f }, 3.0f / 16.0f, -1.0f },
        { "left of the graph", { 0.1f * w, 0.0f }, { -30.0f, 0.0f }, 0.0f, 1.0f },
        { "right of the graph", { 0.9f * w, h - 1.0f }, { w + 30.0f, h + 10.0f }, 1.0f, -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        screen.mod->setAllSteps (0.5f);
        if (c.from == c.to)
            screen.window.click (screen.at (graph, c.from.x, c.from.y));
        else
            screen.window.drag (screen.at (graph, c.from.x, c.from.y), screen.at (graph, c.to.x, c.to.y));
        EXPECT_NEAR (screen.mod->getStepValueAt (c.position), c.expected, 1.0e-4f);
        EXPECT_FALSE (screen.mod->getSteps().isRecording());
    }

    // While pressed it records with gap filling; the step beside the pressed one keeps its value.
    screen.mod->setAllSteps (0.0f);
    screen.window.mouseDown (screen.at (graph, step3 * w, 0.0f));
    EXPECT_TRUE (screen.mod->getSteps().isRecording());
    screen.window.mouseUp (screen.at (graph, step3 * w, 0.0f));
    EXPECT_NEAR (screen.mod->getStepValueAt (3.0f / 16.0f), 1.0f, 1.0e-4f);
    EXPECT_NEAR (screen.mod->getStepValueAt (5.0f / 16.0f), 0.0f, 1.0e-4f);

    // "X" clears every step.
    screen.window.click (screen.at (screen.editor->getClearButton(), 8.0f, 8.0f));
    EXPECT_NEAR (screen.mod->getStepValueAt (3.0f / 16.0f), 0.0f, 1.0e-6f);
}

// Under the pointer one bar per step is drawn, the one under it brighter; a "Steps" value below 1 (a
// loaded range can allow it) still gives one bar instead of none, and a disabled sequencer shows no bars.
TEST (SeqModUI, StepBarsUnderThePointer)
{
    struct Count
    {
        float steps;
        int bars;
    };
    for (const auto& c : { Count { 16, 16 }, Count { 15.6f, 16 }, Count { 4, 4 }, Count { 0.4f, 1 }, Count { 0, 1 },
                           Count { -3, 1 }, Count { std::nanf (""), 1 }, Count { 1.0e9f, 4096 } })
        EXPECT_EQ (SeqModUI::ModGraph::barCountFor (c.steps), c.bars) << c.steps;

    SeqOnScreen screen (300, 160);
    auto& graph = screen.editor->getGraph();
    const int w = graph.getWidth(), h = graph.getHeight();
    screen.mod->setAllSteps (1.0f); // bars reach from the top to the bottom
    const auto barArea = [&] (int step, int n)
    { return juce::Rectangle<int> (w * step / n + 3, h / 4, w / n - 6, h / 2) + graph.getPosition(); };

    screen.window.mouseMove ({ -10.0f, -10.0f });
    const auto away = screen.window.snapshot();

    screen.mod->stepsParam.setCurrentValue (16.0f);
    screen.window.mouseMove (screen.at (graph, (float) w * 5.5f / 16.0f, (float) h / 2.0f));
    const auto over = screen.window.snapshot();
    EXPECT_GT (brightness (over, barArea (5, 16)), brightness (over, barArea (9, 16)) + 0.02f);
    EXPECT_GT (brightness (over, barArea (9, 16)), brightness (away, barArea (9, 16)) + 0.02f);

    // Fewer than one step: one bar over the whole width, lit where the pointer is.
    screen.mod->stepsParam.setRange (0.0f, 64.0f);
    screen.mod->stepsParam.setCurrentValue (0.0f);
    ASSERT_LT (screen.mod->stepsParam.getCurrentValue(), 1.0f);
    screen.window.mouseMove (screen.at (graph, (float) w * 0.8f, (float) h / 2.0f));
    const auto single = screen.window.snapshot();
    EXPECT_GT (brightness (single, barArea (1, 4)), brightness (away, barArea (1, 4)) + 0.05f);

    screen.mod->setEnabled (false);
    graph.repaint();
    const auto disabled = screen.window.snapshot();
    EXPECT_LT (disabled.changedPixels (away, barArea (1, 4)), 10);
}

// The knob row fills the width in sevenths of 6.5 (Length, Steps, Dest, Amt, Shape, Skew, then Sync over
// Range at half width); Length, Dest and Shape are value fields, kept clear of the knob names beside them;
// narrower than 35 px only the graph is placed.
TEST (SeqModUI, LayoutAndMinimumWidth)
{
    SeqOnScreen screen;
    auto& e = *screen.editor;
    EXPECT_EQ (e.getGraph().getBounds(), juce::Rectangle<int> (4, 0, 234, 75));
    const int order[] = { SeqModUI::lengthKnob, SeqModUI::stepsKnob, SeqModUI::destKnob,
                          SeqModUI::amtKnob,    SeqModUI::shapeKnob, SeqModUI::skewKnob };
    const float k = 242.0f / 6.5f;
    for (int i = 0; i < 6; ++i)
    {
        const juce::Rectangle<int> column ((int) ((float) i * k), 79, (int) k, 47);
        const int margin = i % 2 == 0 ? SeqModUI::valueFieldMargin : 0;
        EXPECT_EQ (e.getKnob (order[i]).getBounds(), column.reduced (margin, 0)) << e.getKnob (order[i]).getName();
    }
    EXPECT_EQ (e.getKnob (SeqModUI::syncKnob).getBounds(), juce::Rectangle<int> (223, 79, 18, 23));
    EXPECT_EQ (e.getKnob (SeqModUI::rangeKnob).getBounds(), juce::Rectangle<int> (223, 102, 18, 23));
    for (int i = 0; i < SeqModUI::numKnobs; ++i)
    {
        const bool field = i == SeqModUI::lengthKnob || i == SeqModUI::destKnob || i == SeqModUI::shapeKnob;
        EXPECT_EQ (e.getKnob (i).textOnly, field) << i;
    }
    EXPECT_TRUE (e.getLocalBounds().contains (e.getClearButton().getBounds()));

    const auto knobBefore = e.getKnob (SeqModUI::amtKnob).getBounds();
    e.setSize (30, 126);
    EXPECT_EQ (e.getGraph().getBounds(), juce::Rectangle<int> (4, 0, 22, 75));
    EXPECT_EQ (e.getKnob (SeqModUI::amtKnob).getBounds(), knobBefore);
    EXPECT_FALSE (e.getClearButton().isVisible());
}

// A snapshot with a drawn pattern, the play position part way through and the pointer over a step.
TEST (SeqModUI, Snapshot)
{
    SeqOnScreen screen;
    for (int i = 0; i < 16; ++i)
        screen.mod->recordStep (((float) i + 0.5f) / 16.0f, std::sin ((float) i * 0.9f));
    if (auto state = screen.mod->getCurrentState())
    {
        state->sampleCounter = 30000;
        state->publishDisplayValues();
    }
    auto& graph = screen.editor->getGraph();
    screen.window.mouseMove (screen.at (graph, (float) graph.getWidth() * 0.6f, 20.0f));
    const auto shot = screen.window.snapshot (60);
    EXPECT_TRUE (shot.savePng (snapshotFolder().getChildFile ("SeqModUI.png")));
}

//==============================================================================
// A press in the shape control's top strip steps "Shape" to the preset after the nearest one (Punch
// -100, Smooth 0, Bloom 100; ties to the earlier); a press below starts a drag, where a full width
// sweeps the whole range.
TEST (AudioModUI, ShapePresetCycle)
{
    AudioOnScreen screen;
    auto& control = screen.editor->getShapeControl();
    ASSERT_GE (control.getWidth(), 40);

    struct Case
    {
        float from, to;
    };
    for (const auto& c : { Case { 0, 100 }, Case { 100, -100 }, Case { -100, 0 }, Case { 30, 100 }, Case { 50, 100 },
                           Case { -50, 0 }, Case { 80, -100 } })
    {
        screen.mod->shape.setCurrentValue (c.from);
        screen.window.click (screen.at (control, (float) control.getWidth() / 2.0f, 10.0f));
        EXPECT_EQ (screen.mod->shape.getCurrentValue(), c.to) << "from " << c.from;
    }

    // Half the width to the right from Punch ends at Smooth.
    screen.mod->shape.setCurrentValue (-100.0f);
    const float y = (float) control.getHeight() - 8.0f;
    const float x0 = (float) control.getWidth() / 4.0f;
    screen.window.drag (screen.at (control, x0, y), screen.at (control, x0 + (float) control.getWidth() / 2.0f, y));
    EXPECT_NEAR (screen.mod->shape.getCurrentValue(), 0.0f, 1.0f);
    EXPECT_EQ (control.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
}

// The chooser lists the modulator's sources (or "Input" and "Sidechain" while it has none) and selects
// the source index clamped into the list: one entry is always chosen, index 5 of two is the second.
// Choosing an entry stores its position.
TEST (AudioModUI, SourceSelectionRules)
{
    using Sources = juce::Array<AutoMod::AudioSource>;
    struct Case
    {
        const char* name;
        Sources sources;
        int sourceIndex;
        juce::StringArray expectedNames;
        int expectedSelection;
    };
    using Source = AutoMod::AudioSource;
    const Sources two { Source { "input", "Input", 0 }, Source { "sidechain", "Sidechain", 2 } };
    const Case cases[] = {
        { "no sources yet", {}, 0, { "Input", "Sidechain" }, 0 },
        { "one entry, index 3", Sources { Source { "input", "Main", 0 } }, 3, { "Main" }, 0 },
        { "index 5 of two", two, 5, { "Input", "Sidechain" }, 1 },
        { "index -2 of two", two, -2, { "Input", "Sidechain" }, 0 },
        { "index 1 of two", two, 1, { "Input", "Sidechain" }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioOnScreen screen (242, 126,
                              [&] (AudioMod& m)
                              {
                                  if (! c.sources.isEmpty())
                                      m.setSources (c.sources);
                                  m.setSourceIndex (c.sourceIndex);
                              });
        auto& chooser = screen.editor->getSourceChooser();
        ASSERT_EQ (chooser.getNumItems(), c.expectedNames.size());
        for (int i = 0; i < chooser.getNumItems(); ++i)
        {
            EXPECT_EQ (chooser.getItemName (i), c.expectedNames[i]);
            EXPECT_EQ (chooser.getItemId (i), i);
        }
        EXPECT_EQ (chooser.getSelectedIndex(), c.expectedSelection);
    }

    AudioOnScreen screen;
    auto& chooser = screen.editor->getSourceChooser();
    chooser.handlePopupResult (2);
    EXPECT_EQ (screen.mod->getSourceIndex(), 1);
    chooser.handlePopupResult (1);
    EXPECT_EQ (screen.mod->getSourceIndex(), 0);
}

// The meters' tables: the input bar on -60..0 dB (or as it is in log mode); the output bar from the
// bottom when unipolar, from the middle when bipolar.
TEST (AudioModUI, MeterTables)
{
    struct In
    {
        float peak;
        bool log;
        float bar;
    };
    for (const auto& c : { In { 0.5f, true, 0.5f }, In { 1.5f, true, 1.0f }, In { -0.2f, true, 0.0f },
                           In { 1.0f, false, 1.0f }, In { 0.0005f, false, 0.0f }, In { 0.0f, false, 0.0f },
                           In { std::pow (10.0f, -1.5f), false, 0.5f }, In { std::nanf (""), false, 0.0f } })
        EXPECT_NEAR (AudioModUI::InputLevelMeter::barFor (c.peak, c.log), c.bar, 2.0e-3f) << c.peak << " " << c.log;

    struct Out
    {
        float lo, hi;
        bool bipolar;
        float top, bottom, reference;
        bool filled;
    };
    const float h = 100.0f;
    for (const auto& c :
         { Out { 0.0f, 0.5f, false, 50, 100, 100, true }, Out { -0.8f, 0.2f, false, 20, 100, 100, true },
           Out { 0.0f, 0.0f, false, 100, 100, 100, false }, Out { 0.0f, 2.0f, false, 0, 100, 100, true },
           Out { -0.5f, 0.5f, true, 25, 75, 50, true }, Out { 0.2f, 0.6f, true, 20, 50, 50, true },
           Out { -0.6f, -0.2f, true, 50, 80, 50, true }, Out { 0.0f, 0.0f, true, 50, 50, 50, false },
           Out { -3.0f, 3.0f, true, 0, 100, 50, true } })
    {
        const auto bar = AudioModUI::OutputRangeIndicator::barFor (c.lo, c.hi, c.bipolar, h);
        const auto trace = juce::String (c.lo) + ".." + juce::String (c.hi) + (c.bipolar ? " bipolar" : "");
        EXPECT_NEAR (bar.top, c.top, 1.0e-3f) << trace;
        EXPECT_NEAR (bar.bottom, c.bottom, 1.0e-3f) << trace;
        EXPECT_EQ (bar.reference, c.reference) << trace;
        EXPECT_EQ (bar.filled, c.filled) << trace;
    }
}

// The layout in eighths of the width; an editor smaller than 60 px either way keeps its last layout.
TEST (AudioModUI, LayoutAndMinimumSize)
{
    AudioOnScreen screen (240, 126);
    auto& e = *screen.editor;
    EXPECT_EQ (e.getSourceChooser().getBounds(), juce::Rectangle<int> (4, 4, 22, 24));
    EXPECT_EQ (e.getInputMeter().getBounds(), juce::Rectangle<int> (4, 28, 22, 94));
    EXPECT_EQ (e.getSkewKnob().getBounds(), juce::Rectangle<int> (34, 4, 52, 52));
    EXPECT_EQ (e.getLogModeKnob().getBounds(), juce::Rectangle<int> (34, 70, 52, 52));
    EXPECT_EQ (e.getShapeControl().getBounds(), juce::Rectangle<int> (94, 4, 52, 52));
    EXPECT_EQ (e.getTimeKnob().getBounds(), juce::Rectangle<int> (94, 96, 52, 20));
    EXPECT_EQ (e.getDepthKnob().getBounds(), juce::Rectangle<int> (154, 4, 52, 52));
    EXPECT_EQ (e.getStepKnob().getBounds(), juce::Rectangle<int> (154, 70, 52, 52));
    EXPECT_EQ (e.getOutputIndicator().getBounds(), juce::Rectangle<int> (210, 4, 22, 96));
    EXPECT_EQ (e.getRangeKnob().getBounds(), juce::Rectangle<int> (210, 104, 22, 22));
    EXPECT_TRUE (e.getStepKnob().textOnly);
    EXPECT_TRUE (e.getLogModeKnob().textOnly);

    const auto before = e.getShapeControl().getBounds();
    for (const auto& size : { juce::Point<int> (59, 200), juce::Point<int> (300, 59), juce::Point<int> (40, 40) })
    {
        e.setSize (size.x, size.y);
        EXPECT_EQ (e.getShapeControl().getBounds(), before) << size.toString();
        EXPECT_EQ (e.getRangeKnob().getBounds(), juce::Rectangle<int> (210, 104, 22, 22)) << size.toString();
    }
}

// A snapshot with the meters reading a block of the modulator's own processing.
TEST (AudioModUI, Snapshot)
{
    AudioOnScreen screen;
    screen.mod->shape.setCurrentValue (40.0f);
    juce::AudioBuffer<float> block (2, 512);
    for (int i = 0; i < block.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            block.setSample (ch, i, 0.4f * std::sin ((float) i * 0.05f));
    screen.mod->processAudio (block, 44100.0, 120.0);
    EXPECT_GT (screen.mod->getInputPeak(), 0.0f);

    const auto shot = screen.window.snapshot (80);
    EXPECT_TRUE (shot.savePng (snapshotFolder().getChildFile ("AudioModUI.png")));
    // The input meter shows a bar: its lower part differs from its empty top.
    const auto meter = screen.editor->getInputMeter().getBounds();
    EXPECT_NE (shot.meanColour (meter.withTrimmedTop (meter.getHeight() - 10)), shot.meanColour (meter.withHeight (4)));
}
