#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "core/frame/SimpleLimiter.h"
#include "support/TestSupport.h"

namespace
{
/** The limiter every processor base sets up: 0 dB, attack 44.1 (hold 22), release 4410 samples. */
void applyBaseSettings (SimpleLimiter& limiter)
{
    limiter.setThreshold (0.0f);
    limiter.setAttack (44.1f);
    limiter.setRelease (4410.0f);
}

/** Runs a constant level through the limiter and returns the gain it applied to each sample. */
std::vector<float> gainsFor (SimpleLimiter& limiter, float level, int numSamples, int numChannels = 2)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, numSamples);

    limiter.process (buffer);

    std::vector<float> gains ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        gains[(size_t) i] = buffer.getSample (0, i) / level;
    return gains;
}

/** Runs a constant level through the limiter a sample at a time and returns its ramp's gain after each
    (the ramp alone: a constant level above the threshold is held at the ceiling whatever the ramp). */
std::vector<float> rampFor (SimpleLimiter& limiter, float level, int numSamples)
{
    std::vector<float> gains;
    juce::AudioBuffer<float> sample (2, 1);
    for (int i = 0; i < numSamples; ++i)
    {
        sample.setSample (0, 0, level);
        sample.setSample (1, 0, level);
        limiter.process (sample);
        gains.push_back (limiter.getGain());
    }
    return gains;
}

constexpr float loud = 2.0f;        // about +6.02 dB
constexpr float quiet = 0.5f;       // about -6.02 dB
const float halfGain = 1.0f / loud; // the 0 dB threshold's linear level over the level

/** A base limiter that has released once, so its ramps take the attack and release lengths. */
SimpleLimiter& settle (SimpleLimiter& limiter)
{
    applyBaseSettings (limiter);
    gainsFor (limiter, quiet, 64);
    return limiter;
}
} // namespace

TEST (SimpleLimiter, ZeroDbPeaksPassAtUnityGain)
{
    // 11025 Hz at 44.1 kHz hits exactly +-1.0 every other sample; 1 kHz comes close.
    for (double frequencyHz : { 1000.0, 11025.0 })
    {
        SCOPED_TRACE (juce::String (frequencyHz) + " Hz");
        SimpleLimiter limiter;
        applyBaseSettings (limiter);

        auto buffer = makeSine (2, 4096, 44100.0, frequencyHz, 1.0f);
        const juce::AudioBuffer<float> original (buffer);
        limiter.process (buffer);

        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (buffer.getSample (1, i), original.getSample (1, i)) << "sample " << i;
        EXPECT_EQ (limiter.getGain(), 1.0f);
    }
}

TEST (SimpleLimiter, FirstReductionOfANewLimiterIsImmediate)
{
    SimpleLimiter limiter;
    applyBaseSettings (limiter);

    // A cosine of amplitude 2 starts on its peak: the gain drops to the wanted value at once.
    juce::AudioBuffer<float> buffer (1, 8);
    for (int i = 0; i < 8; ++i)
        buffer.setSample (0, i, loud * (float) std::cos (0.01 * i));

    limiter.process (buffer);
    EXPECT_NEAR (buffer.getSample (0, 0), 1.0f, 1.0e-5f);
    EXPECT_NEAR (limiter.getGain(), halfGain, 1.0e-5f);
}

TEST (SimpleLimiter, AttackFallsLinearlyOverTheAttackLength)
{
    SimpleLimiter limiter;
    const auto gains = rampFor (settle (limiter), loud, 100);

    // Ramp from 1 to 0.5 in 44 equal steps (attack 44.1 truncated), then hold there.
    const float step = (1.0f - halfGain) / 44.0f;
    for (int i = 0; i < 43; ++i)
        ASSERT_NEAR (gains[(size_t) i], 1.0f - step * (float) (i + 1), 1.0e-5f) << "sample " << i;
    for (int i = 43; i < 100; ++i)
        ASSERT_EQ (gains[(size_t) i], halfGain) << "sample " << i;
}

TEST (SimpleLimiter, ALouderPeakRestartsAFullLengthRampFromWhereItStands)
{
    SimpleLimiter limiter;
    settle (limiter);
    const auto first = rampFor (limiter, 1.5f, 20);
    const float from = first.back();
    const auto gains = rampFor (limiter, loud, 60);

    // The held level rose at the first sample of the louder block: 44 samples from there to 0.5.
    const float step = (halfGain - from) / 44.0f;
    for (int i = 0; i < 43; ++i)
        ASSERT_NEAR (gains[(size_t) i], from + step * (float) (i + 1), 1.0e-5f) << "sample " << i;
    EXPECT_GT (gains[42], halfGain);
    EXPECT_EQ (gains[43], halfGain);
}

