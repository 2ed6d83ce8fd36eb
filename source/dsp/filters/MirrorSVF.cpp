/*
 * Derives the dry level and the compensation of the summed sides, then has the cascade compute its
 * stages from the same layout.
 */
#include "dsp/filters/MirrorSVF.h"

#include <cmath>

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
        // Resonance 0 gives 0, so only the dry signal is left and nothing is cut; resonance 10
        // gives 1 - 10^-1.2, about 0.94, which is close to a full notch.
        cascade.compensation = 1.0f - std::exp2 ((((cascade.resonance / 10.0f) * -24.0f) / 20.0f) * 3.321928f);
    }
    else
    {
        // Comes to 1 in the shelf modes, whose weighted outputs are added to the input, and to 0
        // in the pass modes.
        dryLevel = juce::jmax (cascade.weights1[ModeWeight::dry], cascade.weights2[ModeWeight::dry]);
        const auto proximity = juce::jmax (0.0f,
                                           1.0f - std::abs (layout.cutoffPosition - layout.centrePosition) / 400.0f);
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
