#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/parameters/MidiParam.h"
#include "core/frame/SlidingWindowAnalyser.h"
#include "dsp/queues/LockFreeQueue.h"

#include <atomic>
#include <memory>

class MySharedData;

/** A channel strip: volume, pan and mute on the first two channels with a gain that moves by at
    most 1 per 20 ms, level meters (RMS and window peak per channel) and thinned-out copies of the
    signal for the scopes. "Solo" is stored and learnable but changes no gain.

    Threads: process and processMidi on the audio thread; prepare on the thread that prepares the
    processor; getLevel, getPeak and getScopeQueue on the message thread; loadState and saveState on
    the message or load/save thread.
*/
class ChannelNode
{
public:
    /** Builds the strip and its four parameters. The name is not used. */
    explicit ChannelNode (const juce::String& name = {});
    ~ChannelNode();

    /** Sizes the meters, once they are on, for sampleRate (Hz), the rate process will see (the shared
        data's rate), so process never allocates. */
    void prepare (double sampleRate);

    /** Applies the strip to channels 0 and 1 of buffer, any length. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Passes the block's MIDI to the learn of "Volume", "Pan", "Mute" and "Solo". Audio thread. */
    void processMidi (const juce::MidiBuffer& midi);

    /** Linear RMS of channel 0 or 1, or the mean of both for -1; 0 for anything else. Switches the
        meters on: the value is right once a window's length (100 ms) has played since. Message thread. */
    float getLevel (int which);

    /** Linear window peak of channel 0 or 1, or the mean of both for -1; 0 for anything else.
        Switches the meters on. Message thread. */
    float getPeak (int which);

    /** The scope queue of channel 0 or 1 (nullptr for others), made on first request (256 values)
        and kept for the strip's life. Message thread. */
    LockFreeQueue::Ptr getScopeQueue (int channel);

    /** One value of every so many samples goes to the scopes (at least 1); the owning processor sets
        it at each prepare. */
    void setScopeDecimation (int samples) noexcept { scopeDecimation.store (juce::jmax (1, samples)); }

    /** Restores the four parameters from tree (the processor's "inNode" or "outNode"). */
    void loadState (const juce::ValueTree& tree);

    /** Writes the four parameters into tree. */
    void saveState (juce::ValueTree& tree);

    /** Samples of the per-block gain buffer; longer blocks are processed in slices of this size. */
    static constexpr int gainBufferSize = 8192;

private:
    float targetGain (int channel, float volumeDb) const noexcept;
    void processChannel (float* samples, int channel, int numSamples, float sampleRate, int offsetInBlock) noexcept;
    void feedMetersAndScope (const float* samples, int channel, int numSamples) noexcept;
    /** Sizes the analysers for 100 ms windows at sampleRate (allocates). */
    void sizeMeters (double sampleRate);
    /** The first read of a meter sizes the analysers and lets the audio thread feed them; until then
        a strip spends nothing on meters. Message thread. */
    void switchMetersOn();

    std::shared_ptr<MySharedData> sharedData;
    SlidingWindowAnalyser analysers[2];

    // Each queue is made on the message thread, kept for the strip's life and handed to the audio
    // thread through the atomic pointer (release/acquire), so the audio thread never sees a queue
    // that is still being set up and never has to free one.
    LockFreeQueue::Ptr scopeQueues[2];
    std::atomic<LockFreeQueue*> liveScopeQueues[2] { { nullptr }, { nullptr } };
    juce::SpinLock scopeQueueLock;

    int scopeCounter = 0;
    std::atomic<int> scopeDecimation { 1024 };
    float gainBuffer[gainBufferSize] {};
    float smoothedGain[2] { 1.0f, 1.0f };
    std::atomic<bool> metersOn { false };

public:
    MidiParam volume; ///< "Volume", -80..6 dB, centre -12 dB, audio-rate capable
    MidiParam pan;    ///< "Pan", -100..100 %
    MidiParam mute;   ///< "Mute", 0/1, toggle
    MidiParam solo;   ///< "Solo" (shown as "S"), 0/1, toggle; changes no gain

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelNode)
};
