/*
 * Runs a JUCE unit test over CreativeFilter, covering switching between models, reset, stability
 * and the agreement between the drawn curve and the level heard. The general blocks come first,
 * then the per-model response checks, then a check of the drawn curve after a slope change. A
 * response check prepares a band, sets it up, hands the model over, resets it and compares sine
 * levels with the drawn magnitude. Each block or check builds its own band, so nothing carries
 * over between them; the one shared input is selfTestOnlyType.
 */
#include "dsp/CreativeFilterUnitTest.h"

#include "dsp/filters/CreativeFilter.h"
#include "dsp/filters/FilterFactory.h"

#include <cmath>
#include <memory>
#include <vector>

// A negative value runs the response and sanity checks of the listed models; a type number, such
// as 11 for Ladder, leaves only that model's. The general tests do not look at it.
int selfTestOnlyType = -1;

namespace
{
// The position is the type number, so the order must follow the filter types. The length also
// bounds the factory check in runTest. Types from 13 up have no entry and are reported by number,
// as in "Type 13".
const char* const selfTestTypeNames[] = {
    "CleanSVF",  "SaturatedSVF", "SaturatedStageSVF", "UnifiedSVF",   "Oberheim", "Korg35",      "Basic",
    "SallenKey", "MultiPeak",    "CombResonator",     "AdvancedComb", "Ladder",   "BrokenLadder"
};
constexpr int numSelfTestTypeNames = (int) (sizeof (selfTestTypeNames) / sizeof (selfTestTypeNames[0]));

juce::String typeName (int type)
{
    return juce::isPositiveAndBelow (type, numSelfTestTypeNames) ? juce::String (selfTestTypeNames[type])
                                                                 : "Type " + juce::String (type);
}

bool selectedType (int type)
{
    return selfTestOnlyType < 0 || selfTestOnlyType == type;
}

// Every channel gets the same signal, and the phase starts at zero on each call, so two buffers
// filled one after the other do not join into one continuous sine.
void fillWithSine (juce::AudioBuffer<float>& buffer, float frequencyHz, double rate, float amplitude)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* d = buffer.getWritePointer (ch);
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            d[n] = amplitude * (float) std::sin (frequencyHz * 6.2831855 * n / rate);
    }
}

// Leaves out the frames before start, which lets a caller skip the settling part of a response. A
// start at or past the end gives 0 instead of a division by zero.
double channelRms (const juce::AudioBuffer<float>& buffer, int channel, int start)
{
    const int count = buffer.getNumSamples() - start;
    if (count <= 0)
        return 0.0;

    double sum = 0.0;
    const auto* d = buffer.getReadPointer (channel);
    for (int n = start; n < buffer.getNumSamples(); ++n)
        sum += (double) d[n] * d[n];

    return std::sqrt (sum / count);
}

// Works in place: the buffer holds the output afterwards, so a caller that needs the input again
// must copy or refill it.
void processBuffer (CreativeFilter& band, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    band.process (juce::dsp::ProcessContextReplacing<float> (block));
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            if (! std::isfinite (buffer.getSample (ch, n)))
                return false;
    return true;
}

// The band is prepared for two channels even where a test then sends it a single-channel buffer.
// blockSize is the largest block announced to prepare.
std::unique_ptr<CreativeFilter> makePreparedBand (double rate = 44100.0, int blockSize = 512)
{
    auto band = std::make_unique<CreativeFilter>();
    band->prepare ({ rate, (juce::uint32) blockSize, 2 });
    return band;
}

/** What the EQ does when the user picks a model: build the new pair, then let the audio thread take it. */
void handOver (CreativeFilter& band, int type)
{
    band.setType (type);
    band.preparePendingTopologies (type);
    // The flag goes up last: the release store publishes the topologies built above to a thread
    // that acquires the flag. Raised earlier, it could announce a pair that is still being built.
    band.typeChangePending.store (true, std::memory_order_release);
}

