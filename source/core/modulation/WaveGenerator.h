#pragma once

#include <atomic>
#include <cmath>
#include <memory>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

class WavetableManager;
struct WavetableGrid;

/*  One oscillator waveform: a wave type (basic shape, or the number of the band-limited table
    "ALG_" + waveType), a skew that distorts the phase and picks the table frame, an overtone depth that
    picks the band-limiting level, and the settings saved with it.

    The tables come from the process-wide WavetableManager. The audio thread reads them through
    getWavetable, which never blocks or allocates: it refetches only when the wave type changed or the
    manager published a table since the last fetch, so a table rendered after the first fetch is picked
    up. Tables are requested only off the audio thread (waveTypeChanged, setToneOffset, loadState).

    Scalar settings are atomics: one thread writes them, others read them.
*/
class WaveGenerator : public juce::ChangeBroadcaster
{
public:
    /** Gets the manager and asks it to start its render thread. Any thread. */
    WaveGenerator();
    ~WaveGenerator() override;

    /** Requests the table of the current wave type, then sends a change message. Not the audio thread. */
    void waveTypeChanged();

    /** Sets waveType (0 sine, 1 falling ramp, 2 rising ramp, 3 triangle, 4 square, 5 noise table) and calls
        waveTypeChanged. Not the audio thread. */
    void setWaveType (int newType);

    /** Tone offset in semitones; pitchRatio becomes 2^(semitones / 12). Not the audio thread. */
    void setToneOffset (float semitones);

    /** Phase increment in radians per sample. Any thread. */
    void setFrequency (float radiansPerSample) noexcept;

    /** The table for the current wave type, possibly the default sine while it is being rendered.
        Never blocks or allocates. Audio thread (one caller at a time). */
    std::shared_ptr<const WavetableGrid> getWavetable() noexcept;

    /** One sample at a phase in radians; ratio is the frequency ratio (1 in this system). The table may be null,
        then the basic shapes are used. Never allocates. Any thread. */
    float getSample (const WavetableGrid* table, float phase, float ratio) const noexcept;

    /** getSample with a fresh lookup of the table. Message thread (waveform graph). */
    float getDisplaySample (float phase, float ratio) const;

    /** Fills a one-channel buffer with a preview: 1.5 cycles with hard-sync resets smoothed by band-limited steps
        when a table is available, else one cycle of the basic shape. type -1 = current type. Worker thread. */
    void renderWaveform (juce::AudioBuffer<float>& buffer, int numSamples, int type = -1) const;

    bool isSilent() const noexcept { return volume.load() == 0.0f; }

    /** The phase in radians wrapped into 0 ..< 2 pi; a phase that is not finite becomes 0. Per sample, so
        inline. */
    static float wrapPhase (float phase) noexcept
    {
        constexpr float twoPi = juce::MathConstants<float>::twoPi;
        phase = std::fmod (phase, twoPi);
        if (phase < 0.0f)
            phase += twoPi;
        return phase < twoPi && std::isfinite (phase) ? phase : 0.0f;
    }

    /** Catmull-Rom interpolation between y1 (t = 0) and y2 (t = 1). */
    static float cubicInterpolate (float y0, float y1, float y2, float y3, float t) noexcept;

    /** Reads the settings from a node (each missing key has a default; values are clamped), requests the table.
        Not the audio thread. */
    void loadState (const juce::ValueTree& node);
    /** Writes the settings as properties of the node. */
    void saveState (juce::ValueTree& node) const;

    /** Band-limiting level used by getSample: int (depth x 10 / 100 - 2 log2 (max (ratio, 1))), clamped to 0..10. */
    static int getTableLevel (float overtoneDepth, float ratio) noexcept;
    /** Frame used for a skew: int ((skew + 1) x 0.5 x (frames - 1)), clamped to 0..frames - 1. */
    static int getTableFrame (float skewAmount, int frames) noexcept;

    std::shared_ptr<WavetableManager> manager;

    std::atomic<float> blepOvertoneDepth { 50.0f };
    std::atomic<float> skew { 0.0f };
    std::atomic<float> toneOffset { 0.0f };
    std::atomic<int> waveType { 0 };
    std::atomic<float> frequency { 0.0f };
    std::atomic<float> pitchRatio { 1.0f };
    std::atomic<float> displayPhase { 0.0f };
    std::atomic<float> phaseIncrement { 0.1f };
    std::atomic<float> volume { 1.0f };
    std::atomic<float> pan { 0.5f };
    std::atomic<float> phaseAngleTarget { 0.0f };
    std::atomic<bool> stereo { false };
    std::atomic<bool> hardSync { true };

private:
    // Audio-thread cache of the last fetch.
    std::shared_ptr<const WavetableGrid> table;
    int tableType = -1;
    juce::uint32 tablePublishCount = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenerator)
    JUCE_DECLARE_NON_COPYABLE (WaveGenerator)
};
