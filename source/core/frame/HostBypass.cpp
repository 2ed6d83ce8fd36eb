#include "core/frame/HostBypass.h"

void HostBypass::prepare (int numChannels, int maxSlice, int maxDelay, int fadeSamples)
{
    numChannels = juce::jmax (0, numChannels);
    // Written at a delay of 0 too: a latency that grows while bypassed reads the input that went by.
    line.prepare (numChannels, juce::jmax (0, maxDelay), 0, true);
    delayed.setSize (numChannels, juce::jmax (1, maxSlice));
    delayed.clear();
    fade.reset (juce::jmax (1, fadeSamples));
    fade.setCurrentAndTargetValue (0.0f);
    warmUpLeft = 0;
    warmingUp = resting = false;
    fresh = true;
}

void HostBypass::takeInput (const juce::AudioBuffer<float>& host, int delaySamples) noexcept
{
    const int n = juce::jmin (host.getNumSamples(), delayed.getNumSamples());
    const int channels = juce::jmin (host.getNumChannels(), delayed.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
    {
        if (host.hasBeenCleared())
            juce::FloatVectorOperations::clear (delayed.getWritePointer (ch), n);
        else
            juce::FloatVectorOperations::copy (delayed.getWritePointer (ch), host.getReadPointer (ch), n);
    }
    line.setDelay (delaySamples);
    line.process (delayed, n);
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
        warmUpLeft = 0;
        fade.setTargetValue (1.0f);
        resting = ! fade.isSmoothing() && fade.getCurrentValue() == 1.0f;
        return resting;
    }

    // Back from rest: the chain catches up with the signal, unheard, before it fades in.
    if (resting)
    {
        resting = false;
        warmUpLeft = juce::jmax (0, warmUpSamples);
    }
    if (warmUpLeft > 0)
    {
        warmUpLeft = juce::jmax (0, warmUpLeft - numSamples);
        warmingUp = true;
        return false;
    }
    fade.setTargetValue (0.0f);
    return false;
}

void HostBypass::giveDelayedInput (juce::AudioBuffer<float>& host) const noexcept
{
    const int n = juce::jmin (host.getNumSamples(), delayed.getNumSamples());
    const int channels = juce::jmin (host.getNumChannels(), delayed.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        host.copyFrom (ch, 0, delayed, ch, 0, n);
}

void HostBypass::mixOutput (juce::AudioBuffer<float>& host) noexcept
{
    const int n = juce::jmin (host.getNumSamples(), delayed.getNumSamples());
    const float before = fade.getCurrentValue();
    const float after = warmingUp ? before : fade.skip (n);
    if (before == 0.0f && after == 0.0f)
        return;
    if (before == 1.0f && after == 1.0f)
    {
        giveDelayedInput (host);
        return;
    }

    const int channels = juce::jmin (host.getNumChannels(), delayed.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
    {
        host.applyGainRamp (ch, 0, n, 1.0f - before, 1.0f - after);
        host.addFromWithRamp (ch, 0, delayed.getReadPointer (ch), n, before, after);
    }
}