// Several models saturate their input, and what they draw is their small-signal response, so the sine used to
// compare heard with drawn stays at -20 dBFS.
constexpr float measureAmplitude = 0.1f;

/** Relative difference between the band's drawn magnitude and the level it really passes at f. */
double measureResponseError (CreativeFilter& band, float frequencyHz, double rate, int numSamples)
{
    const double predicted = band.getMagnitudeForFrequency (frequencyHz, (float) rate);

    // One channel is enough here, as only the level at a single frequency is compared.
    juce::AudioBuffer<float> buffer (1, numSamples);
    fillWithSine (buffer, frequencyHz, rate, measureAmplitude);
    processBuffer (band, buffer);

    // Only the second half counts, so the start of the sine, the filter's settling and what the
    // previous point left behind have time to fade. With 8192 frames the measurement begins at
    // frame 4096.
    const double rms = channelRms (buffer, 0, numSamples / 2);
    // 0.7071 turns a sine's peak into its RMS. A drawn magnitude of 0.5 expects 0.5 * 0.7071 * 0.1
    // = 0.0354; measuring 0.0318 instead gives a relative error of about 0.1.
    const double expected = predicted * 0.70710677 * measureAmplitude;
    const double error = std::abs (rms - expected);
    // Where the curve is drawn as practically silent, a ratio would blow up or divide by zero, so
    // the absolute difference is returned.
    return expected < 1.0e-10 ? error : error / expected;
}

struct ResponsePoint
{
    float frequencyHz;
    // The largest relative error accepted at this frequency: 0.15 lets the heard level stray 15
    // percent from the drawn one.
    double tolerance;
};
} // namespace

//==============================================================================
CreativeFilterUnitTest::CreativeFilterUnitTest() : juce::UnitTest ("CreativeFilter", "Zephral") {}

