/*
 * Checks the step sequencer modulator: how it turns its points into output, where it is in the
 * loop, how it records a parameter it is bound to, and how it is saved and loaded. A test first
 * creates a TempoModFixture, which sets the tempo, the metre and the song position that the static
 * run functions play with. The play position is kept in a ModState that is passed from call to
 * call, so reusing one continues the loop and a new one starts it again. Rebuilding the points
 * after a parameter change and putting a recorded destination back both need the message loop to
 * run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/TempoModTestHelpers.h"
#include "core/modulation/SeqMod.h"
#include "support/TestSupport.h"

namespace
{
/** Points rising from -1 to 1 over the loop, so the output shows the play position. */
juce::Array<float> ramp (int n)
{
    // With this ramp a position p gives the output 2p - 1, so a quarter of the loop reads -0.5 and
    // the middle reads 0. The last point stays just below 1.
    juce::Array<float> values;
    for (int i = 0; i < n; ++i)
        values.add (-1.0f + 2.0f * (float) i / (float) n);
    return values;
}
} // namespace

TEST (SeqMod, NewSequencer)
{
    TempoModFixture clock (48000.0f);
    SeqMod seq;
    EXPECT_EQ (seq.getModType(), AutoMod::sequencerType);
    EXPECT_EQ (seq.getSteps().size(), 128);
    EXPECT_EQ ((int) seq.stepsParam.getCurrentValue(), 16);
    EXPECT_EQ ((int) seq.shapeParam.getCurrentValue(), 4);
    EXPECT_EQ ((int) seq.destParam.getCurrentValue(), 5);
    EXPECT_EQ (seq.amtParam.getCurrentValue(), 100.0f);
    EXPECT_EQ (seq.lengthParam.getCurrentValue(), 1.0f);
    // The 128 points give 16 steps of 8 points each, so step k starts at point 8k. The added 0.01
    // moves the position off the step's edge, where rounding could pick the step before.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (seq.getStepIndex ((float) k / 16.0f + 0.01f), k * 8);

    for (bool bipolar : { true, false })
    {
        SCOPED_TRACE (bipolar ? "bipolar" : "unipolar");
        seq.getRangeParam().setNormalisedValue (bipolar ? 1.0f : 0.0f, false);
        // A new state for each range makes both passes start at the beginning of the loop. A step
        // value of 0 reads as 0 in the bipolar range and as the middle, 0.5, in the unipolar one.
        AutoMod::ModState state;
        const auto out = TempoModFixture::runBlock (seq, state, 256);
        EXPECT_EQ (out.front(), bipolar ? 0.0f : 0.5f);
        EXPECT_EQ (out.back(), bipolar ? 0.0f : 0.5f);
    }
}

TEST (SeqMod, FreeRunningLoopLengthInSamples)
{
    struct Row
    {
        double bpm;
        int numerator;
        float length;
        int loopSamples;
    };
    // The loop lasts numerator x 60 / bpm x length seconds. At 150 bpm, 4 beats and length 2 that
    // is 4 x 0.4 x 2 = 3.2 s, or 153600 samples at 48 kHz.
    const Row rows[] = {
        { 120.0, 4, 1.0f, 96000 },
        { 120.0, 3, 1.0f, 72000 },
        { 120.0, 4, 0.25f, 24000 },
        { 150.0, 4, 2.0f, 153600 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.bpm << " bpm " << r.numerator << "/4 length " << r.length);
        TempoModFixture clock (48000.0f, r.bpm, r.numerator);
        SeqMod seq;
        setUnits (seq.lengthParam, r.length);
        seq.getSteps().setPoints (ramp (128));

        AutoMod::ModState state;
        // One and a half loops are played, so the output can be compared with itself one loop
        // later and the state ends at position 0.5.
        const auto out = TempoModFixture::run (seq, state, r.loopSamples + r.loopSamples / 2, 512);

        // Halfway through the loop the position is 0.5; a whole loop later the output repeats.
        EXPECT_NEAR (out[(size_t) r.loopSamples / 2], 0.0f, 1.0e-3f);
        EXPECT_NEAR (out[(size_t) r.loopSamples / 4], -0.5f, 1.0e-3f);
        EXPECT_EQ (out[0], -1.0f);
        EXPECT_NEAR (out[(size_t) r.loopSamples], out[0], 1.0e-6f);
        EXPECT_NEAR (out[(size_t) r.loopSamples + 1000], out[1000], 1.0e-6f);
        // For the sequencer this field holds the position in the loop from 0 to 1, not a time in
        // milliseconds.
        EXPECT_NEAR (state.stageTimeMs, 0.5f, 1.0e-4f);
        EXPECT_NEAR (seq.getPosition (&state), 0.5, 1.0e-4);
    }
}

