/*
 * Adapts the shared ladder model with its own resonance law, linear tap weights and centred noise.
 */
#include "dsp/filters/LadderFilter.h"

#include <cmath>

LadderFilter::LadderFilter() : LadderModel (11, 9.0f, { 3.75, 4, false, false, false }) {}

void LadderFilter::computeCoefficients()
{
    // Runs first because it sets the order read below.
    LadderModel::computeCoefficients();

    const auto e = juce::jlimit (1.0f, 4.0f, order);
    // A weight falls linearly to zero one step from the order: 2.5 gives taps 2 and 3 half each.
    for (size_t i = 0; i < tapWeights.size(); ++i)
        tapWeights[i] = (double) juce::jmax (0.0f, 1.0f - std::abs (e - (float) i));
}

double LadderFilter::scaleNoise (uint32_t raw) const noexcept
{
    return (double) raw * 4.65661287e-10 - 0.5;
}

double LadderFilter::blendTaps (const LadderCore::Taps<double>& taps) const noexcept
{
    return tapWeights[1] * taps.t[1] + tapWeights[2] * taps.t[2] + tapWeights[3] * taps.t[3]
           + tapWeights[4] * taps.t[4];
}

float LadderFilter::shelfMagnitude (double magnitude, double) const noexcept
{
    return std::isfinite (magnitude) ? (float) magnitude : 1.0f;
}
