/*
 * Copies a block into a circular buffer under a linear gain ramp, in one piece or in two where it
 * crosses the ring's end. Position, length and first gain are settled once, before the channel
 * loop, so all channels stay aligned.
 */
#include "dsp/analysis/RingBufferWriter.h"

void appendToRingBuffer (juce::AudioBuffer<float>& ring, int writePosition, const juce::AudioBuffer<float>& source,
                         float startGain, float endGain, bool repeatLastChannel)
{
    const int sourceLength = source.getNumSamples();
    const int ringLength = ring.getNumSamples();
    const int sourceChannels = source.getNumChannels();
    if (sourceLength <= 0 || ringLength <= 0 || sourceChannels <= 0)
        return;

    // The remainder keeps the sign of writePosition: -3 in a ring of 8 gives -3, then 5.
    int position = writePosition % ringLength;
    if (position < 0)
        position += ringLength;

    const float step = (endGain - startGain) / (float) sourceLength;

    // Of a source longer than the ring only the newest ring-length samples would survive the wrap.
    const int skipped = juce::jmax (0, sourceLength - ringLength);
    // With 10 samples for a ring of 8 at position 6, 2 are skipped, writing starts at 0 and the
    // gain starts two steps in.
    position = (position + skipped) % ringLength;
    const int count = sourceLength - skipped;
    const float firstGain = startGain + (float) skipped * step;

    const int channels = repeatLastChannel ? ring.getNumChannels() : juce::jmin (ring.getNumChannels(), sourceChannels);
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* from = source.getReadPointer (juce::jmin (ch, sourceChannels - 1), skipped);
        if (position + count > ringLength)
        {
            // At position 6 of 8 with 5 samples, 2 go to the end and 3 to the start. Sharing
            // middleGain keeps the ramp continuous across the split.
            const int head = ringLength - position;
            const float middleGain = startGain + (float) (skipped + head) * step;
            ring.copyFromWithRamp (ch, position, from, head, firstGain, middleGain);
            ring.copyFromWithRamp (ch, 0, from + head, count - head, middleGain, endGain);
        }
        else
        {
            ring.copyFromWithRamp (ch, position, from, count, firstGain, endGain);
        }
    }
}
