/*
 * Runs a linear state-variable cascade whose controls move at two rates. setFilter takes cutoff
 * and resonance on every call but re-derives order, spread and shelf gain only when the layout is
 * due. The coefficients, computed on every call, build on the stage Qs and the spread factor that
 * the last layout left behind.
 */
#include "dsp/filters/SpreadSvfModel.h"

void SpreadSvfModel::reset()
{
    stages.clearState();
}

float SpreadSvfModel::processSample (float input)
{
    return stages.process (input, (float) modeWeights[ModeWeight::dry]);
}

void SpreadSvfModel::processBlock (float* samples, int numSamples)
{
    stages.processBlock (samples, numSamples, (float) modeWeights[ModeWeight::dry]);
}

SvfCascade* SpreadSvfModel::getSvfCascade (float& dryWeight) noexcept
{
    dryWeight = (float) modeWeights[ModeWeight::dry];
    return &stages;
}

void SpreadSvfModel::setFilter (float cutoff, float second, float third, float fourth)
{
    cutoffHz = finiteOrZero (cutoff);
    resonance = finiteOrZero (second);

    if (isLayoutDue())
    {
        const auto shelf = FilterMode::isShelf (filterMode);
        const auto slope = SlopeOrder::forMode (finiteOrZero (fourth) * 0.0833333f, filterMode);
        spread = finiteOrZero (third) * 0.01f;
        gainDb = shelf ? resonance : 0.0f;
        if (filterMode == FilterMode::Peak)
            peakQ = slope.peakQ;
        order = slope.order;
        // Reads order, spread and gainDb, so it has to follow their assignments.
        updateStageGains();
    }

    computeCoefficients();

    advanceLayoutClock();
}

void SpreadSvfModel::computeCoefficients()
{
    const auto f = juce::jlimit (20.0f, juce::jmax (20.0f, cutoffCeiling), cutoffHz * spreadFactor);
    const auto g = prewarpCutoff (f * inverseSampleRate);

    // The factor 3.321928 is log2 of 10, so exp2 yields a power of ten: resonance 10 gives 24 / 20
    // + 0.15 = 1.35, or about 22.4 when inverseOrder is 1.
    auto s = 1.0f;
    if (! FilterMode::isShelf (filterMode))
        s = std::exp2 ((((resonance * 0.1f * 27.0f - 3.0f) / 20.0f + 0.150515f) * stages.inverseOrder) * 3.321928f);

    for (int i = 0; i < 8; ++i)
    {
        const auto q = filterMode == FilterMode::Peak ? scalePeakQ (peakQ, gainDb) : s * stages.stageQ[(size_t) i];
        stages.setStage (i, g, dampingForQ (q, 0.01f));
    }
}

void SpreadSvfModel::updateStageGains()
{
    const auto layout = CascadeLayout::fromOrder (order);
    // At spread 1 a channelSide of 0 gives about 0.71 and 1 gives about 1.41, an octave apart.
    spreadFactor = std::exp2 ((channelSide + channelSide - 1.0f) * spread * 0.5f);
    stages.applyLayout (layout, butterworth, gainDb, modeWeights);
}

float SpreadSvfModel::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    return cascadeMagnitude (frequencyHz, rate, -1.0f);
}

void SpreadSvfModel::setFilterMode (int mode)
{
    filterMode = mode;
    // processSample reads the dry weight from here directly, so it changes ahead of the stage
    // mixes.
    modeWeights = getFullModeWeights (mode);
}

float SpreadSvfModel::cascadeMagnitude (float frequencyHz, float rate, float referenceG) const noexcept
{
    return svfCascadeMagnitude (filterMode, frequencyHz, rate, stages.g, stages.R, stages.share, stages.A, referenceG);
}
