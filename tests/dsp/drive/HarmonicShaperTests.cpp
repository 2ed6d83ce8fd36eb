/*
 * Checks the harmonic shaper by feeding it synthetic signals and measuring what comes back in the
 * same buffer. Tones are placed on an exact DFT bin, so a single-bin transform reads level, mean
 * and phase without leakage from neighbouring harmonics. Other tests compare two runs sample by
 * sample: flipped against plain input, split against whole blocks, bypassed against original.
 * Since processing is in place, a test that needs the input afterwards copies it first. The last
 * test runs processing and preparation on two threads at once.
 */
#include "dsp/drive/HarmonicShaper.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <complex>
#include <thread>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr int analysisLength = 4096;
// Samples skipped before the analysis window, so start-up transients and the unit's delay are
// over. It holds 8 whole periods of the tone, so the window starts at the same phase as sample 0.
constexpr int settleLength = 4096;
constexpr int fundamentalBin = 8; // 93.75 Hz: low, and an exact bin of the analysis window

/** Complex DFT coefficient scaled so a cosine of amplitude A reads |A| (bin 0 reads the mean). */
std::complex<double> dftBin (const float* samples, int length, int bin)
{
    std::complex<double> sum;

    for (int n = 0; n < length; ++n)
        sum += (double) samples[n] * std::polar (1.0, -juce::MathConstants<double>::twoPi * bin * n / length);

    // A real tone splits evenly between a bin and its mirror image, hence the factor 2; bin 0 has
    // no mirror.
    return bin == 0 ? sum / (double) length : 2.0 * sum / (double) length;
}

juce::AudioBuffer<float> makeCosine (int numChannels, int numSamples, double amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // Radians per sample: 8 cycles in 4096 samples, a period of 512.
    const auto w = juce::MathConstants<double>::twoPi * fundamentalBin / analysisLength;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int n = 0; n < numSamples; ++n)
            buffer.setSample (ch, n, (float) (amplitude * std::cos (w * n)));

    return buffer;
}

// Largest absolute sample difference. The loops follow the size of a, so b needs at least as many
// channels and samples.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int n = 0; n < a.getNumSamples(); ++n)
            worst = std::max (worst, std::abs (a.getSample (ch, n) - b.getSample (ch, n)));

    return worst;
}

struct PreparedShaper
{
    HarmonicShaper shaper;

    PreparedShaper (int order, int maxBlockLength)
    {
        shaper.setOrder (order);
        shaper.prepare (sampleRate, maxBlockLength);
    }
};
} // namespace

TEST (HarmonicShaper, SilenceStaysSilentForEveryOrder)
{
    for (int order = 2; order <= 5; ++order)
    {
        SCOPED_TRACE ("order " + std::to_string (order));
        PreparedShaper unit (order, 512);
        juce::AudioBuffer<float> buffer (2, 512);

        for (int block = 0; block < 4; ++block)
        {
            // The previous pass wrote its output here, so the silence has to be renewed.
            buffer.clear();
            unit.shaper.process (buffer);
            EXPECT_EQ (peakOf (buffer, 0), 0.0f);
            EXPECT_EQ (peakOf (buffer, 1), 0.0f);
        }
    }
}

TEST (HarmonicShaper, OddOrdersFlipWithTheInputAndEvenOrdersIgnoreItsSign)
{
    for (int order = 2; order <= 5; ++order)
    {
        SCOPED_TRACE ("order " + std::to_string (order));
        // Two units, so neither run sees filter memory left by the other.
        PreparedShaper positive (order, 1024), negative (order, 1024);

        auto input = makeNoise (2, 1024, 0.9f, 17 + order);
        auto flipped = input;
        flipped.applyGain (-1.0f);

        positive.shaper.process (input);
        negative.shaper.process (flipped);

        // An odd order gives f(-x) = -f(x), so its output is flipped back before the comparison;
        // an even one gives f(-x) = f(x) and is compared as it is.
        if (order % 2 == 1)
            flipped.applyGain (-1.0f);

        // Two silent outputs would also match, so the signal must be present.
        EXPECT_GT (peakOf (input, 0), 0.01f);
        EXPECT_LT (maxDifference (input, flipped), 1.0e-6f);
    }
}

