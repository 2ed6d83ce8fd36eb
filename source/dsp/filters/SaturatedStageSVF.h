#pragma once

#include "dsp/filters/FilterTopology.h"

/**
    SVF cascade with a saturator after each stage, model type 2: each linear stage's output is driven through
    the rational soft saturator around a small bias (which adds even harmonics) and its DC is removed.
    Parameters: cutoff (Hz), resonance (or the shelf gain in dB), drive (%), slope (dB per octave).
    Small signals pass one stage at the drawn (linear) level; with several stages the level rises with the
    drive, which the drive scale of 1 / stages tempers. Double-precision state. Audio thread after preparation.
*/
class SaturatedStageSVF : public FilterTopology
{
public:
    SaturatedStageSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    void updateStageGains() override;
    void forceStageUpdate() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    void setFilterMode (int mode) override;

private:
    int layoutCountdown = 0, layoutInterval = 64;
    std::array<float, 8> stageQ { 0.707f };
    float inverseOrder = 1.0f;
    int activeStages = 1;
    double sampleRate = 44100.0;
    float inverseSampleRate = 1.0f / 44100.0f, cutoffCeiling = 0.49f * 44100.0f;
    std::array<double, 8> s1 {}, s2 {};
    ButterworthTable butterworth {};
    float cutoffHz = 1000.0f, resonance = 0.707f, order = 1.0f, driveScale = 1.0f;
    double drive = 1.0, inverseDrive = 1.0;
    double offset = 0.5, offsetSaturation = 0.0, offsetSlopeCompensation = 1.0;
    float gainDb = 0.0f, peakQ = 0.707f;
    std::array<double, 8> dcTracker {};
    std::array<float, 8> share {}, g {}, A { 1.0f }, R { 0.707f };
};
