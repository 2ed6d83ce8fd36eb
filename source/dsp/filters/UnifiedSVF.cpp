#include "dsp/filters/UnifiedSVF.h"

#include "dsp/filters/FilterControlMaps.h"

#include <cmath>
#include <complex>

using namespace FilterControlMaps;

namespace
{
// Integrator gain; held at 0.97, so cutoffs above about 0.243 x the sample rate all sound alike.
float unifiedIntegratorGain (float cutoffHz, double sampleRate) noexcept
{
    const auto fc = juce::jlimit (20.0f, (float) (0.48 * sampleRate), cutoffHz);
    return juce::jmin (prewarpCutoff (fc / (float) sampleRate), 0.97f);
}

double guardState (double state) noexcept
{
    if (! std::isfinite (state))
        return 0.0;
    if (std::abs (state) > 1.0e8)
        return (double) saturateRational ((float) (state / 1.0e8)) * 1.0e8;
    return state;
}
} // namespace

UnifiedSVF::UnifiedSVF()
{
    applyParameterRows (3);
}

void UnifiedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
    computeCoefficients();
}

void UnifiedSVF::reset()
{
    s1.fill (0.0);
    s2.fill (0.0);
}

void UnifiedSVF::setFilter (float cutoffHz, float second, float third, float fourth)
{
    cutoff = finiteOr (cutoffHz, 1000.0f);
    secondArgument = second;
    thirdArgument = third;
    fourthArgument = fourth;
    computeCoefficients();
}

int UnifiedSVF::stageCount() const noexcept
{
    return juce::jlimit (1, 8, (int) std::ceil (order));
}

void UnifiedSVF::computeCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    order = juce::jlimit (1.0f, 8.0f, finiteOr (fourthArgument, 12.0f) / 12.0f);
    const auto shelf = FilterMode::isShelf (filterMode);

    if (shelf)
    {
        // Boost in dB, shared evenly by the stages; the shelf Q from Shape.
        driveValue = std::pow (10.0f, juce::jlimit (-48.0f, 48.0f, finiteOr (secondArgument, 0.0f)) / (20.0f * order));
        resonance = shelfShapeToQ (thirdArgument);
    }
    else
    {
        // Drive 0..100 % sets the feedback 0..0.995 in even steps; A is the value whose fb formula gives that.
        resonance = juce::jlimit (0.01f, 10.0f, finiteOr (secondArgument, 0.707f));
        const auto feedback = 0.995f * percentToUnit (thirdArgument);
        driveValue = std::sqrt (feedback / (1.0f - feedback));
    }

    g = unifiedIntegratorGain (cutoff, sampleRate);

    auto r0 = resonance > 0.01f ? 1.0f / (2.0f * resonance) : 1.0f;
    r0 = juce::jmax (r0, 0.05f);

    const auto n = stageCount();
    const auto c = n == 1 ? 1.0f : 1.0f / std::sqrt (std::pow (2.0f, 1.0f / (float) n) - 1.0f);
    const auto q = resonance / 0.707f;
    const auto previousK = k;
    k = juce::jmax (((1.0f / (q * q + 1.0f)) * (c - 1.0f) + 1.0f) * r0, 0.05f);

    // A lower resonance lets go of what the stages hold (each stage is 1 / (s^2 + 2k s + 1)).
    const auto rescale = DampingRescale::between (2.0 * (double) previousK, 2.0 * (double) k);
    if (rescale.changes())
        for (size_t i = 0; i < 8; ++i)
        {
            s1[i] *= rescale.bandPass;
            s2[i] *= rescale.lowPass;
        }

    fb = 0.0f;
    if (! shelf && n >= 2)
    {
        fb = juce::jmin (1.0f - 1.0f / (driveValue * driveValue + 1.0f), 0.995f);

        // Bound the loop gain by the peak of |L M^(n-1)| (|L| peaks at 1 / (2k sqrt(1 - k^2)) below k = 0.707,
        // |BP| at 1 / 2k, |notch| at 1): below 0.995 / peak^0.2 at every frequency, so the loop is stable and a
        // resonant cascade gains little more ringing from it, while a flat cascade keeps the full 0.995.
        const auto lowPassPeak = k >= 0.70710678f ? 1.0f : 1.0f / (2.0f * k * std::sqrt (1.0f - k * k));
        const auto modePeak = filterMode == FilterMode::BP      ? 1.0f / (2.0f * k)
                              : filterMode == FilterMode::Notch ? 1.0f
                                                                : lowPassPeak;
        const auto loopPeak = lowPassPeak * std::pow (modePeak, (float) (n - 1));
        fb = juce::jmin (fb, 0.995f / std::pow (loopPeak, 1.2f));
    }
}

