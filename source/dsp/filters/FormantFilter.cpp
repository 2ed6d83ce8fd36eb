/*
 * Shapes a signal with four resonant band-passes whose centres and levels are interpolated between
 * neighbouring rows of a vowel table. A control change goes through setFilter, which stores the
 * cleaned values and then calls computeCoefficients to place the sections. processSample runs the
 * sections side by side on the same input. getMagnitudeForFrequency reads the same coefficients,
 * signs and output factor, so the drawn curve follows the last computed settings.
 */
#include "dsp/filters/FormantFilter.h"

#include <cmath>
#include <complex>

namespace
{
struct Vowel
{
    std::array<float, 4> hz;
    std::array<float, 4> gain;
};

const Vowel vowelTable[5] = {
    { { 700.0f, 1200.0f, 2600.0f, 3800.0f }, { 1.0f, 0.8f, 0.6f, 0.4f } },
    { { 270.0f, 2300.0f, 3000.0f, 3800.0f }, { 1.0f, 0.9f, 0.5f, 0.3f } },
    { { 400.0f, 2000.0f, 2600.0f, 3800.0f }, { 1.0f, 0.8f, 0.6f, 0.4f } },
    { { 450.0f, 800.0f, 2600.0f, 3800.0f }, { 1.0f, 0.7f, 0.5f, 0.3f } },
    { { 300.0f, 870.0f, 2600.0f, 3800.0f }, { 1.0f, 0.7f, 0.5f, 0.3f } },
};

/** Alternating signs make neighbouring band-passes add between their centres instead of cancelling. */
constexpr std::array<double, 4> formantSign { 1.0, -1.0, 1.0, -1.0 };
} // namespace

void FormantFilter::setFilter (float cutoff, float second, float third, float fourth)
{
    cutoffHz = finiteOrZero (cutoff);
    // The range 12..96 maps linearly to 0..4, so 54 gives (54 - 12) / 84 * 4 = 2, the third table
    // row.
    vowel = juce::jlimit (0.0f, 4.0f, (finiteOrZero (fourth) - 12.0f) / 84.0f * 4.0f);

    // Drive (or Shape) 0..100 % lifts the output from unity to 2.5 times; Boost sets the formants' level.
    auto levelDb = 0.0f;
    if (FilterMode::isShelf (filterMode))
    {
        resonance = 0.707f;
        levelDb = juce::jlimit (-24.0f, 24.0f, finiteOrZero (second));
    }
    else
    {
        resonance = finiteOrZero (second);
    }

    const auto drivePercent = juce::jlimit (0.0f, 100.0f, finiteOrZero (third));
    outputFactor = 4.0f * std::pow (2.5f, drivePercent / 100.0f) * std::pow (10.0f, levelDb / 20.0f);

    computeCoefficients();
}

void FormantFilter::computeCoefficients()
{
    const auto v = juce::jlimit (0.0f, 4.0f, vowel);
    const auto scale = juce::jlimit (0.1f, 4.0f, cutoffHz / 1000.0f);
    const auto e = (int) v;
    // At position 4 both rows are the last one and the fraction is 0, so the lookup stays inside
    // the table.
    const auto e2 = juce::jmin (e + 1, 4);
    const auto fr = v - (float) e;

    for (size_t i = 0; i < 4; ++i)
    {
        // Halfway between the first two rows at a cutoff of 2000 Hz, the first formant is (350 +
        // 135) * 2 = 970 Hz.
        formantHz[i] = ((1.0f - fr) * vowelTable[e].hz[i] + fr * vowelTable[e2].hz[i]) * scale;
        formantGain[i] = (1.0f - fr) * vowelTable[e].gain[i] + fr * vowelTable[e2].gain[i];
    }

    if (sampleRate > 0.0)
    {
        const auto rate = (float) sampleRate;
        for (size_t i = 0; i < 4; ++i)
        {
            setSectionGain (
                i, juce::jmin (prewarpCutoff (juce::jlimit (20.0f, 0.48f * rate, formantHz[i]) / rate), 0.97f));
            setSectionDamping (i, resonance > 0.01f ? juce::jmax (1.0f / resonance, 0.01f) : 100.0f);
        }
    }
}

float FormantFilter::processSample (float input)
{
    const auto x = (double) input;
    double out = 0.0;

    for (size_t i = 0; i < 4; ++i)
    {
        const auto gi = (double) g[i], ki = (double) k[i];
        // Solves the section's feedback without a delay, from the input and the two old states; s1
        // may advance only once bp is known.
        const auto hp = (x - s2[i] - (gi + ki) * s1[i]) / ((gi + ki) * gi + 1.0);
        const auto bp = hp * gi + s1[i];
        s1[i] = 2.0 * bp - s1[i];
        u1[i] = hp;
        u2[i] = bp;
        s2[i] = (2.0 * (bp * gi + s2[i]) - s2[i]) * 0.999999;

        // A NaN left in the states would carry into the following samples and keep the output at
        // 0.
        if (! std::isfinite (s1[i]))
            s1[i] = u1[i] = 0.0;
        if (! std::isfinite (s2[i]))
            s2[i] = u2[i] = 0.0;

        // Multiplying by ki brings the band-pass to unity at its centre whatever the resonance, so
        // formantGain sets the formant's level.
        out += formantSign[i] * bp * ki * (double) formantGain[i];
    }

    const auto y = (float) (out * (double) (outputFactor * 0.25f));
    return std::isfinite (y) ? y : 0.0f;
}

float FormantFilter::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    // The complex sum of the band-passes, with the signs the audio path uses: between two formants the
    // alternating signs make them add, which a sum of magnitudes would draw as a dip.
    const auto sum = parallelSectionResponse (
        frequencyHz, rate, g, k,
        [this] (size_t i, double W, double ki)
        { return formantSign[i] * (double) formantGain[i] * std::complex<double> (0.0, W * ki); });

    return (float) (std::abs (sum) * (double) outputFactor * 0.25);
}
