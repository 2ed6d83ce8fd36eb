#include <gtest/gtest.h>

#include <cmath>

#include "core/modulation/ADSRMod.h"
#include "core/modulation/EnvFollMod.h"
#include "core/shared/MySharedData.h"
#include "editors/ADSRModUI.h"
#include "editors/EnvFollModUI.h"
#include "ModEditorTestSupport.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/StyleSheet.h"

namespace
{
using ADSROnScreen = ModEditorOnScreen<ADSRModUI, ADSRMod>;
using EnvFollOnScreen = ModEditorOnScreen<EnvFollModUI, EnvFollMod>;

/** Publishes display values into the modulator's current state as a block's end would. */
template <typename Fill>
void publishState (AutoMod& mod, Fill&& fill)
{
    auto state = mod.getCurrentState();
    ASSERT_NE (state, nullptr);
    fill (*state);
    state->publishDisplayValues();
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 40)
{
    return std::abs (a.getRed() - b.getRed()) < tolerance && std::abs (a.getGreen() - b.getGreen()) < tolerance
           && std::abs (a.getBlue() - b.getBlue()) < tolerance;
}
} // namespace

// A press on the trigger meter and a drag beyond its ends set the trigger level on a -60..0 dB scale
// (top 0 dB = 1.0, bottom -60 dB = 0.001); values set by anything but the mouse change nothing.
TEST (ADSRModUI, TriggerMeterTable)
{
    ADSROnScreen screen;
    auto& meter = screen.editor->getTriggerMeter();
    ASSERT_GT (meter.getHeight(), 40);

    struct Case
    {
        const char* name;
        float targetY; // in the meter, beyond its ends
        float expected;
    };
    for (const auto& c : { Case { "top", -30.0f, 1.0f }, Case { "bottom", (float) meter.getHeight() + 30.0f, 0.001f },
                           Case { "top again", -5.0f, 1.0f } })
    {
        SCOPED_TRACE (c.name);
        screen.window.drag (screen.centreOf (meter), screen.at (meter, (float) meter.getWidth() / 2.0f, c.targetY));
        EXPECT_NEAR (screen.mod->getTriggerLevel(), c.expected, c.expected * 1.0e-3f);
    }

    // A press in the middle lands between the ends.
    screen.window.click (screen.centreOf (meter));
    EXPECT_GT (screen.mod->getTriggerLevel(), 0.002f);
    EXPECT_LT (screen.mod->getTriggerLevel(), 0.5f);

    const float before = screen.mod->getTriggerLevel();
    meter.setValue (meter.getMaximum(), juce::sendNotificationSync);
    EXPECT_EQ (screen.mod->getTriggerLevel(), before);

    EXPECT_NEAR (ADSRModUI::TriggerLevel::triggerLevelForProportion (0.5f), std::pow (10.0f, -1.5f), 1.0e-6f);
}

// The graph's shares of the width follow the stage lengths; a total of zero (or not a number) gives no
// shape instead of divisions by zero, and a stage of no length counts as finished.
TEST (ADSR_GenGraph, FractionsAndStageProgress)
{
    struct Case
    {
        float a, d, r;
        bool valid;
        float attack, decay, sustain, release;
    };
    for (const auto& c :
         { Case { 10, 10, 20, true, 0.2f, 0.2f, 0.2f, 0.4f }, Case { 100, 0, 0, true, 0.8f, 0.0f, 0.2f, 0.0f },
           Case { 0, 0, 0, false, 0, 0, 0, 0 }, Case { std::nanf (""), 1, 1, false, 0, 0, 0, 0 },
           Case { INFINITY, 1, 1, false, 0, 0, 0, 0 } })
    {
        SCOPED_TRACE (juce::String (c.a) + " " + juce::String (c.d) + " " + juce::String (c.r));
        const auto f = ADSR_GenGraph::computeFractions (c.a, c.d, c.r);
        EXPECT_EQ (f.valid, c.valid);
        EXPECT_NEAR (f.attack, c.attack, 1.0e-6f);
        EXPECT_NEAR (f.decay, c.decay, 1.0e-6f);
        EXPECT_NEAR (f.sustain, c.sustain, 1.0e-6f);
        EXPECT_NEAR (f.release, c.release, 1.0e-6f);
    }

    struct Progress
    {
        float timeMs, lengthMs, expected;
    };
    for (const auto& p :
         { Progress { 5, 10, 0.5f }, Progress { 20, 10, 1.0f }, Progress { -1, 10, 0.0f }, Progress { 5, 0, 1.0f },
           Progress { 0, 0, 1.0f }, Progress { 5, -3, 1.0f }, Progress { std::nanf (""), 10, 0.0f } })
    {
        SCOPED_TRACE (juce::String (p.timeMs) + " of " + juce::String (p.lengthMs));
        const float t = ADSR_GenGraph::stageProgress (p.timeMs, p.lengthMs);
        EXPECT_TRUE (std::isfinite (t));
        EXPECT_EQ (t, p.expected);
    }
}

