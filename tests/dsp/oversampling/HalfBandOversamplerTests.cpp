#include "dsp/oversampling/HalfBandOversampler.h"
#include "support/AllocationProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** Runs the same blocks through the framework's oversampler and ours, bending the up-sampled signal in
    between (as the shapers do), and returns the largest difference of the up-sampled and the output samples. */
struct Comparison
{
    float up = 0.0f, down = 0.0f;
};

Comparison compareWithFramework (int numChannels, int numStages, const std::vector<int>& blockLengths)
{
    const int maxBlock = *std::max_element (blockLengths.begin(), blockLengths.end());
    juce::dsp::Oversampling<float> theirs ((size_t) numChannels, (size_t) numStages,
                                           juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    HalfBandOversampler ours (numChannels, numStages);
    theirs.initProcessing ((size_t) maxBlock);
    ours.initProcessing ((size_t) maxBlock);

    int total = 0;
    for (int n : blockLengths)
        total += n;
    // Loud noise over a sine, different on each channel, then a stretch of near silence so the
    // filter memory passes the snap-to-zero threshold.
    auto input = makeNoise (numChannels, total, 0.8f, 77);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < total; ++i)
            input.setSample (ch, i,
                             i > total * 3 / 4
                                 ? 1.0e-9f * input.getSample (ch, i)
                                 : input.getSample (ch, i) + 0.5f * (float) std::sin (0.01 * i * (ch + 1)));

    Comparison worst;
    int start = 0;
    for (int n : blockLengths)
    {
        juce::AudioBuffer<float> a (numChannels, n), b (numChannels, n);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            a.copyFrom (ch, 0, input, ch, start, n);
            b.copyFrom (ch, 0, input, ch, start, n);
        }
        juce::dsp::AudioBlock<float> blockA (a), blockB (b);
        auto upA = theirs.processSamplesUp (blockA);
        auto upB = ours.processSamplesUp (blockB);
        EXPECT_EQ (upA.getNumSamples(), upB.getNumSamples());
        EXPECT_EQ (upB.getNumChannels(), (size_t) numChannels);
        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
            for (size_t i = 0; i < upA.getNumSamples(); ++i)
            {
                worst.up = std::max (worst.up,
                                     std::abs (upA.getSample ((int) ch, (int) i) - upB.getSample ((int) ch, (int) i)));
                for (auto* up : { &upA, &upB })
                {
                    const float x = up->getSample ((int) ch, (int) i);
                    up->setSample ((int) ch, (int) i, x + 0.3f * x * std::abs (x));
                }
            }
        theirs.processSamplesDown (blockA);
        ours.processSamplesDown (blockB);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                worst.down = std::max (worst.down, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        start += n;
    }
    return worst;
}
} // namespace

// The same filters and arithmetic as the framework's class: its up-sampled and output samples, for 2x,
// 4x and 8x, mono, stereo and an odd third channel, over blocks of changing length down to one sample.
TEST (HalfBandOversampler, GivesTheFrameworksSamplesForEveryFactorAndChannelCount)
{
    const std::vector<int> blocks { 512, 512, 37, 1, 300, 512, 2, 511, 4096, 4096, 4096 };
    for (int stages = 1; stages <= 3; ++stages)
        for (int channels = 1; channels <= 3; ++channels)
        {
            SCOPED_TRACE (testing::Message() << stages << " stages, " << channels << " channels");
            const auto worst = compareWithFramework (channels, stages, blocks);
            EXPECT_EQ (worst.up, 0.0f);
            EXPECT_EQ (worst.down, 0.0f);
        }
}

TEST (HalfBandOversampler, ReportsTheFrameworksLatencyAndFactor)
{
    for (int stages = 1; stages <= 3; ++stages)
    {
        juce::dsp::Oversampling<float> theirs (2, (size_t) stages,
                                               juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        HalfBandOversampler ours (2, stages);
        EXPECT_EQ (ours.getLatencyInSamples(), theirs.getLatencyInSamples()) << stages;
        EXPECT_EQ (ours.getOversamplingFactor(), 1 << stages);
    }
}

// Processing allocates nothing; reset forgets the past, so a block after it equals one from a fresh instance.
TEST (HalfBandOversampler, ProcessesWithoutAllocatingAndResetForgetsThePast)
{
    HalfBandOversampler used (2, 2), fresh (2, 2);
    used.initProcessing (256);
    fresh.initProcessing (256);
    auto noise = makeNoise (2, 256, 1.0f, 5);
    juce::dsp::AudioBlock<float> block (noise);
    {
        AllocationProbe probe;
        used.processSamplesUp (block);
        used.processSamplesDown (block);
        EXPECT_EQ (probe.count(), 0);
    }
    used.reset();

    auto a = makeNoise (2, 256, 1.0f, 9), b = a;
    juce::dsp::AudioBlock<float> blockA (a), blockB (b);
    used.processSamplesUp (blockA);
    used.processSamplesDown (blockA);
    fresh.processSamplesUp (blockB);
    fresh.processSamplesDown (blockB);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
}
