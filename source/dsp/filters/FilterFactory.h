#pragma once

#include "dsp/filters/FilterTopology.h"

#include <memory>

/** The filter models by their type number, the number states, presets and the model menu carry. */
enum class FilterModelType : int
{
    CleanSVF = 0,
    SaturatedSVF = 1,
    SaturatedStageSVF = 2,
    UnifiedSVF = 3,
    OberheimFilter = 4,
    Korg35Filter = 5,
    BiquadFilter = 6,
    SallenKeyFilter = 7,
    MultiPeakFilter = 8,
    CombResonator = 9,
    AdvancedComb = 10,
    LadderFilter = 11,
    ModernLadderFilter = 12,
    LinearSVF = 13,
    MetamorphFilter = 14,
    FormantFilter = 15,
    MirrorSVF = 16,
    SkewedMirror = 17,
    MorphFilter = 18
};

/** Number of filter model types (0..18). */
constexpr int numFilterTypes = 19;
// Tables sized by numFilterTypes (the model menu, the factory) follow the last model.
static_assert (static_cast<int> (FilterModelType::MorphFilter) + 1 == numFilterTypes, "one number per model");

/** The number a state or preset stores for a model. */
constexpr int toInt (FilterModelType type) noexcept
{
    return static_cast<int> (type);
}

/** A type number from outside (a state, a preset, the model menu) clamped to 0..18. */
constexpr FilterModelType clampedFilterModelType (int type) noexcept
{
    return static_cast<FilterModelType> (type < 0 ? 0 : (type >= numFilterTypes ? numFilterTypes - 1 : type));
}

/** Creates a new filter model of the given type; never returns null. Allocates: message thread (or the thread
    that prepares a model change). */
std::unique_ptr<FilterTopology> createFilterTopology (FilterModelType type);

/** createFilterTopology for a type number (0..18); any other number gives a CleanSVF. */
std::unique_ptr<FilterTopology> createFilterTopology (int type);