double UnifiedSVF::stageOutput (double in, double hp, double bp, double lp) const noexcept
{
    const auto shelfGainMinusOne = (double) driveValue - 1.0;
    switch (filterMode)
    {
        case FilterMode::HP: return hp;
        case FilterMode::BP: return bp;
        case FilterMode::Notch: return lp + hp;
        case FilterMode::LS: return shelfGainMinusOne * lp + in;
        case FilterMode::HS: return shelfGainMinusOne * hp + in;
        case FilterMode::Peak: return shelfGainMinusOne * 2.0 * (double) k * bp + in; // unity-peak band-pass
        default: return lp;
    }
}

float UnifiedSVF::processSample (float input)
{
    const auto x = (double) input;
    const auto G = (double) g;
    const auto d = 1.0 + 2.0 * (double) k * G + G * G;
    const auto stateWeight = 2.0 * (double) k + G;
    const auto n = stageCount();

    // One stage: hp = (in - (2k + g) s1 - s2) / d, bp = g hp + s1, lp = g bp + s2.
    auto runStage = [&] (int i, double in, double& hp, double& bp, double& lp)
    {
        hp = (in - stateWeight * s1[(size_t) i] - s2[(size_t) i]) / d;
        bp = G * hp + s1[(size_t) i];
        lp = G * bp + s2[(size_t) i];
    };

    auto in = x;
    if (fb > 0.0f)
    {
        // Every stage output is affine in the stage input (slope P, offset from the state), so the loop
        // in0 = x - fb lp(n-1) is solved in closed form: in(n-1) = a in0 + b and lp(n-1) = (g^2/d) in(n-1) + Lq.
        double hp, bp, lp;
        const auto slope = stageOutput (1.0, 1.0 / d, G / d, G * G / d);
        auto a = 1.0, b = 0.0;
        for (int i = 0; i < n - 1; ++i)
        {
            runStage (i, 0.0, hp, bp, lp);
            a *= slope;
            b = slope * b + stageOutput (0.0, hp, bp, lp);
        }
        runStage (n - 1, 0.0, hp, bp, lp);
        const auto lowPassSlope = G * G / d;
        in = (x - (double) fb * (lowPassSlope * b + lp)) / (1.0 + (double) fb * lowPassSlope * a);
    }

    std::array<float, 9> outputs {};
    outputs[0] = input;
    for (int i = 0; i < n; ++i)
    {
        double hp, bp, lp;
        runStage (i, in, hp, bp, lp);
        s1[(size_t) i] = guardState (2.0 * bp - s1[(size_t) i]);
        s2[(size_t) i] = guardState ((2.0 * lp - s2[(size_t) i]) * 0.999999);
        outputs[(size_t) i + 1] = (float) stageOutput (in, hp, bp, lp);
        in = (double) outputs[(size_t) i + 1];
    }

    for (int i = n; i < 8; ++i)
    {
        s1[(size_t) i] = 0.0;
        s2[(size_t) i] = 0.0;
    }

    const auto whole = juce::jmin ((int) order, n);
    const auto next = juce::jmin (whole + 1, n);
    const auto t = order - (float) (int) order;
    const auto y = (1.0f - t) * outputs[(size_t) whole] + t * outputs[(size_t) next];
    return std::isfinite (y) ? y : 0.0f;
}

float UnifiedSVF::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    const auto gain = (double) unifiedIntegratorGain (cutoff, rate);
    if (gain < 0.001)
        return (filterMode == FilterMode::HP || filterMode == FilterMode::HS) ? 0.0f : 1.0f;

    // The small-signal response of the structure that processSample runs, on the bilinear frequency axis.
    using Complex = std::complex<double>;
    const auto f = juce::jlimit (0.0, 0.4999 * rate, (double) frequencyHz);
    const auto W = std::tan (juce::MathConstants<double>::pi * f / rate) / gain;
    const auto K = (double) k;
    const auto D = Complex (1.0 - W * W, 2.0 * K * W);
    const auto lowPass = 1.0 / D;
    const auto highPass = -W * W / D;
    const auto bandPass = Complex (0.0, W) / D;
    const auto a = (double) driveValue - 1.0;

    Complex stage;
    switch (filterMode)
    {
        case FilterMode::HP: stage = highPass; break;
        case FilterMode::BP: stage = bandPass; break;
        case FilterMode::Notch: stage = lowPass + highPass; break;
        case FilterMode::LS: stage = 1.0 + a * lowPass; break;
        case FilterMode::HS: stage = 1.0 + a * highPass; break;
        case FilterMode::Peak: stage = 1.0 + a * 2.0 * K * bandPass; break;
        default: stage = lowPass; break;
    }

    const auto n = stageCount();
    const auto loopInput = 1.0 / (1.0 + (double) fb * lowPass * std::pow (stage, n - 1));
    const auto whole = juce::jmin ((int) order, n);
    const auto next = juce::jmin (whole + 1, n);
    const auto t = (double) (order - (float) (int) order);
    const auto magnitude = std::abs (((1.0 - t) * std::pow (stage, whole) + t * std::pow (stage, next)) * loopInput);
    return std::isfinite (magnitude) ? (float) magnitude : 0.0f;
}
