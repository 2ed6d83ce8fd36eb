/*
 * Supplies the noise scaling, output tap mix and shelf curve limit that set this model apart
 * within LadderModel.
 */
#include "dsp/filters/ModernLadderFilter.h"

#include <cmath>

ModernLadderFilter::ModernLadderFilter() : LadderModel (12, 19.0f, { 3.0, 16, true, true, true }) {}

double ModernLadderFilter::scaleNoise (uint32_t raw) const noexcept
{
    return (double) raw / 2147483647.0 - 0.5;
}

double ModernLadderFilter::blendTaps (const LadderCore::Taps<double>& taps) const noexcept
{
    int index;
    double fraction;
    LadderCore::tapBlend (order, index, fraction);
    // A fraction of 0.25 takes three quarters of one tap and a quarter of the next.
    return (1.0 - fraction) * taps.t[(size_t) index] + fraction * taps.t[(size_t) index + 1];
}

float ModernLadderFilter::shelfMagnitude (double magnitude, double k) const noexcept
{
    // An infinite product is held at 16, while a NaN gets through the minimum and is turned into 0
    // below.
    const auto raised = juce::jmin (magnitude * (1.0 + k), 16.0);
    return std::isfinite (raised) ? (float) raised : 0.0f;
}
