#pragma once

#include "dsp/filters/MorphingCascade.h"
#include "dsp/filters/SvfCascade.h"

/**
    Morphing SVF cascade, model type 18: in the morph modes the output glides from LP through BP to HP (9),
    between HP, notch and LP (10) or from LS through Peak to HS (11) as "Morph" goes from 0 to 100 %.
    Parameters: cutoff (Hz), resonance (or the shelf gain in dB), morph (%), slope (dB per octave).
    Single-precision stages (SvfCascade). Audio thread after preparation.
*/
class MorphFilter final : public MorphingCascade
{
public:
    MorphFilter() : MorphingCascade (18) {}

    void reset() override;
    float processSample (float input) override;
    void computeCoefficients() override;
    void updateStageGains() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;

private:
    void readControls (float cutoff, float second, float third, float fourth) noexcept override;

    SvfCascade stages;
};
