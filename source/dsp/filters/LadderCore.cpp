/*
 * Holds the arithmetic of a four-stage low-pass ladder with saturated feedback, for both sound and
 * drawing. For sound, processCore finds the fourth stage's output first, because the feedback
 * depends on it within the same sample, then runs the stages forward from that value and updates
 * the caller's arrays. For drawing, relativeFrequency turns a frequency into a ratio to the
 * cutoff, and analyse evaluates the linear loop there, without saturation or noise.
 */
#include "dsp/filters/LadderCore.h"

#include "dsp/filters/FilterControlMaps.h"

#include <cmath>

using namespace FilterControlMaps;

namespace LadderCore
{
Targets readControls (int mode, float cutoffHz, float second, float third, float fourth, float maxDriveGain) noexcept
{
    Targets targets;
    targets.cutoff = finiteOr (cutoffHz, 1000.0f);
    if (FilterMode::isShelf (mode))
    {
        targets.shelfGain = decibelsToGain (second);
        targets.order = 1.0f + 3.0f * percentToUnit (fourth);
        targets.resonance = 0.707f;
    }
    else
    {
        // A slope of 30 gives order 2.5, halfway between the second and third taps.
        targets.order = juce::jlimit (1.0f, 4.0f, finiteOr (fourth, 12.0f) / 12.0f);
        targets.resonance = juce::jlimit (0.0f, 10.0f, finiteOr (second, 0.707f));
    }
    targets.drive = 1.0f + maxDriveGain * percentToUnit (third);
    return targets;
}

double feedbackFor (float resonance, double scale) noexcept
{
    const auto r = 0.1f * resonance;
    return scale * (double) (r * r);
}

StageOutputs processCore (std::array<double, 4>& s, std::array<double, 4>& u, float g, double k, float drive,
                          float input, double noise, int maxSteps, bool stopWhenConverged, double outputScale) noexcept
{
    const auto G0 = (double) g;
    const auto onePlus = 1.0 + G0;
    const auto G = G0 / onePlus;
    // For a feedback node v the fourth stage gives h * v + S, which reduces the whole loop to one
    // equation in y.
    const auto h = G * G * G * G;

    // The fourth stage's output for a zero input.
    const auto S = (((s[0] / onePlus * G0 + s[1]) / onePlus * G0 + s[2]) / onePlus * G0 + s[3]) / onePlus;

    // A non-finite sample counts as silence, so it cannot leave NaN in the stage states.
    auto in = std::isfinite (input) ? 0.75 * (double) softClip (drive * input) : 0.0;
    // A tiny noise lets a silent, fully resonant ladder start to ring.
    in += (std::abs (in) * 1.0e-5 * ((double) drive * 0.2 + 1.0) + k * 1.0e-6) * noise;

    // Solve y = Y - h sat(k y) + S for the fourth stage's output.
    const auto Y = in * h;
    auto lo = S - 2.0, hi = S + 2.0, y = S;
    for (int step = 0; step < maxSteps; ++step)
    {
        const auto a = (double) saturateRational ((float) juce::jlimit (-20.0, 20.0, k * y));
        const auto F = a * h + (y - Y) - S;
        if (stopWhenConverged && std::abs (F) < 1.0e-7)
            break;

        // For k >= 0, F grows with y, so its sign tells which side of the root y lies on and which
        // end of the bracket can move.
        if (F >= 0.0)
            hi = y;
        else
            lo = y;

        auto D = (1.0 - a * a) * k * h + 1.0;
        if (std::abs (D) < 1.0e-6)
            D = D < 0.0 ? -1.0e-6 : 1.0e-6;

        // The step is capped at 0.25, and one that leaves the bracket is replaced by the midpoint;
        // the negated test also catches NaN.
        y -= juce::jlimit (-0.25, 0.25, F / D);
        if (! (y >= lo && y <= hi))
            y = (lo + hi) * 0.5;

        if (stopWhenConverged && hi - lo < 1.0e-10)
            break;
    }
    if (! std::isfinite (y))
        y = S;

    StageOutputs out;
    out.v = in - (double) saturateRational ((float) (k * y));
    out.y1 = (out.v * G0 + s[0]) / onePlus;
    s[0] = (2.0 * out.y1 - s[0]) * 0.999999;
    out.y2 = (out.y1 * G0 + s[1]) / onePlus;
    s[1] = (2.0 * out.y2 - s[1]) * 0.999999;
    out.y3 = (out.y2 * G0 + s[2]) / onePlus;
    s[2] = (2.0 * out.y3 - s[2]) * 0.999999;
    out.y4 = (out.y3 * G0 + s[3]) / onePlus;
    s[3] = (2.0 * out.y4 - s[3]) * 0.999999;
    // These are the integrators' inputs, taken before the output scaling so they stay at the level
    // of the states.
    u = { out.v - out.y1, out.y1 - out.y2, out.y2 - out.y3, out.y3 - out.y4 };

    out.v *= outputScale;
    out.y1 *= outputScale;
    out.y2 *= outputScale;
    out.y3 *= outputScale;
    out.y4 *= outputScale;
    return out;
}

void tapBlend (float order, int& index, double& fraction) noexcept
{
    // Order 2.5 gives index 2 and fraction 0.5; order 4 gives index 3 and fraction 1, so index + 1
    // never passes the last tap.
    index = order <= 0.0f ? 1 : juce::jlimit (1, 3, (int) order);
    fraction = order >= 4.0f ? 1.0 : (double) order - (double) index;
}

Analysis analyse (double W, double k) noexcept
{
    using Complex = std::complex<double>;
    Analysis result;

    const auto W2 = W * W;
    const auto A = 1.0 - 6.0 * W2 + W2 * W2; // (1 + jW)^4 = A + jB
    const auto B = 4.0 * W * (1.0 - W2);
    const auto h = A * A + B * B;
    if (h < 1.0e-10)
        return result;

    // D = 1 + k / (1 + jW)^4, the loop's denominator; the feedback node is U = 1 / D and the stages divide
    // it by (1 + jW) each.
    const auto Dr = 1.0 + k * A / h, Di = -k * B / h;
    // At the cutoff (W = 1) the fourth power is -4, so k = 4 makes D zero: the response has no
    // finite value and the result stays invalid.
    const auto o = Dr * Dr + Di * Di;
    if (o < 1.0e-10)
        return result;

    const Complex pole (1.0, W);
    result.u = Complex (Dr, -Di) / o;
    result.y1 = result.u / pole;
    result.y2 = result.y1 / pole;
    result.y3 = result.y2 / pole;
    result.y4 = result.y3 / pole;
    result.valid = true;
    return result;
}

bool relativeFrequency (float frequencyHz, float cutoffHz, float rate, double& W) noexcept
{
    if (rate <= 0.0f)
        return false;

    const auto pi = juce::MathConstants<double>::pi;
    const auto fc = juce::jlimit (20.0, 0.48 * rate, (double) cutoffHz);
    const auto f = juce::jlimit (0.0, 0.4999 * rate, (double) frequencyHz);
    // The ratio is 1 at the cutoff, and the limits above keep both tangents below their pole at
    // half the rate.
    W = std::tan (pi * f / rate) / std::tan (pi * fc / rate);
    return std::isfinite (W);
}
} // namespace LadderCore
