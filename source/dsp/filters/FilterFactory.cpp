#include "dsp/filters/FilterFactory.h"

#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/Korg35Filter.h"
#include "dsp/filters/LadderFilter.h"
#include "dsp/filters/LinearSVF.h"
#include "dsp/filters/MetamorphFilter.h"
#include "dsp/filters/ModernLadderFilter.h"
#include "dsp/filters/MorphFilter.h"
#include "dsp/filters/OberheimFilter.h"
#include "dsp/filters/SallenKeyFilter.h"
#include "dsp/filters/SaturatedSVF.h"
#include "dsp/filters/SaturatedStageSVF.h"
#include "dsp/filters/UnifiedSVF.h"

std::unique_ptr<FilterTopology> createFilterTopology (int type)
{
    // One case per model type; a type whose case only breaks falls back to CleanSVF.
    switch (type)
    {
        case 0:
            return std::make_unique<CleanSVF>();

        case 1:
            return std::make_unique<SaturatedSVF>();

        case 2:
            return std::make_unique<SaturatedStageSVF>();

        case 3:
            return std::make_unique<UnifiedSVF>();

        case 4:
            return std::make_unique<OberheimFilter>();

        case 5:
            return std::make_unique<Korg35Filter>();

        case 6: // BiquadFilter
            break;

        case 7:
            return std::make_unique<SallenKeyFilter>();

        case 8: // MultiPeakFilter
            break;

        case 9: // CombResonator
            break;

        case 10: // AdvancedComb
            break;

        case 11:
            return std::make_unique<LadderFilter>();

        case 12:
            return std::make_unique<ModernLadderFilter>();

        case 13:
            return std::make_unique<LinearSVF>();

        case 14:
            return std::make_unique<MetamorphFilter>();

        case 15: // FormantFilter
            break;

        case 16: // MirrorSVF
            break;

        case 17: // SkewedMirror
            break;

        case 18:
            return std::make_unique<MorphFilter>();

        default:
            break;
    }

    return std::make_unique<CleanSVF>();
}