// On screen: 10 / 10 / 20 ms give the attack and decay a fifth of the graph each, the plateau a fifth
// and the release two; the pointer finds the segments by those shares.
TEST (ADSR_GenGraph, SegmentsFollowTheTimes)
{
    ADSROnScreen screen (300, 160);
    screen.mod->attack.setCurrentValue (10.0f);
    screen.mod->decay.setCurrentValue (10.0f);
    screen.mod->release.setCurrentValue (20.0f);

    // The graph hears of the change through a posted message (late on a loaded machine), then rebuilds
    // when it paints.
    auto& graph = screen.editor->getGraph();
    pumpMessageLoopUntil (
        [&]
        {
            screen.window.snapshot();
            const auto now = graph.getFractions();
            return now.valid && std::abs (now.attack - 0.2f) < 1.0e-3f && std::abs (now.release - 0.4f) < 1.0e-3f;
        });
    const auto f = graph.getFractions();
    ASSERT_TRUE (f.valid);
    EXPECT_NEAR (f.attack, 0.2f, 1.0e-3f);
    EXPECT_NEAR (f.decay, 0.2f, 1.0e-3f);
    EXPECT_NEAR (f.sustain, 0.2f, 1.0e-6f);
    EXPECT_NEAR (f.release, 0.4f, 1.0e-3f);

    const float w = (float) graph.getWidth();
    screen.window.mouseMove ({ -20.0f, -20.0f });
    const auto away = screen.window.snapshot();
    for (const auto& [share, segment] :
         { std::pair (0.1f, ADSR_GenGraph::attackSegment), std::pair (0.3f, ADSR_GenGraph::decaySegment),
           std::pair (0.5f, ADSR_GenGraph::sustainSegment), std::pair (0.8f, ADSR_GenGraph::releaseSegment) })
    {
        SCOPED_TRACE (share);
        screen.window.mouseMove (screen.at (graph, share * w, (float) graph.getHeight() / 2.0f));
        EXPECT_EQ (graph.getHoveredSegment(), segment);
    }

    // The hovered release column is lit; the attack column is not.
    const auto hovering = screen.window.snapshot();
    const auto column = [&] (float from, float to)
    {
        return juce::Rectangle<int> ((int) (from * w) + 6, 10, (int) ((to - from) * w) - 12, graph.getHeight() - 20)
               + graph.getPosition();
    };
    EXPECT_GT (hovering.changedPixels (away, column (0.62f, 0.98f), 4), column (0.62f, 0.98f).getWidth());
    EXPECT_EQ (hovering.changedPixels (away, column (0.0f, 0.2f), 4), 0);
}

// Vertical drags on a segment: up on the plateau raises "Sustain" by a hundredth of its range per pixel
// (clamped at 1), down on the attack bends its slope the other way; times are never touched.
TEST (ADSR_GenGraph, SustainAndSlopeDrags)
{
    ADSROnScreen screen (300, 200);
    auto& m = *screen.mod;
    auto& graph = screen.editor->getGraph();
    m.attack.setCurrentValue (10.0f);
    m.decay.setCurrentValue (10.0f);
    m.release.setCurrentValue (20.0f);
    pumpMessageLoop (30);
    screen.window.snapshot();

    struct Case
    {
        const char* name;
        float share; // where on the width the drag starts
        MidiParam* parameter;
        float start;
        float dy;
        float expected;
    };
    for (const auto& c : { Case { "sustain up 50", 0.5f, &m.sustain, 0.3f, -50.0f, 0.8f },
                           Case { "sustain up 50 clamps", 0.5f, &m.sustain, 0.7f, -50.0f, 1.0f },
                           Case { "sustain down 20", 0.5f, &m.sustain, 0.5f, 20.0f, 0.3f },
                           Case { "attack slope down 20", 0.1f, &m.attackSlope, 0.5f, 20.0f, 0.7f },
                           Case { "release slope up 30", 0.8f, &m.releaseSlope, 0.5f, -30.0f, 0.2f } })
    {
        SCOPED_TRACE (c.name);
        c.parameter->setNormalisedValue (c.start, false);
        const float attackBefore = m.attack.getValue();
        const auto from = screen.at (graph, c.share * (float) graph.getWidth(), 100.0f);
        screen.window.mouseMove (from);
        screen.window.drag (from, from.translated (0.0f, c.dy), juce::ModifierKeys::leftButtonModifier, 10);
        EXPECT_NEAR (c.parameter->getValue(), c.expected, 0.011f);
        EXPECT_EQ (m.attack.getValue(), attackBefore);
    }
}

