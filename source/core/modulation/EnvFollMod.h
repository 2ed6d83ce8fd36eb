#pragma once

#include <atomic>

#include "core/modulation/AutoMod.h"

/** The envelope-follower modulator (type 2): each block it turns the input level the modulator pass
    hands it into a control signal 0..1. The level in dB is mapped through the window
    envRange_min..envRange_max, held for "Hold" ms after each rise and followed with separate attack
    and release times. The follower's running values live in each consumer state.

    Threads: process on the audio thread; the editor writes the window on the message thread. */
class EnvFollMod : public AutoMod
{
public:
    static constexpr int typeId = envFollowerType;
    /** Level given to silence, in dB. */
    static constexpr float silenceDb = -100.0f;

    EnvFollMod();
    ~EnvFollMod() override;

    /** Follows one block into the state's output buffer (exactly the block long). Audio thread. */
    void process (ModState* state) override;
    void loadState (juce::ValueTree node) override;
    void saveState (juce::ValueTree node) override;

    /** Maps a level in dB through the window to 0..1. A window whose ends are equal is a step: a level
        at or above it gives 1, below it 0. */
    static float mapLevel (float levelDb, float minDb, float maxDb) noexcept;

    /** dB level that maps to 0; written directly by the editor (message thread). */
    std::atomic<float> envRange_min { -60.0f };
    /** dB level that maps to 1. */
    std::atomic<float> envRange_max { 0.0f };

    MidiParam attack { "Attack", { 0.0f, 1.0f } };
    MidiParam release { "Release", { 0.0f, 1.0f } };
    MidiParam attackSlope { "Attack Slope", { 0.0f, 1.0f } };
    MidiParam releaseSlope { "Release Slope", { 0.0f, 1.0f } };
    MidiParam hold { "Hold", { 0.0f, 1.0f } };

private:
    /** The state made current at construction; held here so a registered state can take its place. */
    ModState::Ptr initialState { new ModState() };

    JUCE_DECLARE_WEAK_REFERENCEABLE (EnvFollMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollMod)
};
