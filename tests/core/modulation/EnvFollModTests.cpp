/*
 * Checks an envelope follower that turns an input level into a control value from 0 to 1. The
 * level is converted to decibels and placed in the window between envRange_min and envRange_max;
 * the result is the target that the output approaches with the attack or release time, after a
 * hold when the input drops. The smoothed value lives in the consumer's state and carries over
 * from block to block, so tests of a fall first run a loud input to bring the output up to 1. The
 * parameters and the window must also survive saving and loading.
 */
#include <gtest/gtest.h>

#include "core/modulation/EnvFollMod.h"
#include "core/shared/MySharedData.h"
#include "core/InputModTestHelpers.h"

#include <cmath>

namespace
{
/** One follower with its own consumer state at 48 kHz; fast attack and release unless a test sets them. */
struct Follower : InputModRunner<EnvFollMod>
{
    // At 48 kHz, 0.1 ms is about 5 samples and 1 ms is 48, so the output settles well within one
    // 480-sample block.
    Follower() : InputModRunner (48000.0f, 480) // runFor in 10 ms blocks
    {
        mod->attack.setCurrentValue (0.1f);
        mod->release.setCurrentValue (1.0f);
        mod->hold.setCurrentValue (0.1f);
    }
};
} // namespace

//==============================================================================
TEST (EnvFollMod, ParametersStartAtTheirInitialValuesAndDefaultToALinearShareOfTheRange)
{
    Follower f;
    // The fixture has already changed attack, release and hold, so the initial values are read
    // from an untouched follower.
    juce::ReferenceCountedObjectPtr<EnvFollMod> fresh (new EnvFollMod());

    struct Row
    {
        MidiParam* param;
        const char* id;
        const char* shortName;
        float initial, defaultValue;
    };
    // The initial value and the default are separate things: attack starts at 108.55, while its
    // default converts to 300.095.
    const Row rows[] = {
        { &fresh->attack, "Attack", "A", 108.55f, 300.095f },
        { &fresh->release, "Release", "R", 500.0f, 1500.7f },
        { &fresh->attackSlope, "AttackSlope", "slope", 0.0f, -40.0f },
        { &fresh->releaseSlope, "ReleaseSlope", "slope", 0.0f, 40.0f },
        { &fresh->hold, "Hold", "hold", 1.906f, 5.095f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        EXPECT_EQ (row.param->getLearnerId(), juce::String (row.id));
        EXPECT_EQ (row.param->getShortName(), juce::String (row.shortName));
        EXPECT_NEAR (row.param->getCurrentValue(), row.initial, 0.01f);
        // The default is stored normalised and has to be converted before it can be compared in
        // the parameter's own units.
        EXPECT_NEAR (row.param->convertFrom0to1 (row.param->getDefaultValue()), row.defaultValue, 0.01f);
    }

    EXPECT_EQ (fresh->getModType(), EnvFollMod::typeId);
    EXPECT_EQ (fresh->envRange_min.load(), -60.0f);
    EXPECT_EQ (fresh->envRange_max.load(), 0.0f);
}

TEST (EnvFollMod, MapsTheLevelThroughTheWindow)
{
    struct Row
    {
        float levelDb, minDb, maxDb, expected;
    };
    // The result is (level - min) / (max - min), clamped to 0..1: -20 in -60..0 gives 40 / 60, and
    // -30 in -40..-20 gives 10 / 20.
    const Row rows[] = {
        { -20.0f, -60.0f, 0.0f, 2.0f / 3.0f },
        { 0.0f, -60.0f, 0.0f, 1.0f },
        { 6.0f, -60.0f, 0.0f, 1.0f },
        { -100.0f, -60.0f, 0.0f, 0.0f },
        { -30.0f, -40.0f, -20.0f, 0.5f },
        // A window whose ends are equal is a step at that level, never NaN.
        { -20.0f, -20.0f, -20.0f, 1.0f },
        { -19.0f, -20.0f, -20.0f, 1.0f },
        { -21.0f, -20.0f, -20.0f, 0.0f },
        { -100.0f, -20.0f, -20.0f, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.levelDb) + " dB in " + juce::String (row.minDb) + ".."
                      + juce::String (row.maxDb));
        EXPECT_NEAR (EnvFollMod::mapLevel (row.levelDb, row.minDb, row.maxDb), row.expected, 1.0e-5f);
    }
}

