#include "dsp/filters/MorphFilter.h"

float morphCascadeMagnitude (int mode, float morphPosition, float frequencyHz, float sampleRate,
                             const std::array<float, 8>& g, const std::array<float, 8>& R,
                             const std::array<float, 8>& A, const std::array<float, 8>& share) noexcept
{
    if (! (sampleRate > 0.0f))
        return 1.0f;

    const auto weights = getMorphModeWeights (mode, morphPosition);
    const auto warped = prewarpCutoff (juce::jlimit (20.0f, juce::jmax (20.0f, 0.499f * sampleRate), frequencyHz) / sampleRate);
    auto m = 1.0f;

    for (size_t i = 0; i < 8; ++i)
    {
        if (! (share[i] >= 0.001f))
            continue;

        auto stageMagnitude = 1.0f;
        if (! morphStageMagnitude (mode, warped / g[i], R[i], A[i], weights, stageMagnitude))
            return 1.0f;
        m *= std::pow (stageMagnitude, share[i]); // a partial stage counts with its share
    }

    return m;
}

//==============================================================================
MorphFilter::MorphFilter()
{
    applyParameterRows (18);
    fillButterworthTable (butterworth);
}

void MorphFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    if (spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate))
    {
        sampleRate = (float) spec.sampleRate;
        inverseSampleRate = 1.0f / sampleRate;
        cutoffCeiling = 0.49f * sampleRate;
    }

    setFilterMode (filterMode);
    fillButterworthTable (butterworth);
    reset();
}

void MorphFilter::reset()
{
    stages.clearState();
}

void MorphFilter::setFilterMode (int mode)
{
    filterMode = mode;
    modeWeights = getMorphModeWeights (mode, morphPosition);
}

void MorphFilter::setFilter (float cutoff, float second, float third, float fourth)
{
    morphPosition = finiteOrZero (third) * 0.01f;
    cutoffHz = finiteOrZero (cutoff);

    if (FilterMode::isShelf (filterMode))
    {
        gainDb = finiteOrZero (second);
        resonance = finiteOrZero (third) * 10.0f;
    }
    else
    {
        gainDb = 0.0f;
        resonance = finiteOrZero (second);
    }

    order = finiteOrZero (fourth) * 0.0833333f;
    modeWeights = getMorphModeWeights (filterMode, morphPosition);

    if (layoutCountdown == 0)
        updateStageGains();

    computeCoefficients();

    if (++layoutCountdown >= layoutInterval)
        layoutCountdown = 0;
}

void MorphFilter::updateStageGains()
{
    stages.applyLayout (CascadeLayout::fromOrder (order), butterworth, gainDb, modeWeights);
}

void MorphFilter::computeCoefficients()
{
    const auto fc = juce::jlimit (20.0f, juce::jmax (20.0f, cutoffCeiling), cutoffHz);
    const auto g = prewarpCutoff (fc * inverseSampleRate);
    const auto rr = resonance * 0.1f;

    if (FilterMode::isShelf (filterMode))
    {
        const auto R = juce::jlimit (0.3f, 1.0e6f, 0.707f - rr * 0.4f);
        for (int i = 0; i < 8; ++i)
            stages.setStage (i, g, R);
        return;
    }

    const auto s = std::exp2 (((rr * 24.0f) / 20.0f + 0.150515f) * stages.inverseOrder * 3.321928f);
    for (int i = 0; i < 8; ++i)
        stages.setStage (i, g, dampingForQ (s * stages.stageQ[(size_t) i], 0.05f));
}

void MorphFilter::forceStageUpdate()
{
    layoutCountdown = 0;
}

float MorphFilter::processSample (float input)
{
    return stages.process (input, (float) modeWeights[ModeWeight::dry]);
}

float MorphFilter::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    return morphCascadeMagnitude (filterMode, morphPosition, frequencyHz, rate, stages.g, stages.R, stages.A, stages.share);
}
