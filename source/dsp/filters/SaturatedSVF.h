#pragma once

#include "dsp/filters/SaturatedCascade.h"

/**
    Saturating SVF cascade, model type 1: each stage saturates inside its feedback loop (solved with a few Newton
    steps), is detuned by a small random component tolerance fixed per instance, and soft-limits its integrator
    states. Parameters: cutoff (Hz), resonance (or the shelf gain in dB), drive (%), slope (dB per octave).
    The drawn response is the linear small-signal one. Double-precision state. Audio thread after preparation.
*/
class SaturatedSVF final : public SaturatedCascade
{
public:
    SaturatedSVF();

    void reset() override;
    float processSample (float input) override;
    void computeCoefficients() override;
    void updateStageGains() override;

    /** The detuning factor of stage i (0.985..1.015), drawn once per instance. */
    float getTolerance (int stage) const noexcept { return tolerance[(size_t) juce::jlimit (0, 7, stage)]; }

private:
    /** The stage's band-pass value: the root of b = s1 + g / D tanh((v - k b) D). */
    static double solveBandPass (double s1, double v, double g, double k, double D, double invD) noexcept;

    std::array<double, 8> lastInput1 {}, lastInput2 {}; ///< the integrators' last inputs, for retuning
    std::array<float, 8> tolerance {};
    std::array<float, 8> layoutShelfGain { 1.0f }, layoutShare {}; ///< the layout's, taken on at the next coefficients
};
