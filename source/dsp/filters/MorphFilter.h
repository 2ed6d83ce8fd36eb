#pragma once

#include "dsp/filters/SvfCascade.h"

/**
    Drawn response of the morphing cascades: the product over the stages (share 0.001 or more) of each stage's
    magnitude raised to its share, with the morph weights of morphPosition (0..1) in modes 9..11.
    Returns 1 for a sample rate of 0 or less, or when a stage's denominator vanishes.
*/
float morphCascadeMagnitude (int mode, float morphPosition, float frequencyHz, float sampleRate,
                             const std::array<float, 8>& g, const std::array<float, 8>& R,
                             const std::array<float, 8>& A, const std::array<float, 8>& share) noexcept;

/**
    Morphing SVF cascade, model type 18: in the morph modes the output glides from LP through BP to HP (9),
    between HP, notch and LP (10) or from LS through Peak to HS (11) as "Morph" goes from 0 to 100 %.
    Parameters: cutoff (Hz), resonance (or the shelf gain in dB), morph (%), slope (dB per octave).
    Audio thread after preparation.
*/
class MorphFilter : public FilterTopology
{
public:
    MorphFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    void updateStageGains() override;
    void forceStageUpdate() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    void setFilterMode (int mode) override;
    bool isMorphing() const override { return true; }

private:
    int layoutCountdown = 0, layoutInterval = 64;
    float sampleRate = 44100.0f, inverseSampleRate = 1.0f / 44100.0f, cutoffCeiling = 0.49f * 44100.0f;
    ButterworthTable butterworth {};
    float cutoffHz = 1000.0f, resonance = 0.707f, order = 1.0f, morphPosition = 0.0f, gainDb = 0.0f;
    SvfCascade stages;
};
