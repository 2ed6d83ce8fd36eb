#include "dsp/filters/Korg35Filter.h"

#include "dsp/filters/FilterControlMaps.h"

#include <cmath>

using namespace FilterControlMaps;

Korg35Filter::Korg35Filter()
{
    applyParameterRows (5);
}

void Korg35Filter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
    computeCoefficients();
}

void Korg35Filter::reset()
{
    s1 = 0.0;
    s2 = 0.0;
}

void Korg35Filter::setFilter (float cutoffHz, float second, float third, float fourth)
{
    juce::ignoreUnused (fourth);
    cutoff = finiteOr (cutoffHz, 1000.0f);
    resonance = finiteOr (second, 0.707f);
    drive = 1.0f + 9.0f * percentToUnit (third);

    // The output reads the second section scaled by the make-up gain over (k + 1). When a lower resonance or
    // drive raises that scale, the sections are scaled down so the output stays where it was: left alone, what a
    // high resonance or drive stored would come out louder than either setting lets anything through.
    const auto previousScale = driveMakeUp / (k + 1.0);
    driveMakeUp = (double) driveMakeUpGain (drive);
    computeCoefficients();
    const auto scale = driveMakeUp / (k + 1.0);
    if (scale > previousScale && previousScale > 0.0)
    {
        s1 *= previousScale / scale;
        s2 *= previousScale / scale;
    }
}

void Korg35Filter::computeCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const auto fc = juce::jlimit (20.0f, (float) (0.48 * sampleRate), cutoff);
    g = prewarpCutoff (fc / (float) sampleRate);
    k = (double) juce::jlimit (0.0f, 1.98f, 2.0f * resonance);
}

float Korg35Filter::processSample (float input)
{
    if (! std::isfinite (s1) || ! std::isfinite (s2) || std::abs (s1) > 50.0 || std::abs (s2) > 50.0)
        reset();

    const auto in = (double) softClip ((float) ((double) drive * (double) input));
    const auto G = (double) g;

    // Sections: a = (g w + s1) / (1 + g) (one-pole), b = g a + s2 (integrator), with the fed-back value
    // e = (b - k a) / (k + 1) and w = in - e. Solving that loop for a gives the closed form below, and the
    // output b / (k + 1) is exactly 1 / ((k + 1) s^2 + s + 1) on the bilinear frequency axis.
    const auto a = (G * (k + 1.0) * in - G * s2 + (k + 1.0) * s1) / ((k + 1.0) + G + G * G);
    const auto b = G * a + s2;

    // Trapezoidal advance of both sections; the loop is stable for every k >= 0 and the clipped input is
    // bounded, so both states stay within a few units of the input's ceiling.
    s1 = 2.0 * a - s1;
    s2 = 2.0 * b - s2;

    const auto y = (float) (b / (k + 1.0) * driveMakeUp);
    return std::isfinite (y) ? y : 0.0f;
}

float Korg35Filter::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    const auto pi = juce::MathConstants<float>::pi;
    const auto fc = juce::jlimit (20.0f, 0.48f * rate, cutoff);
    const auto tc = std::tan (pi * fc / rate);
    if (tc < 0.001f)
        return 1.0f;

    const auto W = std::tan (pi * juce::jlimit (0.0f, 0.4999f * rate, frequencyHz) / rate) / tc;
    const auto K = (float) k;
    const auto re = 1.0f - (K + 1.0f) * W * W;
    const auto D2 = re * re + W * W;
    if (D2 < 1.0e-10f)
        return 1.0f;
    return 1.0f / std::sqrt (D2);
}