// Both thumbs of the range meter meeting never store an empty window: at 0 dB it becomes -1..0, at
// -60 dB -60..-59, elsewhere lo..lo + 1; a normal drag stores the thumbs as they are. (A thumb dragged
// past the other pushes it along, so "both at -20" moves the lower one just past the upper.)
TEST (EnvFollModUI, RangeMeterTable)
{
    struct Step
    {
        bool moveMin;
        float toDb;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        float lo, hi;
    };
    const Case cases[] = { { "max to -20", { { false, -20.0f } }, -60.0f, -20.0f },
                           { "both at 0", { { true, 0.0f } }, -1.0f, 0.0f },
                           { "both at -60", { { false, -60.0f } }, -60.0f, -59.0f },
                           { "both at -20", { { false, -20.0f }, { true, -19.7f } }, -20.0f, -19.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EnvFollOnScreen screen;
        auto& meter = screen.editor->getRangeMeter();
        ASSERT_GT (meter.getHeight(), 40);
        for (const auto& step : c.steps)
        {
            const double from = step.moveMin ? meter.getMinValue() : meter.getMaxValue();
            const float x = (float) meter.getWidth() / 2.0f;
            const float y0 = meter.getPositionOfValue (from);
            // Past the end when the target is an end, so the thumb surely reaches it.
            float y1 = meter.getPositionOfValue (step.toDb);
            if (step.toDb >= 0.0f)
                y1 -= 30.0f;
            else if (step.toDb <= -60.0f)
                y1 += 30.0f;
            screen.window.drag (screen.at (meter, x, y0), screen.at (meter, x, y1));
        }
        EXPECT_NEAR (screen.mod->envRange_min.load(), c.lo, 0.6f);
        EXPECT_NEAR (screen.mod->envRange_max.load(), c.hi, 0.6f);
        EXPECT_LT (screen.mod->envRange_min.load(), screen.mod->envRange_max.load());
    }

    struct Window
    {
        float lo, hi, expectedLo, expectedHi;
    };
    for (const auto& w :
         { Window { 0, 0, -1, 0 }, Window { -60, -60, -60, -59 }, Window { -20, -20, -20, -19 },
           Window { -0.5f, -0.5f, -0.5f, 0.0f }, Window { -30, -40, -30, -29 }, Window { -50, -10, -50, -10 } })
    {
        const auto r = EnvFollModUI::RangeTrigger::windowFor (w.lo, w.hi);
        EXPECT_EQ (r.getStart(), w.expectedLo) << w.lo << " " << w.hi;
        EXPECT_EQ (r.getEnd(), w.expectedHi) << w.lo << " " << w.hi;
    }
}

// The history image takes the graph's size up to 1280 x 720; a graph smaller than 100 x 50 keeps the
// image it has.
TEST (EnvFollModUI, HistoryImageSizes)
{
    juce::ReferenceCountedObjectPtr<EnvFollMod> mod (new EnvFollMod());
    EnvFollModUI::HistGraph graph (*mod);
    struct Case
    {
        int w, h, imageW, imageH;
    };
    for (const auto& c : { Case { 300, 80, 300, 80 }, Case { 90, 80, 300, 80 }, Case { 200, 40, 300, 80 },
                           Case { 1500, 900, 1280, 720 }, Case { 120, 60, 120, 60 } })
    {
        graph.setSize (c.w, c.h);
        EXPECT_EQ (graph.getHistoryImage().getWidth(), c.imageW) << c.w << " x " << c.h;
        EXPECT_EQ (graph.getHistoryImage().getHeight(), c.imageH) << c.w << " x " << c.h;
    }
}

// At the rack's editor height the five knobs share a row below the history, all inside the editor; with
// room below, the slopes sit under their times (24 px knobs 13 px in, 4 px below).
TEST (EnvFollModUI, LayoutFitsTheRackAndTallerPanels)
{
    {
        EnvFollOnScreen screen (242, 126);
        auto& e = *screen.editor;
        EXPECT_EQ (e.getRangeMeter().getBounds(), juce::Rectangle<int> (5, 22, 20, 86));
        EXPECT_EQ (e.getHistoryGraph().getBounds(), juce::Rectangle<int> (45, 0, 197, 63));
        int left = 35;
        for (auto* knob : { &e.getAttackKnob(), &e.getAttackSlopeKnob(), &e.getReleaseKnob(), &e.getReleaseSlopeKnob(),
                            &e.getHoldKnob() })
        {
            EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (left, 67, 41, 50)) << knob->getName();
            EXPECT_TRUE (e.getLocalBounds().contains (knob->getBounds())) << knob->getName();
            left += 41;
        }
        EXPECT_FALSE (e.getSyncKnob().isVisible());
    }
    {
        EnvFollOnScreen screen (300, 200);
        auto& e = *screen.editor;
        EXPECT_EQ (e.getAttackKnob().getBounds(), juce::Rectangle<int> (35, 104, 50, 50));
        EXPECT_EQ (e.getReleaseKnob().getBounds(), juce::Rectangle<int> (89, 104, 50, 50));
        EXPECT_EQ (e.getHoldKnob().getBounds(), juce::Rectangle<int> (143, 104, 50, 50));
        EXPECT_EQ (e.getAttackSlopeKnob().getBounds(), juce::Rectangle<int> (48, 158, 24, 24));
        EXPECT_EQ (e.getReleaseSlopeKnob().getBounds(), juce::Rectangle<int> (102, 158, 24, 24));
    }
}

