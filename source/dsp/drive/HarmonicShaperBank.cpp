#include "dsp/drive/HarmonicShaperBank.h"

#include "dsp/drive/HarmonicShaper.h"
#include "dsp/TargetBuilds.h"

// On x86-64 the loops are also built for AVX2 (eight lanes; see TargetBuilds.h). Without FMA both builds do the
// same float operations in the same order, so their samples are the same.

namespace
{
using ShapeKernel = void (*) (float*, int, const float* const*) noexcept;

/** The weighted sum of the orders present (bit u of Present: order u + 2) over one channel's high-rate
    samples, in place. Each input sample's weights hold over its factor high-rate samples, which sit side by
    side, so the inner loop is one vector of equal weights; an order at rest adds nothing (not even a
    product with 0, which an overflowing shape would turn into NaN). */
template <int Present>
FERVANE_KERNEL_BODY void shapeSumBody (float* x, int numSamples, const float* const* weights) noexcept
{
    constexpr int factor = HarmonicShaperBank::factor;
    const float* w2 = weights[0];
    const float* w3 = weights[1];
    const float* w4 = weights[2];
    const float* w5 = weights[3];

    for (int i = 0; i < numSamples; ++i)
    {
        float* v = x + factor * i;
        float sum[factor] = {};
        for (int k = 0; k < factor; ++k)
        {
            if constexpr ((Present & 1) != 0)
                sum[k] += w2[i] * HarmonicShaper::bend (v[k], 2);
            if constexpr ((Present & 2) != 0)
                sum[k] += w3[i] * HarmonicShaper::bend (v[k], 3);
            if constexpr ((Present & 4) != 0)
                sum[k] += w4[i] * HarmonicShaper::bend (v[k], 4);
            if constexpr ((Present & 8) != 0)
                sum[k] += w5[i] * HarmonicShaper::bend (v[k], 5);
        }
        for (int k = 0; k < factor; ++k)
            v[k] = sum[k];
    }
}

template <int Present>
void shapeSum (float* x, int numSamples, const float* const* weights) noexcept
{
    targetbuilds::run<targetbuilds::Level::avx2> ([&]() FERVANE_KERNEL_LAMBDA
                                                  { shapeSumBody<Present> (x, numSamples, weights); });
}
} // namespace

HarmonicShaperBank::HarmonicShaperBank() = default;

HarmonicShaperBank::~HarmonicShaperBank() = default;

void HarmonicShaperBank::prepare (int maxBlockLength)
{
    preparedLength = juce::jmax (1, maxBlockLength);
    oversampler = std::make_unique<HalfBandOversampler> (2, 2);
    oversampler->initProcessing ((size_t) preparedLength);
}

void HarmonicShaperBank::reset() noexcept
{
    if (oversampler != nullptr)
        oversampler->reset();
}

float HarmonicShaperBank::getLatencyInSamples() const noexcept
{
    return oversampler != nullptr ? oversampler->getLatencyInSamples() : 0.0f;
}

void HarmonicShaperBank::process (const float* const* input, float* const* output, int numChannels, int numSamples,
                                  const std::array<const float*, numOrders>& weights) noexcept
{
    const int channels = juce::jlimit (0, 2, numChannels);
    if (oversampler == nullptr || channels == 0 || numSamples <= 0)
        return;
    jassert (numSamples <= preparedLength);
    numSamples = juce::jmin (numSamples, preparedLength);

    const juce::dsp::AudioBlock<const float> in (input, (size_t) channels, (size_t) numSamples);
    auto up = oversampler->processSamplesUp (in);

    static constexpr ShapeKernel kernels[] = { &shapeSum<0>,  &shapeSum<1>,  &shapeSum<2>,  &shapeSum<3>,
                                               &shapeSum<4>,  &shapeSum<5>,  &shapeSum<6>,  &shapeSum<7>,
                                               &shapeSum<8>,  &shapeSum<9>,  &shapeSum<10>, &shapeSum<11>,
                                               &shapeSum<12>, &shapeSum<13>, &shapeSum<14>, &shapeSum<15> };
    int present = 0;
    for (int u = 0; u < numOrders; ++u)
        if (weights[(size_t) u] != nullptr)
            present |= 1 << u;

    for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
        kernels[present](up.getChannelPointer (ch), numSamples, weights.data());

    juce::dsp::AudioBlock<float> out (output, (size_t) channels, (size_t) numSamples);
    oversampler->processSamplesDown (out);
}
