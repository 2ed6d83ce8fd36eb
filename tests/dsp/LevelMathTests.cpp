#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>

#include <juce_audio_basics/juce_audio_basics.h>

#include "dsp/LevelMath.h"

// Over the whole range a level can take, both functions stay within a few float roundings of the
// library's (log2: 2e-7 beyond the rounding of its float result), including exact powers of two and the
// edges of the range.
TEST (LevelMath, Log2AndExp2StayWithinTheirBoundsOverTheirRange)
{
    double worstLog = 0.0, worstExp = 0.0;
    for (int i = 0; i <= 400000; ++i)
    {
        const double position = i / 400000.0;
        const float x = (float) std::pow (10.0, -37.0 + 74.0 * position);
        // Beyond 2e-7, the float result's own rounding (half an ulp of |log2 x|, up to 128).
        const double exact = std::log2 ((double) x);
        worstLog = std::max (worstLog, std::abs ((double) levelmath::log2 (x) - exact) - 6.0e-8 * std::abs (exact));

        const float y = (float) (-126.0 + 253.0 * position);
        worstExp = std::max (worstExp, std::abs ((double) levelmath::exp2 (y) / std::exp2 ((double) y) - 1.0));
    }
    EXPECT_LE (worstLog, 2.0e-7);
    EXPECT_LE (worstExp, 4.0e-7);

    for (int e = -126; e <= 127; ++e)
    {
        EXPECT_EQ (levelmath::log2 (std::ldexp (1.0f, e)), (float) e) << e;
        EXPECT_NEAR (levelmath::exp2 ((float) e) / std::ldexp (1.0f, e), 1.0f, 4.0e-7f) << e;
    }
    EXPECT_EQ (levelmath::exp2 (-200.0f), 0.0f);
    EXPECT_TRUE (std::isfinite (levelmath::exp2 (500.0f)));
}

// What a compressor does with them: a level in dB, a gain reduction above a threshold, the gain back from
// dB. On a full-scale sine swept in level over 120 dB the gained signal stays within -100 dBFS (1e-5) of
// the same maths with the library's functions, at any ratio and threshold.
TEST (LevelMath, GainFromLevelOnAFullScaleSweepStaysBelowMinus100DbFs)
{
    double worst = 0.0;
    for (float threshold : { -60.0f, -24.0f, -6.0f, 0.0f })
        for (float slope : { 0.1f, 0.5f, 0.75f, 1.0f })
            for (int i = 0; i < 48000; ++i)
            {
                const double level = std::pow (10.0, -6.0 * (1.0 - i / 48000.0)); // -120 dB .. 0 dB
                const float x = (float) (level * std::sin (0.37 * i));
                const float magnitude = std::max (std::abs (x), 1.0e-5f);

                const float libraryDb = 20.0f * std::log10 (magnitude);
                const float fastDb = 6.02059991f * levelmath::log2 (magnitude);
                auto gainFor = [&] (float db, bool fast)
                {
                    const float reduction = db > threshold ? (db - threshold) * slope : 0.0f;
                    return fast ? levelmath::exp2 (-reduction * 0.1660964f) : std::exp2 (-reduction * 0.1660964f);
                };
                worst = std::max (worst, (double) std::abs (x * (gainFor (fastDb, true) - gainFor (libraryDb, false))));
            }
    EXPECT_LE (worst, 1.0e-5);
    EXPECT_LE (juce::Decibels::gainToDecibels (worst), -100.0);
}

// The series summed in pairs give what their term-by-term (Horner) evaluation gave, kept below, within a few
// float roundings over the range a level and a gain change take.
namespace
{
float earlierLog2 (float x)
{
    const auto bits = (std::int32_t) levelmath::bitsOf (x);
    const std::int32_t exponent = (bits - 0x3f3504f3) >> 23;
    const float m = levelmath::floatOf ((std::uint32_t) (bits - exponent * (1 << 23)));
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    float poly = 0.412198583f + s2 * 0.320598897f;
    poly = 0.577078016f + s2 * poly;
    poly = 0.961796694f + s2 * poly;
    return (float) exponent + s * (2.88539008f + s2 * poly);
}

float earlierExp2 (float y)
{
    const float clamped = y < -126.0f ? -126.0f : (y > 127.0f ? 127.0f : y);
    const float rounded = clamped + 12582912.0f - 12582912.0f;
    const float f = clamped - rounded;
    const int n = (int) rounded;
    float p = 0.000154035304f + f * 0.0000152527338f;
    p = 0.00133335581f + f * p;
    p = 0.00961812911f + f * p;
    p = 0.0555041087f + f * p;
    p = 0.240226507f + f * p;
    p = 0.693147182f + f * p;
    p = 1.0f + f * p;
    const float result = levelmath::floatOf ((std::uint32_t) ((n + 127) << 23)) * p;
    return y < -126.0f ? 0.0f : result;
}
} // namespace

TEST (LevelMath, PairedSeriesEqualTheEarlierTermByTermSeries)
{
    double worstLog = 0.0, worstExp = 0.0;
    for (int i = 0; i <= 200000; ++i)
    {
        const double position = i / 200000.0;
        const float x = (float) std::pow (10.0, -37.0 + 74.0 * position);
        worstLog = std::max (worstLog, (double) std::abs (levelmath::log2 (x) - earlierLog2 (x)));
        const float y = (float) (-130.0 + 260.0 * position);
        const double earlier = earlierExp2 (y);
        worstExp = std::max (worstExp, earlier == 0.0 ? (double) levelmath::exp2 (y)
                                                      : std::abs ((double) levelmath::exp2 (y) / earlier - 1.0));
    }
    // log2 up to 128 in size: a few roundings of its float result; exp2 relative.
    EXPECT_LE (worstLog, 3.0e-5);
    EXPECT_LE (worstExp, 5.0e-7);
    std::cout << "[level maths] largest change: log2 " << worstLog << ", exp2 " << worstExp << " (relative)\n";
}
