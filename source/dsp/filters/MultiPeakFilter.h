#pragma once

#include "dsp/filters/ParallelSections.h"

/**
    Multi-peak model, type 8: four resonant state-variable sections in parallel at 1, 1.25, 1.5 and 2 times the
    cutoff, fed through a soft saturator. Filter set: cutoff (Hz), resonance (0.1..20), drive (0..100 %: an input and
    output gain of 1..10), slope (no effect: the sections do not cascade). Shelf set: cutoff, "Boost" (the Peak
    mode's gain, -24..24 dB), "Shape" (drive as in the filter set), slope (the sections' Q: 0.707 at 12 dB per
    octave to 10 at 96, as the cascade models' Peak mode).
*/
class MultiPeakFilter : public ParallelSectionBank
{
public:
    MultiPeakFilter() = default;

    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    /** Section frequencies and damping from the stored cutoff and resonance. */
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;

    static constexpr std::array<float, 4> sectionMultiples { 1.0f, 1.25f, 1.5f, 2.0f };

private:
    float cutoffHz = 1000.0f;
    float resonance = 0.707f;
    float drive = 1.0f;    ///< input and output gain, 1..10
    float peakGain = 1.0f; ///< linear gain of the Peak mode
};
