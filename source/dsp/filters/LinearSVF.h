#pragma once

#include "dsp/filters/SpreadSvfModel.h"

/**
    Linear SVF cascade, model type 13 (the filter band's default): CleanSVF's filter with a mode change that
    takes effect at once and a drawn response relative to the stored cutoff (without the spread).
*/
class LinearSVF final : public SpreadSvfModel
{
public:
    LinearSVF() : SpreadSvfModel (13) {}

    /** Prepares as SpreadSvfModel does, then lays the stages out and derives their coefficients at once. */
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    /** Stores the mode and its weights and lays the stages out again at once. */
    void setFilterMode (int mode) override;
};
