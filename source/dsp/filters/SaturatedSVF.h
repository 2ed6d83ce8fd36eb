#pragma once

#include "dsp/filters/FilterTopology.h"

/**
    Saturating SVF cascade, model type 1: each stage saturates inside its feedback loop (solved with a few Newton
    steps), is detuned by a small random component tolerance fixed per instance, and soft-limits its integrator
    states. Parameters: cutoff (Hz), resonance (or the shelf gain in dB), drive (%), slope (dB per octave).
    The drawn response is the linear small-signal one. Double-precision state. Audio thread after preparation.
*/
class SaturatedSVF : public FilterTopology
{
public:
    SaturatedSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    void updateStageGains() override;
    void forceStageUpdate() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    void setFilterMode (int mode) override;

    /** The detuning factor of stage i (0.985..1.015), drawn once per instance. */
    float getTolerance (int stage) const noexcept { return tolerance[(size_t) juce::jlimit (0, 7, stage)]; }

private:
    /** The stage's band-pass value: the root of b = s1 + g / D tanh((v - k b) D). */
    static double solveBandPass (double s1, double v, double g, double k, double D, double invD) noexcept;

    double sampleRate = 44100.0;
    std::array<double, 8> s1 {}, s2 {};
    std::array<double, 8> lastInput1 {}, lastInput2 {}; ///< the integrators' last inputs, for retuning
    ButterworthTable butterworth {};
    float cutoffHz = 1000.0f, resonance = 0.707f, order = 1.0f;
    double drive = 1.0, inverseDrive = 1.0;
    double gainDb = 0.0;
    std::array<float, 8> activeShare {};
    std::array<float, 8> tolerance {};
    int layoutCountdown = 0, layoutInterval = 64;
    std::array<float, 8> stageQ { 0.707f };
    float inverseOrder = 1.0f;
    int activeStages = 1;
    float peakQ = 0.707f;
    std::array<float, 8> layoutShelfGain { 1.0f }, layoutShare {};
};
