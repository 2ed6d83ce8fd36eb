#include <gtest/gtest.h>

#include <thread>

#include "core/TempoModTestHelpers.h"
#include "core/modulation/CurveMod.h"
#include "support/TestSupport.h"

namespace
{
void setOneShot (CurveMod& mod)
{
    mod.getLoopModeParam().setNormalisedValue (0.0f, false);
}

/** Runs blocks with an input level until the stage changes or maxBlocks pass; returns the number of the block
    that changed it (1-based), or 0 if none did. */
int runUntilStageChanges (CurveMod& mod, AutoMod::ModState& state, float input, int blockSize, int maxBlocks)
{
    const int stage = state.stage;
    for (int b = 1; b <= maxBlocks; ++b)
    {
        state.inputLevel = input;
        TempoModFixture::runBlock (mod, state, blockSize);
        if (state.stage != stage)
            return b;
    }
    return 0;
}
} // namespace

TEST (CurveMod, LoopRepeatsEveryMeasureAtTheClocksTempo)
{
    struct Row
    {
        double bpm;
        int numerator;
        float length;
        int loopSamples;
    };
    const Row rows[] = { { 120.0, 4, 1.0f, 96000 }, { 120.0, 3, 1.0f, 72000 }, { 60.0, 4, 0.5f, 96000 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.bpm << " bpm " << r.numerator << "/4 length " << r.length);
        TempoModFixture clock (48000.0f, r.bpm, r.numerator);
        CurveMod mod;
        EXPECT_EQ (mod.getModType(), AutoMod::curveType);
        mod.getRangeParam().setNormalisedValue (0.0f, false);
        setUnits (mod.lengthParam, r.length);

        AutoMod::ModState state;
        const auto out = TempoModFixture::run (mod, state, r.loopSamples + r.loopSamples / 2, 512);
        // The default curve is the identity: the output is the loop position.
        EXPECT_EQ (out[0], 0.0f);
        EXPECT_NEAR (out[(size_t) r.loopSamples / 4], 0.25f, 1.0e-4f);
        EXPECT_NEAR (out[(size_t) r.loopSamples - 1], 1.0f, 1.0e-4f);
        EXPECT_EQ (out[(size_t) r.loopSamples], 0.0f);
        EXPECT_NEAR (out[(size_t) r.loopSamples + 777], out[777], 1.0e-6f);
        EXPECT_NEAR (state.stageTimeMs, 0.5f, 1.0e-4f);
    }
}

TEST (CurveMod, SyncedLoopAndRange)
{
    TempoModFixture clock (48000.0f, 120.0, 4, 6.0);
    CurveMod mod;
    mod.getSyncParam().setNormalisedValue (1.0f, false);

    struct Row
    {
        bool bipolar;
        float expected;
    };
    for (const auto& r : { Row { true, 0.0f }, Row { false, 0.5f } })
    {
        SCOPED_TRACE (r.bipolar ? "bipolar" : "unipolar");
        mod.getRangeParam().setNormalisedValue (r.bipolar ? 1.0f : 0.0f, false);
        AutoMod::ModState state;
        const auto out = TempoModFixture::runBlock (mod, state, 64);
        EXPECT_NEAR (out.front(), r.expected, 1.0e-6f);
        EXPECT_EQ (out.front(), out.back());
        EXPECT_EQ (state.sampleCounter, 0);
    }

    // Bipolar maps the curve's 0 to -1 and its 1 to 1.
    mod.getRangeParam().setNormalisedValue (1.0f, false);
    clock.setClock (120.0, 4, 0.0);
    AutoMod::ModState state;
    EXPECT_EQ (TempoModFixture::runBlock (mod, state, 8).front(), -1.0f);
    clock.setClock (120.0, 4, 3.999999);
    EXPECT_NEAR (TempoModFixture::runBlock (mod, state, 8).front(), 1.0f, 1.0e-5f);
}

