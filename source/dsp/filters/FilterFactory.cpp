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

std::unique_ptr<FilterTopology> createFilterTopology (int type)
{
    // One case per model type; a type whose case only breaks falls back to CleanSVF.
    switch (type)
    {
        case 0: return std::make_unique<CleanSVF>();

        case 1: return std::make_unique<SaturatedSVF>();

        case 2: return std::make_unique<SaturatedStageSVF>();

        case 3: return std::make_unique<UnifiedSVF>();

        case 4: return std::make_unique<OberheimFilter>();

        case 5: return std::make_unique<Korg35Filter>();

        case 6: return std::make_unique<BiquadFilter>();

        case 7: return std::make_unique<SallenKeyFilter>();

        case 8: return std::make_unique<MultiPeakFilter>();

        case 9: return std::make_unique<CombResonator>();

        case 10: return std::make_unique<AdvancedComb>();

        case 11: return std::make_unique<LadderFilter>();

        case 12: return std::make_unique<ModernLadderFilter>();

        case 13: return std::make_unique<LinearSVF>();

        case 14: return std::make_unique<MetamorphFilter>();

        case 15: return std::make_unique<FormantFilter>();

        case 16: return std::make_unique<MirrorSVF>();

        case 17: return std::make_unique<SkewedMirror>();

        case 18: return std::make_unique<MorphFilter>();

        default: break;
    }

    return std::make_unique<CleanSVF>();
}
