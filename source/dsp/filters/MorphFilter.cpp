/*
 * Maps the four parameters to morph, gain, resonance and order, and leaves the signal path to
 * SvfCascade. updateStageGains lays out the stages, computeCoefficients tunes them, and process
 * runs them.
 */
#include "dsp/filters/MorphFilter.h"

void MorphFilter::reset()
{
    stages.clearState();
}

void MorphFilter::readControls (float cutoff, float second, float third, float fourth) noexcept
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
        // Clears the gain so that a value from an earlier shelf mode does not reach applyLayout.
        gainDb = 0.0f;
        resonance = finiteOrZero (second);
    }

    // Slope in steps of 12 dB per octave: 24 gives an order of about 2.
    order = finiteOrZero (fourth) * 0.0833333f;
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
        const auto R = shelfDamping (rr);
        for (int i = 0; i < 8; ++i)
            stages.setStage (i, g, R);
        return;
    }

    // inverseOrder and stageQ are read from stages, so the layout must have been applied before
    // this.
    const auto s = resonanceScale (rr, stages.inverseOrder);
    for (int i = 0; i < 8; ++i)
        stages.setStage (i, g, dampingForQ (s * stages.stageQ[(size_t) i], 0.05f));
}

float MorphFilter::processSample (float input)
{
    return stages.process (input, (float) modeWeights[ModeWeight::dry]);
}

float MorphFilter::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    return morphCascadeMagnitude (filterMode, morphPosition, frequencyHz, rate, stages.g, stages.R, stages.A,
                                  stages.share);
}
