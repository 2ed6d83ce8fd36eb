#pragma once

#include "dsp/filters/FilterTopology.h"

#include <array>

/**
    Unified state-variable model (type 3): up to eight identical trapezoidal SVF stages in series, each fed by
    the previous stage's mode output, with one global feedback path from the last stage's low-pass output back
    to the input, solved without delay. The output blends the outputs after the whole and the next stage count
    by the fraction of the order.

    Controls (base rows): filter modes read Res (stage Q), Drive % (global feedback, none at 0 %) and Slope
    (12 dB per stage); the shelf modes read Boost dB (spread over the stages), Shape % (shelf Q 0.707..2) and
    Slope. Audio-thread use as described for FilterTopology.
*/
class UnifiedSVF final : public FilterTopology
{
public:
    UnifiedSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;

private:
    int stageCount() const noexcept;
    double stageOutput (double in, double hp, double bp, double lp) const noexcept;

    double sampleRate = 44100.0;
    std::array<double, 8> s1 {}, s2 {};

    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveValue = 1.0f; ///< feedback amount (filter modes) or per-stage shelf gain (shelf modes)
    float order = 1.0f;

    float g = 0.0f;
    float k = 0.707f; ///< stage damping: the stage is 1 / (s^2 + 2k s + 1)
    float fb = 0.0f;  ///< global feedback, 0..0.995 and below the loop's stability limit

    // The band's last arguments, read again when the mode changes between the filter and the shelf set.
    float secondArgument = 0.707f, thirdArgument = 0.0f, fourthArgument = 12.0f;
};
