/*
 * Fixes the order in which the morphing filters take new parameters, and computes the magnitude
 * they draw. The derived class reads its controls, the weights follow from the morph position, and
 * the coefficients come last, after the layout if it is due.
 */
#include "dsp/filters/MorphingCascade.h"

float morphCascadeMagnitude (int mode, float morphPosition, float frequencyHz, float sampleRate,
                             const std::array<float, 8>& g, const std::array<float, 8>& R,
                             const std::array<float, 8>& A, const std::array<float, 8>& share) noexcept
{
    if (! (sampleRate > 0.0f))
        return 1.0f;

    const auto weights = getMorphModeWeights (mode, morphPosition);
    const auto warped = prewarpCutoff (juce::jlimit (20.0f, juce::jmax (20.0f, 0.499f * sampleRate), frequencyHz)
                                       / sampleRate);
    auto m = 1.0f;

    for (size_t i = 0; i < 8; ++i)
    {
        if (! (share[i] >= 0.001f))
            continue;

        auto stageMagnitude = 1.0f;
        if (! morphStageMagnitude (mode, warped / g[i], R[i], A[i], weights, stageMagnitude))
            return 1.0f;
        // A share of 0.5 turns a stage magnitude of 4 into 2, which is half of its dB.
        m *= std::pow (stageMagnitude, share[i]); // a partial stage counts with its share
    }

    return m;
}

//==============================================================================
void MorphingCascade::setFilter (float cutoff, float second, float third, float fourth)
{
    readControls (cutoff, second, third, fourth);
    // readControls may have moved morphPosition, so the weights can only be taken after it.
    modeWeights = getMorphModeWeights (filterMode, morphPosition);

    if (isLayoutDue())
        updateStageGains();

    computeCoefficients();

    advanceLayoutClock();
}

void MorphingCascade::setFilterMode (int mode)
{
    filterMode = mode;
    // Only the weights change here; gains and coefficients keep their values until setFilter runs
    // again.
    modeWeights = getMorphModeWeights (mode, morphPosition);
}