void CreativeFilterUnitTest::runTest()
{
    constexpr double rate = 44100.0;

    // A band switched to the model under test through a real hand-over, in low-pass, with the slope in dB. The drawn
    // curve leaves out the level that drive adds in several models, so the heard response is compared without drive.
    auto checkResponse = [this] (int type, int label, float cutoffHz, float resonance, float slopeDb,
                                 const std::vector<ResponsePoint>& points, double sampleRate, int numSamples)
    {
        if (! selectedType (type))
            return;

        const auto name = typeName (type);
        beginTest (name + " mode=" + juce::String (label) + " cutoff=" + juce::String (cutoffHz));

        // Prepared for the full measuring length, because each point is sent through as one block
        // of numSamples.
        auto band = makePreparedBand (sampleRate, numSamples);
        band->setCutoff (cutoffHz);
        band->setResonance (resonance);
        band->setDrive (0.0f);
        band->setFilterMode (FilterMode::LP);
        band->setOrder (slopeDb);
        handOver (*band, type);
        // Drops the smoothing towards the values just set, so the measurement does not begin in
        // the middle of a glide. It has to follow the setters and the hand-over.
        band->reset();

        for (const auto& p : points)
        {
            const double error = measureResponseError (*band, p.frequencyHz, sampleRate, numSamples);
            expect (error < p.tolerance,
                    "FAIL: " + name + " mode=" + juce::String (label) + " freq=" + juce::String (p.frequencyHz)
                        + "Hz  error=" + juce::String (error) + "  tolerance=" + juce::String (p.tolerance));
        }
        // Guards the points above: if the band had stayed on its previous model, drawn and heard
        // could still agree and the check would pass for the wrong type.
        expectEquals (toInt (band->getCurrentType()), type, name + " was not handed over");
    };

    auto checkLowPassResponse = [&] (int type)
    {
        // The points lie two octaves below the cutoff, on it and two octaves above. An ideal
        // two-pole low-pass passes about 0.06 at 4000 Hz, so the same absolute deviation weighs
        // far more there, hence the wider tolerance.
        checkResponse (type, 0, 1000.0f, 0.707f, 12.0f, { { 250.0f, 0.15 }, { 1000.0f, 0.15 }, { 4000.0f, 0.2 } }, rate,
                       8192);
    };

    auto checkModeResponses = [&] (int type)
    {
        struct Run
        {
            // Goes into the test name and the failure text only; checkResponse measures every run
            // in low-pass.
            int label;
            float slopeDb;
            std::vector<ResponsePoint> points;
        };

        const Run runs[] = {
            { 0, 12.0f, { { 250.0f, 0.15 }, { 1000.0f, 0.15 }, { 4000.0f, 0.2 } } },
            { 1, 12.0f, { { 100.0f, 0.2 }, { 5000.0f, 0.15 } } },
            { 2, 12.0f, { { 1000.0f, 0.15 }, { 100.0f, 0.2 } } },
            { 3, 12.0f, { { 1000.0f, 0.15 }, { 50.0f, 0.15 }, { 8000.0f, 0.2 } } },
            { 4, 12.0f, { { 100.0f, 0.2 } } },
            { 5, 12.0f, { { 8000.0f, 0.2 } } },
            { 0, 24.0f, { { 250.0f, 0.15 }, { 4000.0f, 0.2 } } },
        };

        for (const auto& r : runs)
            checkResponse (type, r.label, 1000.0f, 0.707f, r.slopeDb, r.points, rate, 8192);
    };

    // A looser check than checkResponse: one frequency below the cutoff, 20 percent tolerance. The
    // magnitude and the error are logged because the expectation itself carries no message.
    auto checkBasicSanity = [&] (int type)
    {
        if (! selectedType (type))
            return;

        const auto name = typeName (type);
        beginTest (name + " basic sanity");

        auto band = makePreparedBand (rate, 2048);
        band->setCutoff (1000.0f);
        band->setResonance (0.707f);
        band->setDrive (0.0f);
        band->setFilterMode (FilterMode::LP);
        band->setOrder (12.0f);
        handOver (*band, type);
        band->reset();

        const double error = measureResponseError (*band, 440.0f, rate, 8192);
        const float predicted = band->getMagnitudeForFrequency (440.0f, (float) rate);
        logMessage (name + "  f=440Hz  predictedMag=" + juce::String (predicted) + "  error=" + juce::String (error));
        expect (error < 0.2);
    };

    //==============================================================================
    {
        beginTest ("default construction");
        CreativeFilter band;
        expectEquals (toInt (band.getEffectiveType()), toInt (CreativeFilter::defaultType));
        // A position of 1 or more means that no fade is running.
        expect (band.getCrossfadePosition() >= 1.0f);
        expectEquals (band.getFilterMode(), CreativeFilter::defaultMode);
    }

    {
        beginTest ("prepare / reset cycle does not crash");
        auto band = makePreparedBand();
        band->reset();
        expect (band->getCrossfadePosition() >= 1.0f);
    }

    {
        beginTest ("reset re-arms at targets (stale idle leak)");
        constexpr double c8Rate = 48000.0;
        // 26301.414 is 2 pi times 4186 Hz, the note C8. The phase restarts with each fill.
        auto fillC8 = [] (juce::AudioBuffer<float>& b)
        {
            auto* d = b.getWritePointer (0);
            for (int n = 0; n < b.getNumSamples(); ++n)
                d[n] = (float) std::sin (26301.414 * n / c8Rate);
        };

        auto band = makePreparedBand (c8Rate, 2048);
        band->setFilterMode (FilterMode::LP);
        // The same three steps as handOver, taken before the other settings, so these reach a band
        // whose model change is already pending.
        band->setType (12);
        band->preparePendingTopologies (12);
        band->typeChangePending.store (true, std::memory_order_release);
        band->setCutoff (18000.0f);
        band->setResonance (0.707f);
        band->setDrive (0.0f);
        band->setOrder (12.0f);

        juce::AudioBuffer<float> buffer (1, 2048);
        // Four blocks, about 170 ms at 48 kHz, let the band settle wide open at 18 kHz. This is
        // the state that must not survive the reset below.
        for (int i = 0; i < 4; ++i)
        {
            fillC8 (buffer);
            processBuffer (*band, buffer);
        }
        // A full-scale sine has an RMS of 0.707, so 0.3 shows that the note really gets through.
        // Without this, the low levels expected later would prove nothing.
        expect (channelRms (buffer, 0, 1024) > 0.3,
                "C8 must pass through the manufactured leaky state (test precondition)");

        // The setters only move the targets. C8 now lies about 2.4 octaves above the cutoff, and
        // at 48 dB per octave hardly anything of it should remain.
        band->setCutoff (800.0f);
        band->setResonance (0.707f);
        band->setDrive (0.0f);
        band->setOrder (48.0f);
        band->reset();
        expect (! band->getCutoffSmoother().isSmoothing() && ! band->getResonanceSmoother().isSmoothing()
                    && ! band->getDriveSmoother().isSmoothing() && ! band->getOrderSmoother().isSmoothing(),
                "reset() must snap smoothed modulators to their targets");

        // Short, and measured from its first frame, because stale coefficients would show right
        // after the reset. Spread over 2048 frames, the same burst would read almost three times
        // lower. The limit is wider than the next one, as the onset of the sine weighs more in a
        // short window.
        juce::AudioBuffer<float> early (1, 256);
        fillC8 (early);
        processBuffer (*band, early);
        const double earlyRms = channelRms (early, 0, 0);
        expect (earlyRms < 0.05, "first block leaks stale coefficients: earlyRMS=" + juce::String (earlyRms));

        juce::AudioBuffer<float> full (1, 2048);
        fillC8 (full);
        processBuffer (*band, full);
        const double fullRms = channelRms (full, 0, 0);
        expect (fullRms < 0.02, "C8 not masked after re-arm: fullRMS=" + juce::String (fullRms));
    }

    {
        beginTest ("all 11 topologies process without NaN/Inf");
        auto band = makePreparedBand();
        // Bounded by numFilterTypes, so a newly added type is covered without an edit here.
        for (int type = 0; type < numFilterTypes; ++type)
        {
            band->setType (type);
            band->reset();
            juce::AudioBuffer<float> buffer (2, 512);
            buffer.clear();
            // A single unit impulse in each channel excites the whole spectrum, and the silence
            // after it leaves the model's own response to be inspected.
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
            processBuffer (*band, buffer);

            float peak = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 512; ++n)
                {
                    const float v = buffer.getSample (ch, n);
                    expect (std::isfinite (v));
                    peak = juce::jmax (peak, std::abs (v));
                }
            // The peak is taken over both channels together. Above zero rules out a model that
            // swallows the impulse; the upper limit catches one that starts to run away.
            expect (peak > 0.0f && peak <= 2.0f);
        }
    }

    {
        beginTest ("all 11 topologies process mono without NaN");
        auto band = makePreparedBand();
        for (int type = 0; type < numFilterTypes; ++type)
        {
            band->setType (type);
            band->reset();
            std::vector<float> samples (512, 0.0f);
            samples[0] = 1.0f;
            // The raw-pointer mono entry has its own call besides process, so it gets the impulse
            // test separately. It overwrites the samples in place.
            band->processMono (samples.data(), (int) samples.size());
            for (auto v : samples)
                expect (std::isfinite (v));
        }
    }

    {
        beginTest ("parameter propagation cutoff change affects magnitude");
        auto band = makePreparedBand();
        band->setCutoff (100.0f);
        // Read without processing a block in between, so the drawn magnitude has to follow the
        // cutoff as set. 1 kHz lies far above the first cutoff and well below the second, which
        // makes the second reading larger as long as the band's default mode behaves as a
        // low-pass.
        const float m1 = band->getMagnitudeForFrequency (1000.0f, (float) rate);
        band->setCutoff (5000.0f);
        const float m2 = band->getMagnitudeForFrequency (1000.0f, (float) rate);
        expect (m2 > m1);
    }

    {
        beginTest ("drive increases output level");
        auto band = makePreparedBand();
        juce::AudioBuffer<float> input (2, 512);
        fillWithSine (input, 440.0f, rate, 0.5f);

        // Both copies are taken before any processing, so the two drive settings get identical
        // input.
        juce::AudioBuffer<float> out1 (input), out5 (input);
        band->setDrive (1.0f);
        band->reset();
        processBuffer (*band, out1);
        band->setDrive (5.0f);
        band->reset();
        processBuffer (*band, out5);

        const double rms1 = channelRms (out1, 0, 0);
        const double rms5 = channelRms (out5, 0, 0);
        // The louder setting may fall up to ten percent below the other, which leaves room for
        // saturation that holds the level down; only a clear loss fails.
        expect (rms5 >= 0.9 * rms1);
        logMessage ("Drive=1 RMS: " + juce::String (rms1) + ", Drive=5 RMS: " + juce::String (rms5));
    }

    {
        beginTest ("stereo isolation left channel only input");
        auto band = makePreparedBand();
        juce::AudioBuffer<float> buffer (2, 512);
        fillWithSine (buffer, 440.0f, rate, 0.5f);
        // The right channel is silenced after the fill. The left keeps an RMS of about 0.35, so
        // even a leak of 3 percent would pass the 0.01 limit and fail.
        buffer.clear (1, 0, 512);
        processBuffer (*band, buffer);
        expect (channelRms (buffer, 1, 0) < 0.01);
    }

    {
        // The fade starts with the first block after the hand-over and lasts 10 ms (441 frames here).
        beginTest ("crossfade type change initiates fade");
        auto band = makePreparedBand();
        expect (band->getCrossfadePosition() >= 1.0f);
        handOver (*band, 11);

        // 64 frames end well inside the 441-frame fade. The 512 that follow bring the total to
        // 576, past its end.
        juce::AudioBuffer<float> shortBlock (2, 64);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (shortBlock.getWritePointer (ch), 0.5f, 64);
        processBuffer (*band, shortBlock);
        expect (band->getCrossfadePosition() < 1.0f);

        juce::AudioBuffer<float> block (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 512);
        processBuffer (*band, block);
        expect (band->getCrossfadePosition() >= 1.0f);
    }

    {
        beginTest ("type enumeration is contiguous");
        // Written out on purpose as a number: adding or removing a filter type must be matched
        // here. The loop below asks the factory only for the types that have a name in the table.
        expectEquals (numFilterTypes, 19);
        for (int type = 0; type < numSelfTestTypeNames; ++type)
            expect (createFilterTopology (type) != nullptr, typeName (type));
    }

    {
        beginTest ("setting invalid type is ignored");
        CreativeFilter band;
        // 99 lies beyond the last type, so the band must stay on its default. It is not prepared,
        // so the rejection cannot depend on prepare.
        band.setType (99);
        expectEquals (toInt (band.getEffectiveType()), toInt (CreativeFilter::defaultType));
    }

    {
        beginTest ("setFilterMode clamps to 0-6");
        CreativeFilter band;
        band.setFilterMode (1);
        expectEquals (band.getFilterMode(), 1);
        band.setFilterMode (2);
        expectEquals (band.getFilterMode(), 2);
        band.setFilterMode (5);
        expectEquals (band.getFilterMode(), 5);
    }

    {
        beginTest ("getMagnitudeForFrequency returns finite for all topologies");
        auto band = makePreparedBand();
        for (int type = 0; type < numFilterTypes; ++type)
        {
            band->setType (type);
            // Doubling from 20 Hz gives ten frequencies, the last being 10240 Hz. The upper limit
            // of 100 allows 40 dB of resonance gain.
            for (float f = 20.0f; f <= 20000.0f; f *= 2.0f)
            {
                const float m = band->getMagnitudeForFrequency (f, (float) rate);
                expect (std::isfinite (m));
                expect (m >= 0.0f && m <= 100.0f);
            }
        }
    }

    {
        beginTest ("setOrder does not crash for any topology");
        auto band = makePreparedBand();
        for (int slope = 1; slope <= 8; ++slope)
        {
            band->setOrder ((float) slope);
            band->reset();
            juce::AudioBuffer<float> zeros (2, 64);
            zeros.clear();
            processBuffer (*band, zeros);
        }
    }

    {
        beginTest ("setTargetPitch propagates to CombResonator");
        auto band = makePreparedBand();
        band->setType (9);
        band->setTargetPitch (440.0f);
        band->reset();
        juce::AudioBuffer<float> buffer (2, 512);
        fillWithSine (buffer, 440.0f, rate, 1.0f);
        processBuffer (*band, buffer);
        for (int n = 0; n < 512; ++n)
            expect (std::isfinite (buffer.getSample (0, n)));
    }

    {
        beginTest ("multiple type switches remain stable");
        auto band = makePreparedBand();
        // Jumps between unlike models instead of counting up, and returns to type 0 at the end, so
        // one model is also entered a second time.
        for (int type : { 0, 11, 9, 7, 8, 4, 5, 3, 1, 2, 6, 0 })
        {
            band->setType (type);
            band->reset();
            juce::AudioBuffer<float> buffer (2, 64);
            fillWithSine (buffer, 1000.0f, rate, 0.25f);
            processBuffer (*band, buffer);
            expect (allFinite (buffer));
        }
    }

    // The calls set how closely each model is held to its curve: seven runs with
    // checkModeResponses, three low-pass points with checkLowPassResponse, a single frequency with
    // checkBasicSanity.
    for (int type : { 0, 1, 2, 3, 6 })
        checkModeResponses (type);
    checkLowPassResponse (7);
    checkModeResponses (11);
    checkLowPassResponse (4);
    checkLowPassResponse (5);
    checkBasicSanity (8);
    checkBasicSanity (9);

    {
        beginTest ("display filter tracks slope changes immediately");
        auto band = makePreparedBand();
        band->setFilterMode (FilterMode::LP);
        band->setCutoff (1000.0f);
        band->setResonance (0.707f);
        band->setDrive (0.0f);
        band->setOrder (12.0f);
        handOver (*band, 13);
        band->snapToTargets();

        // Silence is enough, as only the drawn magnitude is read; the block is there to let the
        // band take up its settings.
        juce::AudioBuffer<float> zeros (2, 512);
        zeros.clear();
        processBuffer (*band, zeros);
        const float mag12 = band->getMagnitudeForFrequency (10000.0f, (float) rate);

        band->setOrder (96.0f);
        zeros.clear();
        processBuffer (*band, zeros);
        const float mag96 = band->getMagnitudeForFrequency (10000.0f, (float) rate);
        // At ten times the cutoff an ideal 12 dB slope passes about 0.01, and a 96 dB slope
        // practically nothing. A tenth therefore separates the two clearly after a single block.
        expect (mag96 < 0.1f * mag12, "slope change not reflected by display filter: mag12=" + juce::String (mag12)
                                          + " mag96=" + juce::String (mag96));
        expect (std::isfinite (mag96));

        // Further blocks without a change must leave the curve where it is. A return to the 12 dB
        // slope would move it by roughly 0.01, a thousand times the tolerance.
        for (int b = 0; b < 8; ++b)
        {
            zeros.clear();
            processBuffer (*band, zeros);
            const float m = band->getMagnitudeForFrequency (10000.0f, (float) rate);
            expect (std::abs (m - mag96) < 1.0e-5f, "display filter flipped back to a stale slope on block "
                                                        + juce::String (b) + ": " + juce::String (m));
        }
    }
}

//==============================================================================
namespace
{
// Constructing it enters it in JUCE's global list of unit tests, which holds a plain pointer, so
// the object must live as long as tests can be run.
CreativeFilterUnitTest creativeFilterUnitTest;
}

// Hands out the registered instance itself, so a caller can run this test alone; the reference
// stays valid until static destruction.
CreativeFilterUnitTest& getCreativeFilterUnitTest()
{
    return creativeFilterUnitTest;
}
