/*
 * Tests the mapping between frequency and a 0 to 1 position on a mel-based scale from 20 Hz to 20
 * kHz, with 800 Hz at the middle. The two conversion functions are checked against known points,
 * against each other and outside their range, then through the shared NormalisableRange that uses
 * them.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "dsp/analysis/SpectrumRange.h"

namespace
{
// One row serves both directions. The tolerance is in the unit of the result: position when
// converting from hertz, hertz when converting back.
struct FrequencyPosition
{
    float hz;
    float normalised;
    float tolerance;
};

float toNormalised (float hz)
{
    return convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz);
}
float toHz (float normalised)
{
    return convertSpectrumFullRange_Mel (20.0f, 20000.0f, normalised);
}
} // namespace

TEST (SpectrumRange, MelConstantsPut800HzAtTheMiddle)
{
    const auto& c = getSpectrumMelConstants();
    EXPECT_NEAR (c.minMel, 31.7484, 1.0e-4);
    EXPECT_NEAR (c.mel800, 858.9274, 1.0e-4);
    EXPECT_NEAR (c.maxMel, 2595.0 * std::log10 (1.0 + 20000.0 / 700.0), 1.0e-9);
    // A position is the mel proportion raised to this skew. For 800 Hz the proportion is (858.93 -
    // 31.75) / (3816.91 - 31.75) = 0.2185, and 0.2185 to the power 0.4558 is 0.5.
    EXPECT_NEAR (c.melSkew, 0.455771f, 1.0e-5f);
}

TEST (SpectrumRange, MapsFrequenciesToPositions)
{
    // Zero tolerance means out-of-range input must give exactly 0 or 1. Unclamped, -5000 Hz would
    // take the logarithm of 1 - 5000 / 700, a negative number, and yield NaN.
    const FrequencyPosition cases[] = {
        { 20.0f, 0.0f, 1.0e-6f },
        { 800.0f, 0.5f, 1.0e-5f },
        { 20000.0f, 1.0f, 1.0e-6f },
        { 145.3f, 0.25f, 1.0e-4f }, // below the range and above it clamp to the ends
        { 10.0f, 0.0f, 0.0f },
        { 0.0f, 0.0f, 0.0f },
        { -5000.0f, 0.0f, 0.0f },
        { 30000.0f, 1.0f, 0.0f },
        { std::numeric_limits<float>::infinity(), 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hz) + " Hz");
        EXPECT_NEAR (toNormalised (c.hz), c.normalised, c.tolerance);
    }
}

TEST (SpectrumRange, MapsPositionsToFrequencies)
{
    // Positions outside 0 to 1 clamp to the end frequencies, and NaN must come out as 20 Hz rather
    // than pass through.
    const FrequencyPosition cases[] = {
        { 20.0f, 0.0f, 1.0e-3f },
        { 800.0f, 0.5f, 1.0e-2f },
        { 20000.0f, 1.0f, 1.0e-1f },
        { 145.3f, 0.25f, 0.05f },
        { 20.0f, -1.0f, 1.0e-3f },
        { 20000.0f, 2.0f, 1.0e-1f },
        { 20.0f, std::numeric_limits<float>::quiet_NaN(), 1.0e-3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("position " + juce::String (c.normalised));
        EXPECT_NEAR (toHz (c.normalised), c.hz, c.tolerance);
    }
}

TEST (SpectrumRange, RoundTripsAroundAndAcross800Hz)
{
    for (const float hz : { 20.0f, 55.0f, 400.0f, 790.0f, 799.9f, 800.0f, 800.1f, 810.0f, 1600.0f, 12000.0f, 20000.0f })
    {
        SCOPED_TRACE (juce::String (hz) + " Hz");
        // The tolerance is relative: 0.0004 Hz at 20 Hz, 0.4 Hz at 20 kHz.
        EXPECT_NEAR (toHz (toNormalised (hz)), hz, hz * 2.0e-5f);
    }

    // Strictly rising through the middle: 800 Hz splits the travel in two.
    EXPECT_LT (toNormalised (799.9f), 0.5f);
    EXPECT_GT (toNormalised (800.1f), 0.5f);

    // Starts below 0 so that the first step, 20 Hz at position 0, passes the strict comparison.
    float previous = -1.0f;
    for (int i = 0; i <= 1000; ++i)
    {
        const float position = toNormalised (20.0f + 19980.0f * (float) i / 1000.0f);
        EXPECT_GT (position, previous) << "step " << i;
        previous = position;
    }
}

TEST (SpectrumRange, IgnoresTheRangeBoundsItIsGiven)
{
    // NormalisableRange hands its start and end to its conversion functions, hence the parameters.
    // Here 800 lies far outside the given 0 to 1, yet the result is unchanged.
    EXPECT_FLOAT_EQ (convertSpectrumNormalized_Mel (0.0f, 1.0f, 800.0f), toNormalised (800.0f));
    EXPECT_FLOAT_EQ (convertSpectrumFullRange_Mel (100.0f, 200.0f, 0.5f), toHz (0.5f));
}

TEST (SpectrumRange, SharedRangeUsesTheMelMappingAndSnapsToTenthsOfAHertz)
{
    const auto& range = SpectrumFrequencyRange();
    EXPECT_FLOAT_EQ (range.start, 20.0f);
    EXPECT_FLOAT_EQ (range.end, 20000.0f);
    EXPECT_FLOAT_EQ (range.interval, 0.1f);
    // The range's own skew stays neutral because the curve comes from the conversion functions.
    EXPECT_FLOAT_EQ (range.skew, 1.0f);
    EXPECT_FALSE (range.symmetricSkew);

    EXPECT_NEAR (range.convertTo0to1 (800.0f), 0.5f, 1.0e-5f);
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 800.0f, 1.0e-2f);
    EXPECT_NEAR (range.convertFrom0to1 (0.25f), 145.3f, 0.05f);

    // The first three round to the nearest tenth, 999.96 carrying over to 1000.0; the last two
    // clamp to the ends.
    const struct
    {
        float in, snapped;
    } snaps[] = {
        { 123.456f, 123.5f }, { 123.44f, 123.4f }, { 999.96f, 1000.0f }, { 5.0f, 20.0f }, { 25000.0f, 20000.0f }
    };

    for (const auto& s : snaps)
    {
        SCOPED_TRACE (juce::String (s.in) + " Hz");
        EXPECT_NEAR (range.snapToLegalValue (s.in), s.snapped, 1.0e-3f);
    }

    // Copies keep the mapping (frequency parameters are built on copies).
    const juce::NormalisableRange<float> copy = range;
    EXPECT_NEAR (copy.convertTo0to1 (800.0f), 0.5f, 1.0e-5f);
}