TEST (SimpleLimiter, HoldsThePeakThenReleasesOverTheReleaseLength)
{
    SimpleLimiter limiter;
    settle (limiter);
    gainsFor (limiter, loud, 100); // held level renewed at samples 0, 22, 44, 66 and 88 of this block

    const auto gains = gainsFor (limiter, quiet, 5000);

    // The quiet level replaces the held peak once the hold length (22) has passed since the last
    // renewal at sample 88 of the loud block: 10 samples into this block, where release begins.
    const int releaseStart = 10;
    for (int i = 0; i < releaseStart; ++i)
        ASSERT_EQ (gains[(size_t) i], halfGain) << "sample " << i;

    const float step = (1.0f - halfGain) / 4410.0f;
    for (int i = releaseStart; i < releaseStart + 4409; ++i)
        ASSERT_NEAR (gains[(size_t) i], halfGain + step * (float) (i - releaseStart + 1), 1.0e-4f) << "sample " << i;
    EXPECT_LT (gains[releaseStart + 4408], 1.0f);
    EXPECT_EQ (gains[releaseStart + 4409], 1.0f);
    EXPECT_EQ (gains.back(), 1.0f);
}

TEST (SimpleLimiter, NewLimiterBelowZeroDbTreatsItsStartingLevelAsAPeak)
{
    SimpleLimiter limiter; // threshold -6 dB, hold 50, release 10000
    const float startGain = std::pow (10.0f, -6.0f / 20.0f);
    const auto gains = gainsFor (limiter, 0.01f, 12000);

    for (int i = 0; i < 49; ++i)
        ASSERT_NEAR (gains[(size_t) i], startGain, 1.0e-5f) << "sample " << i;

    // At the 50th sample the held 0 dB expires and the gain climbs back to 1 over 10000 samples.
    EXPECT_GT (gains[49], startGain);
    EXPECT_LT (gains[49 + 9998], 1.0f);
    EXPECT_EQ (gains[49 + 9999], 1.0f);
    EXPECT_LE (*std::max_element (gains.begin(), gains.end()), 1.0f); // a long release never overshoots
}

TEST (SimpleLimiter, AllChannelsFollowTheLoudest)
{
    SimpleLimiter limiter;
    settle (limiter);

    juce::AudioBuffer<float> buffer (3, 100);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.1f, 100);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -loud, 100);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (2), 0.3f, 100);
    limiter.process (buffer);

    for (int i : { 0, 20, 99 })
    {
        SCOPED_TRACE ("sample " + juce::String (i));
        const float gain = buffer.getSample (1, i) / -loud;
        EXPECT_LT (gain, 1.0f);
        EXPECT_NEAR (buffer.getSample (0, i), 0.1f * gain, 1.0e-6f);
        EXPECT_NEAR (buffer.getSample (2, i), 0.3f * gain, 1.0e-6f);
    }
}

TEST (SimpleLimiter, DisabledLimiterPassesAudioAndKeepsItsRamp)
{
    SimpleLimiter limiter;
    settle (limiter);
    const auto before = rampFor (limiter, loud, 10); // part-way down the attack ramp
    const float gainBefore = limiter.getGain();

    limiter.setEnabled (false);
    EXPECT_EQ (gainsFor (limiter, 8.0f, 256), std::vector<float> (256, 1.0f));
    EXPECT_EQ (limiter.getGain(), gainBefore);

    limiter.setEnabled (true);
    const auto after = rampFor (limiter, loud, 1);
    const float step = (halfGain - 1.0f) / 44.0f;
    EXPECT_NEAR (after[0], before.back() + step, 1.0e-5f); // carries on down the same ramp
}

// No sample leaves above the threshold, however loud and sudden (a falling ramp alone would let a peak far
// above the last one through for thousands of samples), on a new limiter and on one that has released.
TEST (SimpleLimiter, NoFiniteInputGetsAboveTheCeiling)
{
    for (float thresholdDb : { 0.0f, -6.0f })
        for (float amplitude : { 1.5f, 4.0f, 1.0e10f, 1.0e30f, std::numeric_limits<float>::max() })
            for (bool released : { false, true })
            {
                SCOPED_TRACE (juce::String (thresholdDb) + " dB, " + juce::String (amplitude)
                              + (released ? ", released" : ", new"));
                SimpleLimiter limiter;
                applyBaseSettings (limiter);
                limiter.setThreshold (thresholdDb);
                if (released)
                    gainsFor (limiter, 0.1f, 64);

                // A sine whose peaks rise from one sample to the next for a while.
                auto buffer = makeSine (2, 4096, 44100.0, 220.0, amplitude);
                limiter.process (buffer);
                const float ceiling = std::pow (10.0f, thresholdDb / 20.0f) * (1.0f + 1.0e-6f);
                EXPECT_LE (peakOf (buffer, 0), ceiling);
                EXPECT_LE (peakOf (buffer, 1), ceiling);
                EXPECT_TRUE (allFinite (buffer));
            }
}

