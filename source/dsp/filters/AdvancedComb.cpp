#include "dsp/filters/AdvancedComb.h"

#include <cmath>

AdvancedComb::AdvancedComb()
{
    applyParameterRows (10);
}

void AdvancedComb::reset()
{
    delayLine.reset();
    loopHighPass.reset();
    s1 = s2 = 0.0;
}

void AdvancedComb::setFilterMode (int mode)
{
    filterMode = mode;
    modeWeights = getPlainModeWeights (mode);
}

void AdvancedComb::setFilter (float cutoff, float second, float third, float fourth)
{
    const auto rate = (float) sampleRate;
    const auto fc = juce::jlimit (20.0f, 0.48f * rate, finiteOrZero (cutoff));
    const auto x = fc / rate;
    const auto h = (1.0f - 0.721125f * x * x) * 3.1415927f * x;
    const auto shelf = FilterMode::isShelf (filterMode);
    const auto previousK = k;

    if (shelf)
    {
        // "Boost" sets the loop filter's shelf or peak gain at the Butterworth damping, so a cut never turns into
        // negative damping and a boost of 0 dB still lets the loop ring.
        stageA[0] = std::pow (10.0f, juce::jlimit (-24.0f, 24.0f, finiteOrZero (third)) * 0.05f);
        k = 1.4142135f;
    }
    else
    {
        k = 1.0f / juce::jlimit (0.01f, 10.0f, finiteOrZero (third));
    }

    // A lower Q lets go of what the loop filter holds (it is 1 / (s^2 + k s + 1)): its high-pass and notch
    // read k times the band-pass, which would bring a high Q's ringing out far louder.
    const auto rescale = DampingRescale::between ((double) previousK, (double) k);
    s1 *= rescale.bandPass;
    s2 *= rescale.lowPass;

    g = h / (1.0f - 4.0f * x * x);
    delayCompensation = 2.0f * k / (juce::MathConstants<float>::twoPi * fc / rate);

    const auto tone = juce::jlimit (0.0f, 100.0f, finiteOrZero (second)) / 100.0f;
    feedback = tone * tone * tone * 0.99f;

    const auto note = juce::jlimit (0.0f, 10.0f, finiteOrZero (fourth)) / 10.0f * 84.0f + 24.0f;
    setTargetPitch (440.0f * std::exp2 ((note - 69.0f) / 12.0f));

    // Keep the loop below 0.99 through the filter's peak.
    loopGain = juce::jmin (0.99f / loopFilterPeak(), feedback);
}

float AdvancedComb::loopFilterPeak() const noexcept
{
    // The low- and high-pass outputs peak by Q / sqrt (1 - 1 / (4 Q^2)) above Q = 0.707 (not by Q: at Q 1 that
    // is 1.15, which let the loop run away); the raw band-pass peaks by Q. Shelves and cuts are bounded by the
    // sum of their parts.
    const auto q = 1.0f / k;
    const auto lowPassPeak = k < 1.4142135f ? q / std::sqrt (1.0f - 0.25f * k * k) : 1.0f;
    const auto a = stageA[0];

    switch (filterMode)
    {
        case FilterMode::BP:
        case FilterMode::Notch: return juce::jmax (q, 1.0f);
        case FilterMode::LS:
        case FilterMode::HS: return 1.0f + std::abs (a - 1.0f) * lowPassPeak;
        case FilterMode::Peak: return a > 1.0f ? 1.0f + (a - 1.0f) * q : juce::jmax (1.0f, (1.0f - a) * q - 1.0f);
        default: return lowPassPeak;
    }
}

float AdvancedComb::readDelay() const noexcept
{
    return juce::jlimit (3.0f, (float) maximumDelay, delaySamples - delayCompensation);
}

float AdvancedComb::processSample (float input)
{
    const auto c = (double) delayLine.popSample (0, readDelay());

    const auto gd = (double) g, kd = (double) k;
    const auto hp = (c - s2 - (gd + kd) * s1) / ((gd + kd) * gd + 1.0);
    const auto bp = gd * hp + s1;
    s1 = (2.0 * bp - s1) * 0.9999;
    const auto lp = gd * bp + s2;
    s2 = (2.0 * lp - s2) * 0.9999;

    if (! std::isfinite (s1) || std::abs (s1) > 10.0)
        s1 = 0.0;
    if (! std::isfinite (s2) || std::abs (s2) > 10.0)
        s2 = 0.0;

    const auto& w = modeWeights;
    const auto a = (double) stageA[0] - 1.0;
    auto y = c * w[ModeWeight::dry] + lp * w[ModeWeight::lp] + bp * w[ModeWeight::bp] + hp * w[ModeWeight::hp]
             + a * (lp * w[ModeWeight::ls] + bp * w[ModeWeight::peak] + hp * w[ModeWeight::hs]);
    if (! std::isfinite (y))
        y = 0.0;

    auto b = loopHighPass.processSample (juce::jlimit (-2.0f, 2.0f, (float) y));
    if (! std::isfinite (b))
        b = 0.0f;

    // A non-finite input must not reach the line, where it would circulate for good.
    auto feed = input * inputGain + b * loopGain;
    if (! std::isfinite (feed))
        feed = 0.0f;

    delayLine.pushSample (0, combsupport::saturate (feed));
    return b;
}

float AdvancedComb::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    // The loop as the audio path runs it: H = F D / (1 - loopGain F D), with F the mode-weighted state-variable
    // filter and the 20 Hz high-pass, and D the interpolated delay; the saturator is taken at small signals.
    const auto w = juce::MathConstants<double>::twoPi * juce::jlimit (0.0, 0.4999, (double) frequencyHz / rate);
    const auto z1 = std::polar (1.0, -w);
    const auto W = std::tan (w * 0.5) / (double) juce::jmax (g, 1.0e-6f);
    const auto kd = (double) k;
    const std::complex<double> denominator (1.0 - W * W, W * kd);
    if (std::abs (denominator) < 1.0e-10)
        return 1.0f;

    const auto lp = 1.0 / denominator;
    const auto bp = std::complex<double> (0.0, W) / denominator;
    const auto hp = -W * W / denominator;

    const auto& m = modeWeights;
    const auto a = (double) stageA[0] - 1.0;
    const auto filter = m[ModeWeight::dry] + lp * m[ModeWeight::lp] + bp * m[ModeWeight::bp] + hp * m[ModeWeight::hp]
                        + a * (lp * m[ModeWeight::ls] + bp * m[ModeWeight::peak] + hp * m[ModeWeight::hs]);

    const auto forward = filter * combsupport::biquadResponse (loopHighPass, z1)
                         * combsupport::lagrangeDelayResponse (readDelay(), w);
    const auto loopDenominator = std::abs (1.0 - (double) loopGain * forward);
    return loopDenominator > 1.0e-10 ? (float) (std::abs (forward) / loopDenominator) : 1.0f;
}
