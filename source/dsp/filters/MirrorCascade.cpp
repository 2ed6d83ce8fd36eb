/*
 * Runs two chains of eight state-variable stages, one at the cutoff and one at its mirror image,
 * and hands back their outputs per stage for the owner to mix. setTargets stores the parameters,
 * computeLayout turns them into frequencies and a stage split without changing anything, and
 * computeStages writes the coefficients and shares from that layout. processStage then advances
 * both sides of one stage, while stageResponse evaluates the same stage for drawing and leaves the
 * states alone. The damping and gain arrays belong to the caller, which passes them in again for
 * each stage.
 */
#include "dsp/filters/MirrorCascade.h"

#include "dsp/analysis/SpectrumRange.h"

#include <cmath>

namespace
{
float melPosition (float hz) noexcept
{
    return juce::jlimit (0.0f, 1.0f, convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz));
}

// Inverse of melPosition; a position outside 0..1 lands on 20 Hz or 20 kHz.
float melFrequency (float position) noexcept
{
    return convertSpectrumFullRange_Mel (20.0f, 20000.0f, juce::jlimit (0.0f, 1.0f, position));
}

/** Weighted output of one side: L x LP + P x unity-peak BP + H x HP. */
struct SideWeights
{
    double lowPass, bandPass, highPass;
};

SideWeights weightsFor (const ModeWeights& w, float shelfGain) noexcept
{
    // The shelf weights scale with gain - 1 because the dry signal is added separately: at a gain
    // of 1 they vanish, at a gain of 2 the weighted output is added once more.
    const auto a = (double) shelfGain - 1.0;
    return { a * w[ModeWeight::ls] + w[ModeWeight::lp], a * w[ModeWeight::peak] + w[ModeWeight::bp],
             a * w[ModeWeight::hs] + w[ModeWeight::hp] };
}
} // namespace

void MirrorCascade::reset() noexcept
{
    s1a.fill (0.0);
    s2a.fill (0.0);
    s1b.fill (0.0);
    s2b.fill (0.0);
    // The last inputs go together with the states, or the next retune would work from a signal
    // that is gone.
    u1a.fill (0.0);
    u2a.fill (0.0);
    u1b.fill (0.0);
    u2b.fill (0.0);
}

void MirrorCascade::setModeWeights (int mode) noexcept
{
    // The cases write only their non-zero weights, so both sets have to start from zero.
    weights1 = {};
    weights2 = {};
    auto& a = weights1;
    auto& b = weights2;

    switch (mode)
    {
        case FilterMode::HP:
            a[ModeWeight::hp] = 1.0;
            b[ModeWeight::lp] = 1.0;
            break;
        case FilterMode::BP:
            a[ModeWeight::bp] = 1.0;
            b[ModeWeight::bp] = 1.0;
            break;
        case FilterMode::Notch:
        case FilterMode::LPNotchHP:
            a[ModeWeight::lp] = a[ModeWeight::hp] = 1.0;
            b[ModeWeight::lp] = b[ModeWeight::hp] = 1.0;
            break;
        case FilterMode::LS:
            // Side 2 gets the opposite shelf, so low and high shelf keep their roles on either
            // side of the centre.
            a[ModeWeight::dry] = a[ModeWeight::ls] = 1.0;
            b[ModeWeight::dry] = b[ModeWeight::hs] = 1.0;
            break;
        case FilterMode::HS:
            a[ModeWeight::dry] = a[ModeWeight::hs] = 1.0;
            b[ModeWeight::dry] = b[ModeWeight::ls] = 1.0;
            break;
        case FilterMode::Peak:
            a[ModeWeight::dry] = a[ModeWeight::peak] = 1.0;
            b[ModeWeight::dry] = b[ModeWeight::peak] = 1.0;
            break;
        case FilterMode::LPBPHP:
            a[ModeWeight::lp] = a[ModeWeight::hp] = 0.5;
            a[ModeWeight::bp] = 1.0;
            b = a;
            break;
        case FilterMode::LSPeakHS:
            a[ModeWeight::dry] = a[ModeWeight::ls] = a[ModeWeight::peak] = a[ModeWeight::hs] = 1.0;
            b = a;
            break;
        default: // LP and every mode without a row of its own: a low-pass paired with a high-pass
            a[ModeWeight::lp] = 1.0;
            b[ModeWeight::hp] = 1.0;
            break;
    }
}

