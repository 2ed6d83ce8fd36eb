/*
 * Filters samples through a cascade of one to eight identical second-order sections in
 * state-variable form. setFilter only stores clamped settings and raises a flag; the next
 * processSample turns them into a design and adapts the sections' states to it before filtering.
 * The magnitude query takes the same design inputs but builds biquad coefficients for its own
 * rate, so it leaves the audio state alone.
 */
#include "dsp/filters/BiquadFilter.h"

#include <cmath>
#include <complex>

namespace
{
bool isSectionGainMode (int mode) noexcept
{
    return mode == FilterMode::LS || mode == FilterMode::HS || mode == FilterMode::Peak;
}
} // namespace

BiquadFilter::BiquadFilter()
{
    applyParameterRows (6);
}

void BiquadFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    coefficientsDirty = true;
    reset();
}

void BiquadFilter::reset()
{
    sections.fill ({});
}

void BiquadFilter::setFilter (float cutoff, float second, float third, float fourth)
{
    // The band passes Q then gain in the filter set, and gain then Q in the shelf set.
    const auto shelfSet = FilterMode::isShelf (filterMode);
    // The arguments are sorted by the filterMode held at this moment, so the mode has to be set
    // before this call.
    const auto qArgument = finiteOrZero (shelfSet ? third : second);
    const auto gainArgument = finiteOrZero (shelfSet ? second : third);

    cutoffHz = finiteOrZero (cutoff);
    // The floor of 0.01 keeps k = 1 / Q finite, at most 100.
    q = juce::jlimit (0.01f, 10.0f, qArgument);
    gainDb = juce::jlimit (-24.0f, 24.0f, gainArgument);
    // A fourth value of 24 gives 2 stages; anything under 12 gives 1. The value stays fractional
    // here.
    stages = juce::jlimit (1.0f, 8.0f, finiteOrZero (fourth) / 12.0f);
    coefficientsDirty = true;
}

int BiquadFilter::getNumActiveSections() const noexcept
{
    // A fractional count rounds up: 1.5 stages run two sections.
    return juce::jlimit (1, 8, (int) std::ceil (stages));
}

BiquadFilter::DesignInputs BiquadFilter::makeDesignInputs (double rate) const noexcept
{
    const auto mode = filterMode;
    const auto n = (double) juce::jmax (stages, 1.0f);
    const auto qd = (double) q;
    // The gain goes either into the section's own shelf or peak or into the output scale, so it is
    // not applied twice.
    const auto sectionGainDb = isSectionGainMode (mode) ? (double) gainDb : 0.0;
    auto outputDb = isSectionGainMode (mode) ? 0.0 : (double) gainDb;

    auto t = 1.0;
    if (mode == FilterMode::LP || mode == FilterMode::HP)
    {
        // A resonant cascade already peaks by Q per section; keep peak plus output gain at 24 dB at most.
        const auto peakDb = qd > 0.707 ? 20.0 * std::log10 (qd) * (double) stages : 0.0;
        // Q 10 over 2 stages peaks by 40 dB, so the output gain becomes -16 dB. Split over two
        // sections that is -8 dB each, a scale of about 0.398.
        if (peakDb + outputDb > 24.0)
            outputDb = 24.0 - peakDb;
        t = std::pow (10.0, outputDb / n / 20.0);
    }
    else if (mode == FilterMode::BP || mode == FilterMode::Notch)
    {
        t = std::pow (10.0, outputDb / n / 20.0);
    }

    // The ceiling of 0.48 times the rate stays below Nyquist, where tan (pi f / rate) would blow
    // up.
    return { (double) juce::jlimit (20.0f, (float) (0.48 * rate), cutoffHz), qd,
             std::pow (10.0, sectionGainDb / n / 20.0), t };
}

BiquadFilter::Coefficients6 BiquadFilter::makeSectionCoefficients (double rate) const noexcept
{
    using Makers = juce::dsp::IIR::ArrayCoefficients<double>;
    const auto d = makeDesignInputs (rate);

    Coefficients6 c;
    switch (filterMode)
    {
        case FilterMode::HP: c = Makers::makeHighPass (rate, d.frequencyHz, d.q); break;
        case FilterMode::BP: c = Makers::makeBandPass (rate, d.frequencyHz, d.q); break;
        case FilterMode::Notch: c = Makers::makeNotch (rate, d.frequencyHz, d.q); break;
        case FilterMode::LS: c = Makers::makeLowShelf (rate, d.frequencyHz, d.q, d.sectionGain); break;
        case FilterMode::HS: c = Makers::makeHighShelf (rate, d.frequencyHz, d.q, d.sectionGain); break;
        case FilterMode::Peak: c = Makers::makePeakFilter (rate, d.frequencyHz, d.q, d.sectionGain); break;
        default: c = Makers::makeLowPass (rate, d.frequencyHz, d.q); break;
    }

    // Only the numerator is scaled, which changes the gain and leaves the poles where they are.
    c[0] *= d.outputScale;
    c[1] *= d.outputScale;
    c[2] *= d.outputScale;
    return c;
}

