#pragma once

#include "dsp/filters/FilterTopology.h"

#include <cmath>

/**
    Small helpers that the analogue-style models share to read their controls and shape their input.
    All are pure functions, safe on any thread.
*/
namespace FilterControlMaps
{
/** Input at which the rational saturator peaks (about 0.8387); beyond it the saturator would fall back toward 0. */
constexpr float saturatorPeakInput = 1.4923776f;

/** The value, or fallback when the value is infinite or NaN. */
inline float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

/**
    The rational saturator with its input held at the peak, so loud input clips softly at about 0.84 instead of
    folding back toward silence. Follows x for small x. NaN stays NaN.
*/
inline float softClip (float x) noexcept
{
    if (x > saturatorPeakInput)
        x = saturatorPeakInput;
    else if (x < -saturatorPeakInput)
        x = -saturatorPeakInput;
    return saturateRational (x);
}

/**
    Output gain after softClip (drive x input) that keeps the level neutral: below a drive of 1 the small-signal
    gain stays 1 (a cleaner shaper), above it a full-scale input keeps the level it has at a drive of 1, so the
    drive pushes quiet signals into the clipper without crushing loud ones. drive must be above 0.
*/
inline float driveMakeUpGain (float drive) noexcept
{
    if (drive <= 1.0f)
        return 1.0f / drive;
    return softClip (1.0f) / softClip (drive);
}

/** A sample in single precision, or 0 when it is infinite or NaN (or too large for a float). */
inline float finiteSample (double value) noexcept
{
    const auto sample = (float) value;
    return std::isfinite (sample) ? sample : 0.0f;
}

/** A 0..100 % control as 0..1 (clamped; NaN gives 0). */
inline float percentToUnit (float percent) noexcept
{
    if (! (percent > 0.0f))
        return 0.0f;
    return percent < 100.0f ? percent * 0.01f : 1.0f;
}

/** The shelf "Shape" control (0..100 %) as a shelf Q: 0.707 (a plain shelf) at 0 %, rising to 2 at 100 %. */
inline float shelfShapeToQ (float shapePercent) noexcept
{
    return 0.707f * std::exp2 (1.5f * percentToUnit (shapePercent));
}

/** A gain in dB as a linear factor; the dB value is clamped to +-48 and NaN counts as 0 dB. */
inline float decibelsToGain (float gainDb) noexcept
{
    gainDb = juce::jlimit (-48.0f, 48.0f, finiteOr (gainDb, 0.0f));
    return std::pow (10.0f, gainDb / 20.0f);
}
} // namespace FilterControlMaps
