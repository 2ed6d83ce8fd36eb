#pragma once

#include "dsp/filters/SpreadSvfModel.h"

/**
    Linear SVF cascade, model type 0 (also the factory's fallback): SpreadSvfModel as it is. A mode change
    reaches the per-stage mixes at the next layout update.
*/
class CleanSVF final : public SpreadSvfModel
{
public:
    CleanSVF() : SpreadSvfModel (0) {}
};
