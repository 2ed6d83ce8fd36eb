#pragma once

#include <array>
#include <atomic>

#include "core/modulation/AutoMod.h"

/** The envelope modulator (type 3): gated by the block's input level. When the level rises above the
    trigger level the envelope starts from 0, runs through attack and decay and holds the sustain level;
    when it falls below, it releases from wherever it is. Stage lengths are in ms, or in measures of the
    shared tempo clock while a time parameter is beat-quantised. Output 0..1, one value per sample.

    Every consumer state carries its own envelope (stage, stage time, gate, release start level).
    Threads: process runs on the audio thread; parameters change on the message thread and only
    recompute the stage lengths, which the audio thread also recomputes at the start of every block. */
class ADSRMod : public AutoMod, public juce::ChangeListener
{
public:
    /** Envelope stages as kept in a state. */
    enum Stage
    {
        idleStage = 0,
        attackStage = 1,
        decayStage = 2,
        sustainStage = 3,
        releaseStage = 4
    };

    static constexpr int typeId = adsrType;
    /** Bounds of every stage length in ms, so a stage always ends. */
    static constexpr float minStageMs = 0.1f;
    static constexpr float maxStageMs = 10000.0f;

    /** Any thread; listening to its own parameters starts on the message thread. */
    ADSRMod();
    ~ADSRMod() override;

    /** Renders one block into the state's output buffer (exactly the block long). Audio thread. */
    void process (ModState* state) override;
    /** When enabled, makes the state current and starts its gate; otherwise stops its gate. */
    void trigger (ModState* state, bool hard) override;
    /** When enabled, starts the gate of the current state. */
    void retrigger (bool hard) override;
    /** Enters the attack: hard from level 0, soft from the state's present level. A null state means
        the current state. */
    void startGate (bool hard, ModState* state = nullptr);
    /** The stage time (ms) at which the running attack or release curve has the state's last output
        value; 0 in other stages. */
    float getLevel (const ModState& state) const;
    /** The level 0..1 of the state's stage at its stage time. */
    float shapeSegment (const ModState& state) const;

    void loadState (juce::ValueTree node) override;
    void saveState (juce::ValueTree node) override;

    /** A parameter changed: the stage lengths are recomputed and the editor told. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Recomputes the stage lengths (ms, clamped to 0.1..10000) and the sustain level. Any thread. */
    void updateTimes();

    /** The current state's last output value, clamped to 0..1 (0 without one). */
    float getLastOutput() const;

    /** Gate threshold as a linear amplitude (>= 0). Set on the message thread. */
    float getTriggerLevel() const noexcept { return triggerLevel.load (std::memory_order_relaxed); }
    void setTriggerLevel (float level) noexcept;
    /** Input level of the last processed block. */
    float getLastInputLevel() const noexcept { return lastInputLevel.load (std::memory_order_relaxed); }
    float getAttackMs() const noexcept { return attackMs.load (std::memory_order_relaxed); }
    float getDecayMs() const noexcept { return decayMs.load (std::memory_order_relaxed); }
    float getReleaseMs() const noexcept { return releaseMs.load (std::memory_order_relaxed); }
    /** Sustain level 0..1. */
    float getSustainLevel() const noexcept { return sustainLevel.load (std::memory_order_relaxed); }

    MidiParam attack { "Attack", { 0.0f, 1.0f } };
    MidiParam decay { "Decay", { 0.0f, 1.0f } };
    MidiParam sustain { "Sustain", { 0.0f, 1.0f } };
    MidiParam release { "Release", { 0.0f, 1.0f } };
    MidiParam attackSlope { "Attack Slope", { 0.0f, 1.0f } };
    MidiParam decaySlope { "Decay Slope", { 0.0f, 1.0f } };
    MidiParam releaseSlope { "Release Slope", { 0.0f, 1.0f } };

private:
    std::array<MidiParam*, 7> ownParameters();
    void listenToParameters (bool shouldListen);
    /** Stage lengths and slopes as read once per block. */
    struct Shape
    {
        float attackMs, decayMs, releaseMs, sustain;
        float attackSlope, decaySlope, releaseSlope;
    };
    Shape readShape() const;
    static float stageLevel (int stage, float timeMs, float releaseStart, const Shape& shape);
    static float segmentLevel (const ModState& state, const Shape& shape);
    static void advance (ModState& state, const Shape& shape, float stepMs);
    static void setLastOutput (ModState& state, float value);

    /** The state made current at construction; held here so a registered state can take its place. */
    ModState::Ptr initialState { new ModState() };

    std::atomic<float> attackMs { 1000.0f };
    std::atomic<float> decayMs { 1000.0f };
    std::atomic<float> releaseMs { 1000.0f };
    std::atomic<float> lastInputLevel { 0.0f };
    std::atomic<float> triggerLevel { 0.5f };
    std::atomic<float> sustainLevel { 0.5f };
    std::atomic<bool> listening { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ADSRMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRMod)
};
