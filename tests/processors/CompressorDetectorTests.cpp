/*
 * Checks the compressor's level curve, envelope, channel routing, output gain and metering feeds
 * against values worked out by hand. The static curve is asked for directly through
 * getLevelForInput(), the envelope is driven by detector signals alone, and the remaining tests
 * send whole blocks through the processor and read them back. Where a table of rows runs audio,
 * each row builds its own compressor, so no envelope or ramp carries over. Steady-state tests
 * repeat a 480-sample block, 10 ms at 48 kHz, until things settle, and write the input again each
 * round because processing replaces it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/CompressorTestSupport.h"
#include "support/TestSupport.h"

namespace
{
using P = CompressorProcessor;

juce::AudioBuffer<float> constantBuffer (int channels, int samples, float value)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, samples);
    return b;
}

// Twenty decibels are a factor of ten in amplitude: 6 dB gives 1.995 and -12 dB gives 0.251.
float dbToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

//==============================================================================
TEST (CompressorCurve, StaticCurveInEveryModeWithAndWithoutKnee)
{
    // The rows pin the side of the threshold each mode acts on and the sign of G. Modes 0 and 3
    // act above it, with G positive and negative; modes 1 and 2 act below it, with G negative and
    // positive. Without a knee, the size is the ratio times the distance from the threshold: mode
    // 0 at 0 dB gives 0.5 x 12 = 6, mode 1 at -22 dB gives 0.5 x -10 = -5. The modes 7 and -1 must
    // give 0.
    struct Row
    {
        int mode;
        float knee, inputDb, expectedG;
    };
    // Threshold -12 dB, ratio 0.5; knee 0.5 is a half-width of 12 dB.
    const Row rows[] = {
        { 0, 0.0f, 0.0f, 6.0f },
        { 0, 0.0f, -20.0f, 0.0f },
        { 0, 0.0f, -12.0f, 0.0f },
        { 1, 0.0f, -22.0f, -5.0f },
        { 1, 0.0f, -2.0f, 0.0f },
        { 2, 0.0f, -22.0f, 5.0f },
        { 2, 0.0f, -2.0f, 0.0f },
        { 3, 0.0f, -2.0f, -5.0f },
        { 3, 0.0f, -22.0f, 0.0f },
        { 7, 0.0f, 0.0f, 0.0f },
        { -1, 0.0f, -30.0f, 0.0f },
        // Knee: 3 x R at the threshold, R (x - T + W)^2 / 4W inside it, hard curve near and beyond its edges.
        { 0, 0.5f, -12.0f, 1.5f },
        { 0, 0.5f, -6.0f, 3.375f },
        { 0, 0.5f, -23.95f, 0.0f },
        { 0, 0.5f, 6.0f, 9.0f },
        { 1, 0.5f, -12.0f, -1.5f },
        { 2, 0.5f, -12.0f, 1.5f },
        { 3, 0.5f, -12.0f, -1.5f },
        { 1, 0.5f, -30.0f, -9.0f },
        { 2, 0.5f, -30.0f, 9.0f },
        { 3, 0.5f, 6.0f, -9.0f },
        { 7, 0.5f, -12.0f, 0.0f },
    };

    // One instance serves the whole table, because the curve depends on the parameters and the
    // mode alone: nothing is prepared and no audio runs.
    CompressorProcessor c;
    setParam (c, P::thresholdIndex, -12.0f);
    setParam (c, P::ratioIndex, 0.5f);

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("mode " + juce::String (row.mode) + ", knee " + juce::String (row.knee) + ", input "
                      + juce::String (row.inputDb) + " dB");
        c.setCompressorMode (row.mode);
        // The knee is set as a normalised value, and 0.5 makes W = 12 dB. For the row with input
        // -6 dB, 6 dB above the threshold, G = 0.5 x (6 + 12)^2 / 48 = 3.375.
        c.params[P::kneeIndex]->setNormalisedValue (row.knee, false);
        EXPECT_NEAR (c.getLevelForInput (dbToGain (row.inputDb)), row.expectedG, 2e-3f);
    }
}

TEST (CompressorCurve, KneeJoinsTheHardCurveWithoutAStep)
{
    CompressorProcessor c;
    setParam (c, P::thresholdIndex, -20.0f);
    setParam (c, P::ratioIndex, 0.75f);
    c.params[P::kneeIndex]->setNormalisedValue (0.25f, false); // W = 6 dB

    // The knee reaches from -26 to -14 dB. The sweep from -40 dB up to full scale therefore
    // crosses both of its edges in each mode, and a jump at either one would show as a large
    // difference between neighbours.
    for (int mode = 0; mode < 4; ++mode)
    {
        SCOPED_TRACE ("mode " + juce::String (mode));
        c.setCompressorMode (mode);
        float previous = c.getLevelForInput (dbToGain (-40.0f));
        for (float x = -39.9f; x < 0.0f; x += 0.1f)
        {
            const float g = c.getLevelForInput (dbToGain (x));
            // The curve's slope never exceeds the ratio, so 0.1 dB moves G by at most 0.075 dB (plus rounding).
            ASSERT_LE (std::abs (g - previous), 0.08f) << "at " << x << " dB";
            previous = g;
        }
    }
}

// One second at full scale lets the envelope reach its end value. The expected gain of 0.501 is
// 10^(-6 / 20), and index 479 is the last sample of a 480-sample block.
TEST (CompressorCurve, SteadyFullScaleLevelSettlesAtSixDecibels)
{
    auto c = makeCompressor();
    runDetector (*c, 1.0f, 48000);
    EXPECT_NEAR (c->getChannelGains (0)[479], 0.501f, 1e-3f);
    EXPECT_NEAR (c->getChannelGains (1)[479], 0.501f, 1e-3f);
}

//==============================================================================
TEST (CompressorEnvelope, AttackAndReleaseTimeConstantsFromAStep)
{
    struct Row
    {
        float attackMs, releaseMs;
    };
    const Row rows[] = { { 1.0f, 50.0f }, { 10.0f, 200.0f }, { 100.0f, 1000.0f } };
    const double rate = 48000.0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("attack " + juce::String (row.attackMs) + " ms, release " + juce::String (row.releaseMs) + " ms");
        auto c = makeCompressor (rate);
        setParam (*c, P::attackIndex, row.attackMs);
        setParam (*c, P::releaseIndex, row.releaseMs);
        // The times are read back so that the formulas use what the parameters really hold, even
        // if setting them rounds the value.
        const double attackMs = getParam (*c, P::attackIndex);
        const double releaseMs = getParam (*c, P::releaseIndex);
        // The rise formula below assumes a start from zero, whatever makeCompressor() left in the
        // envelope.
        c->envelope = { 0.0f, 0.0f };

        // Step up: with peak detection the level is 1 from the first chunk on.
        const int attackSamples = 480;
        runDetector (*c, 1.0f, attackSamples);
        // A one-pole rise, 1 - e^(-t / attack), with t = 480 samples = 10 ms: about 0.99995 for an
        // attack of 1 ms, 0.632 for 10 ms and 0.095 for 100 ms.
        const double expectedUp = 1.0 - std::exp (-attackSamples * 1000.0 / (attackMs * rate));
        EXPECT_NEAR (c->envelope[0], expectedUp, 1e-4);

        // Settle at 1, then step down: the 1 ms window (48 samples) still holds ones for the first two
        // chunks of 16 samples; the release runs from sample 33.
        runDetector (*c, 1.0f, 48000 * 4);
        // Four seconds are 40 time constants of the slowest attack. This is an assertion because
        // the decay formula starts from 1 and means nothing from another level.
        ASSERT_NEAR (c->envelope[0], 1.0f, 1e-4f);
        const int releaseSamples = 2400;
        runDetector (*c, 0.0f, 32 + releaseSamples);
        // The decay is e^(-t / release) with t = 2400 samples = 50 ms: 0.368 for a release of 50
        // ms, 0.779 for 200 ms and 0.951 for 1000 ms. The 32 samples of waiting are not part of t.
        const double expectedDown = std::exp (-releaseSamples * 1000.0 / (releaseMs * rate));
        EXPECT_NEAR (c->envelope[0], expectedDown, 1e-4);
        EXPECT_NEAR (c->envelope[1], c->envelope[0], 1e-7);
    }
}

TEST (CompressorEnvelope, AutoReleaseOnASquareWaveReleasesOverTwentyMilliseconds)
{
    const double rate = 48000.0;
    for (const bool autoRelease : { true, false })
    {
        SCOPED_TRACE (autoRelease ? "auto release" : "release knob");
        auto c = makeCompressor (rate);
        // The knob is set long in both runs, so the 20 ms expected with auto release on cannot
        // come from it.
        setParam (*c, P::releaseIndex, 1000.0f);
        setParam (*c, P::autoReleaseIndex, autoRelease ? 1.0f : 0.0f);
        const double releaseMs = autoRelease ? 20.0 : getParam (*c, P::releaseIndex);

        // Square waves (period 96 samples): within the 1 ms window the peak equals the RMS.
        auto square = [&] (float amplitude, int samples)
        {
            juce::AudioBuffer<float> d (2, 480);
            for (int done = 0; done < samples; done += 480)
            {
                // The sign flips every 48 samples and a buffer holds five whole periods, so the
                // wave runs on from one buffer to the next without a break.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 480; ++i)
                        d.setSample (ch, i, ((done + i) / 48) % 2 == 0 ? amplitude : -amplitude);
                c->computeGains (d);
            }
        };
        square (1.0f, 48000);
        ASSERT_NEAR (c->envelope[0], 1.0f, 1e-4f);

        // Down to a tenth: two chunks still see the loud half of the window, then the quiet square alone.
        juce::AudioBuffer<float> d (2, 32 + 960);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < d.getNumSamples(); ++i)
                d.setSample (ch, i, (i / 48) % 2 == 0 ? 0.1f : -0.1f);
        c->computeGains (d);
        // 960 samples are 20 ms. The fall from 1 towards 0.1 has then reached 0.1 + 0.9 x e^-1 =
        // 0.431 with auto release, but only 0.1 + 0.9 x e^-0.02 = 0.982 with the knob, so the two
        // cases cannot be confused.
        const double expected = 0.1 + 0.9 * std::exp (-960.0 * 1000.0 / (releaseMs * rate));
        EXPECT_NEAR (c->envelope[0], expected, 1e-3);
    }
}

//==============================================================================
TEST (CompressorRouting, LookaheadDelaysTheOutputByWholeSamples)
{
    struct Row
    {
        double rate;
        float lookaheadMs;
        int expectedDelay;
    };
    // The delay is the time multiplied by the rate, in whole samples: 5 ms at 44.1 kHz is 220.5
    // and counts as 220. The longest delay, 960, spans several 256-sample blocks, so delayed
    // samples have to survive from one call to the next.
    const Row rows[] = { { 48000.0, 0.0f, 0 },
                         { 48000.0, 1.0f, 48 },
                         { 48000.0, 5.0f, 240 },
                         { 44100.0, 5.0f, 220 },
                         { 96000.0, 10.0f, 960 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.lookaheadMs) + " ms at " + juce::String (row.rate) + " Hz");
        auto c = makeCompressor (row.rate, 256);
        // With the threshold at 0 dB the half-scale impulse stays below it and passes at unity
        // gain, leaving the delay as the only change to look for.
        setParam (*c, P::thresholdIndex, 0.0f);
        setParam (*c, P::lookaheadIndex, row.lookaheadMs);
        EXPECT_EQ (c->getLatencySamples(), row.expectedDelay);

        juce::AudioBuffer<float> impulse (2, 2048);
        impulse.clear();
        // Opposite signs on the two channels make a swap or a mix of them visible in the level
        // checks below.
        impulse.setSample (0, 100, 0.5f);
        impulse.setSample (1, 100, -0.5f);
        processInBlocks (*c, impulse, 256);

        // Stays -1 if no sample exceeds half the impulse's height. The comparison then fails, and
        // the level checks are skipped so that -1 is not used as an index.
        int found = -1;
        for (int i = 0; i < impulse.getNumSamples() && found < 0; ++i)
            if (std::abs (impulse.getSample (0, i)) > 0.25f)
                found = i;
        EXPECT_EQ (found, 100 + row.expectedDelay);
        if (found >= 0)
        {
            EXPECT_NEAR (impulse.getSample (0, found), 0.5f, 1e-4f);
            EXPECT_NEAR (impulse.getSample (1, found), -0.5f, 1e-4f);
        }
    }
}

// The link acts in two places, and each row checks both: the signal the detector hears, made
// audible by audition, and the gains that come out of it.
TEST (CompressorRouting, StereoLinkShapesTheDetectorAndTheGains)
{
    struct Row
    {
        float linkPercent;
        bool sameGains;
    };
    for (const auto& row : { Row { 100.0f, true }, Row { 0.0f, false } })
    {
        SCOPED_TRACE ("link " + juce::String (row.linkPercent) + " %");
        auto c = makeCompressor();
        setParam (*c, P::stereoLinkIndex, row.linkPercent);
        c->audition = true;

        // Left silent, right loud.
        auto block = constantBuffer (2, 480, 0.0f);
        juce::FloatVectorOperations::fill (block.getWritePointer (1), 0.8f, 480);
        juce::MidiBuffer midi;
        for (int i = 0; i < 20; ++i)
        {
            // Audition has replaced the block with the detector signal, so silence and the loud
            // channel are both written again before each call.
            block.clear (0, 0, 480);
            juce::FloatVectorOperations::fill (block.getWritePointer (1), 0.8f, 480);
            c->process (block, midi);
        }

        // Audition: the output is the detector signal, mid on both at full link, the inputs unlinked.
        EXPECT_NEAR (block.getSample (0, 479), row.sameGains ? 0.4f : 0.0f, 1e-5f);
        // Mid is (0 + 0.8) / 2 = 0.4 on both channels; unlinked, the loud channel hears its own
        // 0.8.
        EXPECT_NEAR (block.getSample (1, 479), row.sameGains ? 0.4f : 0.8f, 1e-5f);

        const float g0 = c->getChannelGains (0)[479];
        const float g1 = c->getChannelGains (1)[479];
        if (row.sameGains)
        {
            EXPECT_NEAR (g0, g1, 1e-6f);
            EXPECT_LT (g0, 0.95f); // the link's max() sees the loud channel
        }
        else
        {
            // Unlinked, the silent channel must keep unity gain however loud its neighbour is.
            EXPECT_NEAR (g0, 1.0f, 1e-6f);
            EXPECT_LT (g1, 0.95f);
        }
    }
}

// An input with L = R is all mid and one with L = -R is all side, so each row shows which curve
// acts on the part that carries signal. In the rows, 0 chooses the curve of the mid, 1 that of the
// side and 2 none. Mid by 1 leaves the mid input alone because the side it follows is silent,
// while side by 1 cuts the side input by its own level.
TEST (CompressorRouting, MidSideMatrixAppliesTheChosenCurves)
{
    struct Row
    {
        const char* input; // "mid": L = R, "side": L = -R
        int midCompBy, sideCompBy;
        bool outputReduced;
    };
    const Row rows[] = {
        { "mid", 0, 2, true },   { "mid", 2, 2, false }, { "mid", 1, 2, false },
        { "side", 0, 2, false }, { "side", 0, 1, true }, { "side", 0, 0, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.input) + ", mid by " + juce::String (row.midCompBy) + ", side by "
                      + juce::String (row.sideCompBy));
        auto c = makeCompressor();
        c->useMidSideMode = true;
        c->midCompBy = row.midCompBy;
        c->sideCompBy = row.sideCompBy;
        const bool mid = juce::String (row.input) == "mid";

        juce::AudioBuffer<float> block (2, 480);
        juce::MidiBuffer midi;
        for (int i = 0; i < 20; ++i)
        {
            juce::FloatVectorOperations::fill (block.getWritePointer (0), 0.9f, 480);
            juce::FloatVectorOperations::fill (block.getWritePointer (1), mid ? 0.9f : -0.9f, 480);
            c->process (block, midi);
        }

        const float left = block.getSample (0, 479);
        const float right = block.getSample (1, 479);
        EXPECT_NEAR (right, mid ? left : -left, 1e-5f); // the matrix gives back L and R
        // The limit of 0.81 asks for a cut of more than a tenth, without tying the test to an
        // exact gain.
        if (row.outputReduced)
            EXPECT_LT (std::abs (left), 0.9f * 0.9f);
        else
            EXPECT_NEAR (std::abs (left), 0.9f, 1e-4f);
    }
}

// The main pair sits at 0.05, about -26 dB, which is not reduced when it drives the detector
// itself. The extra channels are at full scale, so a cut at the output can only come from them.
TEST (CompressorRouting, SidechainPairDrivesTheDetectorWhenPresentAndOn)
{
    struct Row
    {
        int channels;
        bool sidechainOn, reduced;
    };
    // A single extra channel is enough to act as the side-chain. With two channels there is none,
    // and the level stays as it is although the switch is on.
    const Row rows[] = { { 4, true, true }, { 4, false, false }, { 2, true, false }, { 3, true, true } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.channels) + " channels, side-chain " + (row.sidechainOn ? "on" : "off"));
        auto c = makeCompressor();
        setParam (*c, P::sidechainIndex, row.sidechainOn ? 1.0f : 0.0f);

        juce::AudioBuffer<float> block (row.channels, 480);
        juce::MidiBuffer midi;
        for (int i = 0; i < 20; ++i)
        {
            for (int ch = 0; ch < row.channels; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), ch < 2 ? 0.05f : 1.0f, 480);
            c->process (block, midi);
        }
        // Full scale at the detector settles at a gain of 0.501, so the main signal leaves at 0.05
        // x 0.501, about 0.025.
        const float out = block.getSample (0, 479);
        if (row.reduced)
            EXPECT_NEAR (out, 0.05f * 0.501f, 2e-4f);
        else
            EXPECT_NEAR (out, 0.05f, 1e-5f);
    }
}

//==============================================================================
TEST (CompressorOutput, ManualAndAutomaticMakeup)
{
    struct Row
    {
        bool autoMakeup;
        float postGainDb, inputLevel, expectedOutput;
    };
    // Manual rows scale by the post gain alone: -12 dB turns 0.1 into 0.0251. In the first
    // automatic row the 12 dB must have no effect, as it would give 0.398. In the second, the cut
    // to 0.501 times sqrt(1 / 0.501) = 1.415 gives about 0.708.
    const Row rows[] = {
        { false, 0.0f, 0.1f, 0.1f },
        { false, 6.0f, 0.1f, 0.1f * dbToGain (6.0f) },
        { false, -12.0f, 0.1f, 0.1f * dbToGain (-12.0f) },
        { true, 12.0f, 0.1f, 0.1f },                              // detector idle: make-up tends to 1
        { true, 0.0f, 1.0f, 0.501f * std::sqrt (1.0f / 0.501f) }, // 6 dB cut, made up by its square root
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.autoMakeup ? "auto" : "manual") + ", post " + juce::String (row.postGainDb)
                      + " dB, input " + juce::String (row.inputLevel));
        auto c = makeCompressor();
        setParam (*c, P::autoMakeupIndex, row.autoMakeup ? 1.0f : 0.0f);
        setParam (*c, P::postGainIndex, row.postGainDb);

        auto block = constantBuffer (2, 480, row.inputLevel);
        juce::MidiBuffer midi;
        for (int i = 0; i < 40; ++i) // 0.4 s: the 0.2 s make-up ramp has settled
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), row.inputLevel, 480);
            c->process (block, midi);
        }
        // Reading the end of one channel and the start of the other also shows that the level is
        // flat across the block, with no ramp still moving.
        EXPECT_NEAR (block.getSample (0, 479), row.expectedOutput, 2e-3f);
        EXPECT_NEAR (block.getSample (1, 0), row.expectedOutput, 2e-3f);
    }
}

// The compressor is built directly here. PreGainScalesEveryChannel expects the full level in the
// first block from makeCompressor(), so with that helper there would be no fade to see.
TEST (CompressorOutput, MakeupFadesInFromSilenceAfterConstruction)
{
    CompressorProcessor c;
    c.prepareToPlay (48000.0, 480);
    auto block = constantBuffer (2, 480, 0.01f);
    juce::MidiBuffer midi;
    c.process (block, midi);
    EXPECT_NEAR (block.getSample (0, 0), 0.0f, 1e-6f);
    // The fade has come to 480 / 9600 = 0.05 by the end of the block, which makes 0.0005; the
    // limit of 0.0006 leaves a little room above it.
    EXPECT_LT (block.getSample (0, 479), 0.01f * 0.06f); // 480 of 9600 ramp samples
}

TEST (CompressorOutput, PreGainScalesEveryChannel)
{
    auto c = makeCompressor();
    setParam (*c, P::preGainIndex, 6.0f);
    // 0.1 raised by 6 dB is 0.1995, about -14 dB. That stays below the 0 dB threshold, so the
    // pre-gain is the only thing that changes the level.
    setParam (*c, P::thresholdIndex, 0.0f);
    auto block = constantBuffer (2, 480, 0.1f);
    juce::MidiBuffer midi;
    c->process (block, midi);
    EXPECT_NEAR (block.getSample (0, 100), 0.1f * dbToGain (6.0f), 1e-5f);
    EXPECT_NEAR (block.getSample (1, 100), 0.1f * dbToGain (6.0f), 1e-5f);
}

//==============================================================================
TEST (CompressorFeeds, HistoryAndDbFeedsRunOnlyWhileThePlayHeadPlays)
{
    // The transport gates the gain history and both dB feeds, which must stay empty while it is
    // stopped. The two linear level feeds deliver their 100 points either way.
    struct Row
    {
        bool playing;
        int expectedDbPoints;
    };
    for (const auto& row : { Row { true, 100 }, Row { false, 0 } })
    {
        SCOPED_TRACE (row.playing ? "playing" : "stopped");
        auto c = makeCompressor();
        setParam (*c, P::thresholdIndex, 0.0f);
        // Emptying the queues and restarting both tick counters leaves only the points of this run
        // to count: one per 480 samples makes 100 out of 48000.
        for (auto* q : { c->gainHistoryQueue.get(), c->inputLevelDbQueue.get(), c->outputLevelDbQueue.get(),
                         c->inputLevelQueue.get(), c->outputLevelQueue.get() })
            q->fifo.reset();
        c->meterTick = 0;
        c->historyTick = 0;
        setTransportPlaying (*c, row.playing);
        // Kept for the stopped case, where processing must leave the window length as it found it.
        const int windowBefore = c->inputMeterWindow.getWindowLength();

        // One second of a 1 kHz sine at half scale, 100 points a second.
        auto sine = makeSine (2, 48000, 48000.0, 1000.0, 0.5f);
        processInBlocks (*c, sine, 480);

        EXPECT_EQ (c->gainHistoryQueue->getNumReady(), row.expectedDbPoints);
        EXPECT_EQ (c->inputLevelDbQueue->getNumReady(), row.expectedDbPoints);
        EXPECT_EQ (c->outputLevelDbQueue->getNumReady(), row.expectedDbPoints);
        EXPECT_EQ (c->inputLevelQueue->getNumReady(), 100);
        EXPECT_EQ (c->outputLevelQueue->getNumReady(), 100);

        std::vector<float> values (100);
        c->inputLevelQueue->readSamples (values.data(), 100);
        EXPECT_NEAR (values.back(), 0.5f, 1e-3f); // peak of the linear feed ("Use Peak" on)

        if (row.playing)
        {
            c->inputLevelDbQueue->readSamples (values.data(), 100);
            // This feed carries the RMS, not the peak: 0.5 / sqrt(2) = 0.354 is -9.03 dB, while
            // the peak would read -6.02 dB.
            EXPECT_NEAR (values.back(), 20.0f * std::log10 (0.5f / std::sqrt (2.0f)), 0.05f);
            c->gainHistoryQueue->readSamples (values.data(), 100);
            EXPECT_NEAR (values.back(), 0.0f, 0.01f); // below the threshold: no gain change
            // 48 samples are 1 ms, one whole period of the 1 kHz sine, so the RMS comes out the
            // same wherever in the wave the window ends.
            EXPECT_EQ (c->inputMeterWindow.getWindowLength(), 48);
        }
        else
        {
            EXPECT_EQ (c->inputMeterWindow.getWindowLength(), windowBefore);
        }
    }
}

// At 400 points a second and 48 kHz a point falls every 120 samples, four to a 480-sample block,
// so both feeds must hold 400 points after one second.
TEST (CompressorFeeds, HistoryRateSetsThePointSpacing)
{
    auto c = makeCompressor();
    for (auto* q : { c->inputLevelQueue.get(), c->gainHistoryQueue.get() })
        q->fifo.reset();
    c->meterTick = 0;
    c->historyTick = 0;
    c->historyRate = 400.0f;
    setTransportPlaying (*c, true);
    auto sine = makeSine (2, 48000, 48000.0, 1000.0, 0.5f);
    processInBlocks (*c, sine, 480);
    EXPECT_EQ (c->inputLevelQueue->getNumReady(), 400);
    EXPECT_EQ (c->gainHistoryQueue->getNumReady(), 400);

    // Rates the panel cannot mean (zero, faster than the sample rate) still give whole points.
    for (const float rate : { 0.0f, 1.0e6f, -5.0f })
    {
        SCOPED_TRACE (rate);
        // Taken literally, these rates mean spacings of 48000 / 0, 48000 / 1000000 = 0.048 and
        // 48000 / -5 = -9600 samples. None of them can be counted in samples, yet processing has
        // to get through each with finite output.
        c->historyRate = rate;
        processInBlocks (*c, sine, 480);
        EXPECT_TRUE (allFinite (sine));
    }
}
} // namespace