BiquadFilter::SvfDesign BiquadFilter::makeSvfDesign (double rate) const noexcept
{
    // The makers' designs are bilinear transforms pre-warped at the frequency, and so is this section with
    // g = tan(pi f / rate): with k = 1 / Q its low-pass is 1 / (s^2 + k s + 1), its band-pass s / (...).
    const auto d = makeDesignInputs (rate);
    const auto w = std::tan (juce::MathConstants<double>::pi * d.frequencyHz / rate);
    const auto k = 1.0 / d.q;
    const auto A = std::sqrt (d.sectionGain); // the shelf and peak designs' amplitude, 10^(dB / 40)

    // The last three values mix input, band-pass and low-pass. As the input equals hp + k bp + lp,
    // weights 1, -k, -1 leave the high-pass and 1, -k, 0 the notch.
    SvfDesign s { w, k, 0.0, 0.0, 1.0 };
    switch (filterMode)
    {
        case FilterMode::HP: s = { w, k, 1.0, -k, -1.0 }; break;
        case FilterMode::BP: s = { w, k, 0.0, k, 0.0 }; break;
        case FilterMode::Notch: s = { w, k, 1.0, -k, 0.0 }; break;
        // At the centre the band-pass is A / k times the input, so the output is 1 + (A * A - 1) =
        // A * A, the section gain.
        case FilterMode::Peak: s = { w, k / A, 1.0, k / A * (A * A - 1.0), 0.0 }; break;
        case FilterMode::LS: s = { w / std::sqrt (A), k, 1.0, k * (A - 1.0), A * A - 1.0 }; break;
        case FilterMode::HS: s = { w * std::sqrt (A), k, A * A, k * (1.0 - A) * A, 1.0 - A * A }; break;
        default: break;
    }

    s.m0 *= d.outputScale;
    s.m1 *= d.outputScale;
    s.m2 *= d.outputScale;
    return s;
}

void BiquadFilter::computeCoefficients()
{
    coefficientsDirty = false;
    if (sampleRate <= 0.0)
        return;

    const auto next = makeSvfDesign (sampleRate);
    // This must come before design is overwritten, as it needs both the old and the new g. Each
    // integrator is passed the input it last had: the high-pass for s1, the band-pass for s2.
    if (next.g != design.g)
        for (auto& section : sections)
        {
            retuneIntegrator (section.s1, section.lastHighPass, design.g, next.g);
            retuneIntegrator (section.s2, section.lastBandPass, design.g, next.g);
        }

    // A lower Q (or, in Peak mode, a lower boost) lets go of the resonance the sections hold.
    const auto rescale = DampingRescale::between (design.k, next.k);
    if (rescale.changes())
        for (auto& section : sections)
        {
            section.s1 *= rescale.bandPass;
            section.s2 *= rescale.lowPass;
        }
    design = next;
}

float BiquadFilter::processSample (float input)
{
    if (coefficientsDirty)
        computeCoefficients();

    const auto& d = design;
    // Solves the loop without a delay: hp + k bp + lp must equal the input. With g = k = 1, empty
    // states and input 1, h is 1/3 and all three outputs are 1/3.
    const auto h = 1.0 / (1.0 + d.g * (d.g + d.k));
    auto y = (double) input;
    const auto n = getNumActiveSections();

    for (int i = 0; i < n; ++i)
    {
        auto& s = sections[(size_t) i];
        const auto hp = (y - (d.g + d.k) * s.s1 - s.s2) * h;
        const auto bp = d.g * hp + s.s1;
        const auto lp = d.g * bp + s.s2;
        // The same as bp + g hp, the trapezoidal step that readies the state for the next sample.
        s.s1 = 2.0 * bp - s.s1;
        s.s2 = 2.0 * lp - s.s2;
        s.lastHighPass = hp;
        s.lastBandPass = bp;
        // Each section's output is the next one's input, so the per-section gains multiply along
        // the cascade.
        y = d.m0 * y + d.m1 * bp + d.m2 * lp;
    }

    if (std::isfinite (y))
        return (float) y;

    // A non-finite sample would otherwise stay in the section states for good.
    reset();
    // The design survives the reset, so filtering resumes from silence with the next sample.
    return 0.0f;
}

float BiquadFilter::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;
    if (frequencyHz <= 0.0f)
        return filterMode == FilterMode::LP || filterMode == FilterMode::LS ? 1.0f : 0.0f;

    const auto c = makeSectionCoefficients ((double) rate);
    const auto w = juce::MathConstants<double>::twoPi * (double) frequencyHz / (double) rate;
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    const auto numerator = c[0] + c[1] * z1 + c[2] * z2;
    const auto denominator = c[3] + c[4] * z1 + c[5] * z2;
    const auto m = std::abs (denominator) > 0.0 ? std::abs (numerator) / std::abs (denominator) : 1.0;

    // The response blends the whole section counts around a fractional slope.
    const auto p = std::floor ((double) stages);
    const auto frac = (double) stages - p;
    // At a whole stage count frac is 0 and the result is m to that power, as for identical
    // sections in series.
    return (float) (frac * std::pow (m, juce::jmin (p + 1.0, 9.0)) + (1.0 - frac) * std::pow (m, p));
}
