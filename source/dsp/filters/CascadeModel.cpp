/*
 * Sets up the rate-derived values and the Butterworth table that a cascade model computes with,
 * and counts setFilter calls in a cycle from 0 to 63.
 */
#include "dsp/filters/CascadeModel.h"

CascadeModel::CascadeModel (int typeId)
{
    applyParameterRows (typeId);
    fillButterworthTable (butterworth);
}

void CascadeModel::prepare (const juce::dsp::ProcessSpec& spec)
{
    if (spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate))
    {
        sampleRate = (float) spec.sampleRate;
        inverseSampleRate = 1.0f / sampleRate;
        cutoffCeiling = 0.49f * sampleRate;
    }

    setFilterMode (filterMode);
    reset();
}

void CascadeModel::forceStageUpdate()
{
    layoutCountdown = 0;
}

void CascadeModel::advanceLayoutClock() noexcept
{
    // After 63 the count wraps to 0, the value isLayoutDue tests for.
    if (++layoutCountdown >= layoutInterval)
        layoutCountdown = 0;
}
