#include "dsp/drive/HarmonicShaper.h"
#include "dsp/drive/HarmonicShaperBank.h"
#include "support/AllocationProbe.h"
#include "support/ProgrammeSignal.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace
{
using Weights = std::array<float, HarmonicShaperBank::numOrders>;

/** A loud, busy input: a sine up to 1.2 with noise, different on each channel. */
juce::AudioBuffer<float> makeInput (int numSamples)
{
    auto input = makeNoise (2, numSamples, 0.3f, 11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            input.setSample (ch, i, input.getSample (ch, i) + 0.9f * (float) std::sin (0.013 * i * (ch + 2)));
    return input;
}

/** What four separately oversampled shapers give, each weighted per sample by weightAt (order index, sample). */
juce::AudioBuffer<float> sumOfShapers (const juce::AudioBuffer<float>& input, int block,
                                       const std::function<float (int, int)>& weightAt)
{
    std::array<HarmonicShaper, HarmonicShaperBank::numOrders> shapers;
    for (int u = 0; u < HarmonicShaperBank::numOrders; ++u)
    {
        shapers[(size_t) u].setOrder (u + 2);
        shapers[(size_t) u].prepare (48000, block);
    }
    juce::AudioBuffer<float> sum (2, input.getNumSamples());
    sum.clear();
    for (int start = 0; start < input.getNumSamples(); start += block)
    {
        const int n = juce::jmin (block, input.getNumSamples() - start);
        for (int u = 0; u < HarmonicShaperBank::numOrders; ++u)
        {
            juce::AudioBuffer<float> shaped (2, n);
            for (int ch = 0; ch < 2; ++ch)
                shaped.copyFrom (ch, 0, input, ch, start, n);
            shapers[(size_t) u].process (shaped);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    sum.getWritePointer (ch)[start + i] += weightAt (u, start + i) * shaped.getSample (ch, i);
        }
    }
    return sum;
}

/** The bank's output for the same input, blocks and weights. */
juce::AudioBuffer<float> bankOutput (const juce::AudioBuffer<float>& input, int block,
                                     const std::function<float (int, int)>& weightAt, const Weights& atRest = {})
{
    HarmonicShaperBank bank;
    bank.prepare (block);
    juce::AudioBuffer<float> out (2, input.getNumSamples()), weights (HarmonicShaperBank::numOrders, block);
    for (int start = 0; start < input.getNumSamples(); start += block)
    {
        const int n = juce::jmin (block, input.getNumSamples() - start);
        std::array<const float*, HarmonicShaperBank::numOrders> pointers {};
        for (int u = 0; u < HarmonicShaperBank::numOrders; ++u)
        {
            if (atRest[(size_t) u] != 0.0f)
                continue;
            for (int i = 0; i < n; ++i)
                weights.setSample (u, i, weightAt (u, start + i));
            pointers[(size_t) u] = weights.getReadPointer (u);
        }
        const float* in[2] = { input.getReadPointer (0, start), input.getReadPointer (1, start) };
        float* o[2] = { out.getWritePointer (0, start), out.getWritePointer (1, start) };
        bank.process (in, o, 2, n, pointers);
    }
    return out;
}

/** The bank as it was first written, kept to check the faster one against: the framework's 4x oversampler
    (the filters and arithmetic ours reproduces) around a per-sample loop that tests each order's pointer. */
class StageByStageBank
{
public:
    explicit StageByStageBank (int maxBlock)
        : oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
    {
        oversampler.initProcessing ((size_t) maxBlock);
    }

    void process (const float* const* input, float* const* output, int numSamples,
                  const std::array<const float*, HarmonicShaperBank::numOrders>& weights)
    {
        const juce::dsp::AudioBlock<const float> in (input, 2, (size_t) numSamples);
        auto up = oversampler.processSamplesUp (in);
        const auto *w2 = weights[0], *w3 = weights[1], *w4 = weights[2], *w5 = weights[3];
        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto* x = up.getChannelPointer (ch);
            for (int i = 0; i < numSamples; ++i)
                for (int k = 0; k < 4; ++k)
                {
                    const float v = x[4 * i + k];
                    float sum = 0.0f;
                    if (w2 != nullptr)
                        sum += w2[i] * HarmonicShaper::bend (v, 2);
                    if (w3 != nullptr)
                        sum += w3[i] * HarmonicShaper::bend (v, 3);
                    if (w4 != nullptr)
                        sum += w4[i] * HarmonicShaper::bend (v, 4);
                    if (w5 != nullptr)
                        sum += w5[i] * HarmonicShaper::bend (v, 5);
                    x[4 * i + k] = sum;
                }
        }
        juce::dsp::AudioBlock<float> out (output, 2, (size_t) numSamples);
        oversampler.processSamplesDown (out);
    }

private:
    juce::dsp::Oversampling<float> oversampler;
};

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}
} // namespace

// With amounts that stand still, one shared oversampler gives what four oversampled shapers added by the
// same amounts give, within 1e-5 (rounding only), for any mix of orders, with orders at rest skipped.
TEST (HarmonicShaperBank, SteadyAmountsGiveTheSumOfFourOversampledShapers)
{
    const auto input = makeInput (6000);
    const Weights cases[] = {
        { 0.5f, 0.5f, 0.5f, 0.5f },  { 1.0f, 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f, 1.0f },
        { 0.1f, 0.7f, 0.0f, 0.25f }, { 0.0f, 0.3f, 0.9f, 0.0f },
    };
    for (int block : { 512, 100 })
        for (const auto& w : cases)
        {
            SCOPED_TRACE (testing::Message()
                          << "block " << block << ", amounts " << w[0] << " " << w[1] << " " << w[2] << " " << w[3]);
            auto weightAt = [&w] (int u, int) { return w[(size_t) u]; };
            Weights atRest {};
            for (size_t u = 0; u < w.size(); ++u)
                atRest[u] = w[u] == 0.0f ? 1.0f : 0.0f;
            EXPECT_LE (
                maxDifference (bankOutput (input, block, weightAt, atRest), sumOfShapers (input, block, weightAt)),
                1.0e-5f);
        }
}

