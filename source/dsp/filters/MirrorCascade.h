#pragma once

#include "dsp/filters/FilterTopology.h"

/**
    The two state-variable cascades of the mirror models, side by side on one input: side 1 at the cutoff, side 2
    at the cutoff mirrored about a centre point on the mel scale, each with its own mode weights. MirrorSVF and
    SkewedMirror own one each and differ only in how they combine the two sides. Both sides share the model's
    stageR (damping) and stageA (shelf gain). Audio thread, except the magnitude helpers (message thread).
*/
struct MirrorCascade
{
    /** Where the two sides sit and how the order splits into stages, from the stored targets. */
    struct Layout
    {
        float order = 1.0f;  ///< at least 0.001, at most 8
        int wholeStages = 1; ///< the order truncated
        int nextStages = 2;  ///< wholeStages + 1, at most 8
        float fraction = 0.0f;
        float cutoffHz = 1000.0f, mirrorHz = 1000.0f;
        float lowPosition = 0.0f, topPosition = 1.0f; ///< mel positions of 20 Hz and 0.49 x the sample rate
        float centrePosition = 0.5f, cutoffPosition = 0.5f;
        float shelfGain = 1.0f; ///< per-stage linear shelf gain
    };

    /** One stage's outputs on both sides, already weighted by the mode. */
    struct StageSums
    {
        double side1 = 0.0, side2 = 0.0;       ///< each side's weighted LP + unity-peak BP + HP
        double lowPass1 = 0.0, lowPass2 = 0.0; ///< each side's low-pass weight L (for the notch modes)
    };

    /** Complex response of one stage on both sides relative to its input. */
    struct StageResponse
    {
        float re1 = 0.0f, im1 = 0.0f, re2 = 0.0f, im2 = 0.0f;
        float lowPass1 = 0.0f, lowPass2 = 0.0f;
    };

    MirrorCascade() { fillButterworthTable (butterworth); }

    void prepare (double rate) noexcept { sampleRate = rate; }
    void reset() noexcept;
    /** Writes both sides' mode weights for a mode (1..11; anything else gives LP on side 1, HP on side 2). */
    void setModeWeights (int mode) noexcept;
    /** Stores the targets: centre % (25..75), slope dB (12..96), shelf gain dB, resonance; Peak turns the slope into a
     * Q. */
    void setTargets (int mode, float cutoff, float resonanceOrGain, float centrePercent, float slopeDb) noexcept;

    /** Layout of the current targets (positions, both side frequencies, stage split). */
    Layout computeLayout() const noexcept;
    /** Writes g of both sides, stageA, stageR and the shares; scaleResonance says whether the resonance scale applies.
     */
    void computeStages (const Layout& layout, int mode, bool scaleResonance, std::array<float, 8>& stageR,
                        std::array<float, 8>& stageA) noexcept;

    /** Runs stage i on y (both sides advance their states). */
    StageSums processStage (int i, double y, double r, float shelfGain) noexcept;
    /** The response of stage i at a pre-warped frequency pw (a g-relative W per side). */
    StageResponse stageResponse (int i, float pw, float r, float shelfGain) const noexcept;

    double sampleRate = 44100.0;
    std::array<double, 8> s1a {}, s2a {}, s1b {}, s2b {}; ///< side 1 and side 2 integrator states
    std::array<double, 8> u1a {}, u2a {}, u1b {}, u2b {}; ///< the integrators' last inputs, for retuning
    std::array<float, 8> g1 {}, g2 {};
    ButterworthTable butterworth {};
    ModeWeights weights1 {}, weights2 {};

    float cutoffHz = 1000.0f, resonance = 0.707f, gainDb = 0.0f, centre = 0.5f, order = 1.0f;
    std::array<float, 8> share {};
    float compensation = 1.0f;
    float peakQ = 0.707f;
};
