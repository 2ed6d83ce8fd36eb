#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/LevelMath.h"
#include "dsp/dynamics/GainCurve.h"

// The block kernel gives, bit for bit, what the per-sample curve gives through the same level maths, in
// every mode (and an unknown one), with and without a knee, over levels from silence through the knee to
// far above the threshold; values under the quiet level give exactly 1 whatever the curve says.
TEST (GainCurve, BlockGainsEqualThePerSampleCurveInEveryMode)
{
    std::vector<double> envelope;
    for (int i = 0; i <= 2000; ++i)
        envelope.push_back (std::pow (10.0, -7.0 + 7.5 * i / 2000.0)); // -140 dB .. +10 dB
    envelope.push_back (0.0);
    envelope.push_back (0.00001);
    const int count = (int) envelope.size();

    struct Row
    {
        int mode;
        float kneeAmount;
        double quietLevel;
    };
    const Row rows[] = { { 0, 0.0f, -1.0 }, { 0, 0.5f, -1.0 }, { 0, 0.25f, 0.01 }, { 1, 0.0f, -1.0 },
                         { 1, 0.5f, -1.0 }, { 2, 0.0f, -1.0 }, { 2, 0.5f, -1.0 },  { 3, 0.0f, 0.05 },
                         { 3, 0.5f, -1.0 }, { 7, 0.5f, -1.0 }, { -1, 0.0f, -1.0 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("mode " + std::to_string (row.mode) + ", knee " + std::to_string (row.kneeAmount) + ", quiet "
                      + std::to_string (row.quietLevel));
        const auto curve = GainCurve::make (compressorModeFromInt (row.mode), -20.0f, 0.75f, row.kneeAmount);
        std::vector<float> gains ((size_t) count + 1, -1.0f);
        curve.linearGains (envelope.data(), gains.data(), count, row.quietLevel);

        for (int i = 0; i < count; ++i)
        {
            const double e = envelope[(size_t) i];
            const float xDb = e > 0.00001 ? 6.02059991f * levelmath::log2 ((float) e) : -100.0f;
            const float expected = e < row.quietLevel ? 1.0f : levelmath::exp2 (-curve.gainDb (xDb) * 0.1660964f);
            ASSERT_EQ (gains[(size_t) i], expected) << "at envelope " << e;
        }
        EXPECT_EQ (gains[(size_t) count], -1.0f); // nothing written past the run
    }
}
