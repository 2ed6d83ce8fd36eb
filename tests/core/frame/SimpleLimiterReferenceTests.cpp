#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "core/frame/SimpleLimiter.h"
#include "support/ChainSignal.h"
#include "support/ProgrammeSignal.h"

// The limiter against its former sample-by-sample loop, kept here as the reference: the same samples
// and gains within 1e-5 over programme material loud enough to be limited, in blocks of varying length,
// with settings moved between blocks.

namespace
{
/** The limiter's former loop: one sample at a time, the settings read at every sample. */
class ReferenceLimiter
{
public:
    float threshold = 0.0f, attack = 44.1f, release = 4410.0f;
    int hold = 22;
    bool enabled = true;
    float gain = 1.0f;

    void process (juce::AudioBuffer<float>& buffer)
    {
        if (! enabled)
            return;

        const int numChannels = buffer.getNumChannels();
        const int numSamples = buffer.getNumSamples();
        auto* const* channels = buffer.getArrayOfWritePointers();
        float currentGain = gain;

        for (int k = 0; k < numSamples; ++k)
        {
            if (threshold != ceilingDb)
            {
                ceilingDb = threshold;
                ceiling = std::pow (10.0f, threshold / 20.0f);
            }

            float peak = 0.0f;
            for (int ch = 0; ch < numChannels; ++ch)
                peak = juce::jmax (peak, std::abs (channels[ch][k]));
            const float level = peak > 1.0e-7f ? peak : 1.0e-5f;

            ++holdCounter;
            if (level > heldLevel || holdCounter >= hold)
            {
                heldLevel = level;
                holdCounter = 0;
            }

            if (heldLevel <= ceiling && currentGain == 1.0f && rampTarget == 1.0f && rampStepsLeft == 0 && ! attacking)
                continue;

            const float wanted = heldLevel > ceiling ? ceiling / heldLevel : 1.0f;
            const bool mustFall = wanted < currentGain;
            if (mustFall != attacking)
            {
                attacking = mustFall;
                rampValue = rampTarget = currentGain;
                rampStepsLeft = 0;
                rampLength = (int) (mustFall ? attack : release);
            }

            if (differs (wanted, rampTarget))
            {
                rampTarget = wanted;
                if (rampLength > 0)
                {
                    rampStart = rampValue;
                    rampStepsLeft = rampStepsTotal = rampLength;
                    rampStep = (wanted - rampValue) / (float) rampLength;
                }
                else
                {
                    rampValue = wanted;
                    rampStepsLeft = 0;
                }
            }

            if (rampStepsLeft > 0)
            {
                --rampStepsLeft;
                rampValue = rampStepsLeft > 0 ? rampStart + rampStep * (float) (rampStepsTotal - rampStepsLeft)
                                              : rampTarget;
                currentGain = rampValue;
            }
            else
            {
                currentGain = rampTarget;
            }

            const float applied = peak * currentGain > ceiling ? ceiling / peak : currentGain;
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][k] *= applied;
        }
        gain = currentGain;
    }

private:
    static bool differs (float a, float b)
    {
        const auto diff = std::abs (a - b);
        return diff >= std::numeric_limits<float>::min()
               && diff > std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
    }

    float rampValue = 0.0f, rampTarget = 0.0f, rampStep = 0.0f, rampStart = 0.0f;
    int rampStepsLeft = 0, rampStepsTotal = 0, rampLength = 0;
    bool attacking = true;
    float heldLevel = 1.0f;
    int holdCounter = 0;
    float ceilingDb = 0.0f, ceiling = 1.0f;
};

/** One setting of both limiters, applied before a block. */
struct Settings
{
    float thresholdDb, attack, release;
    bool enabled = true;
};

void apply (const Settings& s, SimpleLimiter& limiter, ReferenceLimiter& reference)
{
    limiter.setThreshold (s.thresholdDb);
    limiter.setAttack (s.attack);
    limiter.setRelease (s.release);
    limiter.setEnabled (s.enabled);
    reference.threshold = limiter.getThreshold();
    reference.attack = limiter.getAttack();
    reference.release = limiter.getRelease();
    reference.hold = limiter.getHoldLength();
    reference.enabled = limiter.isEnabled();
}

/** Runs signal through both in blocks cycling through blockSizes, with the settings changing every few
    blocks; returns the largest difference of a sample or of the reported gain. */
