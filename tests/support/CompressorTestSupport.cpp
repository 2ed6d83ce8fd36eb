/*
 * Builds a compressor with known settings and drives it from tests, either through its whole
 * process() or through computeGains alone. Parameters go in and out by index in their own units.
 * makeCompressor prepares the processor, sets the parameters and then runs silence through
 * processInBlocks, so a test starts from a settled state.
 */
#include "support/CompressorTestSupport.h"

void setTransportPlaying (CompressorProcessor& c, bool playing)
{
    TransportPlayHead head (playing);
    c.sharedData->playHead.copyFrom (&head);
}

void setParam (CompressorProcessor& c, int index, float valueInUnits)
{
    c.params[index]->setCurrentValue (valueInUnits);
}

float getParam (CompressorProcessor& c, int index)
{
    return c.params[index]->getCurrentValue();
}

std::unique_ptr<CompressorProcessor> makeCompressor (double rate, int block)
{
    auto c = std::make_unique<CompressorProcessor>();
    c->prepareToPlay (rate, block);
    setParam (*c, CompressorProcessor::thresholdIndex, -12.0f);
    setParam (*c, CompressorProcessor::ratioIndex, 0.5f);
    setParam (*c, CompressorProcessor::kneeIndex, 0.0f);
    setParam (*c, CompressorProcessor::attackIndex, 1.0f);
    setParam (*c, CompressorProcessor::releaseIndex, 50.0f);
    setParam (*c, CompressorProcessor::usePeakIndex, 1.0f);
    setParam (*c, CompressorProcessor::lookaheadIndex, 0.0f);
    setParam (*c, CompressorProcessor::postGainIndex, 0.0f);

    // A quarter of a second: at 48000 Hz this is 12000 samples, or 25 blocks of 480.
    juce::AudioBuffer<float> silence (2, (int) (rate * 0.25));
    silence.clear();
    processInBlocks (*c, silence, block);
    return c;
}

void processInBlocks (CompressorProcessor& c, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        // The view refers to the caller's samples without copying them, so process() writes its
        // result straight into buffer. With 1000 samples and blocks of 480 the lengths are 480,
        // 480 and 40.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        c.process (view, midi);
    }
}

void runDetector (CompressorProcessor& c, float value, int numSamples)
{
    juce::AudioBuffer<float> detector (2, 480);
    for (int done = 0; done < numSamples; done += 480)
    {
        const int length = juce::jmin (480, numSamples - done);
        // The last argument avoids reallocating, so a shorter last block reuses the memory.
        // Contents are not kept, which is why both channels are filled again each round.
        detector.setSize (2, length, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (detector.getWritePointer (ch), value, length);
        c.computeGains (detector);
    }
}