TEST (SeqMod, SyncedPositionFollowsTheSong)
{
    struct Row
    {
        double ppq;
        float length;
        double expected;
    };
    // When synced, a length of 1 spans four quarter notes, although the metre here has three
    // beats. Song position 6 gives 6 / 4 = 1.5 and so position 0.5; with length 2 it gives 6 / 8 =
    // 0.75.
    const Row rows[] = { { 6.0, 1.0f, 0.5 }, { 6.0, 2.0f, 0.75 }, { 1.0, 0.5f, 0.5 }, { 0.0, 1.0f, 0.0 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "ppq " << r.ppq << " length " << r.length);
        TempoModFixture clock (48000.0f, 120.0, 3, r.ppq);
        SeqMod seq;
        setUnits (seq.lengthParam, r.length);
        seq.getSyncParam().setNormalisedValue (1.0f, false);
        seq.getSteps().setPoints (ramp (128));
        AutoMod::ModState state;
        const auto out = TempoModFixture::runBlock (seq, state, 128);
        EXPECT_NEAR (seq.getPosition (&state), r.expected, 1.0e-9);
        EXPECT_NEAR (out.front(), -1.0f + 2.0f * (float) r.expected, 1.0e-5f);
        // The position is taken once from the song and held for the block, and the sample counter
        // of the free-running mode does not move.
        EXPECT_EQ (out.front(), out.back());
        EXPECT_EQ (state.sampleCounter, 0);
    }
}

TEST (SeqMod, ParameterChangesRebuildTheSteps)
{
    TempoModFixture clock (48000.0f);
    SeqMod seq;
    // Only knot 0 is set to 1, so once the step runs linearly to the next knot, its point 4 of 8
    // lies halfway between 1 and 0, at 0.5.
    juce::Array<float> knots;
    knots.insertMultiple (0, 0.0f, 128);
    knots.set (0, 1.0f);
    seq.getSteps().setPoints (knots);

    // "Dest" next and "Shape" linear, as a user sets them: the step 0..7 now falls towards knot 8.
    setUnits (seq.destParam, 1.0f, true);
    setUnits (seq.shapeParam, 1.0f, true);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return std::abs (seq.getStepValueAt (4.0f / 128.0f) - 0.5f) < 1.0e-6f; }));
}

TEST (SeqMod, ListenersOfAnOffThreadSequencerAreRegisteredOnTheMessageThread)
{
    TempoModFixture clock (48000.0f);
    juce::ReferenceCountedObjectPtr<SeqMod> seq, doomed;
    std::thread loader (
        [&]
        {
            // Built on a thread that has no message loop, so the registration of the parameter
            // listeners has to be posted to the message thread.
            seq = new SeqMod();
            doomed = new SeqMod();
        });
    loader.join();

    // One is gone before its posted registration runs: that call must find nothing to do.
    doomed = nullptr;

    juce::Array<float> knots;
    knots.insertMultiple (0, 0.0f, 128);
    knots.set (0, 1.0f);
    seq->getSteps().setPoints (knots);
    // The message loop has not run since the sequencer was built, so these changes come before the
    // posted registration has been handled. The steps must still be rebuilt once the loop is
    // pumped.
    setUnits (seq->destParam, 1.0f, true);
    setUnits (seq->shapeParam, 1.0f, true);
    EXPECT_TRUE (
        pumpMessageLoopUntil ([&] { return std::abs (seq->getStepValueAt (4.0f / 128.0f) - 0.5f) < 1.0e-6f; }));
}

