/*
 * Records each slice of host input in a ring and crossfades between the processed output and that
 * input read back delayed. takeInput fixes where the slice begins, chainRests moves the bypass
 * state on, and then either giveDelayedInput replaces the output or mixOutput blends it. The fade
 * only advances in mixOutput, so it moves only on slices for which the chain ran.
 */
#include "core/frame/HostBypass.h"

void HostBypass::prepare (int numChannels, int maxSlice, int maxDelaySamples, int fadeSamples)
{
    numChannels = juce::jmax (0, numChannels);
    maxSlice = juce::jmax (1, maxSlice);
    maxDelay = juce::jmax (0, maxDelaySamples);
    // Long enough that a slice's input never overwrites what the slice still reads out delayed.
    ring.setSize (numChannels, maxDelay + maxSlice);
    ring.clear();
    delayed.setSize (numChannels, maxSlice);
    delayed.clear();
    writePosition = sliceStart = sliceLength = 0;
    fade.reset (juce::jmax (1, fadeSamples));
    fade.setCurrentAndTargetValue (0.0f);
    warmUpLeft = 0;
    warmingUp = resting = false;
    fresh = true;
}

void HostBypass::takeInput (const juce::AudioBuffer<float>& host) noexcept
{
    const int length = ring.getNumSamples();
    const int n = juce::jmin (host.getNumSamples(), delayed.getNumSamples());
    const int channels = juce::jmin (host.getNumChannels(), ring.getNumChannels());
    // writePosition moves on below, so the slice's start is kept for readDelayed.
    sliceStart = writePosition;
    sliceLength = n;
    if (length == 0)
        return;

    // At most two copies per channel: up to the ring's end, then from its start.
    const int first = juce::jmin (n, length - writePosition);
    // With a ring of 10, a write position of 8 and 5 samples, 2 go to the end and 3 to the start,
    // and the next write begins at 3.
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* stored = ring.getWritePointer (ch);
        if (host.hasBeenCleared())
        {
            juce::FloatVectorOperations::clear (stored + writePosition, first);
            juce::FloatVectorOperations::clear (stored, n - first);
        }
        else
        {
            const auto* input = host.getReadPointer (ch);
            juce::FloatVectorOperations::copy (stored + writePosition, input, first);
            juce::FloatVectorOperations::copy (stored, input + first, n - first);
        }
    }
    writePosition = (writePosition + n) % length;
}

void HostBypass::readDelayed (int numSamples, int delaySamples) noexcept
{
    const int length = ring.getNumSamples();
    const int n = juce::jmin (numSamples, sliceLength);
    if (length == 0 || n <= 0)
        return;

    int from = sliceStart - juce::jlimit (0, maxDelay, delaySamples);
    // One wrap is enough, since the clamped delay is shorter than the ring. With length 12, a
    // start of 2 and a delay of 5, -3 becomes 9.
    if (from < 0)
        from += length;
    const int first = juce::jmin (n, length - from);
    for (int ch = 0; ch < delayed.getNumChannels(); ++ch)
    {
        const auto* stored = ring.getReadPointer (ch);
        auto* out = delayed.getWritePointer (ch);
        juce::FloatVectorOperations::copy (out, stored + from, first);
        juce::FloatVectorOperations::copy (out + first, stored, n - first);
    }
}

bool HostBypass::chainRests (bool hostBypassed, int numSamples, int warmUpSamples) noexcept
{
    if (fresh)
    {
        // Nothing was heard before the first slice: it starts where the host stands.
        fresh = false;
        fade.setCurrentAndTargetValue (hostBypassed ? 1.0f : 0.0f);
        resting = hostBypassed;
    }

    warmingUp = false;
    if (hostBypassed)
    {
        // Bypassing again during a warm-up drops the rest of it; the fade is still at 1, so the
        // chain rests at once.
        warmUpLeft = 0;
        fade.setTargetValue (1.0f);
        // The slice that completes the fade still runs the chain; rest begins with the next call.
        resting = ! fade.isSmoothing() && fade.getCurrentValue() == 1.0f;
        return resting;
    }

    // Back from rest: the chain catches up with the signal, unheard, before it fades in.
    if (resting)
    {
        resting = false;
        warmUpLeft = juce::jmax (0, warmUpSamples);
    }
    // Counted in whole slices: a warm-up of 1000 with slices of 512 leaves 488, then 0. Both
    // slices are unheard and the third starts the fade.
    if (warmUpLeft > 0)
    {
        warmUpLeft = juce::jmax (0, warmUpLeft - numSamples);
        warmingUp = true;
        return false;
    }
    fade.setTargetValue (0.0f);
    return false;
}

void HostBypass::giveDelayedInput (juce::AudioBuffer<float>& host, int delaySamples) noexcept
{
    const int n = juce::jmin (host.getNumSamples(), sliceLength);
    readDelayed (n, delaySamples);
    const int channels = juce::jmin (host.getNumChannels(), delayed.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        host.copyFrom (ch, 0, delayed, ch, 0, n);
}

void HostBypass::mixOutput (juce::AudioBuffer<float>& host, int delaySamples) noexcept
{
    const int n = juce::jmin (host.getNumSamples(), sliceLength);
    const float before = fade.getCurrentValue();
    // During a warm-up the fade holds at 1, so the output is the delayed input alone.
    const float after = warmingUp ? before : fade.skip (n);
    if (before == 0.0f && after == 0.0f)
        return;
    if (before == 1.0f && after == 1.0f)
    {
        giveDelayedInput (host, delaySamples);
        return;
    }

    readDelayed (n, delaySamples);
    const int channels = juce::jmin (host.getNumChannels(), delayed.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
    {
        // The two shares add up to 1 at every sample. Going from 0.25 to 0.5, the processed signal
        // falls from 0.75 to 0.5 while the delayed one rises.
        host.applyGainRamp (ch, 0, n, 1.0f - before, 1.0f - after);
        host.addFromWithRamp (ch, 0, delayed.getReadPointer (ch), n, before, after);
    }
}
