#include <gtest/gtest.h>

#include "dsp/analysis/RingBufferWriter.h"

// The plain channel handling and the ramps are covered with FFTProcessor's tests; these cover the
// repeated last channel the compressor's lookahead ring relies on.
TEST (AppendToRingBuffer, RepeatsTheLastSourceChannelOnlyWhenAsked)
{
    for (const bool repeat : { false, true })
    {
        SCOPED_TRACE (repeat ? "repeat" : "shared channels only");
        juce::AudioBuffer<float> ring (3, 10);
        ring.clear();
        juce::AudioBuffer<float> mono (1, 6);
        for (int i = 0; i < 6; ++i)
            mono.setSample (0, i, (float) (i + 1));

        appendToRingBuffer (ring, 7, mono, 1.0f, 1.0f, repeat); // wraps after three samples

        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 10; ++i)
            {
                const int age = (i - 7 + 10) % 10; // index into the source when written
                const float expected = (age < 6 && (ch == 0 || repeat)) ? (float) (age + 1) : 0.0f;
                ASSERT_EQ (ring.getSample (ch, i), expected) << "channel " << ch << " index " << i;
            }
    }
}

TEST (AppendToRingBuffer, RepeatWithASourceLongerThanTheRingKeepsTheNewestSamples)
{
    juce::AudioBuffer<float> ring (2, 4);
    ring.clear();
    juce::AudioBuffer<float> mono (1, 9);
    for (int i = 0; i < 9; ++i)
        mono.setSample (0, i, (float) i);

    appendToRingBuffer (ring, 1, mono, 1.0f, 1.0f, true);

    // Sample i lands at (1 + i) % 4; the last four (5..8) survive.
    const float expected[] = { 7.0f, 8.0f, 5.0f, 6.0f };
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (ring.getSample (ch, i), expected[i]) << "channel " << ch << " index " << i;

    juce::AudioBuffer<float> noChannels (0, 4);
    appendToRingBuffer (ring, 0, noChannels, 1.0f, 1.0f, true); // nothing to repeat
    EXPECT_EQ (ring.getSample (1, 0), 7.0f);
}
