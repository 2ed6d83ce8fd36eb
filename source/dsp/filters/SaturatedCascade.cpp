/*
 * Turns the four controls into cutoff, resonance or shelf gain, drive and order for cascades that
 * add their own coefficients and sample loop. setFilter works in a fixed order: layout when due,
 * then drive, then coefficients, each step building on the values stored before it.
 */
#include "dsp/filters/SaturatedCascade.h"

SaturatedCascade::SaturatedCascade (int typeId, ModeWeightTable weightTableToUse)
    : CascadeModel (typeId), weightTable (weightTableToUse)
{
}

void SaturatedCascade::reset()
{
    s1.fill (0.0);
    s2.fill (0.0);
}

void SaturatedCascade::setFilter (float cutoff, float second, float third, float fourth)
{
    cutoffHz = finiteOrZero (cutoff);
    resonance = finiteOrZero (second);

    // Between due calls a changed slope or shelf gain waits, while cutoff and drive take effect at
    // once.
    if (isLayoutDue())
    {
        const auto slope = SlopeOrder::forMode (finiteOrZero (fourth) / 12.0f, filterMode);
        gainDb = FilterMode::isShelf (filterMode) ? resonance : 0.0f;
        if (filterMode == FilterMode::Peak)
            peakQ = slope.peakQ;
        order = slope.order;
        updateStageGains();
    }

    // After the layout: the drive is shared out over the stages that run now.
    drive = juce::jlimit (1.0, 20.0, (double) (finiteOrZero (third) / 100.0f * 10.0f * driveScale + 1.0f));
    inverseDrive = 1.0 / drive;

    computeCoefficients();

    advanceLayoutClock();
}

float SaturatedCascade::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    return svfCascadeMagnitude (filterMode, frequencyHz, rate, stageG, stageR, share, stageA);
}

void SaturatedCascade::setFilterMode (int mode)
{
    filterMode = mode;
    modeWeights = weightTable (mode);
}

CascadeLayout SaturatedCascade::beginLayout() noexcept
{
    const auto layout = CascadeLayout::fromOrder (order);
    inverseOrder = layout.inverseOrder;
    activeStages = layout.activeStages;
    layout.halveInactiveStates (s1, s2);
    return layout;
}

void SaturatedCascade::setStageDamping (size_t i, float plainQ) noexcept
{
    const auto q = filterMode == FilterMode::Peak ? scalePeakQ (peakQ, gainDb) : plainQ;
    const auto damping = dampingForQ (q, 0.01f);

    // Must run before stageR is overwritten, as it compares the old damping with the new.
    const auto rescale = DampingRescale::between (2.0 * (double) stageR[i], 2.0 * (double) damping);
    s1[i] *= rescale.bandPass;
    s2[i] *= rescale.lowPass;
    stageR[i] = damping;
}
