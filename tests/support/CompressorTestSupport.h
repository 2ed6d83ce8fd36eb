#pragma once

#include <memory>

#include "processors/CompressorProcessor.h"

/** A play head that reports only whether the transport runs. */
class TransportPlayHead : public juce::AudioPlayHead
{
public:
    explicit TransportPlayHead (bool isPlaying) : playing (isPlaying) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        return info;
    }
    bool playing;
};

/** Sets the shared clock's transport to playing or stopped. */
void setTransportPlaying (CompressorProcessor& c, bool playing);

/** Sets parameter index to a value in its units. */
void setParam (CompressorProcessor& c, int index, float valueInUnits);
float getParam (CompressorProcessor& c, int index);

/** A prepared compressor in a known set-up: mode 0, threshold -12 dB, ratio 0.5, knee 0, attack
    1 ms, release 50 ms, peak detection, no lookahead, post gain 0 dB, and its make-up ramp settled
    (0.25 s of silence processed). */
std::unique_ptr<CompressorProcessor> makeCompressor (double rate = 48000.0, int block = 480);

/** Runs process() over buffer in blocks of blockSize samples (in place). */
void processInBlocks (CompressorProcessor& c, juce::AudioBuffer<float>& buffer, int blockSize);

/** Runs computeGains on a 2-channel detector buffer holding value on both channels for numSamples
    samples, in blocks of up to 480. */
void runDetector (CompressorProcessor& c, float value, int numSamples);
