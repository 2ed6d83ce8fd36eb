#include "dsp/filters/CombSupport.h"

#include <cmath>

namespace combsupport
{
void prepareLoop (CombDelayLine& line, juce::dsp::IIR::Filter<float>& highPass, double sampleRate, int maximumDelay,
                  juce::uint32 blockSize)
{
    line.prepare ({ sampleRate, juce::jmax (1u, blockSize), 1 });
    line.setMaximumDelayInSamples (maximumDelay);
    line.reset();

    highPass.reset();
    *highPass.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (sampleRate, 20.0f);
    highPass.reset();
}

bool retune (double sampleRate, float frequencyHz, float& pitchHz, float& delaySamples) noexcept
{
    const auto pitch = frequencyHz < 20.0f ? 20.0f : juce::jmin ((float) (0.45 * sampleRate), frequencyHz);
    const auto newDelay = (float) (sampleRate / (double) pitch);
    const auto ratio = delaySamples > 0.0f ? newDelay / delaySamples : 1.0f;
    const auto clear = delaySamples > 0.0f && (ratio > 1.06f || ratio < 0.94f);

    pitchHz = pitch;
    delaySamples = newDelay;
    return clear;
}

float inputGainForPercent (float percent) noexcept
{
    return std::pow (10.0f, (juce::jlimit (0.0f, 100.0f, percent) - 50.0f) / 50.0f);
}

float saturate (float v) noexcept
{
    const auto x = (double) v;
    const auto x2 = x * x;
    return (float) (x * (x2 + 27.0) / (x2 * x2 + 9.0 * x2 + 27.0));
}

std::complex<double> biquadResponse (const juce::dsp::IIR::Filter<float>& filter, std::complex<double> z1) noexcept
{
    // Normalised framework order: b0, b1, b2, a1, a2.
    const auto* c = filter.coefficients->getRawCoefficients();
    const auto z2 = z1 * z1;
    const auto numerator = (double) c[0] + (double) c[1] * z1 + (double) c[2] * z2;
    const auto denominator = 1.0 + (double) c[3] * z1 + (double) c[4] * z2;
    return numerator / denominator;
}

std::complex<double> lagrangeDelayResponse (float delaySamples, double w) noexcept
{
    // The framework's third-order Lagrange read: four taps from one sample before the whole delay on, with the
    // fractional part moved into 1..2 so the interpolation point sits between the middle taps.
    auto whole = (int) std::floor (delaySamples);
    auto frac = delaySamples - (float) whole;
    if (whole >= 1)
    {
        --whole;
        frac += 1.0f;
    }

    const auto d1 = frac - 1.0f, d2 = frac - 2.0f, d3 = frac - 3.0f;
    const float taps[4] = { -d1 * d2 * d3 / 6.0f, frac * (d2 * d3 * 0.5f), frac * (-d1 * d3 * 0.5f),
                            frac * (d1 * d2 / 6.0f) };

    std::complex<double> response;
    for (int m = 0; m < 4; ++m)
        response += (double) taps[m] * std::polar (1.0, -w * (double) (whole + m));
    return response;
}
} // namespace combsupport

//==============================================================================
CombModel::CombModel()
{
    combsupport::prepareLoop (delayLine, loopHighPass, sampleRate, maximumDelay, 512);
}

void CombModel::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    maximumDelay = juce::jmax (1, (int) sampleRate);
    combsupport::prepareLoop (delayLine, loopHighPass, sampleRate, maximumDelay, spec.maximumBlockSize);
    reset();
}

void CombModel::setTargetPitch (float frequencyHz)
{
    // A big jump starts from silence: the line and every state of the loop, the DC blocker included (its slow
    // state would otherwise keep feeding the old note back).
    if (combsupport::retune (sampleRate, frequencyHz, pitchHz, delaySamples))
        reset();
}
