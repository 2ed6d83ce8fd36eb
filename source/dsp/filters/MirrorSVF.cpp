#include "dsp/filters/MirrorSVF.h"

#include <cmath>

namespace
{
bool isNotchMode (int mode) noexcept
{
    return mode == FilterMode::Notch || mode == FilterMode::LPNotchHP;
}
} // namespace

MirrorSVF::MirrorSVF()
{
    applyParameterRows (16);
}

void MirrorSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    cascade.prepare (spec.sampleRate);
    setFilterMode (filterMode);
    reset();
}

void MirrorSVF::reset()
{
    cascade.reset();
}

void MirrorSVF::setFilterMode (int mode)
{
    filterMode = mode;
    cascade.setModeWeights (mode);
}

void MirrorSVF::setFilter (float cutoffHz, float second, float third, float fourth)
{
    cascade.setTargets (filterMode, cutoffHz, second, third, fourth);
    computeCoefficients();
}

void MirrorSVF::computeCoefficients()
{
    if (cascade.sampleRate <= 0.0)
        return;

    const auto layout = cascade.computeLayout();
    const auto mode = filterMode;

    if (isNotchMode (mode))
    {
        // Both sides notch; higher resonance digs deeper notches.
        dryLevel = 1.0;
        cascade.compensation = 1.0f - std::exp2 ((((cascade.resonance / 10.0f) * -24.0f) / 20.0f) * 3.321928f);
    }
    else
    {
        dryLevel = juce::jmax (cascade.weights1[ModeWeight::dry], cascade.weights2[ModeWeight::dry]);
        const auto proximity =
            juce::jmax (0.0f, 1.0f - std::abs (layout.cutoffPosition - layout.centrePosition) / 400.0f);
        const auto a = layout.shelfGain;

        if (mode == FilterMode::Peak)
            cascade.compensation = 1.0f / (1.0f + proximity);
        else if (mode == FilterMode::LS || mode == FilterMode::HS || mode == FilterMode::LSPeakHS)
            cascade.compensation = a > 1.0f ? (a / ((a - 1.0f) * 1.4142135f + 1.0f) - 1.0f) * proximity + 1.0f : 1.0f;
        else
            cascade.compensation = 1.0f;
    }

    cascade.computeStages (layout, mode, mode != FilterMode::Peak, stageR, stageA);
}

float MirrorSVF::processSample (float input)
{
    const auto notchMode = isNotchMode (filterMode);
    const auto compensation = (double)cascade.compensation;
    auto y = (double)input;

    for (int i = 0; i < 8; ++i)
    {
        const auto idx = (size_t)i;
        const auto r = 2.0 * (double)stageR[idx];
        const auto sums = cascade.processStage (i, y, r, stageA[idx]);
        const auto notch = notchMode ? sums.lowPass1 + sums.lowPass2 : 0.0;
        const auto share = (double)cascade.share[idx];
        y = ((sums.side2 + sums.side1 - notch * y) * compensation + y * dryLevel) * share + (1.0 - share) * y;
    }

    if (std::isfinite (y))
        return (float)y;

    reset();
    return 0.0f;
}

float MirrorSVF::getMagnitudeForFrequency (float frequencyHz, float sampleRate)
{
    if (sampleRate <= 0.0f)
        return 1.0f;

    const auto pw = prewarpCutoff (juce::jlimit (20.0f, 0.499f * sampleRate, frequencyHz) / sampleRate);
    const auto notch = isNotchMode (filterMode);
    const auto compensation = cascade.compensation;
    const auto dry = (float)dryLevel;
    auto m = 1.0f;

    for (int i = 0; i < 8; ++i)
    {
        const auto idx = (size_t)i;
        const auto share = cascade.share[idx];
        if (share < 0.001f)
            continue;

        const auto s = cascade.stageResponse (i, pw, 2.0f * stageR[idx], stageA[idx]);
        const auto notchTerm = notch ? s.lowPass1 + s.lowPass2 : 0.0f;
        const auto re = ((s.re1 + s.re2 - notchTerm) * compensation + dry) * share + (1.0f - share);
        const auto im = (s.im1 + s.im2) * compensation * share;
        m *= std::sqrt (re * re + im * im);
    }

    return m;
}
