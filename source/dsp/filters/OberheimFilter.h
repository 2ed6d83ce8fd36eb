#pragma once

#include "dsp/filters/FilterTopology.h"

#include <array>

/**
    Oberheim-style model (type 4): up to eight cascaded state-variable stages whose damping term is saturated
    (tanh of the band-pass value), each solved per sample by a bracketed Newton iteration, with a soft-clipped
    stage input and a drive that also raises the level. Peak mode outputs LP + HP - 2 BP.

    Controls (base rows): filter modes read Res, Drive % (1..10) and Slope (12 dB per stage); the shelf modes
    read Boost dB (spread over the stages), Shape % (the stages' resonance) and Slope.
*/
class OberheimFilter final : public FilterTopology
{
public:
    OberheimFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    /** Stores the mode and its weights (Peak: LP 1, BP -2, HP 1), then re-reads the controls for that mode. */
    void setFilterMode (int mode) override;

private:
    double sampleRate = 44100.0;
    std::array<double, 8> s1 {}, s2 {};

    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float drive = 1.0f;
    float order = 1.0f;
    float gainDb = 0.0f;

    float g = 0.0f;
    std::array<float, 8> rho { 0.707f }; ///< per-stage damping (2R of a plain stage)
    std::array<float, 8> share {};       ///< how much of each stage is in the cascade

    float secondArgument = 0.707f, thirdArgument = 0.0f, fourthArgument = 12.0f;
};
