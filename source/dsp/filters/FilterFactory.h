#pragma once

#include "dsp/filters/FilterTopology.h"

#include <memory>

/** Number of filter model types (0..18). */
constexpr int numFilterTypes = 19;

/**
    Creates a new filter model of the given type: 0 CleanSVF, 1 SaturatedSVF, 2 SaturatedStageSVF, 3 UnifiedSVF,
    4 OberheimFilter, 5 Korg35Filter, 6 BiquadFilter, 7 SallenKeyFilter, 8 MultiPeakFilter, 9 CombResonator,
    10 AdvancedComb, 11 LadderFilter, 12 ModernLadderFilter, 13 LinearSVF, 14 MetamorphFilter, 15 FormantFilter,
    16 MirrorSVF, 17 SkewedMirror, 18 MorphFilter. Any other type gives a CleanSVF; never returns null.
    Allocates: message thread (or the thread that prepares a model change).
*/
std::unique_ptr<FilterTopology> createFilterTopology (int type);
