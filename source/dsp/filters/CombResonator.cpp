#include "dsp/filters/CombResonator.h"

#include <cmath>

CombResonator::CombResonator()
{
    applyParameterRows (9);
}

void CombResonator::reset()
{
    delayLine.reset();
    loopHighPass.reset();
    dampingState = 0.0f;
}

void CombResonator::setFilter (float cutoff, float second, float third, float fourth)
{
    setTargetPitch (finiteOrZero (cutoff));

    second = finiteOrZero (second);
    if (FilterMode::isShelf (filterMode))
    {
        // "Boost" is the height of the comb's peaks over the input: 1 / (1 - feedback) = 10^(boost / 20).
        // A cut inverts the feedback, which pulls the harmonics down and lifts the points between them.
        const auto boostDb = juce::jlimit (-24.0f, 24.0f, second);
        const auto amount = juce::jmin (1.0f - std::pow (10.0f, -std::abs (boostDb) / 20.0f), 0.999f);
        feedback = boostDb < 0.0f ? -amount : amount;
    }
    else
    {
        feedback = (juce::jlimit (0.1f, 20.0f, second) - 0.1f) * 0.999f / 19.9f;
    }

    inputGain = combsupport::inputGainForPercent (finiteOrZero (third));

    const auto rate = (float) sampleRate;
    brightnessHz = 20.0f * std::pow (1000.0f, juce::jlimit (0.0f, 100.0f, finiteOrZero (fourth)) / 100.0f);
    brightnessHz = juce::jlimit (20.0f, juce::jmax (20.0f, 0.45f * rate), brightnessHz);

    const auto w = juce::MathConstants<float>::twoPi * brightnessHz / rate;
    dampingCoefficient = w / (w + 1.0f);
    delayCompensation = (1.0f - dampingCoefficient) / dampingCoefficient;
}

float CombResonator::readDelay() const noexcept
{
    return juce::jlimit (1.0f, (float) maximumDelay, delaySamples - delayCompensation);
}

float CombResonator::processSample (float input)
{
    const auto a = delayLine.popSample (0, readDelay());

    // Damping low-pass, then the loop's DC blocker; the one-pole carries on from the blocked signal.
    dampingState += (a - dampingState) * dampingCoefficient;
    const auto b = loopHighPass.processSample (dampingState);
    dampingState = b;

    // The damped, DC-blocked loop signal is what feeds back, so the comb rings at its drawn peaks.
    const auto o = feedback * b + input * inputGain;

    if (! std::isfinite (o))
    {
        reset();
        return 0.0f;
    }

    delayLine.pushSample (0, o);
    return combsupport::saturate (o);
}

float CombResonator::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    const auto w = juce::MathConstants<double>::twoPi * (double) frequencyHz / (double) rate;
    const auto z1 = std::polar (1.0, -w);
    const auto highPass = combsupport::biquadResponse (loopHighPass, z1);

    // The audio path at small levels, where the output saturator passes its input: the input gain over
    // 1 - feedback x damping x delay. The one-pole's state is replaced by the high-passed signal, so its response
    // is G = u HP / (1 - (1 - u) z^-1 HP).
    const auto u = (double) dampingCoefficient;
    const auto damping = u * highPass / (1.0 - (1.0 - u) * z1 * highPass);

    const auto loop = (double) feedback * damping * combsupport::lagrangeDelayResponse (readDelay(), w);
    const auto denominator = std::abs (1.0 - loop);
    return denominator > 1.0e-10 ? (float) ((double) inputGain / denominator) : 1.0f;
}