void MirrorCascade::setTargets (int mode, float cutoff, float resonanceOrGain, float centrePercent,
                                float slopeDb) noexcept
{
    centre = juce::jlimit (0.0f, 1.0f, finiteOrZero (centrePercent) / 100.0f);
    order = finiteOrZero (slopeDb) / 12.0f;
    cutoffHz = finiteOrZero (cutoff);

    if (FilterMode::isShelf (mode))
    {
        // The shelf set's second parameter is "Boost" in dB; both mirror models read it as it is published.
        gainDb = juce::jlimit (-24.0f, 24.0f, finiteOrZero (resonanceOrGain));
        resonance = 0.707f;

        if (mode == FilterMode::Peak)
        {
            // Peak reads the slope as a Q: 12 dB gives order 1 and Q 0.707, 96 dB gives order 8
            // and Q 10. The order then drops to 1, so a single stage carries the whole peak.
            peakQ = (order - 1.0f) / 7.0f * 9.293f + 0.707f;
            order = 1.0f;
        }
    }
    else
    {
        resonance = finiteOrZero (resonanceOrGain);
    }
}

MirrorCascade::Layout MirrorCascade::computeLayout() const noexcept
{
    Layout l;
    // The lower bound keeps the divisions by the order finite. An order of 2.5 gives 2 whole
    // stages, 3 next stages and a fraction of 0.5; at 8 the fraction is 0 and nextStages stays at
    // 8, the last row the table is read at.
    l.order = order > 0.001f ? juce::jmin (order, 8.0f) : 0.001f;
    l.wholeStages = (int) l.order;
    l.nextStages = juce::jmin (l.wholeStages + 1, 8);
    l.fraction = l.order - (float) l.wholeStages;

    const auto rate = (float) sampleRate;
    const auto ceiling = rate * 0.49f;
    l.cutoffHz = cutoffHz < 20.0f ? 20.0f : juce::jmin (cutoffHz, ceiling);

    l.lowPosition = melPosition (20.0f);
    l.topPosition = melPosition (ceiling);
    l.centrePosition = (l.topPosition - l.lowPosition) * centre + l.lowPosition;
    l.cutoffPosition = melPosition (l.cutoffHz);

    // Reflects the cutoff about the centre in mel positions: centre 0.5 and cutoff 0.3 give 0.7.
    // Centre 0.75 with the same cutoff would give 1.2, which melFrequency holds at 1.
    const auto mirrored = melFrequency (2.0f * l.centrePosition - l.cutoffPosition);
    l.mirrorHz = mirrored < 20.0f ? 20.0f : juce::jmin (mirrored, ceiling);

    l.shelfGain = std::exp2 ((gainDb / (l.order * 20.0f)) * 3.321928f);
    return l;
}

void MirrorCascade::computeStages (const Layout& l, int mode, bool scaleResonance, std::array<float, 8>& stageR,
                                   std::array<float, 8>& stageA) noexcept
{
    const auto rate = (float) sampleRate;
    const auto side1G = prewarpCutoff (l.cutoffHz / rate);
    const auto side2G = prewarpCutoff (l.mirrorHz / rate);
    // Resonance 10 stands for 24 dB, on top of a fixed 3 dB, and dividing by the order spreads the
    // sum over the stages. At order 1 the factor is about 1.41 for resonance 0 and about 22.4 for
    // resonance 10.
    const auto resonanceScale = std::exp2 ((((resonance / 10.0f) * 24.0f) / 20.0f + 0.150515f) / l.order * 3.321928f);
    const auto shelf = FilterMode::isShelf (mode);

    for (int i = 0; i < 8; ++i)
    {
        const auto idx = (size_t) i;
        // Retuning compares the old g with the new one, so all four calls must come before g1 and
        // g2 are overwritten.
        retuneIntegrator (s1a[idx], u1a[idx], (double) g1[idx], (double) side1G);
        retuneIntegrator (s2a[idx], u2a[idx], (double) g1[idx], (double) side1G);
        retuneIntegrator (s1b[idx], u1b[idx], (double) g2[idx], (double) side2G);
        retuneIntegrator (s2b[idx], u2b[idx], (double) g2[idx], (double) side2G);
        g1[idx] = side1G;
        g2[idx] = side2G;
        stageA[idx] = l.shelfGain;

        float q;
        if (mode == FilterMode::Peak)
        {
            q = scalePeakQ (peakQ, gainDb);
        }
        else
        {
            // The Q glides between the tables for the whole and the next stage count. At order
            // 2.5, stages 0 and 1 take the mean of their 2-stage and 3-stage values, while stage 2
            // has no 2-stage value and uses the 3-stage one alone.
            const auto next = butterworth[(size_t) l.nextStages][(size_t) juce::jmin (i, l.nextStages - 1)];
            const auto whole = i < l.wholeStages
                                   ? butterworth[(size_t) l.wholeStages][(size_t) juce::jmin (i, l.wholeStages - 1)]
                                   : next;
            q = (l.fraction * next + (1.0f - l.fraction) * whole) * (scaleResonance ? resonanceScale : 1.0f);
        }

        const auto damping = dampingForQ (q, 0.05f);

        // A lower resonance lets go of what both sides' stages hold (each is 1 / (s^2 + 2R s + 1)).
        const auto rescale = DampingRescale::between (2.0 * (double) stageR[idx], 2.0 * (double) damping);
        // The rescale factors come from the previous damping, so stageR is replaced only after
        // they have been worked out.
        s1a[idx] *= rescale.bandPass;
        s2a[idx] *= rescale.lowPass;
        s1b[idx] *= rescale.bandPass;
        s2b[idx] *= rescale.lowPass;
        stageR[idx] = damping;

        if (i < l.wholeStages)
        {
            share[idx] = 1.0f;
        }
        else if (i == l.wholeStages)
        {
            // The partial last stage blends in proportion to its gain in dB, so the slope moves smoothly.
            const auto v = shelf ? l.shelfGain : q;
            // Solves 1 + share (v - 1) = v^fraction: v = 4 and a fraction of 0.5 give a share of
            // 1/3 and a blended gain of 2. Near v = 1 the quotient tends to 0 / 0, so its limit,
            // the fraction, is used.
            share[idx] = std::abs (v - 1.0f) > 0.001f ? (std::pow (v, l.fraction) - 1.0f) / (v - 1.0f) : l.fraction;
        }
        else
        {
            share[idx] = 0.0f;
        }
    }
}

