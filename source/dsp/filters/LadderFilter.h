#pragma once

#include "dsp/filters/LadderModel.h"

#include <array>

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
    LadderFilter();

    void computeCoefficients() override;

private:
    double scaleNoise (uint32_t raw) const noexcept override;
    double blendTaps (const LadderCore::Taps<double>& taps) const noexcept override;
    float shelfMagnitude (double magnitude, double k) const noexcept override;

    std::array<double, 5> tapWeights {}; ///< t0..t4 from the order; t0 is always 0
};
