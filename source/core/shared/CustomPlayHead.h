#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

/*  The one tempo and transport clock of a process. Inside a host the master processors copy the
    host's position into it each block; in the standalone program it runs by itself from its tempo.
    The metronome widget sets the tempo from the message thread.

    Several threads write (each instance's audio thread, the message thread) and several read, so
    the position is published through two seqlock-guarded slots: a writer fills the slot that is not
    current and then makes it current, so a reader never sees a half-written position and never
    waits on a writer that was pre-empted mid-write. Writers take a spin lock among themselves; an
    audio-thread writer only tries it and skips the update when another writer holds it (the clock
    is then one block old, which every reader tolerates).
*/
class CustomPlayHead : public juce::AudioPlayHead, public juce::ChangeBroadcaster
{
public:
    /** A clock at 120 bpm, 4/4, 30 fps, position 0, last bar start 0, playing. */
    CustomPlayHead();

    /** A consistent copy of the position; always present. Any thread, never blocks. */
    juce::Optional<PositionInfo> getPosition() const override;

    /** The same copy without the optional wrapper. Any thread, never blocks. */
    PositionInfo getPositionInfo() const noexcept;

    /** Moves the clock on by one block of numSamples at sampleRate (Hz), from its own tempo.
        Audio thread; skipped when another writer is busy. */
    void advance (int numSamples, float sampleRate) noexcept;

    /** Copies the host's position (tempo, time signature, musical position, bar start, flags, frame
        rate, times); nothing for a null play head or a host without a position. Audio thread;
        skipped when another writer is busy. */
    void copyFrom (juce::AudioPlayHead* hostPlayHead);

    /** Sets the tempo in bpm (ignored unless finite and above 0). Message thread; waits for a
        concurrent audio-thread writer, which holds the lock only for a copy. */
    void setBpm (double bpm) noexcept;

private:
    static constexpr size_t numWords = (sizeof (PositionInfo) + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);

    struct Slot
    {
        std::atomic<std::uint32_t> sequence { 0 };
        std::array<std::atomic<std::uint64_t>, numWords> words {};
    };

    void publish() noexcept;

    // Writers only, under writerLock.
    juce::SpinLock writerLock;
    PositionInfo current;
    double previousPpq = 0.0;

    // Shared with readers.
    std::array<Slot, 2> slots;
    std::atomic<int> currentSlot { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};
