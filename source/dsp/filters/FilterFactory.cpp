/*
 * Turns a model type into a newly built filter model that the caller owns. The enum version holds
 * the one list that pairs types with classes; the number version checks the range and then
 * forwards to it. The models come back default-constructed, so giving them a sample rate, a mode
 * and values is left to the caller.
 */
#include "dsp/filters/FilterFactory.h"

#include "dsp/filters/AdvancedComb.h"
#include "dsp/filters/BiquadFilter.h"
#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/CombResonator.h"
#include "dsp/filters/FormantFilter.h"
#include "dsp/filters/Korg35Filter.h"
#include "dsp/filters/LadderFilter.h"
#include "dsp/filters/LinearSVF.h"
#include "dsp/filters/MetamorphFilter.h"
#include "dsp/filters/MirrorSVF.h"
#include "dsp/filters/ModernLadderFilter.h"
#include "dsp/filters/MorphFilter.h"
#include "dsp/filters/MultiPeakFilter.h"
#include "dsp/filters/OberheimFilter.h"
#include "dsp/filters/SallenKeyFilter.h"
#include "dsp/filters/SaturatedSVF.h"
#include "dsp/filters/SaturatedStageSVF.h"
#include "dsp/filters/SkewedMirror.h"
#include "dsp/filters/UnifiedSVF.h"

std::unique_ptr<FilterTopology> createFilterTopology (FilterModelType type)
{
    // One case per model type, no default: a new model without a case is a compiler warning.
    switch (type)
    {
        case FilterModelType::CleanSVF: return std::make_unique<CleanSVF>();
        case FilterModelType::SaturatedSVF: return std::make_unique<SaturatedSVF>();
        case FilterModelType::SaturatedStageSVF: return std::make_unique<SaturatedStageSVF>();
        case FilterModelType::UnifiedSVF: return std::make_unique<UnifiedSVF>();
        case FilterModelType::OberheimFilter: return std::make_unique<OberheimFilter>();
        case FilterModelType::Korg35Filter: return std::make_unique<Korg35Filter>();
        case FilterModelType::BiquadFilter: return std::make_unique<BiquadFilter>();
        case FilterModelType::SallenKeyFilter: return std::make_unique<SallenKeyFilter>();
        case FilterModelType::MultiPeakFilter: return std::make_unique<MultiPeakFilter>();
        case FilterModelType::CombResonator: return std::make_unique<CombResonator>();
        case FilterModelType::AdvancedComb: return std::make_unique<AdvancedComb>();
        case FilterModelType::LadderFilter: return std::make_unique<LadderFilter>();
        case FilterModelType::ModernLadderFilter: return std::make_unique<ModernLadderFilter>();
        case FilterModelType::LinearSVF: return std::make_unique<LinearSVF>();
        case FilterModelType::MetamorphFilter: return std::make_unique<MetamorphFilter>();
        case FilterModelType::FormantFilter: return std::make_unique<FormantFilter>();
        case FilterModelType::MirrorSVF: return std::make_unique<MirrorSVF>();
        case FilterModelType::SkewedMirror: return std::make_unique<SkewedMirror>();
        case FilterModelType::MorphFilter: return std::make_unique<MorphFilter>();
    }

    // Reached only when the enum holds a number that has no enumerator, such as a cast 19.
    // Returning a model here keeps the promise that the result is not null.
    return std::make_unique<CleanSVF>();
}

std::unique_ptr<FilterTopology> createFilterTopology (int type)
{
    // The check has to come before the cast. It also differs from clampedFilterModelType at the
    // top end: 19 gives a CleanSVF here, while clamping would turn it into 18, a MorphFilter.
    if (type < 0 || type >= numFilterTypes)
        return std::make_unique<CleanSVF>();

    // The enumerators run from 0 to 18 without gaps, so a number that passed the check matches a
    // case. The cast also selects the enum overload; a plain int would call this function again
    // without end.
    return createFilterTopology (static_cast<FilterModelType> (type));
}
