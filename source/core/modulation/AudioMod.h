#pragma once

#include <array>
#include <atomic>

#include "core/modulation/AutoMod.h"

/** The audio-input modulator (type 8): turns one channel of the processor's own signal into a
    modulation signal at audio rate (rectified or not, optionally on a dB scale, bent, optionally sampled
    and held in tempo, smoothed by an attack/release follower) and adds it, sample by sample, into the
    audio-rate buffers of the linked parameters that accept audio-rate modulation.

    It runs in the processor's audio-rate pass, not in the block-rate modulator pass; its follower, hold
    counter and held value carry over between blocks. Threads: processAudio on the audio thread; the
    editor reads the meters and sets the source index on the message thread. */
class AudioMod : public AutoMod
{
public:
    static constexpr int typeId = audioType;
    /** Sources whose channels the audio thread can read. */
    static constexpr int maxSources = 8;
    using Source = AudioSource;

    AudioMod();
    ~AudioMod() override;

    /** Renders the block (any length) from the chosen channel and adds it, times Depth and each link's
        depth, into the linked parameters' audio-rate buffers. sampleRate in Hz, tempo in bpm. Audio thread. */
    void processAudio (juce::AudioBuffer<float>& buffer, double sampleRate, double tempo) override;

    /** Replaces the source list and clamps the source index to it. Any thread (never waits long). */
    void setSources (const juce::Array<AudioSource>& newSources) override;
    int getNumSources() const override { return numSources.load(); }
    juce::Array<AudioSource> getSources() const;
    /** Which source to follow (clamped by the audio thread before use). Message thread. */
    int getSourceIndex() const noexcept { return sourceIndex.load (std::memory_order_relaxed); }
    void setSourceIndex (int index) noexcept { sourceIndex.store (index, std::memory_order_relaxed); }

    /** Largest |input| of the last block, after the dB mapping. */
    float getInputPeak() const noexcept { return inputPeak.load (std::memory_order_relaxed); }
    /** Range of Depth x output over the last block, centred when bipolar. */
    float getOutputMin() const noexcept { return outputMin.load (std::memory_order_relaxed); }
    float getOutputMax() const noexcept { return outputMax.load (std::memory_order_relaxed); }
    /** Zeroes the meters (a block in which the modulator did not run). Audio thread. */
    void clearAudioDisplay() override;

    void loadState (juce::ValueTree node) override;
    void saveState (juce::ValueTree node) override;

    MidiParam depth { "Depth", { 0.0f, 1.0f } };
    MidiParam skew { "Skew", { 0.0f, 1.0f } };
    MidiParam shape { "Shape", { 0.0f, 1.0f } };
    MidiParam time { "Speed", { 0.0f, 1.0f } };
    MidiParam step { "Step", { 0.0f, 1.0f } };
    MidiParam logMode { "Log Mode", { 0.0f, 1.0f } };

private:
    /** The block's settings, read once. */
    struct Settings
    {
        float depth = 0.0f;
        bool unipolar = false;
        bool logScale = false;
        float exponent = 1.0f;
        bool follow = false;
        float attackCoef = 1.0f, releaseCoef = 1.0f;
        bool sampleAndHold = false;
        float holdSamples = 0.0f;
    };

    Settings readSettings (double sampleRate, double tempo) const;
    int chooseChannel (int numChannels) const noexcept;
    float shapeSample (float x, const Settings& settings, float& peak) noexcept;
    void addToTargets (int offset, int length, float scale);

    std::atomic<int> sourceIndex { 0 };
    juce::Array<AudioSource> sources;
    juce::SpinLock sourceLock;
    std::array<std::atomic<int>, maxSources> sourceChannels {};
    std::atomic<int> numSources { 0 };

    float followerLevel = 0.0f;
    std::array<float, maxBlockSamples> output {};
    float holdCounter = 0.0f;
    float heldValue = 0.0f;
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputMin { 0.0f };
    std::atomic<float> outputMax { 0.0f };
    /** The state made current at construction (this type's processing does not use it). */
    ModState::Ptr initialState { new ModState() };

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioMod)
};
