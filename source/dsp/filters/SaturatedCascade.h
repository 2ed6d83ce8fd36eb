#pragma once

#include "dsp/filters/CascadeModel.h"

/**
    What the two saturating SVF cascades (SaturatedSVF and SaturatedStageSVF) share: the double-precision
    stage states, how the four controls are read (cutoff in Hz, resonance or the shelf gain in dB,
    drive % giving 1..20 over the stages the layout runs, slope in dB per octave with the layout re-derived on
    every 64th setFilter), each stage's damping with the resonance it lets go of, and the drawn response, the
    linear small-signal one. A model gives its layout, coefficients and per-sample loop. Audio thread after
    preparation.
*/
class SaturatedCascade : public CascadeModel
{
public:
    /** Zeroes the stage states; models that keep more state extend it. */
    void reset() override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    /** Stores the mode and the weights the model reads it with. */
    void setFilterMode (int mode) override;

protected:
    /** The table of mode weights a model reads its mode with (getPlainModeWeights or getFullModeWeights). */
    using ModeWeightTable = ModeWeights (*) (int mode) noexcept;

    SaturatedCascade (int typeId, ModeWeightTable weightTableToUse);

    /** The layout of the stored order: stores its stage count and inverse order, and halves the idle stages. */
    CascadeLayout beginLayout() noexcept;

    /**
        Sets stage i's damping from plainQ (Peak: the peak Q scaled by the gain instead); a lower resonance lets
        go of what the stage holds (the stage is 1 / (s^2 + 2R s + 1)).
    */
    void setStageDamping (size_t stage, float plainQ) noexcept;

    const ModeWeightTable weightTable;
    std::array<double, 8> s1 {}, s2 {};

    float cutoffHz = 1000.0f, resonance = 0.707f, order = 1.0f, gainDb = 0.0f, peakQ = 0.707f;
    double drive = 1.0, inverseDrive = 1.0;
    float driveScale = 1.0f; ///< the drive's share per stage; 1 unless a model spreads it over the stages

    std::array<float, 8> stageQ { 0.707f };
    std::array<float, 8> share {}; ///< how much of each stage is in the cascade
    float inverseOrder = 1.0f;
    int activeStages = 1;
};