float largestDifference (const juce::AudioBuffer<float>& signal, const std::vector<int>& blockSizes,
                         const std::vector<Settings>& settings, int blocksPerSetting)
{
    SimpleLimiter limiter;
    ReferenceLimiter reference;
    const int numChannels = signal.getNumChannels();
    float worst = 0.0f;
    int block = 0;
    for (int start = 0; start < signal.getNumSamples(); ++block)
    {
        if (block % blocksPerSetting == 0)
            apply (settings[(size_t) (block / blocksPerSetting) % settings.size()], limiter, reference);

        const int length = juce::jmin (blockSizes[(size_t) block % blockSizes.size()], signal.getNumSamples() - start);
        juce::AudioBuffer<float> ours (numChannels, length), theirs (numChannels, length);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            ours.copyFrom (ch, 0, signal, ch, start, length);
            theirs.copyFrom (ch, 0, signal, ch, start, length);
        }
        limiter.process (ours);
        reference.process (theirs);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                worst = juce::jmax (worst, std::abs (ours.getSample (ch, i) - theirs.getSample (ch, i)));
        if (reference.enabled)
            worst = juce::jmax (worst, std::abs (limiter.getGain() - reference.gain));
        start += length;
    }
    return worst;
}

/** The programme at the internal rate of a 48 kHz master, driven hard: most of it is limited. */
juce::AudioBuffer<float> loudProgramme()
{
    auto signal = ProgrammeSignal::make (96000.0, -6.0f);
    signal.applyGain (4.0f);
    return signal;
}
} // namespace

TEST (SimpleLimiterReference, GivesTheFormerLoopsSamplesOverLoudProgrammeInBlocksOfAnyLength)
{
    const auto programme = loudProgramme();
    // The processors' settings, the defaults of a loaded state, then ramps of no length.
    const std::vector<Settings> settings { { 0.0f, 44.1f, 4410.0f },
                                           { -6.0f, 250.0f, 10000.0f },
                                           { -3.0f, 0.0f, 4410.0f },
                                           { 0.0f, 44.1f, 0.0f },
                                           { -20.0f, 1.0f, 1.0f } };
    const std::vector<std::vector<int>> blockPlans { { 512 }, { 1 }, { 17 }, { 4096 }, { 1, 17, 512, 4096, 63, 65 } };

    for (const auto& s : settings)
        for (const auto& plan : blockPlans)
        {
            SCOPED_TRACE (juce::String (s.thresholdDb) + " dB, attack " + juce::String (s.attack) + ", release "
                          + juce::String (s.release) + ", first block " + juce::String (plan.front()));
            // One sample at a time over the whole programme would take long; the first quarter suffices.
            juce::AudioBuffer<float> signal (programme);
            if (plan.front() == 1)
                signal.setSize (2, programme.getNumSamples() / 4, true);
            EXPECT_LE (largestDifference (signal, plan, { s }, 1), 1.0e-5f);
        }
}

TEST (SimpleLimiterReference, GivesTheFormerLoopsSamplesWhileSettingsMoveAndOverQuietOrWideSignals)
{
    const std::vector<int> plan { 1, 17, 512, 4096, 100, 33 };
    // The threshold, the lengths and the switch move every three blocks.
    const std::vector<Settings> moving { { 0.0f, 44.1f, 4410.0f },           { -6.0f, 44.1f, 4410.0f },
                                         { -6.0f, 250.0f, 300.0f },          { -12.0f, 10.0f, 10000.0f },
                                         { -12.0f, 10.0f, 10000.0f, false }, { 3.0f, 44.1f, 4410.0f } };
    EXPECT_LE (largestDifference (loudProgramme(), plan, moving, 3), 1.0e-5f);

    // The chain's tones: below 0 dB as they are (the limiter rests), over it when driven.
    const auto tones = makeChainSignal (96000.0, 96000);
    EXPECT_LE (largestDifference (tones, plan, moving, 3), 1.0e-5f);
    auto driven = tones;
    driven.applyGain (3.0f);
    EXPECT_LE (largestDifference (driven, plan, moving, 3), 1.0e-5f);

    // Three channels, the loudest changing between them; and a mono signal; and silence.
    juce::AudioBuffer<float> wide (3, 48000);
    for (int i = 0; i < wide.getNumSamples(); ++i)
        for (int ch = 0; ch < 3; ++ch)
            wide.setSample (ch, i, (1.0f + (float) ch) * std::sin (0.001f * (float) (i * (ch + 1))));
    EXPECT_LE (largestDifference (wide, plan, moving, 3), 1.0e-5f);

    juce::AudioBuffer<float> mono (1, 48000);
    mono.copyFrom (0, 0, driven, 0, 0, 48000);
    EXPECT_LE (largestDifference (mono, plan, moving, 3), 1.0e-5f);

    juce::AudioBuffer<float> silence (2, 20000);
    silence.clear();
    EXPECT_LE (largestDifference (silence, plan, moving, 3), 1.0e-5f);
}
