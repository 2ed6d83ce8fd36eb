#include "dsp/filters/SaturatedSVF.h"

SaturatedSVF::SaturatedSVF()
{
    applyParameterRows (1);
    fillButterworthTable (butterworth);

    // Component tolerances: every instance is detuned a little differently.
    juce::Random random;
    for (auto& t : tolerance)
        t = (2.0f * random.nextFloat() - 1.0f) * 0.015f + 1.0f;
}

void SaturatedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    if (spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate))
        sampleRate = spec.sampleRate;

    setFilterMode (filterMode);
    fillButterworthTable (butterworth);
    reset();
}

void SaturatedSVF::reset()
{
    s1.fill (0.0);
    s2.fill (0.0);
}

void SaturatedSVF::setFilterMode (int mode)
{
    filterMode = mode;
    modeWeights = getPlainModeWeights (mode);
}

void SaturatedSVF::setFilter (float cutoff, float second, float third, float fourth)
{
    cutoffHz = finiteOrZero (cutoff);
    resonance = finiteOrZero (second);
    drive = juce::jlimit (1.0, 20.0, (double) (finiteOrZero (third) / 100.0f * 10.0f + 1.0f));
    inverseDrive = 1.0 / drive;

    if (layoutCountdown == 0)
    {
        const auto slope = SlopeOrder::forMode (finiteOrZero (fourth) / 12.0f, filterMode);
        gainDb = FilterMode::isShelf (filterMode) ? (double) resonance : 0.0;
        if (filterMode == FilterMode::Peak)
            peakQ = slope.peakQ;
        order = slope.order;
        updateStageGains();
    }

    computeCoefficients();

    if (++layoutCountdown >= layoutInterval)
        layoutCountdown = 0;
}

void SaturatedSVF::updateStageGains()
{
    const auto layout = CascadeLayout::fromOrder (order);
    inverseOrder = layout.inverseOrder;
    activeStages = layout.activeStages;
    layout.halveInactiveStates (s1, s2);

    const auto gain = std::exp2 ((float) (gainDb / ((double) layout.order * 20.0)) * 3.321928f);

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
    const auto rate = (float) sampleRate;
    const auto fc = juce::jlimit (20.0f, juce::jmax (20.0f, rate * 0.49f), cutoffHz);
    const auto g = prewarpCutoff (fc / rate);

    for (size_t i = 0; i < 8; ++i)
    {
        stageA[i] = layoutShelfGain[i];
        activeShare[i] = layoutShare[i];
        stageG[i] = g * tolerance[i];
        const auto q = filterMode == FilterMode::Peak ? scalePeakQ (peakQ, (float) gainDb) : stageQ[i];
        stageR[i] = dampingForQ (q, 0.01f);
    }
}

void SaturatedSVF::forceStageUpdate()
{
    layoutCountdown = 0;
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
        const auto u = (v - k * s1[i]) * D;

        // Band-pass b solves b = s1 + g / D tanh((v - k b) D).
        double b;
        if (std::abs (u) > 6.0)
        {
            b = s1[i] + (u > 0.0 ? 1.0 : -1.0) * invD * g;
        }
        else
        {
            b = s1[i];
            for (int step = 0; step < 4; ++step)
            {
                const auto t = std::tanh ((v - k * b) * D);
                const auto F = t * invD * g + s1[i] - b;
                const auto d = juce::jmax (1.0 - t * t, 0.001);
                auto J = -1.0 - d * k * g;
                if (std::abs (J) < 1.0e-6)
                    J = J < 0.0 ? -1.0e-6 : 1.0e-6;
                b -= juce::jlimit (-0.5, 0.5, F / J);
            }
        }
        if (! std::isfinite (b))
            b = s1[i];

        const auto lp = b * g + s2[i];
        const auto hp = v - k * b;

        // The states pass through the soft saturator, which keeps them bounded.
        const auto p = (float) ((2.0 * b - s1[i]) * (double) 0.333333f);
        const auto q = (float) ((2.0 * lp - s2[i]) * (double) 0.333333f);
        s1[i] = (double) (3.0f * saturateRational (p)) * 0.999999;
        s2[i] = (double) (3.0f * saturateRational (q)) * 0.999999;

        const auto out = (a * w[ModeWeight::peak] + w[ModeWeight::bp]) * (b * r) + (a * w[ModeWeight::ls] + w[ModeWeight::lp]) * lp
                         + hp * (a * w[ModeWeight::hs] + w[ModeWeight::hp]) + w[ModeWeight::dry] * y;
        const auto share = (double) activeShare[i];
        y = out * share + (1.0 - share) * y;
    }

    return std::isfinite (y) ? (float) y : 0.0f;
}

float SaturatedSVF::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    return svfCascadeMagnitude (filterMode, frequencyHz, rate, stageG, stageR, activeShare, stageA);
}
