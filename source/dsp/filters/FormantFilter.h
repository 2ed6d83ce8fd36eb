#pragma once

#include "dsp/filters/ParallelSections.h"

/**
    Formant model, type 15: four band-passes in parallel at the formant frequencies of a vowel, their outputs summed
    with alternating signs. The mode has no effect. Filter set: cutoff (Hz; 1000 keeps the vowel table's
    frequencies, 2000 doubles them), resonance (0.01..10), drive (0..100 %: output level x1 to x2.5), slope (12..96 dB
    per octave morphs through the five vowels). Shelf set: cutoff, "Boost" (the formants' level, -24..24 dB),
    "Shape" (as the drive), slope (the vowel).
*/
class FormantFilter : public ParallelSectionBank
{
public:
    FormantFilter() = default;

    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;

    /** Formant i's current frequency in Hz (before the 0.48 x rate limit). */
    float getFormantFrequency (int index) const noexcept { return formantHz[(size_t) juce::jlimit (0, 3, index)]; }
    /** The vowel position the slope selects, 0..4. */
    float getVowel() const noexcept { return vowel; }

private:
    std::array<float, 4> formantHz { 700.0f, 1200.0f, 2600.0f, 3800.0f };
    std::array<float, 4> formantGain { 1.0f, 0.8f, 0.6f, 0.4f };

    float cutoffHz = 1000.0f;
    float resonance = 0.707f;
    float vowel = 0.0f;
    float outputFactor = 4.0f; ///< 4 is unity at a formant of gain 1 (the sum is scaled by 0.25)
};