TEST (SeqMod, RecordsTheDestinationAndPutsItBackThroughItsValueFlow)
{
    TempoModFixture clock (48000.0f, 120.0, 4);
    SeqMod seq;
    setUnits (seq.shapeParam, 1.0f);
    setUnits (seq.destParam, 1.0f);
    // Starts unipolar so that the switch to bipolar made by the binding can be seen.
    seq.getRangeParam().setNormalisedValue (0.0f, false);

    MidiParam cutoff ("Cutoff", juce::NormalisableRange<float> (0.0f, 1000.0f));
    setUnits (cutoff, 200.0f);
    seq.setDestination (&cutoff);
    EXPECT_EQ (seq.getRangeParam().getValue(), 1.0f); // binding makes the output bipolar
    EXPECT_EQ (seq.getDestination(), &cutoff);

    // The user moves the destination up by 0.3 while the loop plays its second step.
    AutoMod::ModState state;
    // A loop of 96000 samples has 16 steps of 6000, so after 6100 samples the second step is
    // playing. Its knot is point 8.
    TempoModFixture::run (seq, state, 6000 + 100, 100); // one step is 6000 samples
    cutoff.beginGesture();
    cutoff.setNormalisedValue (0.5f, true);
    TempoModFixture::runBlock (seq, state, 100);
    EXPECT_TRUE (cutoff.getValueObject()->recording.load());
    // The point receives the move away from the value at binding, 0.5 - 0.2 = 0.3, not the new
    // value itself. Step 0 was over before the gesture began and keeps its 0.
    EXPECT_NEAR (seq.getSteps().getPoint (8), 0.3f, 1.0e-6f);
    EXPECT_EQ (seq.getSteps().getPoint (0), 0.0f);

    // Still held: the value stays where the user put it.
    pumpMessageLoop (100);
    EXPECT_NEAR (cutoff.getCurrentValue(), 500.0f, 1.0e-3f);

    // Let go: the value returns to 200 through the value flow (the effective value too), and the mark goes.
    cutoff.endGesture();
    // A block has to run after the gesture ends, so that the sequencer notices the release before
    // the message loop puts the value back.
    TempoModFixture::runBlock (seq, state, 100);
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return std::abs (cutoff.getCurrentValue() - 200.0f) < 1.0e-3f; }));
    EXPECT_NEAR (cutoff.getValue(), 0.2f, 1.0e-6f);
    EXPECT_FALSE (cutoff.getValueObject()->recording.load());
}

TEST (SeqMod, DestinationMayDisappearWhileBound)
{
    TempoModFixture clock (48000.0f);
    SeqMod seq;
    AutoMod::ModState state;
    {
        // Destroyed at the end of this inner block while it is still bound, whereas the sequencer
        // and its state live on.
        MidiParam gone ("Gone", juce::NormalisableRange<float> (0.0f, 1.0f));
        seq.setDestination (&gone);
        gone.beginGesture();
        TempoModFixture::runBlock (seq, state, 64);
        gone.endGesture();
    }
    EXPECT_EQ (seq.getDestination(), nullptr);

    // Blocks keep running on the store the sequencer still holds; the keeper then lets go of it.
    TempoModFixture::run (seq, state, 4800, 64);
    pumpMessageLoop (100);
    TempoModFixture::run (seq, state, 4800, 64);
    seq.setDestination (nullptr);
}

TEST (SeqMod, RecordingModeFillsTheStepsPlayedPast)
{
    TempoModFixture clock (48000.0f, 120.0, 4);
    SeqMod seq;
    setUnits (seq.amtParam, 0.0f); // flat steps: every point shows its knot
    MidiParam depth ("Depth", juce::NormalisableRange<float> (0.0f, 1.0f));
    seq.setDestination (&depth);
    seq.setRecording (true);

    // Blocks longer than a step (6000 samples) end in steps 1, 2 and 4 (then 4 again), so step 3 is played
    // past without a block ending in it.
    AutoMod::ModState state;
    depth.beginGesture();
    depth.setNormalisedValue (0.75f, true);
    // The blocks end at samples 8000, 16000, 24000 and 24500, so with 6000 samples to a step they
    // end in steps 1, 2, 4 and 4.
    TempoModFixture::run (seq, state, 24500, 8000);
    depth.endGesture();

    for (int knot : { 8, 16, 24, 32 })
    {
        SCOPED_TRACE (knot);
        EXPECT_NEAR (seq.getSteps().getPoint (knot), 0.75f, 1.0e-6f);
        EXPECT_NEAR (seq.getSteps().getPoint (knot + 5), 0.75f, 1.0e-6f);
    }
    // The first block starts in step 0 but ends in step 1, so step 0 is not written. Step 5, from
    // point 40, is not reached.
    EXPECT_EQ (seq.getSteps().getPoint (0), 0.0f);
    EXPECT_EQ (seq.getSteps().getPoint (40), 0.0f);
    // The parameter is declared after the sequencer and so is destroyed first; the binding is
    // released before that.
    seq.setDestination (nullptr);
}

