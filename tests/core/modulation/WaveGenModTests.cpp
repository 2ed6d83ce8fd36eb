/*
 * Renders the LFO through the shared tempo fixture and compares its samples, rate and stored state
 * with values worked out from the clock. A test sets the clock first, then the parameters in their
 * own units, and then runs blocks into a state that carries the sample counter and output buffer
 * from one block to the next. The later tests cover what a block must leave alone: the output of a
 * disabled or blank modulator, and the wavetable manager's queue. The last one saves the
 * parameters and generator settings and loads them from two tree layouts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/TempoModTestHelpers.h"
#include "core/modulation/WaveGenMod.h"
#include "support/TestSupport.h"
#include "core/modulation/WavetableManager.h"

namespace
{
// Quantisation 3 switches the rate parameter from Hz to measures. It is set before the value so
// that the number is taken in the new unit.
void setMeasures (WaveGenMod& lfo, float measures)
{
    lfo.freqParam.setBeatQuantisation (3);
    setUnits (lfo.freqParam, measures);
}

// Counts change messages. JUCE delivers them asynchronously on the message thread and may merge
// several into one, so the message loop has to be pumped before count means anything.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};
} // namespace

TEST (WaveGenMod, RateInMeasuresFollowsTheClock)
{
    TempoModFixture clock (48000.0f, 120.0, 4);
    WaveGenMod lfo;
    EXPECT_EQ (lfo.getModType(), AutoMod::waveGenType);
    EXPECT_NEAR (lfo.freqParam.getCurrentValue(), 1.0f, 1.0e-5f);
    EXPECT_EQ (lfo.freqParam.getUnits(), "Hz");

    struct Row
    {
        double bpm;
        int numerator;
        float measures;
        double expectedHz;
    };
    // The rate is bpm / 60 / (numerator x measures): 90 / 60 / (4 x 2) = 0.1875 Hz.
    const Row rows[] = {
        { 120.0, 4, 1.0f, 0.5 },
        { 120.0, 4, 0.25f, 2.0 },
        { 120.0, 3, 1.0f, 2.0 / 3.0 },
        { 90.0, 4, 2.0f, 0.1875 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.bpm << " bpm " << r.numerator << "/4, " << r.measures << " measures");
        clock.setClock (r.bpm, r.numerator, 0.0);
        setMeasures (lfo, r.measures);
        EXPECT_EQ (lfo.freqParam.getUnits(), "meas");
        EXPECT_NEAR (lfo.getRateHz (TempoSync::readClock (clock.shared->playHead)), r.expectedHz, 1.0e-9);
    }
}

TEST (WaveGenMod, OneMeasureAt120BpmIsOneCycleOfTwoSeconds)
{
    TempoModFixture clock (48000.0f, 120.0, 4);
    WaveGenMod lfo;
    setMeasures (lfo, 1.0f);
    setUnits (lfo.ampParam, 100.0f);

    AutoMod::ModState state;
    // The extra 480 samples take the run past the end of the cycle, so that index 96000 exists and
    // can be compared with the start.
    const auto out = TempoModFixture::run (lfo, state, 96000 + 480);

    // A sine of 0.5 Hz, bipolar at half the amplitude: one cycle is 96000 samples.
    EXPECT_NEAR (out[0], 0.0f, 1.0e-2f);
    EXPECT_NEAR (out[24000], 0.5f, 1.0e-2f);
    EXPECT_NEAR (out[48000], 0.0f, 1.0e-2f);
    EXPECT_NEAR (out[72000], -0.5f, 1.0e-2f);
    EXPECT_NEAR (out[96000], out[0], 1.0e-2f);
    // The counter holds the samples rendered in total and does not restart with the cycle.
    EXPECT_EQ (state.sampleCounter, 96480);
    EXPECT_NEAR (lfo.getGenerator()->phaseIncrement.load(), juce::MathConstants<float>::twoPi * 0.5f / 48000.0f,
                 1.0e-9f);
}

TEST (WaveGenMod, AmplitudeAndRangeSetTheSpan)
{
    TempoModFixture clock (48000.0f);
    struct Row
    {
        float amp;
        bool bipolar;
        float low;
        float high;
    };
    // Amplitude sets the full height of the span: 100 gives a height of 1, centred on 0 when
    // bipolar and standing on 0 when unipolar.
    const Row rows[] = {
        { 100.0f, true, -0.5f, 0.5f },
        { 100.0f, false, 0.0f, 1.0f },
        { 50.0f, false, 0.0f, 0.5f },
        { 0.0f, true, 0.0f, 0.0f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "amp " << r.amp << (r.bipolar ? " bipolar" : " unipolar"));
        WaveGenMod lfo;
        // At 48 kHz, 10 Hz makes a cycle of 4800 samples, exactly the length of the run, so both
        // extremes are reached.
        setUnits (lfo.freqParam, 10.0f);
        setUnits (lfo.ampParam, r.amp);
        lfo.getRangeParam().setNormalisedValue (r.bipolar ? 1.0f : 0.0f, false);
        AutoMod::ModState state;
        const auto out = TempoModFixture::run (lfo, state, 4800);
        const auto [low, high] = std::minmax_element (out.begin(), out.end());
        EXPECT_NEAR (*low, r.low, 5.0e-3f);
        EXPECT_NEAR (*high, r.high, 5.0e-3f);
    }
}

TEST (WaveGenMod, SyncedPhaseFollowsTheSongPosition)
{
    struct Row
    {
        double ppq;
        float phaseDegrees;
        float expectedFirst;
    };
    // The phase parameter is added to the song position: in the last row ppq 1 is 90 degrees into
    // the cycle, and -90 brings it back to the zero crossing. ppq 7 is 1.75 cycles and so reads
    // the same as ppq 3.
    const Row rows[] = {
        { 0.0, 90.0f, 0.5f }, // a quarter cycle on: the top of the sine
        { 3.0, 0.0f, -0.5f }, // 0.5 Hz at 120 bpm: ppq 3 is three quarters of the cycle
        { 7.0, 0.0f, -0.5f },
        { 1.0, -90.0f, 0.0f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "ppq " << r.ppq << " phase " << r.phaseDegrees);
        TempoModFixture clock (48000.0f, 120.0, 4, r.ppq);
        WaveGenMod lfo;
        setUnits (lfo.freqParam, 0.5f);
        setUnits (lfo.ampParam, 100.0f);
        setUnits (lfo.phaseParam, r.phaseDegrees);
        lfo.getSyncParam().setNormalisedValue (1.0f, false);
        AutoMod::ModState state;
        EXPECT_NEAR (TempoModFixture::runBlock (lfo, state, 64)[0], r.expectedFirst, 1.0e-2f);
    }
}

TEST (WaveGenMod, FreeRunningPhaseCarriesAcrossBlocks)
{
    TempoModFixture clock (48000.0f);
    WaveGenMod lfo;
    setUnits (lfo.freqParam, 3.0f);
    AutoMod::ModState blockwise, whole;
    // 8000 is 216 blocks of 37 and a remainder of 8, so the phase has to carry over many uneven
    // boundaries, the last one into a shorter block. The second state must start fresh, because
    // the sample counter lives in the state and not in the LFO.
    const auto a = TempoModFixture::run (lfo, blockwise, 8000, 37);
    const auto b = TempoModFixture::run (lfo, whole, 8000, 8000);
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); i += 97)
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR (a[i], b[i], 1.0e-3f);
    }
}

TEST (WaveGenMod, DisabledOrBlankWritesNothing)
{
    TempoModFixture clock (48000.0f);
    for (bool disable : { true, false })
    {
        SCOPED_TRACE (disable ? "disabled" : "type 0");
        WaveGenMod lfo;
        if (disable)
            lfo.setEnabled (false);
        else
            lfo.setModType (AutoMod::blankType);

        AutoMod::ModState state;
        // The buffer is sized first so that the marker values have somewhere to go. 7 lies far
        // outside the LFO's span, so a written sample, even a zero, would show.
        state.prepareOutput (16);
        for (int i = 0; i < 16; ++i)
            state.outputBuffer.set (i, 7.0f);
        TempoModFixture::runBlock (lfo, state, 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (state.outputBuffer[i], 7.0f);
        // A skipped block does not advance time either.
        EXPECT_EQ (state.sampleCounter, 0);
    }
}

TEST (WaveGenMod, BlocksRequestNoTables)
{
    // Table requests lock the manager and build names: they belong to wave type changes, not to blocks.
    TempoModFixture clock (48000.0f);
    WaveGenMod lfo;
    // Delivers the messages still pending from construction before the counter is attached;
    // otherwise they could be counted as caused by the blocks.
    pumpMessageLoop (50);
    ChangeCounter counter;
    lfo.getGenerator()->addChangeListener (&counter);
    // The render thread may shorten the queue meanwhile, so the check below allows fewer entries
    // but no more than this.
    const int queued = lfo.getGenerator()->manager->getQueueLength();

    AutoMod::ModState state;
    TempoModFixture::run (lfo, state, 48000, 64);
    // A change message sent by a block would still be waiting here, and the zero count would prove
    // nothing without this.
    pumpMessageLoop (50);
    EXPECT_EQ (counter.count, 0);
    EXPECT_LE (lfo.getGenerator()->manager->getQueueLength(), queued);

    // The counter-check: a real wave type change must reach the counter, which shows that the zero
    // above was not due to a deaf listener.
    lfo.getGenerator()->setWaveType (3);
    ASSERT_TRUE (pumpMessageLoopUntil ([&counter] { return counter.count > 0; }));
    EXPECT_EQ (counter.count, 1);
    // The counter is declared after the LFO and so is destroyed before it; left registered, it
    // would leave the generator with a dangling pointer.
    lfo.getGenerator()->removeChangeListener (&counter);
}

TEST (WaveGenMod, StateRoundTripInBothLayouts)
{
    TempoModFixture clock (48000.0f);
    WaveGenMod saved;
    setMeasures (saved, 0.25f);
    setUnits (saved.ampParam, 80.0f);
    setUnits (saved.offsetParam, 0.3f);
    setUnits (saved.phaseParam, -45.0f);
    setUnits (saved.skewParam, 25.0f);
    saved.getRangeParam().setNormalisedValue (0.0f, false);
    saved.getSyncParam().setNormalisedValue (1.0f, false);
    // Set to 0 although it is not saved: the loaded modulators must show 1, their own default, and
    // not this value.
    saved.getLoopModeParam().setNormalisedValue (0.0f, false);
    saved.getGenerator()->setWaveType (3);
    saved.getGenerator()->blepOvertoneDepth = 70.0f;

    juce::ValueTree node ("mod");
    saved.saveState (node);
    for (auto* key : { "Freq", "Amp", "Skew", "Phase", "Offset", "Range", "Sync" })
        EXPECT_TRUE (node.getChildWithName (key).isValid()) << key;
    EXPECT_FALSE (node.getChildWithName ("LoopMode").isValid());
    EXPECT_EQ ((int) node.getProperty ("waveType"), 3);

    // The older layout keeps the generator's keys in a child of their own.
    juce::ValueTree older = node.createCopy();
    juce::ValueTree generatorNode ("WaveGenProcessor");
    // Runs backwards because each removal shifts the later properties down by one. Only properties
    // move into the child; the parameter children such as "Freq" stay where they are. createCopy
    // is deep, so node keeps the current layout.
    for (int i = older.getNumProperties(); --i >= 0;)
    {
        const auto key = older.getPropertyName (i);
        generatorNode.setProperty (key, older.getProperty (key), nullptr);
        older.removeProperty (key, nullptr);
    }
    older.appendChild (generatorNode, nullptr);

    // Both trees must load to identical values, so one set of expectations serves them.
    for (const auto& source : { node, older })
    {
        SCOPED_TRACE (source.getChildWithName ("WaveGenProcessor").isValid() ? "older layout" : "current layout");
        WaveGenMod loaded;
        loaded.loadState (source);
        EXPECT_EQ (loaded.freqParam.getUnits(), "meas");
        EXPECT_NEAR (loaded.freqParam.getCurrentValue(), 0.25f, 1.0e-5f);
        EXPECT_NEAR (loaded.ampParam.getCurrentValue(), 80.0f, 1.0e-3f);
        EXPECT_NEAR (loaded.offsetParam.getCurrentValue(), 0.3f, 1.0e-5f);
        EXPECT_NEAR (loaded.phaseParam.getCurrentValue(), -45.0f, 1.0e-3f);
        EXPECT_NEAR (loaded.skewParam.getCurrentValue(), 25.0f, 1.0e-3f);
        EXPECT_EQ (loaded.getRangeParam().getValue(), 0.0f);
        EXPECT_EQ (loaded.getSyncParam().getValue(), 1.0f);
        EXPECT_EQ (loaded.getLoopModeParam().getValue(), 1.0f);
        EXPECT_EQ (loaded.getGenerator()->waveType.load(), 3);
        EXPECT_NEAR (loaded.getGenerator()->blepOvertoneDepth.load(), 70.0f, 1.0e-5f);
        // updateFrequency ran: 2 Hz at 48 kHz.
        EXPECT_NEAR (loaded.getGenerator()->phaseIncrement.load(), juce::MathConstants<float>::twoPi * 2.0f / 48000.0f,
                     1.0e-8f);
    }
}
