/*
 * Saturates the driven input once, feeds it to four state-variable sections side by side and mixes
 * their outputs by mode. setFilter turns the controls into peak gain, drive and Q, and calls
 * computeCoefficients only when the cutoff or Q has changed. The section gains and dampings go
 * through the base class setters, which also adjust the integrator states that processSample
 * carries from sample to sample. The drawn response reads the same g and k.
 */
#include "dsp/filters/MultiPeakFilter.h"

#include <cmath>
#include <complex>

namespace
{
/** Drive percentage to a gain of 1 (0 %, neutral) to 10 (100 %), even in dB over the travel. */
float driveGainForPercent (float percent) noexcept
{
    // 50 % gives 10^0.5 = 3.16, or 10 dB.
    return std::pow (10.0f, juce::jlimit (0.0f, 100.0f, percent) / 100.0f);
}
} // namespace

void MultiPeakFilter::setFilter (float cutoff, float second, float third, float fourth)
{
    cutoff = finiteOrZero (cutoff);
    second = finiteOrZero (second);
    third = finiteOrZero (third);
    fourth = finiteOrZero (fourth);

    float newResonance;
    if (FilterMode::isShelf (filterMode))
    {
        // Shelf set: Boost is the Peak mode's gain, and the slope sets the Q as in the cascades' Peak mode.
        peakGain = std::pow (10.0f, juce::jlimit (-24.0f, 24.0f, second) / 20.0f);
        // At 48 dB per octave this is 3 / 7 * 9.293 + 0.707 = 4.69; a slope of 0 comes out
        // negative and is held at 0.1.
        newResonance = juce::jlimit (0.1f, 20.0f, (fourth / 12.0f - 1.0f) / 7.0f * 9.293f + 0.707f);
    }
    else
    {
        peakGain = 1.0f;
        newResonance = juce::jlimit (0.1f, 20.0f, second);
    }
    drive = driveGainForPercent (third);

    // Peak gain and drive are read directly per sample, so they need no new coefficients. The
    // cutoff is kept unclamped, because its ceiling depends on the rate.
    if (cutoff != cutoffHz || newResonance != resonance)
    {
        cutoffHz = cutoff;
        resonance = newResonance;
        computeCoefficients();
    }
}

void MultiPeakFilter::computeCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const auto rate = (float) sampleRate;
    const auto ceiling = 0.48f * rate;
    const auto c = juce::jlimit (20.0f, ceiling, cutoffHz);

    for (size_t i = 0; i < 4; ++i)
    {
        // Each section is clamped by itself: at 48 kHz a 15 kHz cutoff gives 15000, 18750, 22500
        // and, instead of 30000, 23040 Hz.
        const auto f = juce::jlimit (20.0f, ceiling, c * sectionMultiples[i]);
        setSectionGain (i, prewarpCutoff (f / rate));
        setSectionDamping (i, 1.0f / resonance);
    }
}

float MultiPeakFilter::processSample (float input)
{
    const auto a = (double) saturateRational (input * drive);
    const auto mode = filterMode;
    auto sum = 0.0f;

    for (size_t i = 0; i < 4; ++i)
    {
        const auto gi = (double) g[i], ki = (double) k[i];
        // Solves hp = a - k bp - lp with bp = g hp + s1 and lp = g bp + s2, so the feedback has no
        // sample of delay.
        const auto hp = (a - s2[i] - (gi + ki) * s1[i]) / (gi * (gi + ki) + 1.0);
        const auto bp = hp * gi + s1[i];
        s1[i] = (2.0 * bp - s1[i]) * 0.99999899;
        const auto lp = bp * gi + s2[i];
        s2[i] = (2.0 * lp - s2[i]) * 0.99999899;
        // setSectionGain needs these integrator inputs to retune the states.
        u1[i] = hp;
        u2[i] = bp;

        double out;
        switch (mode)
        {
            case FilterMode::HP: out = hp; break;
            case FilterMode::BP:
            // The damping factor brings the band-pass to unity at the section's centre, whatever
            // the Q.
            case FilterMode::Peak: out = ki * bp; break;
            case FilterMode::Notch: out = lp + hp; break;
            default: out = lp; break;
        }
        sum += (float) out;
    }

    // Peak adds the sections to the unsaturated input, so a gain of 1 leaves the input alone; the
    // other modes average the four.
    auto y = mode == FilterMode::Peak ? (peakGain - 1.0f) * sum + input : 0.25f * sum;
    y *= drive;

    if (std::isfinite (y))
        return y;

    // Clear the sections too, or a non-finite state would keep the output silent.
    reset();
    return 0.0f;
}

float MultiPeakFilter::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    // The sections' complex outputs are summed, as the audio path sums them; the saturator is taken at small
    // signals, where it passes its input (times the drive) unchanged.
    const auto mode = filterMode;
    const auto sum = parallelSectionResponse (frequencyHz, rate, g, k,
                                              [mode] (size_t, double W, double ki)
                                              {
                                                  switch (mode)
                                                  {
                                                      case FilterMode::HP: return std::complex<double> (-W * W);
                                                      case FilterMode::BP:
                                                      case FilterMode::Peak: return std::complex<double> (0.0, W * ki);
                                                      case FilterMode::Notch: return std::complex<double> (1.0 - W * W);
                                                      default: return std::complex<double> (1.0);
                                                  }
                                              });

    const auto d = (double) drive;
    // The dry path meets the drive once, at the output; the sections meet it twice, hence d * d.
    if (mode == FilterMode::Peak)
        return (float) (std::abs (((double) peakGain - 1.0) * d * sum + 1.0) * d);

    return (float) (std::abs (sum) * 0.25 * d * d);
}
