#pragma once

#include "dsp/filters/SaturatedCascade.h"

/**
    SVF cascade with a saturator after each stage, model type 2: each linear stage's output is driven through
    the rational soft saturator around a small bias (which adds even harmonics) and its DC is removed.
    Parameters: cutoff (Hz), resonance (or the shelf gain in dB), drive (%), slope (dB per octave).
    Small signals pass one stage at the drawn (linear) level; with several stages the level rises with the
    drive, which the drive scale of 1 / stages tempers. Double-precision state. Audio thread after preparation.
*/
class SaturatedStageSVF final : public SaturatedCascade
{
public:
    SaturatedStageSVF();

    void reset() override;
    float processSample (float input) override;
    void computeCoefficients() override;
    void updateStageGains() override;

private:
    double offsetSaturation = 0.0, offsetSlopeCompensation = 1.0;
    std::array<double, 8> dcTracker {};
};
