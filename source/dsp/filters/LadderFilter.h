#pragma once

#include "dsp/filters/LadderModel.h"

#include <array>
#include <cstdint>

/**
    Four-pole ladder model (type 11) in zero-delay-feedback form: the nonlinear feedback is solved per sample
    by four damped Newton steps, and the slope (12 to 48 dB) blends the outputs of stages 1 to 4.

    Controls: filter modes read Res (k = 3.75 (Res / 10)^2), Drive % (1..10, raises the level into a soft
    clipper) and Slope; the shelf modes read Boost dB, Drive % (saturation of the boosted band; its small-signal
    level stays put) and Shape % (the shelf's steepness, stage 1 to 4).
*/
class LadderFilter final : public LadderModel
{
public:
    LadderFilter() : LadderModel (11, 9.0f) {}

    float processSample (float input) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;

private:
    std::array<double, 5> tapWeights {}; ///< t0..t4 from the order; t0 is always 0
};