TEST (EnvFollMod, SettlesOnTheMappedInputLevel)
{
    struct Row
    {
        float input, minDb, maxDb, expected;
    };
    // Inputs are linear gains: 0.1 is -20 dB, 4 is about +12 dB and clamps to 1, and 0.05 is about
    // -26 dB, below the step at -20. Silence has no finite decibel value and must still give 0.
    const Row rows[] = {
        { 0.1f, -60.0f, 0.0f, 2.0f / 3.0f }, { 1.0f, -60.0f, 0.0f, 1.0f },   { 4.0f, -60.0f, 0.0f, 1.0f },
        { 0.0f, -60.0f, 0.0f, 0.0f },        { 0.1f, -20.0f, -20.0f, 1.0f }, { 0.05f, -20.0f, -20.0f, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.input) + " in " + juce::String (row.minDb) + ".." + juce::String (row.maxDb));
        Follower f;
        f.mod->envRange_min = row.minDb;
        f.mod->envRange_max = row.maxDb;
        const auto out = f.runFor (row.input, 4800);

        // Looks at the whole run, since a NaN or an overshoot on the way would not show in the
        // last sample.
        for (const float v : out)
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << v;
        EXPECT_NEAR (out.back(), row.expected, 1.0e-4f);
    }
}

// The time constants apply to the mapped value, not to the input level. That is why the output
// itself passes 1 - 1/e on the way up and 1/e on the way down.
TEST (EnvFollMod, AttackAndReleaseFollowTheirTimeConstants)
{
    Follower f;
    f.mod->attack.setCurrentValue (10.0f);
    f.mod->release.setCurrentValue (100.0f);

    // Reads the times back so that the sample counts follow what the parameters really hold. At 48
    // samples per millisecond, 10 ms ends at index 479.
    const float attackMs = f.mod->attack.getCurrentValue();
    const float releaseMs = f.mod->release.getCurrentValue();
    const auto rise = f.runFor (1.0f, 480 * 20);
    // One time constant after the step the follower has covered 1 - 1/e of the way.
    const auto attackSamples = (size_t) std::lround (attackMs * 48.0f);
    EXPECT_NEAR (rise[attackSamples - 1], 1.0f - std::exp (-1.0f), 2.0e-3f);
    ASSERT_NEAR (rise.back(), 1.0f, 1.0e-4f);

    // The release starts only when the hold is over, so its time constant is counted from there:
    // 0.1 ms is 4.8 samples, cut to 4.
    const int holdSamples = (int) (f.mod->hold.getCurrentValue() * 48000.0f * 0.001f);
    const auto fall = f.runFor (0.0f, 480 * 40);
    const auto releaseSamples = (size_t) std::lround (releaseMs * 48.0f);
    EXPECT_NEAR (fall[(size_t) holdSamples + releaseSamples - 1], std::exp (-1.0f), 2.0e-3f);
}

TEST (EnvFollMod, HoldsThePreviousTargetAfterADrop)
{
    Follower f;
    f.mod->hold.setCurrentValue (10.0f);
    const int holdSamples = (int) (f.mod->hold.getCurrentValue() * 48000.0f * 0.001f);
    // Cutting the float product to an int may lose one sample, hence the tolerance.
    ASSERT_NEAR (holdSamples, 480, 1);

    f.runFor (1.0f, 4800);
    const auto fall = f.runFor (0.0f, 4800);

    for (int i = 0; i < holdSamples; ++i)
        ASSERT_FLOAT_EQ (fall[(size_t) i], 1.0f) << "sample " << i;
    // The first sample after the hold must already be falling, so the hold may not last longer
    // than set.
    EXPECT_LT (fall[(size_t) holdSamples], 1.0f);
    EXPECT_NEAR (fall.back(), 0.0f, 1.0e-4f);
}

