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
    : sharedCoefficients (new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0))
{
    applyParameterRows (6);

    // Every section gets second-order state now, so the audio thread never resizes it.
    for (auto& section : sections)
    {
        section.coefficients = sharedCoefficients;
        section.reset();
    }
}

void BiquadFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    coefficientsDirty = true;
    reset();
}

void BiquadFilter::reset()
{
    for (auto& section : sections)
        section.reset();
}

void BiquadFilter::setFilter (float cutoff, float second, float third, float fourth)
{
    // The band passes Q then gain in the filter set, and gain then Q in the shelf set.
    const auto shelfSet = FilterMode::isShelf (filterMode);
    const auto qArgument = finiteOrZero (shelfSet ? third : second);
    const auto gainArgument = finiteOrZero (shelfSet ? second : third);

    cutoffHz = finiteOrZero (cutoff);
    q = juce::jlimit (0.01f, 10.0f, qArgument);
    gainDb = juce::jlimit (-24.0f, 24.0f, gainArgument);
    stages = juce::jlimit (1.0f, 8.0f, finiteOrZero (fourth) / 12.0f);
    coefficientsDirty = true;
}

int BiquadFilter::getNumActiveSections() const noexcept
{
    return juce::jlimit (1, 8, (int)std::ceil (stages));
}

BiquadFilter::Coefficients6 BiquadFilter::makeSectionCoefficients (double rate) const noexcept
{
    using Makers = juce::dsp::IIR::ArrayCoefficients<double>;

    const auto mode = filterMode;
    const auto f = (double)juce::jlimit (20.0f, (float)(0.48 * rate), cutoffHz);
    const auto qd = (double)q;
    const auto n = (double)juce::jmax (stages, 1.0f);
    const auto sectionGainDb = isSectionGainMode (mode) ? (double)gainDb : 0.0;
    auto outputDb = isSectionGainMode (mode) ? 0.0 : (double)gainDb;
    const auto sectionGain = std::pow (10.0, sectionGainDb / n / 20.0);

    Coefficients6 c;
    switch (mode)
    {
    case FilterMode::HP:
        c = Makers::makeHighPass (rate, f, qd);
        break;
    case FilterMode::BP:
        c = Makers::makeBandPass (rate, f, qd);
        break;
    case FilterMode::Notch:
        c = Makers::makeNotch (rate, f, qd);
        break;
    case FilterMode::LS:
        c = Makers::makeLowShelf (rate, f, qd, sectionGain);
        break;
    case FilterMode::HS:
        c = Makers::makeHighShelf (rate, f, qd, sectionGain);
        break;
    case FilterMode::Peak:
        c = Makers::makePeakFilter (rate, f, qd, sectionGain);
        break;
    default:
        c = Makers::makeLowPass (rate, f, qd);
        break;
    }

    auto t = 1.0;
    if (mode == FilterMode::LP || mode == FilterMode::HP)
    {
        // A resonant cascade already peaks by Q per section; keep peak plus output gain at 24 dB at most.
        const auto peakDb = qd > 0.707 ? 20.0 * std::log10 (qd) * (double)stages : 0.0;
        if (peakDb + outputDb > 24.0)
            outputDb = 24.0 - peakDb;
        t = std::pow (10.0, outputDb / n / 20.0);
    }
    else if (mode == FilterMode::BP || mode == FilterMode::Notch)
    {
        t = std::pow (10.0, outputDb / n / 20.0);
    }

    c[0] *= t;
    c[1] *= t;
    c[2] *= t;
    return c;
}

void BiquadFilter::computeCoefficients()
{
    coefficientsDirty = false;
    if (sampleRate <= 0.0)
        return;

    // Assigning an array reuses the coefficient object's storage: no allocation on the audio thread.
    *sharedCoefficients = makeSectionCoefficients (sampleRate);
}

float BiquadFilter::processSample (float input)
{
    if (coefficientsDirty)
        computeCoefficients();

    auto y = (double)input;
    const auto n = getNumActiveSections();
    for (int i = 0; i < n; ++i)
        y = sections[(size_t)i].processSample (y);

    if (std::isfinite (y))
        return (float)y;

    // A non-finite sample would otherwise stay in the section states for good.
    reset();
    return 0.0f;
}

float BiquadFilter::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;
    if (frequencyHz <= 0.0f)
        return filterMode == FilterMode::LP || filterMode == FilterMode::LS ? 1.0f : 0.0f;

    const auto c = makeSectionCoefficients ((double)rate);
    const auto w = juce::MathConstants<double>::twoPi * (double)frequencyHz / (double)rate;
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    const auto numerator = c[0] + c[1] * z1 + c[2] * z2;
    const auto denominator = c[3] + c[4] * z1 + c[5] * z2;
    const auto m = std::abs (denominator) > 0.0 ? std::abs (numerator) / std::abs (denominator) : 1.0;

    // The response blends the whole section counts around a fractional slope.
    const auto p = std::floor ((double)stages);
    const auto frac = (double)stages - p;
    return (float)(frac * std::pow (m, juce::jmin (p + 1.0, 9.0)) + (1.0 - frac) * std::pow (m, p));
}