// The history draws what the follower published at its last block's end, not the working values the
// audio thread is writing meanwhile: with the published output at 1 and the working one at 0, the lit
// line runs along the top of the newest columns.
TEST (EnvFollModUI, HistoryShowsThePublishedValues)
{
    EnvFollOnScreen screen (300, 160);
    auto& graph = screen.editor->getHistoryGraph();
    publishState (*screen.mod,
                  [] (AutoMod::ModState& s)
                  {
                      s.followerLevel = 1.0f;
                      s.followerPeak = 0.0f;
                  });
    // The audio thread's next block is under way: its working fields differ from what was published.
    {
        auto state = screen.mod->getCurrentState();
        state->followerLevel = 0.0f;
        state->followerPeak = 1.0f;
    }
    for (int i = 0; i < 6; ++i)
    {
        graph.repaint();
        screen.window.snapshot (20);
    }

    const auto& image = graph.getHistoryImage();
    const int w = image.getWidth(), h = image.getHeight();
    const auto accent = graph.findColour (StyleSheet::accentColourId);
    const auto background = graph.findColour (StyleSheet::deepShadeColourId);
    // y(1) = 4 and y(0) = h - 4 in image pixels.
    EXPECT_TRUE (near (image.getPixelAt (w - 6, 4), accent)) << image.getPixelAt (w - 6, 4).toString();
    EXPECT_FALSE (near (image.getPixelAt (w - 6, h - 4), accent, 20)) << image.getPixelAt (w - 6, h - 4).toString();
    EXPECT_TRUE (near (image.getPixelAt (w - 6, h / 2), background, 20));
}

// Snapshots of both editors with running values: the envelope in its decay, the follower part way up.
TEST (EnvelopeEditors, Snapshots)
{
    {
        ADSROnScreen screen;
        publishState (*screen.mod,
                      [] (AutoMod::ModState& s)
                      {
                          s.stage = ADSRMod::decayStage;
                          s.stageTimeMs = 150.0f;
                          s.outputBuffer.set (0, 0.7f);
                          s.numSamples = 1;
                      });
        screen.window.mouseMove (screen.centreOf (screen.editor->getGraph()));
        const auto shot = screen.window.snapshot (80);
        EXPECT_TRUE (shot.savePng (snapshotFolder().getChildFile ("ADSRModUI.png")));
        // The graph shows a shape: its area is not one flat colour.
        const auto graphArea = screen.editor->getGraph().getBounds();
        EXPECT_GT (
            shot.changedPixels (Snapshot { juce::Image (juce::Image::ARGB, shot.getWidth(), shot.getHeight(), true) },
                                graphArea),
            graphArea.getWidth() * graphArea.getHeight() / 4);
    }
    {
        EnvFollOnScreen screen;
        for (int i = 0; i < 40; ++i)
        {
            publishState (*screen.mod,
                          [i] (AutoMod::ModState& s)
                          {
                              s.followerPeak = 0.5f + 0.4f * std::sin ((float) i * 0.4f);
                              s.followerLevel = 0.5f + 0.3f * std::sin ((float) i * 0.4f - 0.6f);
                              s.inputLevel = 0.25f;
                          });
            screen.editor->getHistoryGraph().repaint();
            screen.window.snapshot (5);
        }
        const auto shot = screen.window.snapshot (30);
        EXPECT_TRUE (shot.savePng (snapshotFolder().getChildFile ("EnvFollModUI.png")));
    }
}
