#include "core/frame/SimpleLimiter.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float maxLengthSamples = 1.0e7f; // keeps the truncation to int defined
constexpr float silenceGain = 1.0e-5f;     // -100 dB

float clampLength (float samples, float fallback) noexcept
{
    return std::isfinite (samples) ? juce::jlimit (0.0f, maxLengthSamples, samples) : fallback;
}

float clampThreshold (float db, float fallback) noexcept
{
    return std::isfinite (db) ? juce::jlimit (-100.0f, 24.0f, db) : fallback;
}

bool differs (float a, float b) noexcept
{
    const auto diff = std::abs (a - b);
    return diff >= std::numeric_limits<float>::min()
           && diff > std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}
} // namespace

void SimpleLimiter::setThreshold (float newThresholdDb) noexcept
{
    thresholdDb.store (clampThreshold (newThresholdDb, getThreshold()), std::memory_order_relaxed);
}

void SimpleLimiter::setAttack (float newAttackSamples) noexcept
{
    const auto attack = clampLength (newAttackSamples, getAttack());
    attackSamples.store (attack, std::memory_order_relaxed);
    holdLength.store ((int) (attack * 0.5f), std::memory_order_relaxed);
}

void SimpleLimiter::setRelease (float newReleaseSamples) noexcept
{
    releaseSamples.store (clampLength (newReleaseSamples, getRelease()), std::memory_order_relaxed);
}

void SimpleLimiter::saveState (juce::ValueTree& tree) const
{
    tree.setProperty ("useLimiter", isEnabled(), nullptr);
    tree.setProperty ("limThreshold", getThreshold(), nullptr);
    tree.setProperty ("limAtt", getAttack(), nullptr);
    tree.setProperty ("limRel", getRelease(), nullptr);
}

void SimpleLimiter::loadState (const juce::ValueTree& tree)
{
    setEnabled ((bool) tree.getProperty ("useLimiter", true));
    thresholdDb.store (clampThreshold ((float) tree.getProperty ("limThreshold", -6.0f), -6.0f),
                       std::memory_order_relaxed);
    // The hold length stays what the last setAttack made it.
    attackSamples.store (clampLength ((float) tree.getProperty ("limAtt", 250.0f), 250.0f), std::memory_order_relaxed);
    releaseSamples.store (clampLength ((float) tree.getProperty ("limRel", 10000.0f), 10000.0f),
                          std::memory_order_relaxed);
    sendChangeMessage();
}

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! isEnabled())
        return;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    float currentGain = getGain();

    // The ramp and hold state in locals for the loop: the sample writes cannot then force them back to
    // memory on every sample.
    float value = rampValue, target = rampTarget, step = rampStep, rampFrom = rampStart;
    int stepsLeft = rampStepsLeft, stepsTotal = rampStepsTotal, length = rampLength;
    bool falling = attacking;
    float held = heldLevel, limitDb = ceilingDb, limit = ceiling; // limit: the ceiling, linear
    int holdCount = holdCounter;

    for (int k = 0; k < numSamples; ++k)
    {
        // The levels are compared as linear gains, which orders them as their decibels do: the
        // threshold is converted only when it changes, and the wanted gain is a quotient.
        const float threshold = getThreshold();
        if (threshold != limitDb)
        {
            limitDb = threshold;
            limit = std::pow (10.0f, threshold / 20.0f);
        }
        const int hold = getHoldLength();

        // Detector: the loudest channel; anything at or below 1e-7 counts as -100 dB.
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            peak = juce::jmax (peak, std::abs (channels[ch][k]));

        const float level = peak > 1.0e-7f ? peak : silenceGain;

        // Hold: a peak is kept for the hold length unless a louder one replaces it.
        ++holdCount;

        if (level > held || holdCount >= hold)
        {
            held = level;
            holdCount = 0;
        }

        // Settled at unity with nothing held above the ceiling: the ramp stays where it stands and the
        // sample passes as it is (what the steps below would give), so they are skipped.
        if (held <= limit && currentGain == 1.0f && target == 1.0f && stepsLeft == 0 && ! falling)
            continue;

        const float wanted = held > limit ? limit / held : 1.0f;

        // Direction: a change between falling and rising restarts the ramp from the current gain
        // with the attack or release length.
        const bool mustFall = wanted < currentGain;

        if (mustFall != falling)
        {
            falling = mustFall;
            value = target = currentGain;
            stepsLeft = 0;
            length = (int) (mustFall ? getAttack() : getRelease());
        }

        // A new target restarts a full-length ramp from where the ramp stands.
        if (differs (wanted, target))
        {
            target = wanted;

            if (length > 0)
            {
                rampFrom = value;
                stepsLeft = stepsTotal = length;
                step = (wanted - value) / (float) length;
            }
            else
            {
                value = wanted;
                stepsLeft = 0;
            }
        }

        if (stepsLeft > 0)
        {
            // Counted from the ramp's start rather than summed step by step: over thousands of
            // steps a running sum drifts past the target and would lift the gain above 1.
            --stepsLeft;
            value = stepsLeft > 0 ? rampFrom + step * (float) (stepsTotal - stepsLeft) : target;
            currentGain = value;
        }
        else
        {
            currentGain = target;
        }

        // The ramp lets a sudden peak through while it falls; the ceiling takes off what it has not yet.
        const float applied = peak * currentGain > limit ? limit / peak : currentGain;

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][k] *= applied;
    }

    rampValue = value;
    rampTarget = target;
    rampStep = step;
    rampStart = rampFrom;
    rampStepsLeft = stepsLeft;
    rampStepsTotal = stepsTotal;
    rampLength = length;
    attacking = falling;
    heldLevel = held;
    ceilingDb = limitDb;
    ceiling = limit;
    holdCounter = holdCount;
    gain.store (currentGain, std::memory_order_relaxed);

    if (numSamples > 0)
        buffer.setNotClear();
}
