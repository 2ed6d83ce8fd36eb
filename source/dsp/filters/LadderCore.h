#pragma once

#include "dsp/filters/FilterTopology.h"

#include <array>
#include <complex>
#include <cstdint>

/**
    What LadderFilter and ModernLadderFilter share: how they read the band's controls, the four-pole
    zero-delay-feedback core with its Newton solve, the mixing of the stage outputs into the filter modes, and
    the small-signal analysis of the same structure for drawing. Pure functions and plain data; no state of
    its own beyond what the caller passes in.
*/
namespace LadderCore
{
/** Targets read from the band's four controls. */
struct Targets
{
    float cutoff = 1000.0f;
    float order = 1.0f; ///< 1..4 (taps of stages 1 to 4)
    float resonance = 0.707f;
    float drive = 1.0f;
    float shelfGain = 1.0f; ///< linear; 1 outside the shelf modes
};

/**
    Filter modes: order = Slope / 12, resonance = Res (0..10), drive = 1 + maxDriveGain x Drive %. Shelf modes:
    shelf gain from Boost dB, order 1..4 from Shape %, resonance 0.707, the same drive from the shelf Drive %.
*/
Targets readControls (int mode, float cutoffHz, float second, float third, float fourth, float maxDriveGain) noexcept;

/** Feedback factor: scale x (0.1 x resonance)^2, the product squared in single precision. */
double feedbackFor (float resonance, double scale) noexcept;

/** The 32-bit noise generator: advances the seed (wrapping) and returns its top-bit-cleared value. */
inline uint32_t nextNoise (uint32_t& seed) noexcept
{
    seed = seed * 1103515245u + 12345u;
    return seed & 0x7fffffffu;
}

/** The stage outputs of one sample, already scaled to the filter's unity small-signal level. */
struct StageOutputs
{
    double v = 0, y1 = 0, y2 = 0, y3 = 0, y4 = 0;
};

/**
    Runs one sample through the core: soft-clipped input (0.75 x softClip(drive x)), the given noise value
    added, the feedback equation y = Y - h sat(k y) + S solved by damped, bracketed Newton steps (at most
    maxSteps; with stopWhenConverged the solve ends once |F| < 1e-7 or the bracket is narrower than 1e-10),
    then the four trapezoidal one-pole stages (stageInputs keeps each integrator's last input, for retuning).
    outputScale multiplies every returned value.
*/
StageOutputs processCore (std::array<double, 4>& states, std::array<double, 4>& stageInputs, float g, double k,
                          float drive, float input, double noise, int maxSteps, bool stopWhenConverged,
                          double outputScale) noexcept;

/** The four taps (T1..T4) of a filter mode and the shelf output, for heard (double) or drawn (complex) values. */
template <typename Value>
struct Taps
{
    std::array<Value, 5> t {}; ///< t[1]..t[4]; t[0] unused
    Value shelf {};
};

/**
    Mixes stage outputs into the taps of a mode. dry is the model's input (1 for the analysis), shelfHighBase
    the signal the high shelf subtracts y1 from (the input when heard, the feedback node when drawn).
*/
template <typename Value>
Taps<Value> mixTaps (int mode, const ModeWeights& w, double shelfGainMinusOne, double order, const Value& dry,
                     const Value& shelfHighBase, const Value& v, const Value& y1, const Value& y2, const Value& y3,
                     const Value& y4)
{
    Taps<Value> taps;
    const auto N = shelfGainMinusOne;
    const Value hp4 = v - 4.0 * y1 + 6.0 * y2 - 4.0 * y3 + y4;
    const Value bp4 = 4.0 * y2 - 8.0 * y3 + 4.0 * y4;

    taps.t[4] = dry * w[0] + y4 * (w[1] + N * w[4]) + bp4 * (w[2] + N * w[5]) + hp4 * (w[3] + N * w[6]);
    if (mode == FilterMode::HP)
    {
        taps.t[1] = v - y1;
        taps.t[2] = v - 2.0 * y1 + y2;
        taps.t[3] = v - 3.0 * y1 + 3.0 * y2 - y3;
    }
    else if (mode == FilterMode::BP)
    {
        taps.t[1] = 2.0 * (y1 - y2);
        taps.t[2] = taps.t[1];
        taps.t[3] = 4.0 * (y2 - y3);
    }
    else
    {
        taps.t[1] = y1;
        taps.t[2] = y2;
        taps.t[3] = y3;
    }

    const auto V = (order - 1.0) / 3.0;
    taps.shelf = dry + N * w[4] * (V * y4 + (1.0 - V) * y1) + N * w[6] * ((shelfHighBase - y1) * (1.0 - V) + V * hp4)
                 + N * w[5] * (2.0 * (y1 - y2) * (1.0 - V) + V * bp4);
    return taps;
}

/** Which taps the order blends: index 1..3 and the fraction towards index + 1 (1 from order 4 on). */
void tapBlend (float order, int& index, double& fraction) noexcept;

/** Small-signal stage outputs of the structure at frequency W (relative to the cutoff), feedback k. */
struct Analysis
{
    bool valid = false;
    std::complex<double> u, y1, y2, y3, y4; ///< feedback node and stage outputs for a unit input
};

Analysis analyse (double W, double k) noexcept;

/** W = tan(pi f / rate) / tan(pi fc / rate) with fc clamped to 20..0.48 x rate; false when degenerate. */
bool relativeFrequency (float frequencyHz, float cutoffHz, float rate, double& W) noexcept;
} // namespace LadderCore