TEST (SeqMod, StateRoundTrip)
{
    TempoModFixture clock (48000.0f);
    SeqMod saved;
    // The values set here differ from those of a new sequencer, so a load that did nothing would
    // be noticed.
    setUnits (saved.stepsParam, 8.0f);
    setUnits (saved.shapeParam, 2.0f);
    setUnits (saved.skewParam, -40.0f);
    setUnits (saved.destParam, 3.0f);
    setUnits (saved.amtParam, 60.0f);
    setUnits (saved.lengthParam, 4.0f);
    saved.getSyncParam().setNormalisedValue (1.0f, false);
    saved.getRangeParam().setNormalisedValue (0.0f, false);
    // Using 40 points instead of the usual 128 shows that the number of points is restored from
    // the text as well.
    auto values = ramp (40);
    saved.getSteps().setPoints (values);
    // Applies the new shape settings before saving, so the points compared later are the shaped
    // ones. The text has four decimals, hence the tolerance of 0.0001.
    saved.rebuildSteps();

    juce::ValueTree node ("mod");
    saved.saveState (node);
    const auto text = node.getProperty ("autoData").toString();
    EXPECT_TRUE (text.endsWith (" "));
    EXPECT_TRUE (text.startsWith ("-1.0000 "));

    SeqMod loaded;
    loaded.loadState (node);
    EXPECT_EQ ((int) loaded.stepsParam.getCurrentValue(), 8);
    EXPECT_EQ ((int) loaded.shapeParam.getCurrentValue(), 2);
    EXPECT_NEAR (loaded.skewParam.getCurrentValue(), -40.0f, 1.0e-3f);
    EXPECT_EQ ((int) loaded.destParam.getCurrentValue(), 3);
    EXPECT_NEAR (loaded.amtParam.getCurrentValue(), 60.0f, 1.0e-3f);
    EXPECT_EQ (loaded.lengthParam.getCurrentValue(), 4.0f);
    EXPECT_EQ (loaded.getSyncParam().getValue(), 1.0f);
    EXPECT_EQ (loaded.getRangeParam().getValue(), 0.0f);
    ASSERT_EQ (loaded.getSteps().size(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR (loaded.getSteps().getPoint (i), saved.getSteps().getPoint (i), 1.0e-4f) << i;

    // An older state names the length "Len".
    juce::ValueTree older = node.createCopy();
    auto length = older.getChildWithName ("Length");
    juce::ValueTree len ("Len");
    // A ValueTree cannot change its type, so the child is renamed by copying its content into a
    // new one and removing the old one.
    len.copyPropertiesAndChildrenFrom (length, nullptr);
    older.removeChild (length, nullptr);
    older.appendChild (len, nullptr);
    SeqMod fromOlder;
    fromOlder.loadState (older);
    EXPECT_EQ (fromOlder.lengthParam.getCurrentValue(), 4.0f);

    // "autoData" without tokens is missing: the points become 0 and keep their count.
    for (const juce::var& data : { juce::var ("   "), juce::var() })
    {
        juce::ValueTree blank = node.createCopy();
        if (data.isVoid())
            blank.removeProperty ("autoData", nullptr);
        else
            blank.setProperty ("autoData", data, nullptr);
        SeqMod target;
        // Starts from 0.5 so that a result of 0 shows the points were really reset; the size stays
        // at the target's own 128, not the 40 that were saved.
        target.getSteps().setAll (0.5f);
        target.loadState (blank);
        EXPECT_EQ (target.getSteps().size(), 128);
        EXPECT_EQ (target.getSteps().getPoint (0), 0.0f);
        EXPECT_EQ (target.getSteps().getPoint (16), 0.0f);
    }
}