TEST (CurveMod, OneShotRunsOnceThenHoldsUntilTheInputFalls)
{
    TempoModFixture clock (48000.0f, 120.0, 4);
    CurveMod mod;
    setOneShot (mod);
    mod.getRangeParam().setNormalisedValue (0.0f, false);
    EXPECT_EQ (mod.getTriggerLevel(), 0.5f);

    AutoMod::ModState state;
    // At the trigger level nothing starts; the idle output is the curve's start.
    EXPECT_EQ (runUntilStageChanges (mod, state, 0.5f, 480, 10), 0);
    EXPECT_EQ (state.stage, 0);
    EXPECT_EQ (state.outputBuffer[479], 0.0f);

    // Above it the run starts in the same block and lasts 2000 ms (one measure at 120 bpm): 200 blocks of 10 ms.
    EXPECT_EQ (runUntilStageChanges (mod, state, 0.6f, 480, 1), 1);
    EXPECT_EQ (state.stage, 1);
    EXPECT_TRUE (state.gate);
    EXPECT_NEAR (state.outputBuffer[479], 10.0f / 2000.0f, 1.0e-4f);
    EXPECT_NEAR (mod.getPosition (&state), 10.0 / 2000.0, 1.0e-4);

    // The run time adds up in float milliseconds, so the end may fall one block either side.
    EXPECT_NEAR (runUntilStageChanges (mod, state, 0.0f, 480, 400), 200, 1);
    EXPECT_EQ (state.stage, 2);
    EXPECT_FALSE (state.gate);
    EXPECT_EQ (state.stageTimeMs, 2000.0f);
    EXPECT_EQ (state.outputBuffer[479], 1.0f);

    // Finished: a high input keeps the end value; one at or below the level re-arms, still holding it.
    EXPECT_EQ (runUntilStageChanges (mod, state, 0.9f, 480, 5), 0);
    EXPECT_EQ (state.outputBuffer[0], 1.0f);
    EXPECT_EQ (runUntilStageChanges (mod, state, 0.5f, 480, 1), 1);
    EXPECT_EQ (state.stage, 0);
    TempoModFixture::runBlock (mod, state, 480);
    EXPECT_EQ (state.outputBuffer[479], 1.0f);

    // And the next rise runs again from the start.
    state.inputLevel = 0.7f;
    TempoModFixture::runBlock (mod, state, 480);
    EXPECT_EQ (state.stage, 1);
    EXPECT_NEAR (state.outputBuffer[0], 0.0f, 1.0e-4f);
}

TEST (CurveMod, TriggerStartsAOneShotWithoutInput)
{
    TempoModFixture clock (48000.0f, 120.0, 4);
    CurveMod mod;
    setOneShot (mod);
    AutoMod::ModState state;
    state.stage = 2;
    state.stageTimeMs = 2000.0f;
    mod.trigger (&state, false);
    EXPECT_EQ (state.stage, 1);
    EXPECT_EQ (state.stageTimeMs, 0.0f);

    state.inputLevel = 0.0f;
    TempoModFixture::runBlock (mod, state, 4800);
    EXPECT_EQ (state.stage, 1);
    EXPECT_NEAR (state.stageTimeMs, 100.0f, 1.0e-2f);

    // In loop mode a trigger changes nothing in the state.
    mod.getLoopModeParam().setNormalisedValue (1.0f, false);
    AutoMod::ModState looping;
    mod.trigger (&looping, true);
    EXPECT_EQ (looping.stage, 0);
    mod.retrigger (true);
}

TEST (CurveMod, StageLeftByAnotherTypeIsTreatedAsIdle)
{
    TempoModFixture clock (48000.0f);
    CurveMod mod;
    setOneShot (mod);
    AutoMod::ModState state;
    state.stage = 3; // an envelope's sustain, taken over with the list position
    state.gate = true;
    state.inputLevel = 0.0f;
    TempoModFixture::runBlock (mod, state, 64);
    EXPECT_EQ (state.stage, 0);
    state.inputLevel = 1.0f;
    TempoModFixture::runBlock (mod, state, 64);
    EXPECT_EQ (state.stage, 1);
}

