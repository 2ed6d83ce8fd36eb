/*
 * Holds and runs up to eight two-integrator stages in single precision. applyLayout sets the stage
 * count, shelf gain and output weights; setStage then derives the coefficients, and the band-pass
 * mix needs both. The stored last integrator inputs let setStage retune the states when the gain
 * changes.
 */
#include "dsp/filters/SvfCascade.h"

#include <cmath>

void SvfCascade::clearState() noexcept
{
    s1.fill (0.0f);
    s2.fill (0.0f);
    lastHighPass.fill (0.0f);
    lastBandPass.fill (0.0f);
}

void SvfCascade::applyLayout (const CascadeLayout& layout, const ButterworthTable& butterworth, float gainDb,
                              const ModeWeights& w) noexcept
{
    inverseOrder = layout.inverseOrder;
    activeStages = layout.activeStages;
    layout.halveInactiveStates (s1, s2);
    // Cleared so that a stage brought back later is not retuned from inputs of an earlier run.
    for (auto i = (size_t) activeStages; i < 8; ++i)
        lastHighPass[i] = lastBandPass[i] = 0.0f;

    const auto gain = layout.stageShelfGain (gainDb);
    const auto a = (double) gain - 1.0;

    for (int i = 0; i < 8; ++i)
    {
        const auto s = (size_t) i;
        A[s] = gain;
        share[s] = layout.shareOf (i);
        stageQ[s] = layout.stageQ (butterworth, i);
        lowPassMix[s] = (float) (a * w[ModeWeight::ls] + w[ModeWeight::lp]);
        highPassMix[s] = (float) (a * w[ModeWeight::hs] + w[ModeWeight::hp]);
        bandPassWeight[s] = (float) (a * w[ModeWeight::peak] + w[ModeWeight::bp]);
    }
}

void SvfCascade::setStage (int stage, float stageGain, float damping) noexcept
{
    const auto s = (size_t) stage;
    // Retuning and rescaling compare old with new values, so both must come before g and R are
    // overwritten.
    if (stageGain != g[s])
    {
        retuneIntegrator (s1[s], lastHighPass[s], g[s], stageGain);
        retuneIntegrator (s2[s], lastBandPass[s], g[s], stageGain);
    }
    // A lower resonance lets go of what the stage holds (the stage is 1 / (s^2 + 2R s + 1)).
    const auto rescale = DampingRescale::between (2.0 * (double) R[s], 2.0 * (double) damping);
    s1[s] = (float) (s1[s] * rescale.bandPass);
    s2[s] = (float) (s2[s] * rescale.lowPass);
    g[s] = stageGain;
    R[s] = damping;
    k[s] = 2.0f * damping + stageGain;
    // Solves the stage's delay-free loop in closed form: gain 0.1 and damping 0.5 give k = 1.1 and
    // h = 1 / 1.11, about 0.90.
    h[s] = 1.0f / (k[s] * stageGain + 1.0f);
    // 2R x band-pass has unity gain at the centre.
    bandPassMix[s] = 2.0f * damping * bandPassWeight[s];
}

float SvfCascade::process (float x, float dry) noexcept
{
    auto y = x;

    for (size_t i = 0; i < (size_t) activeStages; ++i)
    {
        const auto hp = (y - s2[i] - k[i] * s1[i]) * h[i];
        const auto bp = hp * g[i] + s1[i];
        const auto lp = bp * g[i] + s2[i];
        // The trapezoidal update mirrors the old state about the output: s1 = 0.2 and bp = 0.5
        // give 0.8.
        s1[i] = 2.0f * bp - s1[i];
        s2[i] = (2.0f * lp - s2[i]) * 0.999999f; // a slight leak keeps the second integrator from drifting
        lastHighPass[i] = hp;
        lastBandPass[i] = bp;
        const auto out = lowPassMix[i] * lp + dry * y + bandPassMix[i] * bp + highPassMix[i] * hp;
        // A share of 0 passes y on unchanged, 1 takes the stage's output whole.
        y = y + (out - y) * share[i];
    }

    if (std::isfinite (y))
        return y;

    // A non-finite sample would otherwise stay in the integrators and silence the filter for good.
    clearState();
    return 0.0f;
}

void SvfCascade::processBlock (float* samples, int numSamples, float dry) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = process (samples[i], dry);
}
