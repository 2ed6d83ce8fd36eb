#pragma once

#include <juce_core/juce_core.h>

/*  The frequency range of every frequency control, graph and spectrum display: 20 Hz to 20 kHz,
    normalised on the Mel scale with a skew that puts 800 Hz at the middle of the travel.

    Everything here is pure and lock-free, so it may be called from any thread, including the
    audio thread. The range itself is a function-local static, so objects that are initialised
    statically in other translation units can use it safely.
*/

/** Mel value of a frequency in Hz: 2595 * log10 (1 + hz / 700). Any thread. */
double spectrumMelFromHz (double hz) noexcept;

/** The constants of the Mel mapping (computed once, on first use). */
struct SpectrumMelConstants
{
    double minMel; ///< mel (20 Hz), about 31.7484
    double mel800; ///< mel (800 Hz), about 858.9274
    double maxMel; ///< mel (20000 Hz)
    float melSkew; ///< exponent that moves 800 Hz to 0.5, about 0.455771
};

/** The mapping constants. Any thread. */
const SpectrumMelConstants& getSpectrumMelConstants() noexcept;

/** Frequency in Hz to 0..1 on the skewed Mel scale. The range bounds are ignored (the mapping always
    spans 20..20000 Hz); they are there so the function can serve as a NormalisableRange remap
    function. Frequencies outside the range are clamped. Any thread. */
float convertSpectrumNormalized_Mel (float rangeStartHz, float rangeEndHz, float frequencyHz) noexcept;

/** 0..1 (clamped) to a frequency in Hz on the skewed Mel scale; the inverse of
    convertSpectrumNormalized_Mel. The range bounds are ignored. Any thread. */
float convertSpectrumFullRange_Mel (float rangeStartHz, float rangeEndHz, float normalised) noexcept;

/** The shared range: 20..20000 Hz, interval 0.1 Hz, Mel mapping. Any thread. */
const juce::NormalisableRange<float>& SpectrumFrequencyRange();
