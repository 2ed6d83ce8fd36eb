#pragma once

#include "dsp/filters/MorphingCascade.h"

/**
    Morphing SVF cascade whose morph position follows the cutoff on the mel scale, model type 14: sweeping the
    cutoff up in mode 9 turns a low-pass into a band-pass and then a high-pass (below about a quarter of the mel
    range it is fully LP, above three quarters fully HP). In the filter modes "Drive" (%) blends in a soft
    saturator ahead of the cascade. Parameters: cutoff (Hz), resonance (or the shelf gain in dB),
    drive/shape (%), slope (dB per octave). Double-precision state. Audio thread after preparation.
*/
class MetamorphFilter final : public MorphingCascade
{
public:
    MetamorphFilter() : MorphingCascade (14) {}

    void reset() override;
    float processSample (float input) override;
    void computeCoefficients() override;
    void updateStageGains() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;

    /** The morph position (0..1) that a cutoff in Hz gives. Any thread. */
    static float morphPositionForCutoff (float cutoffHz) noexcept;

private:
    void readControls (float cutoff, float second, float third, float fourth) noexcept override;

    std::array<float, 8> stageQ { 0.707f };
    float inverseOrder = 1.0f;
    int activeStages = 1;
    std::array<float, 8> k {}, h { 1.0f };
    std::array<double, 8> s1 {}, s2 {};
    std::array<double, 8> lastHighPass {}, lastBandPass {}; ///< the integrators' last inputs, for retuning
    std::array<float, 8> share {};
    float driveAmount = 0.0f, driveGain = 1.0f, inverseSaturatedDrive = 1.0f;
};
