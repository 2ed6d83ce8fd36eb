#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

#include "core/shared/PolledTrigger.h"
#include "dsp/queues/ZeroedFloats.h"

/** Delays the frame's dry signal by the effect's latency (whole samples at the internal rate), so the
    Mix crossfade lines the dry signal up with the wet one instead of comb-filtering.

    prepare on the thread that prepares the processor; setDelay and process on the audio thread. A
    changed delay calls onDelayChanged later on the message thread (the processor re-reports its
    latency to the host there): the audio thread only sets a flag, which a message-thread timer polls.
*/
class DryDelayLine : private juce::AsyncUpdater
{
public:
    DryDelayLine() = default;
    ~DryDelayLine() override
    {
        delayChanged.stop();
        cancelPendingUpdate();
    }

    /** Sizes the line for numChannels and delays up to maxDelaySamples, clears it and takes delaySamples
        (clamped) without calling onDelayChanged: the preparing caller reports its latency itself, on its
        own thread, and a callback it triggered would race with that report. With 0 channels it keeps
        only the delay figure (process then changes nothing). Not the audio thread. */
    void prepare (int numChannels, int maxDelaySamples, int delaySamples);

    /** Delay in samples, clamped to 0..the prepared maximum. Audio thread. */
    void setDelay (int samples) noexcept;
    int getDelay() const noexcept { return delay.load (std::memory_order_relaxed); }
    /** The delay setDelay (samples) would give. */
    int clampDelay (int samples) const noexcept { return juce::jlimit (0, maxDelay.load(), samples); }

    /** Delays the first numSamples of every channel of buffer (up to the prepared channels) in place;
        nothing while the delay is 0. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** Called on the message thread after setDelay changed the delay. Set before the first prepare. */
    std::function<void()> onDelayChanged;

private:
    void handleAsyncUpdate() override;

    /** The channels' rings one after the other, each lineLength long. Zeroed storage: sized for the longest
        delay, it is resident only as far as a delay has written it (nothing while the delay is 0). */
    ZeroedFloats line;
    int lineChannels = 0, lineLength = 0;
    int writePosition = 0;
    std::atomic<int> maxDelay { 0 };
    std::atomic<int> delay { 0 };
    PolledTrigger delayChanged { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DryDelayLine)
};