TEST (CurveMod, HeldCurveLockDoesNotStopTheAudioThread)
{
    TempoModFixture clock (48000.0f);
    CurveMod mod;
    mod.getRangeParam().setNormalisedValue (0.0f, false);
    AutoMod::ModState::Ptr statePtr (new AutoMod::ModState());
    auto& state = *statePtr;
    mod.addState (statePtr.get()); // registered, as the processor's states are
    const float before = TempoModFixture::run (mod, state, 24000, 4000).back(); // position 0.25
    ASSERT_NEAR (before, 0.25f, 1.0e-4f);

    std::atomic<bool> held { false }, release { false };
    std::thread editor (
        [&]
        {
            const juce::ScopedLock sl (mod.getCurve().getLock());
            held = true;
            while (! release)
                std::this_thread::yield();
        });
    while (! held)
        std::this_thread::yield();

    const auto out = TempoModFixture::runBlock (mod, state, 512);
    release = true;
    editor.join();

    // The block ran and held the last value read.
    ASSERT_EQ (out.size(), 512u);
    EXPECT_NEAR (out.back(), before, 1.0e-6f);
    EXPECT_EQ (state.sampleCounter, 24512);
}

TEST (CurveMod, ListenersOfAnOffThreadCurveAreRegisteredOnTheMessageThread)
{
    TempoModFixture clock (48000.0f);
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;

    juce::ReferenceCountedObjectPtr<CurveMod> mod, doomed;
    std::thread loader (
        [&]
        {
            mod = new CurveMod();
            doomed = new CurveMod();
        });
    loader.join();
    doomed = nullptr;

    mod->addChangeListener (&counter);
    // The registrations announce what changed meanwhile; wait for that catch-up so it cannot pass for the edit below.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return counter.count > 0; }));
    counter.count = 0;
    mod->getCurve().update (0.0f, 1.0f); // the editor's call after an edit
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return counter.count > 0; }));
    mod->removeChangeListener (&counter);
}

TEST (CurveMod, StateRoundTrip)
{
    TempoModFixture clock (48000.0f);
    CurveMod saved;
    setUnits (saved.lengthParam, 2.0f);
    setOneShot (saved);
    saved.getSyncParam().setNormalisedValue (1.0f, false);
    saved.getRangeParam().setNormalisedValue (0.0f, false);
    saved.setTriggerLevel (0.25f);
    {
        auto& curve = saved.getCurve();
        const juce::ScopedLock sl (curve.getLock());
        auto* middle = new Curve::Point();
        middle->x = 0.3f;
        middle->y = 0.9f;
        middle->curveType = 0;
        curve.getPoints().add (middle);
    }
    saved.getCurve().update (0.0f, 1.0f);

    juce::ValueTree node ("mod");
    saved.saveState (node);
    saved.saveState (node); // saving twice into one node keeps one curve
    EXPECT_EQ ((double) node.getProperty ("triggerLevel"), 0.25);
    int curves = 0;
    for (const auto& child : node)
        curves += child.hasType ("curve") ? 1 : 0;
    EXPECT_EQ (curves, 1);

    CurveMod loaded;
    loaded.loadState (node);
    EXPECT_EQ (loaded.lengthParam.getCurrentValue(), 2.0f);
    EXPECT_EQ (loaded.getLoopModeParam().getValue(), 0.0f);
    EXPECT_EQ (loaded.getSyncParam().getValue(), 1.0f);
    EXPECT_EQ (loaded.getRangeParam().getValue(), 0.0f);
    EXPECT_EQ (loaded.getTriggerLevel(), 0.25f);
    ASSERT_EQ (loaded.getCurve().getNumPoints(), 3);
    for (float x : { 0.1f, 0.3f, 0.6f })
        EXPECT_NEAR (loaded.getCurve().getValue (x), saved.getCurve().getValue (x), 1.0e-6f) << x;

    // Outside input: a non-number trigger level reads as 0; a state without "curve" keeps the curve.
    juce::ValueTree odd ("mod");
    odd.setProperty ("triggerLevel", "nonsense", nullptr);
    CurveMod target;
    target.setTriggerLevel (0.4f);
    target.loadState (odd);
    EXPECT_NEAR (target.getTriggerLevel(), 0.0f, 1.0e-6f);
    EXPECT_EQ (target.getCurve().getNumPoints(), 2);
}
