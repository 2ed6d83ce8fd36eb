#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/*  The host's bypass of a master processor: the host's input, delayed by the latency the plug-in reports (so a
    host that compensates it keeps the track in time), crossfaded with the processed output. Nothing of the
    chain acts on the bypassed signal: no channel strip, mix, limiter or effect.

    Once the crossfade into bypass is over the chain rests (the frame does not run it), so a bypassed instance
    costs a delay line. When the host switches back, a chain that rested first runs unheard for its warm-up
    (what it held when it stopped is then gone), and only then fades in.

    The delay line is fed with every slice, bypassed or not, so a crossfade into bypass has the input that went
    by; the delayed signal is read out only when the output takes it. prepare on the thread that prepares the
    processor; the rest on the audio thread, once per slice of a host block, in the order takeInput,
    chainRests, then (when the chain ran) mixOutput.
*/
class HostBypass
{
public:
    HostBypass() = default;

    /** Sizes the line for numChannels, slices of up to maxSlice host samples and delays of up to maxDelay; a
        crossfade lasts fadeSamples. The first slice afterwards takes the host's bypass at once, without a
        crossfade (nothing was heard before it). Not the audio thread. */
    void prepare (int numChannels, int maxSlice, int maxDelaySamples, int fadeSamples);

    /** Feeds the slice's input (the host's samples before anything ran on them) to the line. */
    void takeInput (const juce::AudioBuffer<float>& host) noexcept;

    /** Whether the chain rests for this slice of numSamples: bypassed by the host with the crossfade over. A
        chain coming back from rest runs warmUpSamples unheard first. Call once per slice. */
    bool chainRests (bool hostBypassed, int numSamples, int warmUpSamples) noexcept;

    /** The slice's output while the chain rests: the input delayed by delaySamples (channels past the
        prepared ones as they came). */
    void giveDelayedInput (juce::AudioBuffer<float>& host, int delaySamples) noexcept;

    /** Whether the slice's output takes the delayed input: mixOutput then wants it. */
    bool takesDelayedInput() const noexcept
    {
        return warmingUp || fade.isSmoothing() || fade.getCurrentValue() != 0.0f;
    }

    /** After the chain ran on host: the crossfade towards the input delayed by delaySamples (the delayed input
        alone while the chain warms up; nothing once the bypass is off and faded out). */
    void mixOutput (juce::AudioBuffer<float>& host, int delaySamples) noexcept;

    /** True while the chain rests (the bypass's crossfade was over at the last slice): coming back, it warms up. */
    bool isResting() const noexcept { return resting; }

private:
    /** The slice's input as it was delaySamples ago, from the ring into delayed. */
    void readDelayed (int numSamples, int delaySamples) noexcept;

    /** The input of the last maxDelay + maxSlice samples per channel, written at writePosition. */
    juce::AudioBuffer<float> ring;
    int writePosition = 0, sliceStart = 0, sliceLength = 0, maxDelay = 0;
    juce::AudioBuffer<float> delayed;
    /** Share of the delayed input in the output: 0 processed, 1 bypassed. */
    juce::SmoothedValue<float> fade { 0.0f };
    int warmUpLeft = 0;
    bool warmingUp = false;
    bool resting = false;
    bool fresh = true;

    JUCE_DECLARE_NON_COPYABLE (HostBypass)
};
