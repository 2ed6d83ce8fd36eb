#pragma once

#include "dsp/filters/FilterTopology.h"

/**
    Per-stage coefficients and state of a single-precision trapezoidal state-variable cascade, shared by
    CleanSVF, LinearSVF and MorphFilter (they differ in how they derive the coefficients). Audio thread.
*/
struct SvfCascade
{
    std::array<float, 8> stageQ { 0.707f }; ///< Butterworth stage Q before the resonance scaling
    std::array<float, 8> bandPassWeight {}; ///< band-pass weight before the unity-peak normalisation
    float inverseOrder = 1.0f;
    int activeStages = 1;

    std::array<float, 8> s1 {}, s2 {};
    std::array<float, 8> lastHighPass {}, lastBandPass {}; ///< the integrators' last inputs, for retuning

    std::array<float, 8> share {};
    std::array<float, 8> g {};
    std::array<float, 8> A { 1.0f };
    std::array<float, 8> R { 0.707f };
    std::array<float, 8> k {};
    std::array<float, 8> h { 1.0f };
    std::array<float, 8> lowPassMix {}, bandPassMix {}, highPassMix {};

    /** Zeroes the integrator states. */
    void clearState() noexcept;

    /** Lays the stages out for the order and shelf gain, with the per-stage output mixes of the weights. */
    void applyLayout (const CascadeLayout& layout, const ButterworthTable& butterworth, float gainDb,
                      const ModeWeights& weights) noexcept;

    /** Sets one stage's integrator gain and damping (k, h and the normalised band-pass mix follow); a new gain
        retunes the stage's integrators so its outputs stay continuous. */
    void setStage (int stage, float stageGain, float damping) noexcept;

    /** Runs the active stages; dry is the mode's dry weight. */
    float process (float x, float dry) noexcept;

    /** Runs process over a block in place, sample by sample. */
    void processBlock (float* samples, int numSamples, float dry) noexcept;
};