MirrorCascade::StageSums MirrorCascade::processStage (int i, double y, double r, float shelfGain) noexcept
{
    const auto idx = (size_t) i;
    const auto w1 = weightsFor (weights1, shelfGain);
    const auto w2 = weightsFor (weights2, shelfGain);

    auto runSide = [y, r] (double g, double& s1, double& s2, double& u1, double& u2, const SideWeights& w)
    {
        const auto gr = g + r;
        // Solves hp = y - r bp - lp directly, although bp and lp contain hp, so the loop needs no
        // sample of delay.
        const auto hp = (y - s2 - s1 * gr) / (g * gr + 1.0);
        const auto bp = hp * g + s1;
        const auto lp = bp * g + s2;
        s1 = 2.0 * bp - s1;
        s2 = (2.0 * lp - s2) * 0.999999;
        u1 = hp;
        u2 = bp;
        // The band-pass peaks at 1 / r at the side's frequency, so multiplying by r brings its
        // peak to 1 whatever the damping.
        return w.bandPass * bp * r + w.lowPass * lp + w.highPass * hp;
    };

    StageSums sums;
    sums.side1 = runSide ((double) g1[idx], s1a[idx], s2a[idx], u1a[idx], u2a[idx], w1);
    sums.side2 = runSide ((double) g2[idx], s1b[idx], s2b[idx], u1b[idx], u2b[idx], w2);
    sums.lowPass1 = w1.lowPass;
    sums.lowPass2 = w2.lowPass;
    return sums;
}

MirrorCascade::StageResponse MirrorCascade::stageResponse (int i, float pw, float r, float shelfGain) const noexcept
{
    const auto idx = (size_t) i;

    auto side = [pw, r] (float g, const SideWeights& weights, float& re, float& im)
    {
        const auto L = (float) weights.lowPass, P = (float) weights.bandPass, H = (float) weights.highPass;
        // Frequency relative to this side's own tuning. At W = 1, q is 0 and D is r squared, so
        // the band-pass term comes out as exactly P with no imaginary part.
        const auto W = pw / g;
        const auto W2 = W * W;
        const auto q = 1.0f - W2;
        const auto d = r * W;
        const auto D = q * q + d * d;

        // D nears zero only at the tuned frequency with almost no damping; such a point is
        // returned as 0 instead of dividing.
        if (D > 1.0e-10f)
        {
            re = (q / D) * L + r * (d * W / D) * P + (-W2 * q / D) * H;
            im = (-d / D) * L + r * (q * W / D) * P + (W2 * d / D) * H;
        }
        else
        {
            re = im = 0.0f;
        }
    };

    const auto w1 = weightsFor (weights1, shelfGain);
    const auto w2 = weightsFor (weights2, shelfGain);

    StageResponse response;
    side (g1[idx], w1, response.re1, response.im1);
    side (g2[idx], w2, response.re2, response.im2);
    response.lowPass1 = (float) w1.lowPass;
    response.lowPass2 = (float) w2.lowPass;
    return response;
}