TEST (SimpleLimiter, BuffersWithoutChannelsOrSamplesAreHarmless)
{
    SimpleLimiter limiter;
    juce::AudioBuffer<float> noChannels (0, 64);
    limiter.process (noChannels);
    juce::AudioBuffer<float> noSamples (2, 0);
    limiter.process (noSamples);
    EXPECT_TRUE (std::isfinite (limiter.getGain()));
}

TEST (SimpleLimiter, AttackSetsTheHoldLengthButLoadingAStateDoesNot)
{
    const struct
    {
        float attack;
        int hold;
    } setters[] = { { 44.1f, 22 }, { 100.0f, 50 }, { 1.9f, 0 }, { 0.0f, 0 }, { -5.0f, 0 } };

    for (const auto& s : setters)
    {
        SCOPED_TRACE ("attack " + juce::String (s.attack));
        SimpleLimiter limiter;
        limiter.setAttack (s.attack);
        EXPECT_EQ (limiter.getHoldLength(), s.hold);
    }

    juce::ValueTree state ("EQ");
    state.setProperty ("limAtt", 250.0f, nullptr);

    SimpleLimiter base;
    applyBaseSettings (base);
    base.loadState (state);
    EXPECT_EQ (base.getAttack(), 250.0f);
    EXPECT_EQ (base.getHoldLength(), 22);

    SimpleLimiter untouched;
    untouched.loadState (state);
    EXPECT_EQ (untouched.getHoldLength(), 50);
}

TEST (SimpleLimiter, StateKeysRoundTripAndMissingKeysGetDefaults)
{
    SimpleLimiter source;
    source.setEnabled (false);
    source.setThreshold (-9.5f);
    source.setAttack (300.0f);
    source.setRelease (22050.0f);

    juce::ValueTree state ("EQ");
    source.saveState (state);

    const struct
    {
        const char* key;
        juce::var value;
    } keys[] = { { "useLimiter", false }, { "limThreshold", -9.5 }, { "limAtt", 300.0 }, { "limRel", 22050.0 } };

    for (const auto& k : keys)
    {
        SCOPED_TRACE (k.key);
        ASSERT_TRUE (state.hasProperty (k.key));
        EXPECT_EQ ((double) state[k.key], (double) k.value);
    }
    EXPECT_TRUE (state["useLimiter"].isBool());

    SimpleLimiter restored;
    restored.loadState (state);
    EXPECT_FALSE (restored.isEnabled());
    EXPECT_EQ (restored.getThreshold(), -9.5f);
    EXPECT_EQ (restored.getAttack(), 300.0f);
    EXPECT_EQ (restored.getRelease(), 22050.0f);

    SimpleLimiter fromEmpty;
    fromEmpty.setEnabled (false);
    fromEmpty.setThreshold (-3.0f);
    fromEmpty.loadState (juce::ValueTree ("Empty"));
    EXPECT_TRUE (fromEmpty.isEnabled());
    EXPECT_EQ (fromEmpty.getThreshold(), -6.0f);
    EXPECT_EQ (fromEmpty.getAttack(), 250.0f);
    EXPECT_EQ (fromEmpty.getRelease(), 10000.0f);
}

TEST (SimpleLimiter, LoadedValuesAreClampedToUsableRanges)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        juce::var threshold, attack, release;
        float expectedThreshold, expectedAttack, expectedRelease;
    } cases[] = {
        { -500.0, -10.0, -1.0, -100.0f, 0.0f, 0.0f },
        { 99.0, 1.0e12, 1.0e30, 24.0f, 1.0e7f, 1.0e7f },
        { nan, nan, nan, -6.0f, 250.0f, 10000.0f },
        { "garbage", "x", juce::var(), 0.0f, 0.0f, 0.0f }, // text reads as 0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("threshold " + c.threshold.toString() + ", attack " + c.attack.toString() + ", release "
                      + c.release.toString());
        juce::ValueTree state ("EQ");
        state.setProperty ("limThreshold", c.threshold, nullptr);
        state.setProperty ("limAtt", c.attack, nullptr);
        state.setProperty ("limRel", c.release, nullptr);

        SimpleLimiter limiter;
        limiter.loadState (state);
        EXPECT_EQ (limiter.getThreshold(), c.expectedThreshold);
        EXPECT_EQ (limiter.getAttack(), c.expectedAttack);
        EXPECT_EQ (limiter.getRelease(), c.expectedRelease);

        // Whatever was loaded, processing stays finite.
        limiter.setAttack (limiter.getAttack());
        const auto gains = gainsFor (limiter, loud, 256);
        EXPECT_TRUE (std::all_of (gains.begin(), gains.end(), [] (float g) { return std::isfinite (g); }));
    }
}

