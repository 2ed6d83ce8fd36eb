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
    auto fresh = std::make_unique<HalfBandOversampler> (numChannels, 2);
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
    if (shaperOrder < 2 || shaperOrder > 5)
        return;
    for (size_t i = 0; i < numSamples; ++i)
        samples[i] = bend (samples[i], shaperOrder);
}
