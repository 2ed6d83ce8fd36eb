/*
 * Computes and runs a cascade of state-variable stages for one channel, its cutoff shifted
 * according to the channel side. On each call setFilter stores cutoff and resonance and recomputes
 * the coefficients, but it re-derives slope, spread and stage gains only when layoutCountdown is
 * 0. CleanSVF forwards to its cascade and passes itself along, because filter mode, mode weights
 * and channel side live in the model.
 */
#include "dsp/filters/CleanSVF.h"

void SpreadSvfCascade::setSampleRate (double rate) noexcept
{
    // Negating the comparison rejects NaN as well as zero and negative rates; the previous rate
    // then stays in force.
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;

    sampleRate = (float) rate;
    cutoffCeiling = sampleRate * 0.49f;
    inverseSampleRate = 1.0f / sampleRate;
}

void SpreadSvfCascade::setFilter (FilterTopology& model, float cutoff, float second, float third, float fourth) noexcept
{
    cutoffHz = finiteOrZero (cutoff);
    resonance = finiteOrZero (second);

    if (layoutCountdown == 0)
    {
        const auto shelf = FilterMode::isShelf (model.filterMode);
        const auto slope = SlopeOrder::forMode (finiteOrZero (fourth) * 0.0833333f, model.filterMode);
        spread = finiteOrZero (third) * 0.01f;
        gainDb = shelf ? resonance : 0.0f;
        if (model.filterMode == FilterMode::Peak)
            peakQ = slope.peakQ;
        order = slope.order;
        updateStageGains (model);
    }

    computeCoefficients (model);

    if (++layoutCountdown >= layoutInterval)
        layoutCountdown = 0;
}

void SpreadSvfCascade::computeCoefficients (const FilterTopology& model) noexcept
{
    // The inner jmax keeps the upper limit from falling below 20 Hz when the rate is very low.
    const auto f = juce::jlimit (20.0f, juce::jmax (20.0f, cutoffCeiling), cutoffHz * spreadFactor);
    const auto g = prewarpCutoff (f * inverseSampleRate);
    const auto mode = model.filterMode;

    auto s = 1.0f;
    // The factor 3.321928 is log2 (10), so this is a power of ten: resonance 10 gives about 22.4
    // with inverseOrder 1 and about 4.7 with 0.5, while resonance 0 stays near 1.
    if (! FilterMode::isShelf (mode))
        s = std::exp2 ((((resonance * 0.1f * 27.0f - 3.0f) / 20.0f + 0.150515f) * stages.inverseOrder) * 3.321928f);

    for (int i = 0; i < 8; ++i)
    {
        const auto q = mode == FilterMode::Peak ? scalePeakQ (peakQ, gainDb) : s * stages.stageQ[(size_t) i];
        stages.setStage (i, g, dampingForQ (q, 0.01f));
    }
}

void SpreadSvfCascade::updateStageGains (const FilterTopology& model) noexcept
{
    const auto layout = CascadeLayout::fromOrder (order);
    // A third control of 100 gives spread 1: side 0 gets the factor 0.707 and side 1 gets 1.414,
    // one octave apart.
    spreadFactor = std::exp2 ((model.channelSide + model.channelSide - 1.0f) * spread * 0.5f);
    stages.applyLayout (layout, butterworth, gainDb, model.modeWeights);
}

float SpreadSvfCascade::process (const FilterTopology& model, float x) noexcept
{
    return stages.process (x, (float) model.modeWeights[ModeWeight::dry]);
}

float SpreadSvfCascade::magnitude (const FilterTopology& model, float frequencyHz, float rate, float referenceG) const noexcept
{
    return svfCascadeMagnitude (model.filterMode, frequencyHz, rate, stages.g, stages.R, stages.share, stages.A, referenceG);
}

//==============================================================================
CleanSVF::CleanSVF()
{
    applyParameterRows (0);
}

void CleanSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    cascade.setSampleRate (spec.sampleRate);
    setFilterMode (filterMode);
    fillButterworthTable (cascade.butterworth);
    reset();
}

void CleanSVF::reset()
{
    cascade.stages.clearState();
}

float CleanSVF::processSample (float input)
{
    return cascade.process (*this, input);
}

void CleanSVF::setFilter (float cutoffHz, float second, float third, float fourth)
{
    cascade.setFilter (*this, cutoffHz, second, third, fourth);
}

void CleanSVF::computeCoefficients()
{
    cascade.computeCoefficients (*this);
}

void CleanSVF::updateStageGains()
{
    cascade.updateStageGains (*this);
}

void CleanSVF::forceStageUpdate()
{
    cascade.layoutCountdown = 0;
}

float CleanSVF::getMagnitudeForFrequency (float frequencyHz, float sampleRate)
{
    return cascade.magnitude (*this, frequencyHz, sampleRate, -1.0f);
}

void CleanSVF::setFilterMode (int mode)
{
    // process reads the dry weight directly, so it changes with the next sample; the stage mixes
    // wait for the next layout update.
    filterMode = mode;
    modeWeights = getFullModeWeights (mode);
}
