#pragma once

#include "dsp/filters/FilterTopology.h"

/**
    Biquad model, type 6: up to eight identical second-order sections (the framework's transposed direct form II in
    double precision) sharing one coefficient set. Filter set: frequency (Hz), Q (0.01..10), output gain (-24..24 dB),
    slope (12..96 dB per octave, one section per 12 dB). Shelf set (LS, HS, Peak): frequency, "Boost" (-24..24 dB,
    spread evenly over the sections), Q, slope. Coefficients are computed lazily on the audio thread without
    allocating.
*/
class BiquadFilter : public FilterTopology
{
public:
    BiquadFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    /** Stores the targets and marks the coefficients dirty; nothing is computed here. */
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;

    /** Sections the audio path runs: the slope's section count rounded up (1..8). */
    int getNumActiveSections() const noexcept;

private:
    using Section = juce::dsp::IIR::Filter<double>;
    using Coefficients6 = std::array<double, 6>; ///< b0, b1, b2, a0, a1, a2

    /** The section coefficients (numerator already scaled by the output gain) for a rate. */
    Coefficients6 makeSectionCoefficients (double rate) const noexcept;

    double sampleRate = 44100.0;
    std::array<Section, 8> sections;
    juce::dsp::IIR::Coefficients<double>::Ptr sharedCoefficients;
    bool coefficientsDirty = true;

    float cutoffHz = 1000.0f;
    float q = 0.707f;
    float gainDb = 0.0f; ///< the "Gain" of the filter set or the "Boost" of the shelf set
    float stages = 1.0f; ///< 1..8, fractional between whole section counts
};