// A moving amount moves at the high rate, ahead of the down-sampling filter instead of after it, so during
// a 5 ms ramp over the whole range the sum runs a few samples (the filter's delay) ahead of four separately
// weighted shapers: on this loud input (shapes up to about 3.3) by at most 0.05. Once the amount stands still
// the two agree again within rounding.
TEST (HarmonicShaperBank, AMovingAmountStaysCloseToSeparateShapersAndAgreesOnceSettled)
{
    const auto input = makeInput (4800);
    const int rampStart = 1000, rampLength = 480; // 5 ms at 96 kHz, the chain's internal rate
    auto weightAt = [=] (int u, int i)
    {
        if (u != 1)
            return 0.5f;
        return (float) juce::jlimit (0, rampLength, i - rampStart) / (float) rampLength;
    };
    const auto bank = bankOutput (input, 512, weightAt);
    const auto separate = sumOfShapers (input, 512, weightAt);

    float duringRamp = 0.0f, settled = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const bool steady = i < rampStart || i >= rampStart + rampLength + 200;
            auto& worst = steady ? settled : duringRamp;
            worst = std::max (worst, std::abs (bank.getSample (ch, i) - separate.getSample (ch, i)));
        }
    EXPECT_LE (settled, 1.0e-5f);
    EXPECT_LE (duringRamp, 0.05f);
    EXPECT_GT (duringRamp, 1.0e-5f); // the ramp is really there
}

// The bank's fused filter passes and per-order loops give what the stage-by-stage code gave, over a second of
// loud programme in blocks of changing length, with amounts ramping, holding, and orders going to rest and
// coming back (every mix of orders present), within 1e-5.
TEST (HarmonicShaperBank, GivesWhatTheStageByStageCodeGaveOverProgrammeWithMovingAmounts)
{
    auto programme = ProgrammeSignal::make (48000.0, -12.0f);
    const int total = 48000;
    programme.applyGain (0, total, 2.0f); // peaks above 1, as a driven signal reaches the shapers

    const int maxBlock = 512;
    HarmonicShaperBank bank;
    bank.prepare (maxBlock);
    StageByStageBank old (maxBlock);
    juce::AudioBuffer<float> ours (2, total), theirs (2, total), weights (HarmonicShaperBank::numOrders, maxBlock);

    const int lengths[] = { 512, 1, 37, 300, 512, 2, 511, 64 };
    int block = 0;
    for (int start = 0; start < total; ++block)
    {
        const int n = juce::jmin (lengths[block % 8], total - start);
        // The block number's bits pick the orders present; the amounts ramp at different speeds.
        const int present = (block * 7 + 3) % 16;
        std::array<const float*, HarmonicShaperBank::numOrders> pointers {};
        for (int u = 0; u < HarmonicShaperBank::numOrders; ++u)
        {
            if ((present & (1 << u)) == 0)
                continue;
            for (int i = 0; i < n; ++i)
                weights.setSample (u, i, 0.5f + 0.5f * (float) std::sin (0.0007 * (u + 1) * (start + i)));
            pointers[(size_t) u] = weights.getReadPointer (u);
        }
        const float* in[2] = { programme.getReadPointer (0, start), programme.getReadPointer (1, start) };
        float* a[2] = { ours.getWritePointer (0, start), ours.getWritePointer (1, start) };
        float* b[2] = { theirs.getWritePointer (0, start), theirs.getWritePointer (1, start) };
        bank.process (in, a, 2, n, pointers);
        old.process (in, b, n, pointers);
        start += n;
    }
    EXPECT_TRUE (allFinite (ours));
    EXPECT_GT (rmsOf (ours, 0), 0.01);
    EXPECT_LE (maxDifference (ours, theirs), 1.0e-5f);
}

TEST (HarmonicShaperBank, ProcessesWithoutAllocatingAndPassesNothingForOrdersAtRest)
{
    HarmonicShaperBank bank;
    bank.prepare (256);
    const auto input = makeInput (256);
    juce::AudioBuffer<float> out (2, 256), weights (4, 256);
    weights.clear();
    juce::FloatVectorOperations::fill (weights.getWritePointer (2), 0.5f, 256);
    const float* in[2] = { input.getReadPointer (0), input.getReadPointer (1) };
    {
        AllocationProbe probe;
        bank.process (in, out.getArrayOfWritePointers(), 2, 256,
                      { nullptr, nullptr, weights.getReadPointer (2), nullptr });
        EXPECT_EQ (probe.count(), 0);
    }
    EXPECT_TRUE (allFinite (out));
    EXPECT_GT (rmsOf (out, 0), 0.01);

    // Every order at rest: silence, whatever the input.
    HarmonicShaperBank quiet;
    quiet.prepare (256);
    quiet.process (in, out.getArrayOfWritePointers(), 2, 256, {});
    EXPECT_EQ (peakOf (out, 0), 0.0f);
    EXPECT_EQ (peakOf (out, 1), 0.0f);
}
