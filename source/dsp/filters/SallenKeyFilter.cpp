#include "dsp/filters/SallenKeyFilter.h"

#include "dsp/filters/FilterControlMaps.h"

#include <cmath>
#include <complex>

using namespace FilterControlMaps;

namespace
{
ModeWeights sallenKeyWeights (int mode) noexcept
{
    //                                 dry  LP   BP   HP   LS   Peak HS
    switch (mode)
    {
        case FilterMode::HP: return { 0, 0, 0, 1, 0, 0, 0 };
        case FilterMode::BP: return { 0, 0, 1, 0, 0, 0, 0 };
        case FilterMode::Notch:
        case FilterMode::LPNotchHP: return { 0, 1, 0, 1, 0, 0, 0 };
        case FilterMode::LS: return { 1, 0, 0, 0, 1, 0, 0 };
        case FilterMode::HS: return { 1, 0, 0, 0, 0, 0, 1 };
        case FilterMode::Peak: return { 1, 0, 0, 0, 0, 1, 0 };
        case FilterMode::LPBPHP: return { 0, 0.5, 1, 0.5, 0, 0, 0 };
        default: return { 0, 1, 0, 0, 0, 0, 0 };
    }
}

double saturateDouble (double x) noexcept
{
    return (double) saturateRational ((float) x);
}

constexpr double maximumFeedback = 2.98;
} // namespace

SallenKeyFilter::SallenKeyFilter()
{
    applyParameterRows (7);
}

void SallenKeyFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    setFilterMode (ownMode);
    reset();
}

void SallenKeyFilter::reset()
{
    s1 = 0.0;
    s2 = 0.0;
    lastInput1 = 0.0;
    lastInput2 = 0.0;
}

void SallenKeyFilter::setFilterMode (int mode)
{
    ownMode = mode;
    ownWeights = sallenKeyWeights (mode);
    computeCoefficients();
}

void SallenKeyFilter::setFilter (float cutoffHz, float second, float third, float fourth)
{
    cutoff = finiteOr (cutoffHz, 1000.0f);
    secondArgument = second;
    thirdArgument = third;
    fourthArgument = fourth;
    computeCoefficients();
}

void SallenKeyFilter::computeCoefficients()
{
    // Saturation 0..100 % gives a shaper drive of 0.1..10 on a log scale, 1 at the default 50 %.
    saturation = std::pow (10.0f, (percentToUnit (finiteOr (fourthArgument, 50.0f)) - 0.5f) * 2.0f);
    saturationMakeUp = driveMakeUpGain (saturation);

    const auto previousDrive = drive;
    if (FilterMode::isShelf (ownMode))
    {
        shelfGain = decibelsToGain (secondArgument);
        resonance = shelfShapeToQ (thirdArgument);
        drive = 1.0f;
    }
    else
    {
        shelfGain = 1.0f;
        resonance = finiteOr (secondArgument, 0.707f);
        drive = 1.0f + 9.0f * percentToUnit (thirdArgument);
    }

    if (sampleRate <= 0.0)
        return;

    const auto newG = prewarpCutoff (juce::jlimit (20.0f, (float) (0.48 * sampleRate), cutoff) / (float) sampleRate);
    retuneIntegrator (s1, lastInput1, (double) g, (double) newG);
    retuneIntegrator (s2, lastInput2, (double) g, (double) newG);
    g = newG;

    // The section's damping is 3 - k. A lower resonance raises it and with it the band-pass output, which reads
    // the difference of the two integrators times the damping: what a higher resonance stored there, and the
    // resonance on the low-pass integrator, are taken down to the new setting's (see DampingRescale).
    // The damping counts with the feedback the level adds at the present envelope, which the drive scales.
    const auto newK = (double) juce::jlimit (0.0f, 2.95f, 3.0f - 1.0f / juce::jmax (resonance, 0.5f));
    const auto rescale = DampingRescale::between (3.0 - juce::jmin (levelFeedback (k, previousDrive), maximumFeedback),
                                                  3.0 - juce::jmin (levelFeedback (newK, drive), maximumFeedback));
    if (rescale.changes())
    {
        const auto bandPass = (s1 - s2) * rescale.bandPass;
        s2 *= rescale.lowPass;
        s1 = s2 + bandPass;
    }
    k = newK;
}

