#include "dsp/drive/HarmonicShaper.h"

HarmonicShaper::HarmonicShaper() = default;

HarmonicShaper::~HarmonicShaper() = default;

void HarmonicShaper::prepare (int sampleRate, int maxBlockLength)
{
    // The half-band filters are defined on normalised frequency, so the rate plays no part.
    juce::ignoreUnused (sampleRate);
    const auto blockLength = juce::jmax (1, maxBlockLength);

    // Build and size the new oversampler before taking the lock, so the audio thread is kept out only for the
    // swap; the old one is destroyed after the lock is released.
    auto fresh = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t) numChannels, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    fresh->initProcessing ((size_t) blockLength);

    {
        const juce::ScopedLock sl (lock);
        std::swap (oversampler, fresh);
        preparedBlockSize = blockLength;
    }
}

void HarmonicShaper::reset()
{
    const juce::ScopedLock sl (lock);

    if (oversampler != nullptr)
        oversampler->reset();
}

void HarmonicShaper::setOrder (int newOrder)
{
    const juce::ScopedLock sl (lock);
    order = newOrder;

    if (oversampler != nullptr)
        oversampler->reset();
}

int HarmonicShaper::getOrder() const
{
    const juce::ScopedLock sl (lock);
    return order;
}

float HarmonicShaper::getLatencyInSamples() const
{
    const juce::ScopedLock sl (lock);
    return oversampler != nullptr ? oversampler->getLatencyInSamples() : 0.0f;
}

void HarmonicShaper::process (juce::AudioBuffer<float>& buffer) noexcept
{
    // Never wait on the audio thread: while a prepare swaps the oversampler this block passes unshaped.
    const juce::ScopedTryLock sl (lock);

    if (! sl.isLocked() || oversampler == nullptr || order < 2 || order > 5 || preparedBlockSize <= 0)
        return;

    const auto channels = (size_t) juce::jmin (buffer.getNumChannels(), numChannels);
    const auto totalSamples = (size_t) buffer.getNumSamples();

    if (channels == 0 || totalSamples == 0)
        return;

    juce::ScopedNoDenormals noDenormals;
    buffer.setNotClear();
    juce::dsp::AudioBlock<float> whole (buffer.getArrayOfWritePointers(), channels, totalSamples);

    // The oversampler stays sized for the prepared length; a longer host block runs in slices of that length
    // instead of re-initialising (allocating and resetting) on the audio thread.
    const auto sliceLength = (size_t) preparedBlockSize;

    for (size_t start = 0; start < totalSamples; start += sliceLength)
    {
        auto slice = whole.getSubBlock (start, juce::jmin (sliceLength, totalSamples - start));
        auto up = oversampler->processSamplesUp (slice);

        for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
            shape (up.getChannelPointer (ch), up.getNumSamples(), order);

        oversampler->processSamplesDown (slice);
    }
}

void HarmonicShaper::shape (float* samples, size_t numSamples, int shaperOrder) noexcept
{
    // Chebyshev T2..T5 without the constant terms of T2 (-1) and T4 (+1).
    switch (shaperOrder)
    {
        case 2:
            for (size_t i = 0; i < numSamples; ++i)
            {
                const auto x = samples[i];
                samples[i] = x * x + x * x;
            }
            break;

        case 3:
            for (size_t i = 0; i < numSamples; ++i)
            {
                const auto x = samples[i];
                samples[i] = 4.0f * x * x * x - 3.0f * x;
            }
            break;

        case 4:
            for (size_t i = 0; i < numSamples; ++i)
            {
                const auto x2 = samples[i] * samples[i];
                const auto t = 8.0f * x2;
                samples[i] = t * x2 - t;
            }
            break;

        case 5:
            for (size_t i = 0; i < numSamples; ++i)
            {
                const auto x = samples[i];
                const auto x2 = x * x;
                samples[i] = x * (16.0f * x2 * x2 - 20.0f * x2 + 5.0f);
            }
            break;

        default:
            break;
    }
}
