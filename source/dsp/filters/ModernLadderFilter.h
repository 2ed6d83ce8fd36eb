#pragma once

#include "dsp/filters/FilterTopology.h"

#include <array>
#include <cstdint>

/**
    Modern ladder model (type 12): the ladder of LadderFilter with a lighter resonance law (k = 3 (Res / 10)^2)
    and an output gain of 1 + k, a Newton solve that stops once converged (at most 16 steps) and a state guard.

    Controls: filter modes read Res, Drive % (1..20, raises the level into a soft
    clipper) and Slope; the shelf modes read Boost dB, Drive % (saturation of the boosted band; its small-signal
    level stays put) and Shape % (the shelf's steepness, stage 1 to 4).
*/
class ModernLadderFilter final : public FilterTopology
{
public:
    ModernLadderFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    /** Stores the mode and the plain-mode weights, then re-reads the controls for that mode. */
    void setFilterMode (int mode) override;

private:
    double sampleRate = 44100.0;

    float cutoff = 1000.0f, resonance = 0.707f, drive = 1.0f, order = 1.0f, shelfGain = 1.0f;
    std::array<double, 4> stages {};

    float g = 0.0f;
    float resonanceCopy = 0.707f; ///< the resonance processSample uses, refreshed by computeCoefficients
    uint32_t noiseSeed = 987654321u;

    float secondArgument = 0.707f, thirdArgument = 0.0f, fourthArgument = 12.0f;
};
