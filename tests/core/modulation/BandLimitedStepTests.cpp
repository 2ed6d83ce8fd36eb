/*
 * Checks a step that falls from 1 to about 0: as a fixed prototype, resampled to a cutoff, and as
 * a shared set of levels with faded ends. A BandLimitedStep gets longer as cutoff times
 * oversampling drops, and setCutoff has to run before getLength and getData describe the new step.
 * The set hands out an entry by level, and interpolate reads between the entry's samples.
 */
#include <gtest/gtest.h>

#include "core/modulation/BandLimitedStep.h"
#include "core/modulation/BandLimitedStepSet.h"
#include <cmath>

TEST (BandLimitedStep, PrototypeFallsFromOneToNearZero)
{
    const auto& prototype = BandLimitedStep::getPrototype();
    ASSERT_EQ ((int) prototype.size(), 161);
    EXPECT_FLOAT_EQ (prototype.front(), 1.0f);
    EXPECT_NEAR (prototype.back(), 0.0f, 0.05f);
    for (float v : prototype)
        ASSERT_TRUE (std::isfinite (v));

    // Minimum phase: the step is done early, the tail only ripples around the end value.
    EXPECT_NEAR (prototype[100], prototype.back(), 0.05f);
    EXPECT_GT (prototype[5], 0.5f);
}

TEST (BandLimitedStep, ResampledLengthFollowsCutoffAndClamps)
{
    struct Row
    {
        float cutoff, oversampling;
        int length;
    };
    // Cutoff 0 should act as 0.001. The reference uses the same oversampling of 2, as that changes
    // the length too.
    BandLimitedStep floorStep;
    floorStep.setCutoff (0.001f, 2.0f);
    // 1 x 8 gives 40 samples; 0.5 x 4, a quarter of that product, gives 161. Cutoff 5 counts as 1.
    const Row rows[] = {
        { 1.0f, 8.0f, 40 }, { 0.5f, 4.0f, 161 }, { 5.0f, 8.0f, 40 }, { 0.0f, 2.0f, floorStep.getLength() }
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "cutoff " << row.cutoff << " oversampling " << row.oversampling);
        BandLimitedStep step;
        EXPECT_EQ (step.getLength(), 161);
        step.setCutoff (row.cutoff, row.oversampling);
        EXPECT_EQ (step.getLength(), row.length);
        EXPECT_FLOAT_EQ (step.getData()[0], 1.0f);
    }
}

TEST (BandLimitedStepSet, LevelLengthsAndFadedEnds)
{
    // Level 10 asks for cutoff 0.000875, below the step's 0.001 floor, so it is as long as a 0.001 step.
    const int expected[] = { 89, 178, 357, 718, 1437, 2875, 5750, 11500, 23000, 46000, 80500 };
    const auto& set = BandLimitedStepSet::getInstance();
    for (int level = 0; level < BandLimitedStepSet::numLevels; ++level)
    {
        SCOPED_TRACE (testing::Message() << "level " << level);
        const auto& entry = set.getLevel (level);
        EXPECT_EQ (entry.length, expected[level]);
        ASSERT_EQ ((int) entry.values.size(), entry.length);
        EXPECT_FLOAT_EQ (entry.values.front(), 1.0f);
        // The tolerance is about one fade step: 89 samples fade over 8.9, so 1 / 8.9 + 0.001 is
        // roughly 0.113.
        EXPECT_NEAR (entry.values.back(), 0.0f, 1.0f / (0.1f * (float) entry.length) + 1.0e-3f);

        // The fade starts at 90 % of the length and only ever shrinks the values.
        const int fadeStart = (int) (0.9f * (float) entry.length);
        // The unfaded reference for this level; with 89 samples, indices 0 to 80 must match it.
        BandLimitedStep raw;
        raw.setCutoff (BandLimitedStepSet::getLevelCutoff (level), 4.0f);
        for (int j = 0; j < entry.length; ++j)
        {
            const float unfaded = raw.getData()[j];
            if (j <= fadeStart)
                ASSERT_FLOAT_EQ (entry.values[(size_t) j], unfaded) << "j " << j;
            else
                ASSERT_LE (std::abs (entry.values[(size_t) j]), std::abs (unfaded) + 1.0e-7f) << "j " << j;
        }
    }
}

TEST (BandLimitedStepSet, InterpolationStaysInsideTheEntry)
{
    const auto& entry = BandLimitedStepSet::getInstance().getLevel (0);
    EXPECT_FLOAT_EQ (BandLimitedStepSet::interpolate (entry, 0.0f), entry.values[0]);
    EXPECT_FLOAT_EQ (BandLimitedStepSet::interpolate (entry, 0.5f), 0.5f * (entry.values[0] + entry.values[1]));
    // The last index has no right neighbour to blend with.
    EXPECT_FLOAT_EQ (BandLimitedStepSet::interpolate (entry, (float) (entry.length - 1)), entry.values.back());
    // Level 42 is clamped to 10, so both calls return the same address.
    EXPECT_EQ (&BandLimitedStepSet::getInstance().getLevel (42), &BandLimitedStepSet::getInstance().getLevel (10));
}
