/*
 * Maps frequencies to 0..1 and back through the Mel scale and a power skew. Both directions read
 * the same constants, built on first use, which keeps them inverse to each other; the shared range
 * wraps the pair for controls.
 */
#include "dsp/analysis/SpectrumRange.h"

#include <cmath>

double spectrumMelFromHz (double hz) noexcept
{
    return 2595.0 * std::log10 (1.0 + hz / 700.0);
}

const SpectrumMelConstants& getSpectrumMelConstants() noexcept
{
    static const SpectrumMelConstants constants = []
    {
        SpectrumMelConstants c {};
        c.minMel = spectrumMelFromHz (20.0);
        c.mel800 = spectrumMelFromHz (800.0);
        c.maxMel = spectrumMelFromHz (20000.0);

        // Single precision on purpose: the skew is a float everywhere it is used.
        const float ratio = (float) (c.mel800 - c.minMel) / (float) (c.maxMel - c.minMel);
        // Solves ratio^skew = 0.5. 800 Hz lies about 0.2185 of the way along the Mel span, and
        // 0.2185^0.4558 is about 0.5.
        c.melSkew = std::log (0.5f) / std::log (ratio);
        return c;
    }();

    return constants;
}

float convertSpectrumNormalized_Mel (float, float, float frequencyHz) noexcept
{
    const auto& c = getSpectrumMelConstants();
    auto d = (float) ((spectrumMelFromHz ((double) frequencyHz) - c.minMel) / (c.maxMel - c.minMel));

    // Below -700 Hz the logarithm has no value; such a frequency is simply below the range.
    if (! (d >= 0.0f))
        d = 0.0f;

    d = juce::jmin (d, 1.0f);

    if (c.melSkew != 1.0f)
        d = std::pow (d, c.melSkew);

    return d;
}

float convertSpectrumFullRange_Mel (float, float, float normalised) noexcept
{
    const auto& c = getSpectrumMelConstants();
    // NaN is caught first because limiting compares values and would let it through; it becomes 0,
    // hence 20 Hz.
    auto x = std::isnan (normalised) ? 0.0f : juce::jlimit (0.0f, 1.0f, normalised);

    // The reciprocal exponent undoes the skew: 0.5 returns to about 0.2185, which leads back to
    // 800 Hz.
    if (c.melSkew != 1.0f)
        x = std::pow (x, 1.0f / c.melSkew);

    const double mel = (c.maxMel - c.minMel) * (double) x + c.minMel;
    return (float) ((std::pow (10.0, mel / 2595.0) - 1.0) * 700.0);
}

const juce::NormalisableRange<float>& SpectrumFrequencyRange()
{
    static const juce::NormalisableRange<float> range = []
    {
        // The order matters: the range takes the function from 0..1 first, then the one to 0..1.
        juce::NormalisableRange<float> r (20.0f, 20000.0f, convertSpectrumFullRange_Mel, convertSpectrumNormalized_Mel);
        r.interval = 0.1f; // snapped by the range's own interval rounding
        return r;
    }();

    return range;
}
