/*
 * Sends each sample through eight mirrored stages in series, mixing the two sides of a stage into
 * one signal before the next stage sees it. setFilter stores the targets in the cascade and calls
 * the derived class's computeCoefficients, which supplies the mix factors that processSample and
 * getMagnitudeForFrequency both read. The mode has to be set before setFilter, because the targets
 * are interpreted according to filterMode.
 */
#include "dsp/filters/MirrorModel.h"

#include <cmath>

MirrorModel::MirrorModel (int typeId, bool notchModesSubtractLowPass) : notchSubtracts (notchModesSubtractLowPass)
{
    applyParameterRows (typeId);
}

void MirrorModel::prepare (const juce::dsp::ProcessSpec& spec)
{
    cascade.prepare (spec.sampleRate);
    setFilterMode (filterMode);
    reset();
}

void MirrorModel::reset()
{
    cascade.reset();
}

void MirrorModel::setFilterMode (int mode)
{
    filterMode = mode;
    cascade.setModeWeights (mode);
}

void MirrorModel::setFilter (float cutoffHz, float second, float third, float fourth)
{
    cascade.setTargets (filterMode, cutoffHz, second, third, fourth);
    computeCoefficients();
}

float MirrorModel::processSample (float input)
{
    const auto notchMode = notchSubtracts && isNotchMode (filterMode);
    const auto compensation = (double) cascade.compensation;
    const auto w1 = (double) side1Weight, w2 = (double) side2Weight;
    auto y = (double) input;

    // All eight stages run even at a share of 0, where y passes through unchanged, so their states
    // already follow the signal when a steeper slope brings them in.
    for (int i = 0; i < 8; ++i)
    {
        const auto idx = (size_t) i;
        const auto r = 2.0 * (double) stageR[idx];
        const auto sums = cascade.processStage (i, y, r, stageA[idx]);
        // LP + HP equals the input minus the unity-peak band-pass, so subtracting each side's
        // low-pass weight times y leaves only the negated band-passes. Added to the dry signal,
        // they cut the notches.
        const auto notch = notchMode ? sums.lowPass1 + sums.lowPass2 : 0.0;
        const auto share = (double) cascade.share[idx];
        y = ((sums.side1 * w1 + sums.side2 * w2 - notch * y) * compensation + y * dryLevel) * share + (1.0 - share) * y;
    }

    if (std::isfinite (y))
        return (float) y;

    reset();
    return 0.0f;
}

float MirrorModel::getMagnitudeForFrequency (float frequencyHz, float sampleRate)
{
    if (sampleRate <= 0.0f)
        return 1.0f;

    const auto pw = prewarpCutoff (juce::jlimit (20.0f, 0.499f * sampleRate, frequencyHz) / sampleRate);
    const auto notch = notchSubtracts && isNotchMode (filterMode);
    const auto compensation = cascade.compensation;
    const auto dry = (float) dryLevel;
    auto m = 1.0f;

    for (int i = 0; i < 8; ++i)
    {
        const auto idx = (size_t) i;
        const auto share = cascade.share[idx];
        if (share < 0.001f)
            continue;

        const auto s = cascade.stageResponse (i, pw, 2.0f * stageR[idx], stageA[idx]);
        const auto notchTerm = notch ? s.lowPass1 + s.lowPass2 : 0.0f;
        // Real part of the stage blended with a straight path of gain 1; that path has no
        // imaginary part, so the next line only scales by the share.
        const auto re = ((s.re1 * side1Weight + s.re2 * side2Weight - notchTerm) * compensation + dry) * share
                        + (1.0f - share);
        const auto im = (s.im1 * side1Weight + s.im2 * side2Weight) * compensation * share;
        m *= std::sqrt (re * re + im * im);
    }

    return m;
}
