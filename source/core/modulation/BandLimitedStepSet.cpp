/*
 * Prepares one shortened or stretched step per cutoff and tapers its tail. The constructor does
 * all the work, behind the static in getInstance; after that, getLevel picks an entry by clamped
 * index and interpolate reads between its points.
 */
#include "core/modulation/BandLimitedStepSet.h"

#include "core/modulation/BandLimitedStep.h"
#include <juce_core/juce_core.h>

namespace
{
constexpr float levelCutoffs[BandLimitedStepSet::numLevels] = { 0.9f,   0.45f,  0.225f,  0.112f,   0.056f,   0.028f,
                                                                0.014f, 0.007f, 0.0035f, 0.00175f, 0.000875f };
constexpr float stepOversampling = 4.0f;
} // namespace

const BandLimitedStepSet& BandLimitedStepSet::getInstance()
{
    static const BandLimitedStepSet set;
    return set;
}

float BandLimitedStepSet::getLevelCutoff (int level) noexcept
{
    return levelCutoffs[juce::jlimit (0, numLevels - 1, level)];
}

BandLimitedStepSet::BandLimitedStepSet()
{
    for (int i = 0; i < numLevels; ++i)
    {
        BandLimitedStep step;
        step.setCutoff (levelCutoffs[i], stepOversampling);

        auto& entry = levels[i];
        // The move takes the buffer out of step, which is discarded after this pass, so the length
        // has to be read from entry.
        entry.values = std::move (step.getValues());
        entry.length = (int) entry.values.size();

        const int length = entry.length;
        const int fadeStart = (int) (0.9f * (float) length);
        // With 89 points the fade starts at 80 and the gain runs from 1 down to 1/9. The divisor
        // is at least 1, even for a one-point step.
        for (int j = fadeStart; j < length; ++j)
            entry.values[(size_t) j] *= 1.0f - (float) (j - fadeStart) / (float) (length - fadeStart);
    }
}

const BandLimitedStepSet::Entry& BandLimitedStepSet::getLevel (int level) const noexcept
{
    return levels[juce::jlimit (0, numLevels - 1, level)];
}

float BandLimitedStepSet::interpolate (const Entry& entry, float position) noexcept
{
    if (entry.length <= 0)
        return 0.0f;
    if (entry.length == 1)
        return entry.values[0];

    // Stopping at length - 2 keeps lower + 1 inside the array: position 88 of 89 points gives
    // lower 87 and t = 1, which is the last value.
    const int lower = juce::jlimit (0, entry.length - 2, (int) position);
    const float t = position - (float) lower;
    return entry.values[(size_t) lower] + t * (entry.values[(size_t) (lower + 1)] - entry.values[(size_t) lower]);
}
