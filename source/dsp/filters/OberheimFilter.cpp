/*
 * Runs the signal through eight state-variable stages in series, each solving its own saturated
 * damping loop for every sample. The setters store the raw controls and computeCoefficients
 * interprets them for the current mode, giving the integrator gain shared by the stages and each
 * stage's damping, gain and share. processSample uses the share to crossfade a stage with its
 * input, so fractional orders work. The drawn response multiplies the linear stage responses with
 * the same shares.
 */
#include "dsp/filters/OberheimFilter.h"

#include "dsp/filters/FilterControlMaps.h"

#include <cmath>
#include <complex>

using namespace FilterControlMaps;

namespace
{
// The stage input is scaled into the saturator's soft region; the stage outputs are scaled back by its inverse.
constexpr double stageInputScale = 0.75;

// Shared by the audio path and the drawn curve so both limit the cutoff alike; the gain stops at
// 0.97 however high the cutoff goes.
float oberheimIntegratorGain (float cutoffHz, double sampleRate) noexcept
{
    const auto fc = juce::jlimit (20.0f, (float) (0.48 * sampleRate), cutoffHz);
    return juce::jmin (prewarpCutoff (fc / (float) sampleRate), 0.97f);
}
} // namespace

OberheimFilter::OberheimFilter()
{
    applyParameterRows (4);
    modeWeights = getFullModeWeights (filterMode);
}

void OberheimFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    // computeCoefficients returns early without a positive rate, so the rate has to be stored
    // first.
    sampleRate = spec.sampleRate;
    reset();
    computeCoefficients();
}

void OberheimFilter::reset()
{
    s1.fill (0.0);
    s2.fill (0.0);
}

void OberheimFilter::setFilterMode (int mode)
{
    filterMode = mode;
    // The weights are dry, LP, BP, HP, then three that are scaled by the stage gain minus 1. At
    // the cutoff LP and HP cancel, which leaves the BP term.
    modeWeights = mode == FilterMode::Peak ? ModeWeights { 0.0, 1.0, -2.0, 1.0, 0.0, 0.0, 0.0 }
                                           : getFullModeWeights (mode);
    computeCoefficients();
}

void OberheimFilter::setFilter (float cutoffHz, float second, float third, float fourth)
{
    cutoff = finiteOr (cutoffHz, 1000.0f);
    // Kept raw because their meaning depends on the mode: setFilterMode can then read the same
    // values again as the other control set.
    secondArgument = second;
    thirdArgument = third;
    fourthArgument = fourth;
    computeCoefficients();
}

void OberheimFilter::computeCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    // Fractional orders are kept: 30 dB per octave gives 2.5.
    order = juce::jlimit (1.0f, 8.0f, finiteOr (fourthArgument, 12.0f) / 12.0f);

    if (FilterMode::isShelf (filterMode))
    {
        // Boost is the shelf gain; Shape sets the resonance (0..3 on the Res scale); no drive.
        gainDb = juce::jlimit (-48.0f, 48.0f, finiteOr (secondArgument, 0.0f));
        resonance = 3.0f * percentToUnit (thirdArgument);
        drive = 1.0f;
    }
    else
    {
        gainDb = 0.0f;
        resonance = finiteOr (secondArgument, 0.707f);
        drive = 1.0f + 9.0f * percentToUnit (thirdArgument);
    }

    g = oberheimIntegratorGain (cutoff, sampleRate);

    const auto r = juce::jlimit (0.0f, 10.0f, resonance);
    // Both lines turn decibels into gain, 3.321928 being log2(10). Resonance 5 means 12 dB, so L =
    // 3.98; a 12 dB boost at order 2 gives each stage 6 dB, A = 1.995.
    const auto L = std::exp2 ((r / 10.0f) * 24.0f * 0.05f * 3.321928f);
    const auto A = std::exp2 ((gainDb / (order * 20.0f)) * 3.321928f);

    // The row follows the whole part of the order (2.5 reads row 1). Resonance 0 gives L = 1, t =
    // 0.066 and column 17; resonance 10 takes t past 1 and stops at column 255.
    const auto row = juce::jlimit (0, 7, (int) order - 1);
    const auto t = (L / 0.70710677f - 0.1f) / 19.9f;
    const auto column = t < 0.0f ? 0 : juce::jmin (255, (int) (juce::jmin (t, 1.0f) * 255.0f + 0.5f));
    const auto root = getOrderRootTable()[(size_t) row][(size_t) column];

    const auto n = juce::jmin (8, (int) std::ceil (order));
    for (int i = 0; i < 8; ++i)
    {
        stageA[(size_t) i] = A;
        // Butterworth pole angles (2i + 1) pi / 4n, with the cosine taken from its series. For n =
        // 2 the plain stage Qs 1 / (2 cos) are 0.541 and 1.307, before the table's root scales
        // them.
        const auto theta = (float) (i + i + 1) * 3.1415927f / (float) ((n + n) + (n + n));
        const auto q = theta * theta;
        const auto cs = (1.0f - q * 0.5f) + q * q * 0.041666668f - q * q * q * 0.0013888889f;
        const auto damping = 1.0f / ((1.0f / (cs + cs)) * root);
        rho[(size_t) i] = damping <= 0.04f ? 0.04f : damping;
        // Order 2.5 gives shares 1, 1, 0.5 and then 0, so the stages past n do not reach the
        // output.
        share[(size_t) i] = juce::jlimit (0.0f, 1.0f, order - (float) i);
    }
}

