/*
 * Checks the oscillator's two ways of producing a sample: reading a band-limited wavetable, or
 * computing the basic shape when no finished table is given. Some tests pass in a small
 * hand-filled grid or a table rendered on the spot, which keeps them free of threads. Others go
 * through the shared manager, where setWaveType asks for a table and the message loop must run
 * before it is published. The rest cover stored state with out-of-range input and the waveform
 * preview, including how it smooths hard sync resets.
 */
#include <gtest/gtest.h>

#include "core/modulation/WaveGenerator.h"
#include "support/TestSupport.h"
#include "core/modulation/WavetableManager.h"
#include <cmath>
#include <iostream>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;

// Renders in the calling thread, without the manager's queue. The ready flag has to be set by
// hand, since getSample ignores a grid without it.
std::shared_ptr<const WavetableGrid> renderTable (int type)
{
    auto grid = std::make_shared<WavetableGrid>();
    WavetableManager::renderAlgorithmTable (*grid, type);
    grid->ready = true;
    return grid;
}

// Pumps the message loop instead of sleeping, because the render thread is started from that loop.
// Callers assert the result, so a timeout ends the test before a table is used.
bool waitForTable (int type)
{
    return pumpMessageLoopUntil (
        [type] { return WavetableManager::getInstance()->isPublished ("ALG_" + juce::String (type)); }, 60000);
}
} // namespace

TEST (WaveGenerator, BasicShapesWithoutTable)
{
    struct Row
    {
        int type;
        float skew;
        float phase;
        float expected;
    };
    // The largest floats below the jumps, to catch the last value before each one: type 1 has
    // fallen to -1 just below 2 pi and is back at 1 at phase 0.
    const float justBelow2Pi = std::nextafter (twoPi, 0.0f);
    const float justBelowPi = std::nextafter (pi, 0.0f);
    // Type 2 rises as phase / pi - 1, so skew 0.5 at phase 0 reads it at 0.5 and gives 0.5 / pi -
    // 1, about -0.84. The last two rows lie outside one cycle and must wrap: -pi / 2 reads as 3 pi
    // / 2.
    const Row rows[] = {
        { 0, 0.0f, pi / 2.0f, 1.0f },
        { 1, 0.0f, 0.0f, 1.0f },
        { 1, 0.0f, justBelow2Pi, -1.0f },
        { 2, 0.0f, 0.0f, -1.0f },
        { 2, 0.0f, pi, 0.0f },
        { 3, 0.0f, 0.0f, -1.0f },
        { 3, 0.0f, pi, 1.0f },
        { 3, 0.0f, pi / 2.0f, 0.0f },
        { 4, 0.0f, justBelowPi, 1.0f },
        { 4, 0.0f, pi, -1.0f },
        { 7, 0.0f, pi / 2.0f, 1.0f },
        { 7, 0.0f, 1.0f, std::sin (1.0f) },
        // Skew 0.5 reads the shape at phase + 0.5 cos (phase).
        { 0, 0.5f, 1.0f, std::sin (1.0f + 0.5f * std::cos (1.0f)) },
        { 2, 0.5f, 0.0f, 0.5f / pi - 1.0f },
        { 0, 0.0f, -pi / 2.0f, -1.0f },
        { 0, 0.0f, 5.0f * twoPi + pi / 2.0f, 1.0f },
    };

    WaveGenerator gen;
    for (auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "type " << row.type << " skew " << row.skew << " phase " << row.phase);
        gen.waveType = row.type;
        gen.skew = row.skew;
        EXPECT_NEAR (gen.getSample (nullptr, row.phase, 1.0f), row.expected, 2.0e-4f);
    }
}

TEST (WaveGenerator, TableFrameAndLevelSelection)
{
    // Skew -1 to 1 is spread over the frames, with 0 on the middle one: 32 of 65. Skew beyond the
    // range is clamped, and a single frame leaves only index 0.
    EXPECT_EQ (WaveGenerator::getTableFrame (0.0f, 65), 32);
    EXPECT_EQ (WaveGenerator::getTableFrame (-1.0f, 65), 0);
    EXPECT_EQ (WaveGenerator::getTableFrame (1.0f, 65), 64);
    EXPECT_EQ (WaveGenerator::getTableFrame (5.0f, 65), 64);
    EXPECT_EQ (WaveGenerator::getTableFrame (0.3f, 1), 0);

    struct Row
    {
        float depth, ratio;
        int level;
    };
    // At ratio 1 the level is a tenth of the overtone depth. A higher ratio lowers it, down to 0
    // at ratio 1000, but a ratio below 1 does not raise it: depth 50 stays at level 5 for ratio
    // 0.25.
    const Row rows[] = { { 50, 1, 5 }, { 50, 4, 1 }, { 100, 1, 10 }, { 0, 1, 0 }, { 50, 0.25f, 5 }, { 100, 1000, 0 } };
    for (auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "depth " << row.depth << " ratio " << row.ratio);
        EXPECT_EQ (WaveGenerator::getTableLevel (row.depth, row.ratio), row.level);
    }
}

