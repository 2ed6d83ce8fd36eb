#pragma once

#include "core/modulation/Curve.h"

/** Replaces a curve's points with (x, y) pairs (straight bends, in the given order) and updates it, as a
    load would. Message thread. */
inline void setCurvePoints (Curve& curve, std::initializer_list<juce::Point<float>> points)
{
    {
        const juce::ScopedLock sl (curve.getLock());
        curve.getPoints().clear();
        for (auto p : points)
        {
            auto* point = curve.getPoints().add (new Curve::Point());
            point->x = p.x;
            point->y = p.y;
        }
    }
    curve.update (0.0f, 1.0f);
}
