#pragma once

#include <array>
#include <complex>

#include "dsp/filters/FilterTopology.h"

/**
    The complex response at frequencyHz of a bank of parallel trapezoidal state-variable sections, as the formant
    and multi-peak models draw it. With t = tan(pi f / rate) (f / rate clamped to 0..0.4999), section i (integrator
    gain g[i], damping k[i]) has W = t / g[i] and adds numerator (i, W, k[i]) / (1 - W^2 + j W k[i]); a section with
    g below 0.001 or a vanishing denominator is left out. Any thread.
*/
template <size_t N, typename Numerator>
std::complex<double> parallelSectionResponse (float frequencyHz, float rate, const std::array<float, N>& g,
                                              const std::array<float, N>& k, Numerator&& numerator)
{
    const auto t = std::tan (juce::MathConstants<double>::pi * juce::jlimit (0.0, 0.4999, (double) frequencyHz / rate));
    std::complex<double> sum;

    for (size_t i = 0; i < N; ++i)
    {
        if (g[i] < 0.001f)
            continue;

        const auto W = t / (double) g[i];
        const auto ki = (double) k[i];
        const std::complex<double> denominator (1.0 - W * W, W * ki);
        if (std::abs (denominator) < 1.0e-10)
            continue;

        sum += numerator (i, W, ki) / denominator;
    }

    return sum;
}

/**
    A model built on four parallel trapezoidal state-variable sections (FormantFilter, MultiPeakFilter): the rate and
    the sections' integrator states, integrator gains g and dampings k. The model derives g and k in
    computeCoefficients and runs the sections in processSample. Audio thread after prepare, as every model.
*/
class ParallelSectionBank : public FilterTopology
{
public:
    /** Takes the rate, re-derives the sections (they follow a new rate even when the targets stay) and clears them. */
    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        sampleRate = spec.sampleRate;
        computeCoefficients();
        reset();
    }

    /** Clears the sections' states; keeps g and k. */
    void reset() override
    {
        s1.fill (0.0);
        s2.fill (0.0);
        u1.fill (0.0);
        u2.fill (0.0);
    }

protected:
    /** Sets section i's integrator gain, retuning its integrators so its outputs stay continuous. */
    void setSectionGain (size_t i, float gain) noexcept
    {
        retuneIntegrator (s1[i], u1[i], (double) g[i], (double) gain);
        retuneIntegrator (s2[i], u2[i], (double) g[i], (double) gain);
        g[i] = gain;
    }

    /** Sets section i's damping; a growing damping lets go of the resonance the section holds (DampingRescale). */
    void setSectionDamping (size_t i, float damping) noexcept
    {
        const auto rescale = DampingRescale::between ((double) k[i], (double) damping);
        s1[i] *= rescale.bandPass;
        s2[i] *= rescale.lowPass;
        k[i] = damping;
    }

    double sampleRate = 44100.0;
    std::array<double, 4> s1 {}, s2 {};
    std::array<double, 4> u1 {}, u2 {}; ///< the integrators' last inputs (high-pass, band-pass)
    std::array<float, 4> g {};
    std::array<float, 4> k { 0.707f };
};
