#include "dsp/filters/LinearSVF.h"

LinearSVF::LinearSVF()
{
    applyParameterRows (13);
}

void LinearSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    cascade.setSampleRate (spec.sampleRate);
    setFilterMode (filterMode);
    fillButterworthTable (cascade.butterworth);
    updateStageGains();
    computeCoefficients();
    reset();
}

void LinearSVF::reset()
{
    cascade.stages.clearState();
}

float LinearSVF::processSample (float input)
{
    return cascade.process (*this, input);
}

void LinearSVF::setFilter (float cutoffHz, float second, float third, float fourth)
{
    cascade.setFilter (*this, cutoffHz, second, third, fourth);
}

void LinearSVF::computeCoefficients()
{
    cascade.computeCoefficients (*this);
}

void LinearSVF::updateStageGains()
{
    cascade.updateStageGains (*this);
}

void LinearSVF::forceStageUpdate()
{
    cascade.layoutCountdown = 0;
}

float LinearSVF::getMagnitudeForFrequency (float frequencyHz, float sampleRate)
{
    if (! (sampleRate > 0.0f))
        return 1.0f;

    const auto fc = juce::jlimit (20.0f, juce::jmax (20.0f, 0.499f * sampleRate), cascade.cutoffHz);
    return cascade.magnitude (*this, frequencyHz, sampleRate, prewarpCutoff (fc / sampleRate));
}

void LinearSVF::setFilterMode (int mode)
{
    filterMode = mode;
    modeWeights = getFullModeWeights (mode);
    updateStageGains();
}
