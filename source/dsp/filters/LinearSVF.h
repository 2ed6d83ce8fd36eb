#pragma once

#include "dsp/filters/CleanSVF.h"

/**
    Linear SVF cascade, model type 13 (the filter band's default): CleanSVF's filter with a mode change that
    takes effect at once and a drawn response relative to the stored cutoff (without the spread).
*/
class LinearSVF : public FilterTopology
{
public:
    LinearSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    void updateStageGains() override;
    void forceStageUpdate() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    void setFilterMode (int mode) override;

private:
    SpreadSvfCascade cascade;
};
