#pragma once

#include "dsp/filters/LadderModel.h"

#include <array>
#include <cstdint>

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
    ModernLadderFilter() : LadderModel (12, 19.0f) {}

    float processSample (float input) override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
};
