#include "core/frame/DryDelayLine.h"

void DryDelayLine::prepare (int numChannels, int maxDelaySamples, int delaySamples)
{
    cancelPendingUpdate();
    maxDelay = juce::jmax (0, maxDelaySamples);
    if (numChannels > 0)
        line.setSize (numChannels, maxDelay + 1);
    else
        line.setSize (0, 0);
    line.clear();
    writePosition = 0;
    delay.store (juce::jlimit (0, maxDelay, delaySamples));
}

void DryDelayLine::setDelay (int samples) noexcept
{
    const int clamped = juce::jlimit (0, maxDelay, samples);
    if (delay.exchange (clamped) != clamped)
        triggerAsyncUpdate();
}

void DryDelayLine::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int d = delay.load (std::memory_order_relaxed);
    if (d == 0)
        return;

    const int length = line.getNumSamples();
    const int numChannels = juce::jmin (buffer.getNumChannels(), line.getNumChannels());
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    int position = writePosition;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        auto* stored = line.getWritePointer (ch);
        position = writePosition;
        for (int i = 0; i < numSamples; ++i)
        {
            stored[position] = samples[i];
            int read = position - d;
            if (read < 0)
                read += length;
            samples[i] = stored[read];
            if (++position == length)
                position = 0;
        }
    }
    writePosition = position;
}

void DryDelayLine::handleAsyncUpdate()
{
    if (onDelayChanged)
        onDelayChanged();
}
