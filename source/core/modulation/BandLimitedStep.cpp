/*
 * Builds one falling step table by way of the real cepstrum and resamples it to the length a
 * cutoff calls for. The build runs once, behind the static in getPrototype; the constructor and
 * setCutoff both read that shared table, and setCutoff replaces only the object's own values. The
 * order of the build matters: the log spectrum must be folded before it is exponentiated, and the
 * impulse summed before it is normalised.
 */
#include "core/modulation/BandLimitedStep.h"

#include <cmath>
#include <complex>
#include <juce_core/juce_core.h>

namespace
{
using Complex = std::complex<double>;

// Direct transform: the prototype is odd-sized and built once, so O(N^2) is fine.
std::vector<Complex> dft (const std::vector<Complex>& in, bool inverse)
{
    const size_t n = in.size();
    const double sign = inverse ? 1.0 : -1.0;
    std::vector<Complex> out (n);
    for (size_t k = 0; k < n; ++k)
    {
        Complex sum = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            // The modulo keeps the angle below one full turn so that cos and sin stay accurate:
            // with n = 161 and k = i = 160, the product 25600 reduces to 1.
            const double angle = sign * juce::MathConstants<double>::twoPi * (double) ((k * i) % n) / (double) n;
            sum += in[i] * Complex (std::cos (angle), std::sin (angle));
        }
        out[k] = inverse ? sum / (double) n : sum;
    }
    return out;
}
} // namespace

BandLimitedStep::BandLimitedStep() : values (getPrototype()) {}

const std::vector<float>& BandLimitedStep::getPrototype()
{
    static const std::vector<float> prototype = buildPrototype();
    return prototype;
}

std::vector<float> BandLimitedStep::buildPrototype()
{
    constexpr int n = prototypeLength;
    constexpr double pi = juce::MathConstants<double>::pi;

    // Windowed sinc over 0.9 of the zero crossings on each side.
    std::vector<Complex> signal ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // Index 80 of 161 lands on x = 0, where the sinc quotient would be 0 / 0, hence the
        // separate case below.
        const double x = -9.0 + 18.0 * i / (n - 1);
        const double sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
        const double window = 0.42 - 0.5 * std::cos (2.0 * pi * i / (n - 1)) + 0.08 * std::cos (4.0 * pi * i / (n - 1));
        signal[(size_t) i] = sinc * window;
    }

    // Real cepstrum.
    auto spectrum = dft (signal, false);
    // Only the log magnitude survives; the phase dropped here is created anew by the fold.
    for (auto& bin : spectrum)
        bin = Complex (std::log (std::abs (bin)), 0.0);
    auto cepstrum = dft (spectrum, true);
    for (auto& c : cepstrum)
        c = Complex (c.real(), 0.0);

    // Fold to minimum phase.
    std::vector<Complex> folded ((size_t) n, 0.0);
    // Index 0 has no mirror image, so it is copied undoubled. Doubling the lower half while the
    // upper half stays 0 gives the exponentiated spectrum its minimum phase, which gathers the
    // impulse's energy at its start.
    folded[0] = cepstrum[0];
    const int half = n / 2;
    for (int i = 1; i < half; ++i)
        folded[(size_t) i] = 2.0 * cepstrum[(size_t) i];
    if (n % 2 == 0)
        folded[(size_t) half] = cepstrum[(size_t) half];

    auto minimumSpectrum = dft (folded, false);
    for (auto& bin : minimumSpectrum)
        bin = std::exp (bin);
    auto minimumPhase = dft (minimumSpectrum, true);

    // Integrate the impulse into a step, normalise, and flip it so it falls from 1 towards 0.
    std::vector<double> step ((size_t) n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        sum += minimumPhase[(size_t) i].real();
        step[(size_t) i] = sum;
    }
    const double last = step.back() != 0.0 ? step.back() : 1.0;
    for (auto& s : step)
        s /= last;

    std::vector<float> result ((size_t) n);
    // Adding the first step value back makes entry 0 equal 1; the last entry then equals first,
    // because the normalised step ends at 1.
    const double first = step[0];
    for (int i = 0; i < n; ++i)
        result[(size_t) i] = (float) (1.0 + first - step[(size_t) i]);
    return result;
}

void BandLimitedStep::setCutoff (float cutoff, float oversampling)
{
    const auto& prototype = getPrototype();
    cutoff = juce::jlimit (0.001f, 1.0f, cutoff);
    const float scale = cutoff * 0.5f * oversampling;
    // Cutoff 0.9 with oversampling 4 gives scale 1.8, and 161 / 1.8 = 89.4 truncates to 89 points.
    // A scale of 0 or less gives one point instead of a division by zero.
    const int length = scale > 0.0f ? juce::jmax (1, (int) ((float) prototypeLength / scale)) : 1;

    values.assign ((size_t) length, 0.0f);
    for (int k = 0; k < length; ++k)
    {
        const float position = (float) k * (float) prototypeLength / (float) length;
        // Tables longer than the prototype can step past its last point: with 322 points, k = 321
        // gives position 160.5, and both indices stay at 160.
        const int lower = juce::jmin ((int) position, prototypeLength - 1);
        const int upper = juce::jmin (lower + 1, prototypeLength - 1);
        const float t = position - (float) lower;
        values[(size_t) k] = prototype[(size_t) lower] + t * (prototype[(size_t) upper] - prototype[(size_t) lower]);
    }
}