TEST (HarmonicShaper, FullScaleCosineGivesItsHarmonicAtFullScale)
{
    // T2..T5 without constant terms: order 2 adds a DC of +1, order 4 one of -1.
    struct Case
    {
        int order;
        // Example: T2 without its constant is 2x^2, and 2cos^2(wt) = 1 + cos(2wt), a mean of +1
        // beside the harmonic.
        double expectedDc;
    };

    for (const auto& c : { Case { 2, 1.0 }, Case { 3, 0.0 }, Case { 4, -1.0 }, Case { 5, 0.0 } })
    {
        SCOPED_TRACE ("order " + std::to_string (c.order));
        PreparedShaper unit (c.order, 512);
        auto buffer = makeCosine (2, settleLength + analysisLength, 1.0);

        // Host-sized blocks, so the analysed part has gone through several block boundaries.
        for (int start = 0; start < buffer.getNumSamples(); start += 512)
        {
            // Refers to the buffer's own memory, so the result lands in place. The 8192 samples
            // make exactly 16 blocks, the last 8 of them analysed.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, 512);
            unit.shaper.process (block);
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            SCOPED_TRACE ("channel " + std::to_string (ch));
            const auto* tail = buffer.getReadPointer (ch, settleLength);

            // The real part keeps the sign, which tells order 2 (+1) from order 4 (-1).
            EXPECT_NEAR (dftBin (tail, analysisLength, 0).real(), c.expectedDc, 2.0e-3);
            EXPECT_NEAR (std::abs (dftBin (tail, analysisLength, c.order * fundamentalBin)), 1.0, 2.0e-3);

            for (int harmonic = 1; harmonic <= 7; ++harmonic)
            {
                if (harmonic == c.order)
                    continue;

                EXPECT_LT (std::abs (dftBin (tail, analysisLength, harmonic * fundamentalBin)), 1.0e-3)
                    << "harmonic " << harmonic;
            }
        }
    }
}

TEST (HarmonicShaper, PassesAudioUntouchedWhenUnpreparedOrOrderOutOfRange)
{
    struct Case
    {
        bool prepared;
        int order;
    };

    for (const auto& c : { Case { false, 2 }, Case { false, 5 }, Case { true, 0 }, Case { true, 1 }, Case { true, 6 },
                           Case { true, -3 } })
    {
        SCOPED_TRACE ("prepared " + std::to_string (c.prepared) + " order " + std::to_string (c.order));
        HarmonicShaper shaper;
        shaper.setOrder (c.order);

        if (c.prepared)
            shaper.prepare (sampleRate, 256);

        // 300 samples exceed the prepared 256, so the bypass is also checked on an oversized
        // block.
        const auto input = makeNoise (2, 300, 0.7f, 5);
        auto buffer = input;
        shaper.process (buffer);

        EXPECT_EQ (maxDifference (buffer, input), 0.0f);
    }
}

TEST (HarmonicShaper, LatencyIsZeroUntilPreparedAndMatchesTheMeasuredDelay)
{
    HarmonicShaper shaper;
    shaper.setOrder (3);
    EXPECT_EQ (shaper.getLatencyInSamples(), 0.0f);

    shaper.prepare (sampleRate, 512);
    const auto latency = shaper.getLatencyInSamples();
    EXPECT_GT (latency, 0.0f);

    // At a tiny level order 3 is the linear map -3x, so the phase of a low tone shows the delay.
    auto buffer = makeCosine (1, settleLength + analysisLength, 1.0e-3);
    const auto input = buffer;
    shaper.process (buffer);

    const auto in = dftBin (input.getReadPointer (0, settleLength), analysisLength, fundamentalBin);
    const auto out = dftBin (buffer.getReadPointer (0, settleLength), analysisLength, fundamentalBin);
    const auto w = juce::MathConstants<double>::twoPi * fundamentalBin / analysisLength;
    // Negating the output removes the minus of -3x, leaving a phase of -w x delay. With a
    // 512-sample period the result is unambiguous for delays below 256 samples.
    const auto measuredDelay = -std::arg (-out / in) / w;

    // The cubic term 4x^3 changes this gain by only about 3 x (0.001)^2 = 3e-6.
    EXPECT_NEAR (std::abs (out / in), 3.0, 1.0e-3);
    EXPECT_NEAR (measuredDelay, (double) latency, 0.25);
}

