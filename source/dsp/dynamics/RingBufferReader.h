#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Copies destination's full length from ring, starting at readPosition and wrapping at the ring's
    end, scaled by a linear ramp from startGain to endGain that is split at the wrap in proportion to
    the samples before and after it. Channels beyond either buffer's count are left alone; nothing
    happens for a position outside the ring. A destination longer than the ring is copied in
    ring-length laps. Never allocates. Any thread that owns both buffers. */
void readFromRingBuffer (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring, int readPosition,
                         float startGain, float endGain) noexcept;
