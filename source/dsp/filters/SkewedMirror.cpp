/*
 * Derives two weights that sum to 1 from the cutoff's position, then has the cascade compute the
 * stages.
 */
#include "dsp/filters/SkewedMirror.h"

#include <cmath>

void SkewedMirror::setFilterMode (int mode)
{
    MirrorModel::setFilterMode (mode);
    dryLevel = juce::jmax (cascade.weights1[ModeWeight::dry], cascade.weights2[ModeWeight::dry]);
}

void SkewedMirror::computeCoefficients()
{
    if (cascade.sampleRate <= 0.0)
        return;

    const auto layout = cascade.computeLayout();
    const auto span = layout.topPosition - layout.lowPosition;

    cascade.compensation = 1.0f;
    // Positions 0 to 10 with the cutoff at 2.5 give 0.75 here; an empty span gives side 1
    // everything.
    side1Weight = span > 0.0f ? (layout.topPosition - layout.cutoffPosition) / span : 1.0f;
    side2Weight = 1.0f - side1Weight;

    cascade.computeStages (layout, filterMode, ! FilterMode::isShelf (filterMode), stageR, stageA);
}
