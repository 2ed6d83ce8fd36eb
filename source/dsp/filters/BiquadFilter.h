#pragma once

#include "dsp/filters/FilterTopology.h"

/**
    Biquad model, type 6: up to eight identical second-order sections sharing one design (the framework's coefficient
    makers: low-pass, high-pass, band-pass, notch, shelves, peak). The sections run as trapezoidal state-variable
    filters in double precision, which realise exactly the transfer functions of those designs but, unlike a direct
    form, keep their stored signal meaningful when the coefficients jump (a cutoff swept by a modulator). Filter set: frequency (Hz), Q (0.01..10), output gain (-24..24 dB),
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
    using Coefficients6 = std::array<double, 6>; ///< b0, b1, b2, a0, a1, a2

    /** The same design as a state-variable section: output = m0 x + m1 band-pass + m2 low-pass. */
    struct SvfDesign
    {
        double g = 0.0, k = 1.0, m0 = 1.0, m1 = 0.0, m2 = 0.0;
    };

    /** One section's two integrators and their last inputs (for retuning when g changes). */
    struct Section
    {
        double s1 = 0.0, s2 = 0.0, lastHighPass = 0.0, lastBandPass = 0.0;
    };

    /** Output scale, section gain and clamped frequency shared by both forms of the design. */
    struct DesignInputs
    {
        double frequencyHz, q, sectionGain, outputScale;
    };

    DesignInputs makeDesignInputs (double rate) const noexcept;
    /** The section coefficients (numerator already scaled by the output gain) for a rate; what the curve draws. */
    Coefficients6 makeSectionCoefficients (double rate) const noexcept;
    /** The state-variable form of the same section, which the audio path runs. */
    SvfDesign makeSvfDesign (double rate) const noexcept;

    double sampleRate = 44100.0;
    std::array<Section, 8> sections {};
    SvfDesign design;
    bool coefficientsDirty = true;

    float cutoffHz = 1000.0f;
    float q = 0.707f;
    float gainDb = 0.0f; ///< the "Gain" of the filter set or the "Boost" of the shelf set
    float stages = 1.0f; ///< 1..8, fractional between whole section counts
};
