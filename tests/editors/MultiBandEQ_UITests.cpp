#include <gtest/gtest.h>

#include <memory>

#include "core/parameters/MidiParam.h"
#include "editors/MultiBandEQ_UI.h"
#include "processors/MultiBandEQProcessor.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"

// The panel comes from the processor's editor hook, named and sized, with the four band knobs bound to
// "Low", "Mid", "Mid Hi" and "Hi" from left to right.
TEST (MultiBandEQ_UI, EditorHookMakesThePanelWithTheBandKnobsInOrder)
{
    MultiBandEQProcessor eq;
    std::unique_ptr<juce::Component> made (eq.createUIComponent());
    auto* panel = dynamic_cast<MultiBandEQ_UI*> (made.get());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getName(), "MultiBand EQ");
    EXPECT_EQ (panel->getWidth(), 450);
    EXPECT_EQ (panel->getHeight(), 250);

    const QM_Slider* leftToRight[] = { &panel->lowKnob, &panel->midKnob, &panel->midHiKnob, &panel->hiKnob };
    const char* names[] = { "Low", "Mid", "Mid Hi", "Hi" };
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_NE (leftToRight[i]->getParameter(), nullptr);
        EXPECT_EQ (leftToRight[i]->getParameter()->getName (100), juce::String (names[i]));
        if (i > 0)
        {
            EXPECT_GT (leftToRight[i]->getX(), leftToRight[i - 1]->getX());
        }
    }
}

// The spectrum takes the top 55 %, the knobs a quarter of the width each 4 px below it; a width that is
// not a multiple of 4 leaves the remainder empty at the right.
TEST (MultiBandEQ_UI, LayoutTable)
{
    MultiBandEQProcessor eq;
    MultiBandEQ_UI panel (eq);

    struct Row
    {
        int w, h;
        juce::Rectangle<int> scope, low, hi;
    };
    const Row rows[] = {
        { 450, 250, { 0, 0, 450, 137 }, { 0, 141, 112, 108 }, { 336, 141, 112, 108 } },
        { 451, 250, { 0, 0, 451, 137 }, { 0, 141, 112, 108 }, { 336, 141, 112, 108 } },
        { 300, 101, { 0, 0, 300, 55 }, { 0, 59, 75, 41 }, { 225, 59, 75, 41 } },
        { 903, 500, { 0, 0, 903, 275 }, { 0, 279, 225, 221 }, { 675, 279, 225, 221 } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.w) + " x " + juce::String (row.h));
        panel.setSize (row.w, row.h);
        EXPECT_EQ (panel.fftScope.getBounds(), row.scope);
        EXPECT_EQ (panel.lowKnob.getBounds(), row.low);
        EXPECT_EQ (panel.midKnob.getBounds(), row.low.translated (row.low.getWidth(), 0));
        EXPECT_EQ (panel.midHiKnob.getBounds(), row.low.translated (2 * row.low.getWidth(), 0));
        EXPECT_EQ (panel.hiKnob.getBounds(), row.hi);
        EXPECT_EQ (panel.fftScope.getView().getViewWidth(), row.scope.getWidth());
        EXPECT_EQ (panel.fftScope.getView().getViewHeight(), row.scope.getHeight());
    }
}

// Live audio: while the EQ runs noise the spectrum region keeps changing; when the audio stops it fades,
// settles (no more changes) and its upper part is back to the empty background.
TEST (MultiBandEQ_UI, SpectrumMovesWhileNoisePlaysAndSettlesWhenItStops)
{
    MultiBandEQProcessor eq;
    auto driver = std::make_unique<ProcessDriver> (eq, 48000.0, 480, ProcessDriver::noise (0.5f, 11));
    MultiBandEQ_UI panel (eq);
    TestWindow window (panel, 450, 250);
    const auto scopeArea = panel.fftScope.getBounds();
    const auto upperArea = scopeArea.withHeight (scopeArea.getHeight() * 3 / 4);

    // The panel is wholly drawn (on a loaded machine the knobs' pictures come a moment after the window).
    auto empty = window.snapshot();
    for (int i = 0; i < 40; ++i)
    {
        auto next = window.snapshot (100);
        const bool drawn = empty.changedPixels (next, panel.getLocalBounds()) == 0;
        empty = next;
        if (drawn)
            break;
    }
    driver->start();
    ASSERT_TRUE (driver->waitForBlocks (40));
    const auto playing1 = window.snapshot (100);
    ASSERT_TRUE (driver->waitForBlocks (10));
    // The spectrum's thread renders a new picture a moment later on a loaded machine.
    auto playing2 = window.snapshot (100);
    for (int i = 0; i < 50 && playing1.changedPixels (playing2, scopeArea) <= 100; ++i)
        playing2 = window.snapshot (100);

    EXPECT_GT (empty.changedPixels (playing2, scopeArea), 1000);
    EXPECT_GT (playing1.changedPixels (playing2, scopeArea), 100);
    playing2.savePng (snapshotFolder().getChildFile ("MultiBandEQ_UI_playing.png"));

    ASSERT_TRUE (driver->stop());

    // The trail fades within the view's settle frames (3 s); allow for a slow machine.
    Snapshot settled = window.snapshot();
    bool stillChanging = true;
    for (int i = 0; i < 40 && stillChanging; ++i)
    {
        auto next = window.snapshot (250);
        stillChanging = settled.changedPixels (next, scopeArea, 2) > 0;
        settled = next;
    }
    EXPECT_FALSE (stillChanging);
    EXPECT_EQ (empty.changedPixels (settled, upperArea), 0);
    settled.savePng (snapshotFolder().getChildFile ("MultiBandEQ_UI_settled.png"));

    // The knob row is left alone by the spectrum.
    const auto knobArea = juce::Rectangle<int> (0, scopeArea.getBottom() + 4, 450, 100);
    EXPECT_EQ (playing2.changedPixels (settled, knobArea), 0);
}