TEST (WaveGenerator, TableReadWrapsAroundTheFrame)
{
    // Eight samples per frame, value = index, same at every level: the read near the end of the cycle
    // must use samples 6, 7, 0 and 1.
    WavetableGrid grid;
    grid.setSize (8, 1);
    for (int level = 0; level < WavetableGrid::numLevels; ++level)
        for (int i = 0; i < 8; ++i)
            grid.getFrame (level, 0)[i] = (float) i;
    grid.ready = true;

    WaveGenerator gen;
    const float phase = 7.5f / 8.0f * twoPi;
    EXPECT_NEAR (gen.getSample (&grid, phase, 1.0f), WaveGenerator::cubicInterpolate (6, 7, 0, 1, 0.5f), 1.0e-4f);
    // This phase falls on sample 3 itself, so the neighbours must have no influence.
    EXPECT_NEAR (gen.getSample (&grid, 3.0f / 8.0f * twoPi, 1.0f), 3.0f, 1.0e-4f);

    grid.ready = false; // an unfinished table falls back to the basic shape
    gen.waveType = 4;
    EXPECT_EQ (gen.getSample (&grid, phase, 1.0f), -1.0f);
}

TEST (WaveGenerator, CubicInterpolationHitsItsKnots)
{
    // The curve runs between the second and third arguments as the fraction goes from 0 to 1; the
    // outer two only shape the slope.
    EXPECT_FLOAT_EQ (WaveGenerator::cubicInterpolate (0, 1, 2, 3, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (WaveGenerator::cubicInterpolate (0, 1, 2, 3, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ (WaveGenerator::cubicInterpolate (0, 1, 2, 3, 0.5f), 1.5f); // a line stays a line
}

TEST (WaveGenerator, EveryShapeTablePlaysItsShapeAtSkewZero)
{
    // Away from the jumps, the band-limited table at level 5 follows the shape it was rendered from. (The
    // tables' ramps start half a cycle and the triangle a quarter cycle away from the fallback's shapes.)
    WaveGenerator gen;
    for (int type = 0; type <= 4; ++type)
    {
        SCOPED_TRACE (testing::Message() << "type " << type);
        const auto table = renderTable (type);
        gen.waveType = type;
        gen.skew = 0.0f;
        // These phases stay at least 0.5 away from 0, pi and 2 pi, where the shapes jump and a
        // band-limited table rings. The tolerance of 0.1 covers the remaining ripple.
        for (float phase : { 0.5f, 1.2f, 2.0f, 4.0f, 5.5f })
        {
            const float viaTable = gen.getSample (table.get(), phase, 1.0f);
            const float basic = WavetableManager::basicWave (type, phase);
            EXPECT_NEAR (viaTable, basic, 0.1f) << "phase " << phase;
        }
    }
}

TEST (WaveGenerator, SkewOnTheTablePathDistortsTwice)
{
    // The table path bends the phase by skew x cos (phase) and then reads the frame that was rendered
    // with the same bend, so at skew 0.5 the shape is bent twice; the fallback bends it once. The table
    // frame also has its DC removed.
    const auto table = renderTable (0);
    WaveGenerator gen;
    gen.waveType = 0;

    // At skew 0 neither path bends the phase, so table and fallback must agree. This rules out
    // other causes for the difference measured below.
    gen.skew = 0.0f;
    float maxAtZero = 0.0f;
    for (int k = 0; k < 256; ++k)
    {
        const float phase = (float) k / 256.0f * twoPi;
        maxAtZero = std::max (
            maxAtZero, std::abs (gen.getSample (table.get(), phase, 1.0f) - gen.getSample (nullptr, phase, 1.0f)));
    }
    EXPECT_LT (maxAtZero, 1.0e-3f);

    // The bent sine is no longer symmetric about 0: its mean at skew 0.5 is about 0.24. The table
    // has lost that offset, so the model must subtract it, or it would miss by far more than the
    // 0.02 allowed.
    double frameMean = 0.0;
    for (int j = 0; j < 2048; ++j)
    {
        const double phi = j / 2048.0 * juce::MathConstants<double>::twoPi;
        frameMean += std::sin (phi + 0.5 * std::cos (phi)) / 2048.0;
    }

    gen.skew = 0.5f;
    float maxDifference = 0.0f, maxModelError = 0.0f;
    for (int k = 0; k < 256; ++k)
    {
        const float phase = (float) k / 256.0f * twoPi;
        const float viaTable = gen.getSample (table.get(), phase, 1.0f);
        const float fallback = gen.getSample (nullptr, phase, 1.0f);
        // At phase 0 the first bend gives 0.5 and the second about 0.94. The model is then sin
        // (0.94) - 0.24, about 0.56, where the fallback gives sin (0.5), about 0.48.
        const float once = phase + 0.5f * std::cos (phase);
        const float twice = once + 0.5f * std::cos (once);
        maxDifference = std::max (maxDifference, std::abs (viaTable - fallback));
        maxModelError = std::max (maxModelError, std::abs (viaTable - (std::sin (twice) - (float) frameMean)));
    }
    std::cout << "skew 0.5, sine: max |table - fallback| = " << maxDifference
              << ", max |table - sin (double bend)| = " << maxModelError << std::endl;
    RecordProperty ("maxTableMinusFallback", std::to_string (maxDifference));
    // The first limit confirms the double bend, the second that it is clearly audible in the
    // numbers and not lost in the tolerance.
    EXPECT_LT (maxModelError, 0.02f);
    EXPECT_GT (maxDifference, 0.1f);
}

TEST (WaveGenerator, StateRoundTripAndOutsideInput)
{
    WaveGenerator a;
    a.waveType = 3;
    a.volume = 0.25f;
    a.pan = 0.75f;
    a.skew = -0.5f;
    a.blepOvertoneDepth = 80.0f;
    a.phaseAngleTarget = 1.5f;
    a.stereo = true;
    // The offset is in semitones: 12 is one octave, a pitch ratio of 2. The tree stores the
    // semitones, and loading derives the ratio from them.
    a.setToneOffset (12.0f);

    juce::ValueTree node ("mod");
    a.saveState (node);
    EXPECT_NEAR ((double) node["toneOffset"], 12.0, 1.0e-5);

    WaveGenerator b;
    b.loadState (node);
    EXPECT_EQ (b.waveType.load(), 3);
    EXPECT_FLOAT_EQ (b.volume, 0.25f);
    EXPECT_FLOAT_EQ (b.pan, 0.75f);
    EXPECT_FLOAT_EQ (b.skew, -0.5f);
    EXPECT_FLOAT_EQ (b.blepOvertoneDepth, 80.0f);
    EXPECT_FLOAT_EQ (b.phaseAngleTarget, 1.5f);
    EXPECT_TRUE (b.stereo);
    EXPECT_FLOAT_EQ (b.pitchRatio, 2.0f);

    // Loaded over the values b already holds, which separates three outcomes: numbers out of range
    // are clamped (wave type 99 becomes 5), a NaN volume leaves the previous 0.25, and the absent
    // stereo flag falls back to false. A stored hardSync of false is not taken over.
    juce::ValueTree odd ("mod");
    odd.setProperty ("toneOffset", -12.0, nullptr);
    odd.setProperty ("hardSync", false, nullptr);
    odd.setProperty ("waveType", 99, nullptr);
    odd.setProperty ("skew", 7.0, nullptr);
    odd.setProperty ("volume", std::nan (""), nullptr);
    odd.setProperty ("blepOvertoneDepth", -3.0, nullptr);
    b.loadState (odd);
    EXPECT_FLOAT_EQ (b.pitchRatio, 0.5f);
    EXPECT_TRUE (b.hardSync);
    EXPECT_EQ (b.waveType.load(), 5);
    EXPECT_FLOAT_EQ (b.skew, 1.0f);
    EXPECT_FLOAT_EQ (b.volume, 0.25f);
    EXPECT_FLOAT_EQ (b.blepOvertoneDepth, 0.0f);
    EXPECT_FALSE (b.stereo);

    // After the odd input b holds wave type 5, skew 1, depth 0 and ratio 0.5, so the values below
    // can only come from defaults written on load.
    juce::ValueTree empty ("mod");
    b.loadState (empty);
    EXPECT_EQ (b.waveType.load(), 0);
    EXPECT_FLOAT_EQ (b.skew, 0.0f);
    EXPECT_FLOAT_EQ (b.blepOvertoneDepth, 50.0f);
    EXPECT_FLOAT_EQ (b.pitchRatio, 1.0f);
}

TEST (WaveGenerator, TableRenderedAfterTheFirstFetchIsPlayed)
{
    WaveGenerator gen;
    // Goes through the setter because the table has to be requested; the tests above that assign
    // waveType directly supply their own table or none.
    gen.setWaveType (4);

    // The render thread starts from the message loop, which has not run yet: the first fetch gets the sine.
    auto first = gen.getWavetable();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->numFrames, 1);
    EXPECT_NEAR (gen.getSample (first.get(), pi / 2.0f, 1.0f), 1.0f, 1.0e-3f);
    EXPECT_NEAR (gen.getSample (first.get(), pi / 4.0f, 1.0f), std::sin (pi / 4.0f), 1.0e-3f);

    ASSERT_TRUE (waitForTable (4));

    auto second = gen.getWavetable();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->numFrames, 65);
    // The sine placeholder would give about 0.71 at this phase, outside the tolerance, so a pass
    // means the square table is being read.
    EXPECT_NEAR (gen.getSample (second.get(), pi / 4.0f, 1.0f), 1.0f, 0.1f);
    EXPECT_NEAR (gen.getSample (second.get(), 5.0f * pi / 4.0f, 1.0f), -1.0f, 0.1f);
    EXPECT_EQ (gen.getWavetable(), second); // no refetch without a change
}

TEST (WaveGenerator, PreviewWithHardSyncSmoothsEachReset)
{
    WaveGenerator gen;
    gen.setWaveType (1);
    ASSERT_TRUE (waitForTable (1));
    const auto table = WavetableManager::getInstance()->findTable ("ALG_1");
    // The preview reads level 3 at this depth, not the level 5 that getTableLevel gives for depth
    // 50 and ratio 1.
    const int level = 3; // overtone depth 50
    // Frame 32 is the middle one of 65, the frame for skew 0.
    const float* frame = table->getFrame (level, 32);
    constexpr int n = 256;

    // The index the preview should read at pixel k. The view covers 1.5 cycles from a quarter
    // cycle before the start: k 0 gives -0.25, which wraps to 0.75 and index 1536. The wrap comes
    // before the ratio is applied, so the faster cycle restarts with each base cycle, which is the
    // hard sync.
    auto tableIndex = [] (int k, float ratio)
    {
        float e = (float) k / (float) n * 1.5f - 0.25f;
        e -= std::floor (e);
        return ((int) (e * ratio * 2048.0f)) % 2048;
    };

    juce::AudioBuffer<float> buffer;
    gen.renderWaveform (buffer, n);
    ASSERT_EQ (buffer.getNumSamples(), n);
    // At ratio 1 the fast and base cycles wrap together, so nothing is smoothed and the preview
    // must equal the table.
    for (int k = 0; k < n; ++k)
        ASSERT_FLOAT_EQ (buffer.getSample (0, k), frame[tableIndex (k, 1.0f)]) << "k " << k;

    // A ratio of 1.45 leaves the fast cycle far into its fall at each base wrap, so the raw reset jumps.
    const float ratio = 1.45f;
    gen.setToneOffset (12.0f * std::log2 (ratio));
    gen.renderWaveform (buffer, n);
    int resets = 0;
    for (int k = 1; k < n; ++k)
    {
        // Uses the generator's own ratio, not the local one, since the trip through semitones may
        // round it and shift an index.
        const float before = frame[tableIndex (k - 1, gen.pitchRatio)];
        const float raw = frame[tableIndex (k, gen.pitchRatio)];
        // Within a base cycle the index at ratio 1 only rises, so a drop marks the wrap. With 256
        // pixels this happens at k 43 and k 214.
        const bool wrapped = tableIndex (k, 1.0f) < tableIndex (k - 1, 1.0f);
        if (! wrapped)
            continue;
        ++resets;
        SCOPED_TRACE (testing::Message() << "reset at k " << k);
        EXPECT_GT (std::abs (raw - before), 0.5f);           // the raw table jumps...
        EXPECT_NEAR (buffer.getSample (0, k), before, 0.1f); // ...the preview starts where it was
    }
    EXPECT_EQ (resets, 2); // 1.5 base cycles starting a quarter early: two wraps
}