TEST (SimpleLimiter, LoadingAStateSendsAChangeMessage)
{
    struct Counter : juce::ChangeListener
    {
        int calls = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    } counter;

    SimpleLimiter limiter;
    limiter.addChangeListener (&counter);
    limiter.loadState (juce::ValueTree ("EQ"));
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return counter.calls > 0; }));
    limiter.removeChangeListener (&counter);
}

namespace
{
/** The limiter as it was when it compared levels in decibels (a log10 per sample and a power per changed
    level), kept to show that the linear comparison gives the same output. */
struct DecibelLimiter
{
    float threshold = 0.0f, attack = 44.1f, release = 4410.0f;
    int hold = 22;
    float gain = 1.0f, rampValue = 0.0f, rampTarget = 0.0f, rampStep = 0.0f, rampStart = 0.0f, heldLevelDb = 0.0f;
    int rampStepsLeft = 0, rampStepsTotal = 0, rampLength = 0, holdCounter = 0;
    bool attacking = true;

    static bool differs (float a, float b) noexcept
    {
        const auto diff = std::abs (a - b);
        return diff >= std::numeric_limits<float>::min()
               && diff > std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        float currentGain = gain;
        for (int k = 0; k < buffer.getNumSamples(); ++k)
        {
            float peak = 0.0f;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                peak = juce::jmax (peak, std::abs (buffer.getSample (ch, k)));
            const float levelDb = peak > 1.0e-7f ? 20.0f * std::log10 (peak) : -100.0f;
            ++holdCounter;
            if (levelDb > heldLevelDb || holdCounter >= hold)
            {
                heldLevelDb = levelDb;
                holdCounter = 0;
            }
            const float wanted = heldLevelDb > threshold ? std::pow (10.0f, (threshold - heldLevelDb) / 20.0f) : 1.0f;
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
            // The ceiling takes off what the falling ramp has not yet.
            const float ceilingDb = threshold;
            const float applied = peak > 0.0f && 20.0f * std::log10 (peak * currentGain) > ceilingDb
                                      ? std::pow (10.0f, ceilingDb / 20.0f) / peak
                                      : currentGain;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, k, buffer.getSample (ch, k) * applied);
        }
        gain = currentGain;
    }
};
} // namespace

// Comparing linear levels instead of their decibels changes nothing heard: over loud noise bursts, a sine
// swept in level far above and below the threshold, silence, tiny signals and a constant level, at several
// thresholds and lengths and in blocks of changing size, the output stays within 1e-5 of the decibel version.
TEST (SimpleLimiter, LinearLevelsGiveTheOutputOfTheDecibelComparison)
{
    struct Setting
    {
        float threshold, attack, release;
    };
    const Setting settings[] = {
        { 0.0f, 44.1f, 4410.0f }, { -6.0f, 100.0f, 10000.0f }, { -1.0f, 0.0f, 300.0f }, { 3.0f, 20.0f, 0.0f }
    };
    const int length = 30000;
    auto signal = makeNoise (2, length, 1.0f, 3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            const float sweep = 3.0f
                                * (float) std::sin (juce::MathConstants<double>::pi * i / length); // 0 .. +9.5 dB .. 0
            float x = signal.getSample (ch, i) * ((i / 2000) % 3 == 0 ? 2.5f : 0.3f);
            x += sweep * (float) std::sin (0.05 * i);
            if (i > 20000 && i < 22000)
                x = 0.0f;
            else if (i >= 22000 && i < 23000)
                x = 5.0e-8f * x;
            else if (i >= 23000 && i < 24000)
                x = 1.7f;
            signal.setSample (ch, i, x);
        }

    for (const auto& s : settings)
    {
        SCOPED_TRACE (testing::Message() << "threshold " << s.threshold << ", attack " << s.attack << ", release "
                                         << s.release);
        SimpleLimiter limiter;
        limiter.setThreshold (s.threshold);
        limiter.setAttack (s.attack);
        limiter.setRelease (s.release);
        DecibelLimiter reference;
        reference.threshold = s.threshold;
        reference.attack = s.attack;
        reference.release = s.release;
        reference.hold = limiter.getHoldLength();

        auto a = signal, b = signal;
        const int blocks[] = { 512, 37, 1, 1024, 300 };
        float worst = 0.0f;
        for (int start = 0, k = 0; start < length; ++k)
        {
            const int n = juce::jmin (blocks[k % 5], length - start);
            juce::AudioBuffer<float> viewA (a.getArrayOfWritePointers(), 2, start, n),
                viewB (b.getArrayOfWritePointers(), 2, start, n);
            limiter.process (viewA);
            reference.process (viewB);
            start += n;
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        EXPECT_LE (worst, 1.0e-5f);
    }
}
