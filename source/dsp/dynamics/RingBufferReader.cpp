/*
 * Fills the destination run by run, each run reaching as far as the ring's end allows, with the
 * gain ramp carried across the runs.
 */
#include "dsp/dynamics/RingBufferReader.h"

void readFromRingBuffer (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring, int readPosition,
                         float startGain, float endGain) noexcept
{
    const int ringLength = ring.getNumSamples();
    const int total = destination.getNumSamples();
    if (readPosition < 0 || readPosition >= ringLength || total <= 0)
        return;

    const int numChannels = juce::jmin (destination.getNumChannels(), ring.getNumChannels());
    const float step = (endGain - startGain) / (float) total;

    int done = 0;
    int position = readPosition;
    while (done < total)
    {
        // With a ring of 8, position 6 and total 5, the runs are 2 then 3 samples; a ramp from 0
        // to 1 goes 0 to 0.4, then 0.4 to 1, so the gain has no jump at the wrap.
        const int run = juce::jmin (total - done, ringLength - position);
        const float g0 = startGain + step * (float) done;
        const float g1 = startGain + step * (float) (done + run);

        // Equal gains make this a plain copy.
        for (int ch = 0; ch < numChannels; ++ch)
            destination.copyFromWithRamp (ch, done, ring.getReadPointer (ch, position), run, g0, g1);

        done += run;
        position = 0;
    }
}
