#include "dsp/filters/FilterFactory.h"

#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/LinearSVF.h"

std::unique_ptr<FilterTopology> createFilterTopology (int type)
{
    // One case per model type; a type whose case only breaks falls back to CleanSVF.
    switch (type)
    {
        case 0:
            return std::make_unique<CleanSVF>();

        case 1: // SaturatedSVF
            break;

        case 2: // SaturatedStageSVF
            break;

        case 3: // UnifiedSVF
            break;

        case 4: // OberheimFilter
            break;

        case 5: // Korg35Filter
            break;

        case 6: // BiquadFilter
            break;

        case 7: // SallenKeyFilter
            break;

        case 8: // MultiPeakFilter
            break;

        case 9: // CombResonator
            break;

        case 10: // AdvancedComb
            break;

        case 11: // LadderFilter
            break;

        case 12: // ModernLadderFilter
            break;

        case 13:
            return std::make_unique<LinearSVF>();

        case 14: // MetamorphFilter
            break;

        case 15: // FormantFilter
            break;

        case 16: // MirrorSVF
            break;

        case 17: // SkewedMirror
            break;

        case 18: // MorphFilter
            break;

        default:
            break;
    }

    return std::make_unique<CleanSVF>();
}