TEST (HarmonicShaper, ChangingBlockSizesMatchOneLongBlock)
{
    // The unit is prepared for 256 samples; the host then sends shorter and longer blocks. Nothing may be
    // re-initialised or reset in between, so the output must equal one uninterrupted run.
    constexpr int total = 6000;
    // Sizes just below, at and above the prepared 256, tiny ones, and one eight times as long.
    const std::vector<int> blockSizes { 256, 1, 17, 1000, 255, 64, 257, 513, 3, 2048 };

    for (int order = 2; order <= 5; ++order)
    {
        SCOPED_TRACE ("order " + std::to_string (order));
        PreparedShaper reference (order, total), varying (order, 256);

        auto expected = makeSine (2, total, sampleRate, 440.0, 0.8f);
        auto actual = expected;
        reference.shaper.process (expected);

        int start = 0;

        for (size_t i = 0; start < total; ++i)
        {
            // The list sums to 4414, so it is started again; in the second round the 64 is cut to
            // the 57 samples left.
            const auto length = std::min (blockSizes[i % blockSizes.size()], total - start);
            juce::AudioBuffer<float> block (actual.getArrayOfWritePointers(), 2, start, length);
            varying.shaper.process (block);
            start += length;
        }

        EXPECT_LT (maxDifference (actual, expected), 1.0e-5f);
        EXPECT_GT (peakOf (actual, 0, 1000), 0.1f);
    }
}

TEST (HarmonicShaper, SetOrderClearsFilterMemoryButKeepsTheOversampler)
{
    PreparedShaper unit (3, 256);
    auto loud = makeNoise (2, 256, 0.9f, 3);
    unit.shaper.process (loud);

    unit.shaper.setOrder (2);
    EXPECT_EQ (unit.shaper.getOrder(), 2);
    // A latency above zero without another prepare shows that the unit is still prepared.
    EXPECT_GT (unit.shaper.getLatencyInSamples(), 0.0f);

    // With the memory cleared nothing of the loud block rings into silence.
    juce::AudioBuffer<float> silence (2, 256);
    silence.clear();
    unit.shaper.process (silence);
    EXPECT_EQ (peakOf (silence, 0), 0.0f);
}

TEST (HarmonicShaper, ProcessKeepsRunningWhileAnotherThreadPrepares)
{
    // The audio thread only tries the lock, so a block that meets a prepare passes through instead of waiting.
    HarmonicShaper shaper;
    shaper.setOrder (5);
    shaper.prepare (sampleRate, 128);

    std::atomic<bool> stop { false };
    std::thread preparer (
        [&]
        {
            for (int i = 0; ! stop.load(); ++i)
                shaper.prepare (sampleRate, 64 + (i % 4) * 64);
        });

    const auto input = makeNoise (2, 200, 0.9f, 11);

    for (int block = 0; block < 2000; ++block)
    {
        auto buffer = input;
        shaper.process (buffer);
        // A block may come out shaped or untouched depending on timing, so only finiteness can be
        // required.
        ASSERT_TRUE (allFinite (buffer)) << "block " << block;
    }

    // The flag must be set before the join, or the loop would never end; the join comes before the
    // captured shaper and flag go out of scope.
    stop = true;
    preparer.join();
}
