#pragma once

#include "dsp/filters/LadderModel.h"

/**
    Modern ladder model (type 12): the ladder of LadderFilter with a lighter resonance law (k = 3 (Res / 10)^2)
    and an output gain of 1 + k, a Newton solve that stops once converged (at most 16 steps) and a state guard.

    Controls: filter modes read Res, Drive % (1..20, raises the level into a soft
    clipper) and Slope; the shelf modes read Boost dB, Drive % (saturation of the boosted band; its small-signal
    level stays put) and Shape % (the shelf's steepness, stage 1 to 4).
*/
class ModernLadderFilter final : public LadderModel
{
public:
    ModernLadderFilter();

private:
    double scaleNoise (uint32_t raw) const noexcept override;
    double blendTaps (const LadderCore::Taps<double>& taps) const noexcept override;
    float shelfMagnitude (double magnitude, double k) const noexcept override;
};