double SallenKeyFilter::levelFeedback (double baseFeedback, float driveAmount) const noexcept
{
    // The feedback gain rises with the level towards k0 + 0.5 drive envelope (it then saturates in the loop).
    const auto k0 = juce::jmin (baseFeedback, maximumFeedback);
    return k0 + 0.5 * (double) driveAmount * envelope * juce::jmin (5.0 * envelope, 1.0);
}

float SallenKeyFilter::processSample (float input)
{
    const auto in = (double) (softClip (saturation * input) * saturationMakeUp);

    auto state1 = s1;
    if (! std::isfinite (s1) || ! std::isfinite (s2) || std::abs (s1) > 50.0 || std::abs (s2) > 50.0)
    {
        s2 = 0.0;
        state1 = 0.0;
    }

    const auto level = std::abs (in);
    if (std::isfinite (level))
        envelope += (level - envelope) * (envelope < level ? 0.05 : 0.001);

    auto K = levelFeedback (k, drive);
    const auto r = K * s2;
    if (r != 0.0)
        K = K * saturateDouble (r) / r;

    const auto G0 = (double) g;
    // The section's damping is 3 - G: at 3 it would ring for ever and beyond 3 its own solve runs away (the feedback
    // saturator above acts one sample late and cannot hold it), so the level may raise the resonance up to Q 50.
    const auto G = juce::jmin (K, maximumFeedback);

    const auto H = (G0 * G0 * in + state1 * G0 + (2.0 * G0 + 1.0) * s2) / ((3.0 - G) * G0 + 1.0 + G0 * G0);
    const auto leak = 1.0 - juce::jmax ((double) resonance - 2.0, 0.0) * 1.5e-4;
    // Each integrator outputs g x its input + its state, and its state becomes that output doubled minus the state.
    const auto inverseG = G0 > 0.0 ? 1.0 / G0 : 0.0;
    lastInput2 = (H - s2) * inverseG;
    s2 = (2.0 * H - s2) * leak;

    const auto F = ((G + G0) * H + (G0 * in + state1)) / (2.0 * G0 + 1.0);
    lastInput1 = (F - H * G - state1) * inverseG;
    s1 = ((F - H * G) * 2.0 - state1) * leak;

    const auto B = (F - H) * (3.0 - G);
    const auto& w = ownWeights;
    const auto N = (double) shelfGain - 1.0;
    const auto out = in * w[0] + H * (N * w[4] + w[1]) + B * (N * w[5] + w[2]) + (in - B - H) * (N * w[6] + w[3]);
    return finiteSample (out);
}

float SallenKeyFilter::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    const auto pi = juce::MathConstants<double>::pi;
    const auto e = std::tan (pi * juce::jlimit (20.0, 0.48 * rate, (double) cutoff) / rate);
    if (e < 0.001)
        return 1.0f;

    // The parts are summed as complex values, as the section mixes them.
    using Complex = std::complex<double>;
    const auto W = std::tan (pi * juce::jlimit (0.0, 0.4999 * rate, (double) frequencyHz) / rate) / e;
    const auto q = 3.0 - k;
    const auto l = 1.0 - W * W;
    if (q * q * W * W + l * l < 1.0e-10)
        return 1.0f;

    const auto lowPass = 1.0 / Complex (l, q * W);
    const auto bandPass = Complex (0.0, q * W) * lowPass; // unity at its peak
    const auto highPass = -W * W * lowPass;
    const auto& w = ownWeights;
    const auto N = (double) shelfGain - 1.0;
    const auto magnitude = std::abs (w[0] + (N * w[4] + w[1]) * lowPass + (N * w[5] + w[2]) * bandPass
                                     + (N * w[6] + w[3]) * highPass);
    return std::isfinite (magnitude) ? (float) magnitude : 0.0f;
}