float OberheimFilter::processSample (float input)
{
    // A non-finite sample would leave NaN in the stage states for good.
    auto y = std::isfinite (input) ? (double) input : 0.0;
    const auto G = (double) g;
    const auto G2 = G * G;
    const auto w = modeWeights;
    // Rises from 1 to 2.35 at drive 10 and applies in each stage, so two full stages raise the
    // level by 5.52.
    const auto level = ((double) drive - 1.0) * 0.15 + 1.0;

    for (size_t i = 0; i < 8; ++i)
    {
        const auto z = G * s1[i] + s2[i];
        const auto in = (double) softClip ((float) (drive * y)) * stageInputScale;
        const auto r = (double) rho[i];

        // Solve F(v) = (1 + g^2) v + tanh(rho (g v + s1)) - (in - z) = 0 for the high-pass value v.
        const auto initial = (in - z) / (r * G + 1.0 + G2);
        auto v = initial;
        auto lo = initial - 2.0, hi = initial + 2.0;
        for (int step = 0; step < 4; ++step)
        {
            const auto t = std::tanh ((v * G + s1[i]) * r);
            const auto F = (1.0 + G2) * v - in + z + t;
            // F rises with v, since its slope is at least 1, so its sign tells on which side of v
            // the root lies.
            if (F > 0.0)
                hi = v;
            else
                lo = v;

            auto J = (1.0 - t * t) * r * G + 1.0 + G2;
            if (std::abs (J) < 1.0e-6)
                J = J < 0.0 ? -1.0e-6 : 1.0e-6;

            // The limited step keeps one Newton update from overshooting where the tanh flattens.
            v -= juce::jlimit (-0.25, 0.25, F / J);
            // An estimate that leaves the bracket is replaced by its middle; one that stays (a converged
            // estimate moves by less than a rounding step) is kept as it is.
            if (! (v >= lo && v <= hi))
                v = (hi + lo) * 0.5;
        }
        if (! std::isfinite (v))
            v = initial;

        const auto bp = v * G + s1[i];
        const auto lp = bp * G + s2[i];
        // The factor just below 1 lets the stored state slowly die away.
        s1[i] = (2.0 * bp - s1[i]) * 0.999999;
        s2[i] = (2.0 * lp - s2[i]) * 0.999999;

        const auto a = (double) stageA[i] - 1.0;
        // A stage gain of 1 makes a zero, and the last three weights drop out.
        const auto filtered = (a * w[4] + w[1]) * lp + (a * w[5] + w[2]) * bp + (a * w[6] + w[3]) * v;
        const auto out = filtered / stageInputScale + y * w[0];
        const auto stageShare = (double) share[i];
        // A share of 0 hands the input on unchanged.
        y = level * out * stageShare + (1.0 - stageShare) * y;
    }

    return finiteSample (y);
}

float OberheimFilter::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    // Derived from the rate passed in, not from the stored g; damping, gains and shares are those
    // of the last computeCoefficients.
    const auto gain = (double) oberheimIntegratorGain (cutoff, rate);
    if (gain < 0.001)
        return 1.0f;

    // Small-signal response of the stages as processSample runs them (each blended by its share).
    using Complex = std::complex<double>;
    const auto f = juce::jlimit (0.0, 0.4999 * rate, (double) frequencyHz);
    const auto W = std::tan (juce::MathConstants<double>::pi * f / rate) / gain;
    const auto q = 1.0 - W * W;
    const auto& w = modeWeights;

    Complex product = 1.0;
    for (size_t i = 0; i < 8; ++i)
    {
        const auto stageShare = (double) share[i];
        if (stageShare <= 0.0)
            continue;

        const auto d = W * (double) rho[i];
        // Skipping leaves the product as it is instead of dividing by almost zero.
        if (d * d + q * q < 1.0e-10)
            continue;

        const auto lowPass = 1.0 / Complex (q, d);
        const auto bandPass = Complex (0.0, W) * lowPass;
        const auto highPass = -W * W * lowPass;
        const auto a = (double) stageA[i] - 1.0;
        const auto stage = w[0] + (a * w[4] + w[1]) * lowPass + (a * w[5] + w[2]) * bandPass
                           + (a * w[6] + w[3]) * highPass;
        product *= stageShare * stage + (1.0 - stageShare);
    }

    const auto magnitude = std::abs (product);
    return std::isfinite (magnitude) ? (float) magnitude : 0.0f;
}
