/*
 * Keeps one ring per channel, all sharing a single write position, and replaces each sample with
 * the one written the current delay ago. prepare sizes the rings; setDelay only swaps an atomic
 * number and flags a change, which handleAsyncUpdate later passes on to onDelayChanged.
 */
#include "core/frame/DryDelayLine.h"

void DryDelayLine::prepare (int numChannels, int maxDelaySamples, int delaySamples)
{
    delayChanged.cancel();
    cancelPendingUpdate();
    maxDelay = juce::jmax (0, maxDelaySamples);
    lineChannels = juce::jmax (0, numChannels);
    // One more than the longest delay, because process writes a sample before reading: at the full
    // delay the oldest sample must still be there.
    lineLength = lineChannels > 0 ? maxDelay + 1 : 0;
    // Fresh zeroed storage every time rather than zeros written over the old: the pages stay untouched.
    line.allocateZeroed (lineChannels * lineLength, 0);
    if (line.size() < lineChannels * lineLength)
        lineChannels = lineLength = 0; // out of memory: passes the dry signal on undelayed
    writePosition = 0;
    delay.store (clampDelay (delaySamples));
}

void DryDelayLine::setDelay (int samples) noexcept
{
    const int clamped = clampDelay (samples);
    // Setting the same delay again triggers nothing.
    if (delay.exchange (clamped) != clamped)
        delayChanged.trigger();
}

void DryDelayLine::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int d = delay.load (std::memory_order_relaxed);
    if (d == 0)
        return;

    const int length = lineLength;
    const int numChannels = juce::jmin (buffer.getNumChannels(), lineChannels);
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    int position = writePosition;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        auto* stored = line.getRawDataPointer() + (size_t) ch * (size_t) length;
        // Each channel starts from the same position; the member moves on once, after the last
        // channel.
        position = writePosition;
        for (int i = 0; i < numSamples; ++i)
        {
            stored[position] = samples[i];
            // With length 5, position 1 and a delay of 3, -2 wraps to 3.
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