TEST (EnvFollMod, EveryBlockEndsOnItsOwnLastSample)
{
    Follower f;
    // A slow attack keeps the output rising through both blocks, so the end of the shorter one can
    // be told from a value left over from the longer one.
    f.mod->attack.setCurrentValue (100.0f);
    f.run (1.0f, 1024);
    const float afterLong = f.state->outputBuffer.getLast();
    const auto shortBlock = f.run (1.0f, 256);

    ASSERT_EQ (shortBlock.size(), 256u);
    EXPECT_GT (shortBlock.back(), afterLong);
    // The next block continues from followerLevel, so it has to equal the last sample written.
    EXPECT_FLOAT_EQ (shortBlock.back(), f.state->followerLevel);
}

TEST (EnvFollMod, StateRoundTripRestoresEveryKey)
{
    Follower source;
    auto& m = *source.mod;
    m.attack.setCurrentValue (25.0f);
    m.release.setCurrentValue (2000.0f);
    m.attackSlope.setCurrentValue (-30.0f);
    m.releaseSlope.setCurrentValue (70.0f);
    m.hold.setCurrentValue (42.0f);
    m.getRangeParam().setCurrentValue (0.0f);
    m.getSyncParam().setCurrentValue (1.0f);
    m.envRange_min = -48.0f;
    m.envRange_max = -6.0f;

    juce::ValueTree node ("mod");
    m.saveState (node);

    juce::ReferenceCountedObjectPtr<EnvFollMod> restored (new EnvFollMod());
    // Loading has to drop links made before it, so the target starts with one.
    restored->addLink (&restored->attack, 0.5f);
    restored->loadState (node);

    EXPECT_TRUE (restored->getNumLinks() == 0);
    EXPECT_NEAR (restored->attack.getCurrentValue(), 25.0f, 1.0e-3f);
    EXPECT_NEAR (restored->release.getCurrentValue(), 2000.0f, 1.0e-2f);
    EXPECT_NEAR (restored->attackSlope.getCurrentValue(), -30.0f, 1.0e-3f);
    EXPECT_NEAR (restored->releaseSlope.getCurrentValue(), 70.0f, 1.0e-3f);
    EXPECT_NEAR (restored->hold.getCurrentValue(), 42.0f, 1.0e-3f);
    EXPECT_EQ (restored->getRangeParam().getCurrentValue(), 0.0f);
    EXPECT_EQ (restored->getSyncParam().getCurrentValue(), 1.0f);
    EXPECT_EQ (restored->envRange_min.load(), -48.0f);
    EXPECT_EQ (restored->envRange_max.load(), -6.0f);
}

TEST (EnvFollMod, LoadingTheWindowNeverInvertsIt)
{
    struct Row
    {
        juce::var storedMin, storedMax;
        float expectedMin, expectedMax;
    };
    // When the stored ends are crossed, the minimum comes down to the maximum: -10 and -20 load as
    // -20 and -20. A missing or NaN end keeps its initial -60 or 0, and ends above 0 dB are
    // accepted.
    const Row rows[] = {
        { 6.0, 12.0, 6.0f, 12.0f },
        { -10.0, -20.0, -20.0f, -20.0f },
        { juce::var(), juce::var(), -60.0f, 0.0f },
        { -30.0, juce::var(), -30.0f, 0.0f },
        { std::nan (""), -12.0, -60.0f, -12.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.storedMin.toString() + " .. " + row.storedMax.toString());
        juce::ReferenceCountedObjectPtr<EnvFollMod> mod (new EnvFollMod());
        juce::ValueTree node ("mod");
        if (! row.storedMin.isVoid())
            node.setProperty ("envRange_min", row.storedMin, nullptr);
        if (! row.storedMax.isVoid())
            node.setProperty ("envRange_max", row.storedMax, nullptr);

        mod->loadState (node);
        EXPECT_EQ (mod->envRange_min.load(), row.expectedMin);
        EXPECT_EQ (mod->envRange_max.load(), row.expectedMax);
    }
}
