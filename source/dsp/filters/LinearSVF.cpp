/*
 * Rebuilds the stage gains directly in prepare and setFilterMode, so a new mode does not wait for
 * setFilter.
 */
#include "dsp/filters/LinearSVF.h"

void LinearSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    SpreadSvfModel::prepare (spec);
    updateStageGains();
    computeCoefficients();
}

float LinearSVF::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    // The negated test also catches a NaN rate, which gives a flat response.
    if (! (rate > 0.0f))
        return 1.0f;

    const auto fc = juce::jlimit (20.0f, juce::jmax (20.0f, 0.499f * rate), cutoffHz);
    return cascadeMagnitude (frequencyHz, rate, prewarpCutoff (fc / rate));
}

void LinearSVF::setFilterMode (int mode)
{
    SpreadSvfModel::setFilterMode (mode);
    updateStageGains();
}
