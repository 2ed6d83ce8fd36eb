#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Writes source into the circular ring at writePosition (wrapping to the ring's start), on the first
    min(ring, source) channels, scaled by a linear ramp from startGain towards endGain (sample i of L gets
    startGain + i (endGain - startGain) / L). With repeatLastChannel the ring channels beyond the source's
    take its last channel (a mono source fills a stereo ring); otherwise they are left alone. A source
    longer than the ring leaves its newest ring-length samples where a full write would have put them.
    Never allocates; any thread that owns both buffers. */
void appendToRingBuffer (juce::AudioBuffer<float>& ring, int writePosition, const juce::AudioBuffer<float>& source,
                         float startGain, float endGain, bool repeatLastChannel = false);
