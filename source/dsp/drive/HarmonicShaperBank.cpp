#include "dsp/drive/HarmonicShaperBank.h"

#include "dsp/drive/HarmonicShaper.h"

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

    const auto* w2 = weights[0];
    const auto* w3 = weights[1];
    const auto* w4 = weights[2];
    const auto* w5 = weights[3];

    for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
    {
        auto* x = up.getChannelPointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            // Each input sample's weights hold over its high-rate samples. An order at rest adds nothing
            // (not even a product with 0, which an overflowing shape would turn into NaN).
            for (int k = 0; k < factor; ++k)
            {
                const float v = x[factor * i + k];
                float sum = 0.0f;
                if (w2 != nullptr)
                    sum += w2[i] * HarmonicShaper::bend (v, 2);
                if (w3 != nullptr)
                    sum += w3[i] * HarmonicShaper::bend (v, 3);
                if (w4 != nullptr)
                    sum += w4[i] * HarmonicShaper::bend (v, 4);
                if (w5 != nullptr)
                    sum += w5[i] * HarmonicShaper::bend (v, 5);
                x[factor * i + k] = sum;
            }
        }
    }

    juce::dsp::AudioBlock<float> out (output, (size_t) channels, (size_t) numSamples);
    oversampler->processSamplesDown (out);
}
