#include "dsp/filters/SaturatedSVF.h"

SaturatedSVF::SaturatedSVF() : SaturatedCascade (1, getPlainModeWeights)
{
    // Component tolerances: every instance is detuned a little differently.
    juce::Random random;
    for (auto& t : tolerance)
        t = (2.0f * random.nextFloat() - 1.0f) * 0.015f + 1.0f;
}

void SaturatedSVF::reset()
{
    SaturatedCascade::reset();
    lastInput1.fill (0.0);
    lastInput2.fill (0.0);
}

void SaturatedSVF::updateStageGains()
{
    const auto layout = beginLayout();
    const auto gain = std::exp2 ((float) ((double) gainDb / ((double) layout.order * 20.0)) * 3.321928f);

    // The resonance is spread over the whole stages: each takes the n-th root of the overall resonance gain.
    auto root = 1.0f;
    if (! FilterMode::isShelf (filterMode))
    {
        const auto level = std::exp2 ((resonance * 0.1f * 30.0f - 3.0f) * 0.05f * 3.321928f);
        const auto t = (level - 0.1f) * 0.05025f;
        const auto column = t < 0.0f ? 0 : juce::jmin (255, (int) (juce::jmin (t, 1.0f) * 255.0f + 0.5f));
        const auto row = juce::jlimit (0, 7, layout.wholeStages - 1);
        root = getOrderRootTable()[(size_t) row][(size_t) column];
    }

    for (int i = 0; i < 8; ++i)
    {
        const auto s = (size_t) i;
        layoutShelfGain[s] = gain;
        stageQ[s] = layout.stageQ (butterworth, i) * root;
        layoutShare[s] = layout.shareOf (i);
    }
}

void SaturatedSVF::computeCoefficients()
{
    const auto fc = juce::jlimit (20.0f, juce::jmax (20.0f, cutoffCeiling), cutoffHz);
    const auto g = prewarpCutoff (fc / sampleRate);

    for (size_t i = 0; i < 8; ++i)
    {
        stageA[i] = layoutShelfGain[i];
        share[i] = layoutShare[i];
        const auto stageGain = g * tolerance[i];
        retuneIntegrator (s1[i], lastInput1[i], (double) stageG[i], (double) stageGain);
        retuneIntegrator (s2[i], lastInput2[i], (double) stageG[i], (double) stageGain);
        stageG[i] = stageGain;
        setStageDamping (i, stageQ[i]);
    }
}

double SaturatedSVF::solveBandPass (double s1, double v, double g, double k, double D, double invD) noexcept
{
    // b = s1 + g / D tanh((v - k b) D). The right side falls as b rises, so the root is unique and lies within
    // s1 +- g / D; at high cutoffs g k is large and the root can sit far from s1, so the Newton steps are kept
    // inside that bracket (bisecting when a step leaves it) and start from the linear solution.
    const auto reach = g * invD;
    const auto saturated = (v - k * s1) > 0.0 ? 1.0 : -1.0;
    const auto candidate = s1 + saturated * reach;
    if ((v - k * candidate) * D * saturated > 6.0)
        return candidate; // driven so far that tanh is +-1 at the root

    auto lo = s1 - reach, hi = s1 + reach;
    auto b = juce::jlimit (lo, hi, (s1 + g * v) / (1.0 + g * k));
    for (int step = 0; step < 4; ++step)
    {
        const auto t = std::tanh ((v - k * b) * D);
        const auto F = t * reach + s1 - b;
        if (std::abs (F) < 1.0e-12)
            break;
        if (F > 0.0)
            lo = b;
        else
            hi = b;

        const auto J = -1.0 - juce::jmax (1.0 - t * t, 0.001) * k * g; // at most -1
        b -= F / J;
        if (! (b > lo && b < hi))
            b = 0.5 * (lo + hi);
    }
    return std::isfinite (b) ? b : s1;
}

float SaturatedSVF::processSample (float input)
{
    const auto D = drive;
    const auto invD = inverseDrive;
    const auto& w = modeWeights;
    auto y = (double) input;

    for (size_t i = 0; i < (size_t) activeStages; ++i)
    {
        const auto g = (double) stageG[i];
        const auto r = 2.0 * (double) stageR[i];
        const auto k = r + g;
        const auto a = (double) stageA[i] - 1.0;

        const auto v = y - s2[i];
        const auto b = solveBandPass (s1[i], v, g, k, D, invD);
        const auto lp = b * g + s2[i];
        const auto hp = v - k * b;
        // b = s1 + g x (the first integrator's input), lp = s2 + g x b.
        lastInput1[i] = g > 0.0 ? (b - s1[i]) / g : 0.0;
        lastInput2[i] = b;

        // The states pass through the soft saturator, which keeps them bounded.
        const auto p = (float) ((2.0 * b - s1[i]) * (double) 0.333333f);
        const auto q = (float) ((2.0 * lp - s2[i]) * (double) 0.333333f);
        s1[i] = (double) (3.0f * saturateRational (p)) * 0.999999;
        s2[i] = (double) (3.0f * saturateRational (q)) * 0.999999;

        const auto out = (a * w[ModeWeight::peak] + w[ModeWeight::bp]) * (b * r)
                         + (a * w[ModeWeight::ls] + w[ModeWeight::lp]) * lp
                         + hp * (a * w[ModeWeight::hs] + w[ModeWeight::hp]) + w[ModeWeight::dry] * y;
        const auto stageShare = (double) share[i];
        y = out * stageShare + (1.0 - stageShare) * y;
    }

    return std::isfinite (y) ? (float) y : 0.0f;
}
