#pragma once

#include <cmath>

#include <juce_core/juce_core.h>

/** The modulator meters' scale: a linear level in dB (20 log10; -100 for a level not above 0 or
    below -100 dB) mapped from -60..0 dB onto 0..1, clamped. Any thread. */
inline float modMeterProportion (float linearLevel) noexcept
{
    float db = -100.0f;
    if (linearLevel > 0.0f && std::isfinite (linearLevel))
        db = juce::jmax (-100.0f, 20.0f * std::log10 (linearLevel));
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}
