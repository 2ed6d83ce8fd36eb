#pragma once

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

/*  Peak limiter with a hold stage. One gain per sample, taken from the loudest channel, so every
    channel is reduced alike. The gain moves along linear ramps: over the attack length when it must
    fall, over the release length when it may rise. Lengths are in samples of the buffer it runs on.
    Whatever the ramp, no sample leaves louder than the threshold (the ceiling): a peak the falling ramp
    has not caught yet is taken down to it alone.

    The settings (enabled, threshold, attack, release, hold) are written by the message thread or the
    load/save thread while the audio thread runs: they are relaxed atomics: the threshold and the hold
    length are picked up within the next 64 samples, the attack and release lengths when the ramp next
    turns. The ramp and the hold stage belong to the audio thread and persist from block to block;
    nothing resets them.
*/
class SimpleLimiter : public juce::ChangeBroadcaster
{
public:
    SimpleLimiter() = default;

    /** Limits the buffer in place; nothing when disabled. Never allocates. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Threshold in dB (clamped to -100..24). Any thread. */
    void setThreshold (float thresholdDb) noexcept;
    /** Attack length in samples (clamped to 0..10^7); also sets the hold length to half of it,
        truncated. Any thread. */
    void setAttack (float attackSamples) noexcept;
    /** Release length in samples (clamped to 0..10^7). Any thread. */
    void setRelease (float releaseSamples) noexcept;
    /** Turns the limiter on or off ("useLimiter"); the ramp keeps its state while off. Any thread. */
    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled, std::memory_order_relaxed); }

    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    float getThreshold() const noexcept { return thresholdDb.load (std::memory_order_relaxed); }
    float getAttack() const noexcept { return attackSamples.load (std::memory_order_relaxed); }
    float getRelease() const noexcept { return releaseSamples.load (std::memory_order_relaxed); }
    int getHoldLength() const noexcept { return holdLength.load (std::memory_order_relaxed); }
    /** Linear gain of the ramp at the last processed sample (1 = no reduction); the ceiling may have
        taken more off that sample. Any thread. */
    float getGain() const noexcept { return gain.load (std::memory_order_relaxed); }

    /** Writes "useLimiter", "limThreshold", "limAtt" and "limRel" into the tree. Message or
        load/save thread. */
    void saveState (juce::ValueTree& tree) const;
    /** Reads the four keys (defaults true, -6, 250, 10000; values are clamped as by the setters),
        leaves the hold length alone and sends a change message. Message or load/save thread. */
    void loadState (const juce::ValueTree& tree);

private:
    // Settings, shared with the audio thread.
    std::atomic<bool> enabled { true };
    std::atomic<float> attackSamples { 100.0f };
    std::atomic<float> releaseSamples { 10000.0f };
    std::atomic<float> thresholdDb { -6.0f };
    std::atomic<float> gain { 1.0f };
    std::atomic<int> holdLength { 50 };

    // Audio thread only: the gain ramp (a linear SmoothedValue spelled out, so its length can change
    // with the direction without losing where it stands) and the hold stage.
    float rampValue = 0.0f;
    float rampTarget = 0.0f;
    int rampStepsLeft = 0;
    float rampStep = 0.0f;
    float rampStart = 0.0f;
    int rampStepsTotal = 0;
    int rampLength = 0;
    bool attacking = true;
    float heldLevel = 1.0f; // linear; a new limiter holds 0 dB
    int holdCounter = 0;
    // The threshold as a linear peak level, worked out again when the threshold changes.
    float ceilingDb = 0.0f;
    float ceiling = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleLimiter)
};
