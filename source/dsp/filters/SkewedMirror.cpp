#include "dsp/filters/SkewedMirror.h"

#include <cmath>

SkewedMirror::SkewedMirror()
{
    applyParameterRows (17);
}

void SkewedMirror::prepare (const juce::dsp::ProcessSpec& spec)
{
    cascade.prepare (spec.sampleRate);
    setFilterMode (filterMode);
    reset();
}

void SkewedMirror::reset()
{
    cascade.reset();
}

void SkewedMirror::setFilterMode (int mode)
{
    filterMode = mode;
    cascade.setModeWeights (mode);
}

void SkewedMirror::setFilter (float cutoffHz, float second, float third, float fourth)
{
    cascade.setTargets (filterMode, cutoffHz, second, third, fourth);
    computeCoefficients();
}

void SkewedMirror::computeCoefficients()
{
    if (cascade.sampleRate <= 0.0)
        return;

    const auto layout = cascade.computeLayout();
    const auto span = layout.topPosition - layout.lowPosition;

    cascade.compensation = 1.0f;
    side1Weight = span > 0.0f ? (layout.topPosition - layout.cutoffPosition) / span : 1.0f;
    side2Weight = 1.0f - side1Weight;

    cascade.computeStages (layout, filterMode, !FilterMode::isShelf (filterMode), stageR, stageA);
}

float SkewedMirror::processSample (float input)
{
    const auto dry = juce::jmax (cascade.weights1[ModeWeight::dry], cascade.weights2[ModeWeight::dry]);
    const auto compensation = (double)cascade.compensation;
    const auto w1 = (double)side1Weight, w2 = (double)side2Weight;
    auto y = (double)input;

    for (int i = 0; i < 8; ++i)
    {
        const auto idx = (size_t)i;
        const auto r = 2.0 * (double)stageR[idx];
        const auto sums = cascade.processStage (i, y, r, stageA[idx]);
        const auto share = (double)cascade.share[idx];
        y = ((sums.side1 * w1 + sums.side2 * w2) * compensation + y * dry) * share + (1.0 - share) * y;
    }

    if (std::isfinite (y))
        return (float)y;

    reset();
    return 0.0f;
}

float SkewedMirror::getMagnitudeForFrequency (float frequencyHz, float sampleRate)
{
    if (sampleRate <= 0.0f)
        return 1.0f;

    const auto pw = prewarpCutoff (juce::jlimit (20.0f, 0.499f * sampleRate, frequencyHz) / sampleRate);
    const auto dry = (float)juce::jmax (cascade.weights1[ModeWeight::dry], cascade.weights2[ModeWeight::dry]);
    const auto compensation = cascade.compensation;
    auto m = 1.0f;

    for (int i = 0; i < 8; ++i)
    {
        const auto idx = (size_t)i;
        const auto share = cascade.share[idx];
        if (share < 0.001f)
            continue;

        const auto s = cascade.stageResponse (i, pw, 2.0f * stageR[idx], stageA[idx]);
        const auto re = ((s.re2 * side2Weight + side1Weight * s.re1) * compensation + dry) * share + (1.0f - share);
        const auto im = (s.im2 * side2Weight + side1Weight * s.im1) * compensation * share;
        m *= std::sqrt (re * re + im * im);
    }

    return m;
}
