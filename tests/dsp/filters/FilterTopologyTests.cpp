/*
 * Pins down three layers of the filter code: the factory that turns a type number into a model,
 * the shared math helpers, and the parameter rows each type reports. The factory and row tests
 * sweep types, modes and indices with nested loops, while the math tests compare results with
 * closed formulas or hand-written tables. Expected rows come from a base table plus a list of
 * overrides, so a changed row needs its entry here changed too. The set of pending types steers
 * both the factory test and the built-model row test: a number in it is expected to yield a
 * CleanSVF and has its built rows skipped.
 */
#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/FilterFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
// Model types whose class is still to come: the factory gives a CleanSVF for them until then.
const std::set<int> pendingTypes {};

// The pointer form of the cast yields null on a mismatch instead of throwing. A class derived from
// CleanSVF would also count as one.
bool isCleanSvf (const FilterTopology& model)
{
    return dynamic_cast<const CleanSVF*> (&model) != nullptr;
}
} // namespace

TEST (FilterFactory, EveryTypeGivesItsModelAndOtherTypesFallBackToCleanSvf)
{
    // Starts below zero so that negative numbers are covered as well as those past the last type.
    for (int type = -3; type <= 100; ++type)
    {
        SCOPED_TRACE ("type " + std::to_string (type));
        const auto model = createFilterTopology (type);
        // Must be an ASSERT, because the lines below dereference the model.
        ASSERT_NE (model, nullptr);

        const auto valid = type >= 0 && type < numFilterTypes;
        // Type 0 is the CleanSVF itself. Once a pending type gets its own class, its number has to
        // leave the set, or this expectation fails.
        const auto expectCleanSvf = ! valid || type == 0 || pendingTypes.count (type) > 0;
        EXPECT_EQ (isCleanSvf (*model), expectCleanSvf);

        if (valid && pendingTypes.count (type) == 0)
            EXPECT_EQ (model->isMorphing(), type == 14 || type == 18);
        else
            EXPECT_FALSE (model->isMorphing());
    }
}

TEST (FilterFactory, EveryTypeDrawsAFiniteResponseInEveryModeRightAfterSetUp)
{
    for (int type = 0; type < numFilterTypes; ++type)
        for (int mode = 0; mode <= 12; ++mode)
        {
            SCOPED_TRACE ("type " + std::to_string (type) + " mode " + std::to_string (mode));
            auto model = createFilterTopology (type);
            // The setup order matters to what is tested: prepare and reset first, then side and
            // mode, then the forced stage update, and the parameters last. No audio runs before
            // the response is read, so setFilter alone has to leave usable coefficients.
            model->prepare ({ 44100.0, 512, 2 });
            model->reset();
            model->channelSide = 0.0f;
            model->setFilterMode (mode);
            model->forceStageUpdate();
            // The second value changes meaning with the mode, as index 1 does in the base rows: 6
            // is a boost in dB for shelves, 0.707 a resonance elsewhere.
            model->setFilter (1000.0f, FilterMode::isShelf (mode) ? 6.0f : 0.707f, 25.0f, 24.0f);

            // Steps by ratio, which gives 31 points from 20 Hz up to about 16.2 kHz; the next
            // step, near 20.2 kHz, ends the loop.
            for (float f = 20.0f; f <= 20000.0f; f *= 1.25f)
                ASSERT_TRUE (std::isfinite (model->getMagnitudeForFrequency (f, 44100.0f))) << f << " Hz";
            // A sample rate of zero has to give exactly unity gain, not a NaN or infinity from
            // dividing by it.
            EXPECT_EQ (model->getMagnitudeForFrequency (1000.0f, 0.0f), 1.0f);
            EXPECT_TRUE (std::isfinite (model->processSample (0.5f)));
        }
}

//==============================================================================
TEST (FilterMath, PrewarpFollowsTanAndMatchesItsAnchorPoints)
{
    // The argument is cutoff divided by sample rate, and the result approximates tan(pi * x). At a
    // quarter of the rate that is tan(pi / 4) = 1.
    EXPECT_FLOAT_EQ (prewarpCutoff (0.0f), 0.0f);
    EXPECT_NEAR (prewarpCutoff (0.25f), 1.0f, 1.0e-4f);

    for (const auto x : { 0.001f, 0.01f, 0.05f, 0.1f, 0.2f, 0.3f, 0.4f, 0.45f, 0.49f })
    {
        SCOPED_TRACE (x);
        const auto exact = std::tan (3.14159265 * x);
        // Dividing by the exact value makes the 1.5% tolerance relative. The tangent runs from
        // about 0.003 to 32 over these inputs, so one absolute tolerance would not suit both ends.
        EXPECT_NEAR (prewarpCutoff (x) / exact, 1.0, 0.015);
    }

    EXPECT_GT (prewarpCutoff (0.499f), 100.0f); // grows without bound toward half the rate
}

TEST (FilterMath, ButterworthTableHoldsThePoleQsOfEachOrder)
{
    ButterworthTable table;
    fillButterworthTable (table);

    // Row n describes n second-order stages in series, a Butterworth filter of order 2n. For n = 2
    // the stages give 1 / (2 cos(pi / 8)) = 0.5412 and 1 / (2 cos(3 pi / 8)) = 1.3066.
    EXPECT_NEAR (table[1][0], 0.70711f, 1.0e-4f);
    EXPECT_NEAR (table[2][0], 0.54120f, 1.0e-4f);
    EXPECT_NEAR (table[2][1], 1.30656f, 1.0e-4f);
    EXPECT_NEAR (table[8][7], 5.1011f, 1.0e-3f);

    for (size_t n = 0; n < 9; ++n)
        for (size_t j = 0; j < 8; ++j)
        {
            SCOPED_TRACE ("row " + std::to_string (n) + " stage " + std::to_string (j));
            // Row 0 and the slots past a row's own stages must be exactly zero, so the fill has to
            // write them too and not leave them as they were.
            if (n == 0 || j >= n)
                EXPECT_EQ (table[n][j], 0.0f);
            else
                EXPECT_NEAR (table[n][j],
                             1.0 / (2.0 * std::cos ((2.0 * (double) j + 1.0) * 3.14159265358979 / (4.0 * (double) n))),
                             1.0e-5);
        }
}

TEST (FilterMath, OrderRootTableHoldsTheNthRootsFromATenthToTwenty)
{
    // Row n holds the (n + 1)th root of a value that rises linearly from 0.1 to 20 over 256
    // columns. Column 128 stands for about 10.09, whose eighth root in row 7 is about 1.335.
    const auto& table = getOrderRootTable();
    EXPECT_FLOAT_EQ (table[0][0], 0.1f);
    EXPECT_FLOAT_EQ (table[0][255], 20.0f);
    EXPECT_NEAR (table[1][255], std::sqrt (20.0f), 1.0e-5f);
    EXPECT_NEAR (table[7][128], std::pow (0.1f + 19.9f * 128.0f / 255.0f, 0.125f), 1.0e-6f);
    // Equal addresses show that callers share one table and do not receive copies.
    EXPECT_EQ (&table, &getOrderRootTable());

    // The rise must be strict even in row 7, where neighbours near the top differ by only about
    // 0.0007.
    for (size_t n = 0; n < 8; ++n)
        for (size_t j = 1; j < 256; ++j)
            ASSERT_GT (table[n][j], table[n][j - 1]) << "row " << n << " column " << j;
}

TEST (FilterMath, RationalSaturatorFollowsSmallSignalsAndFoldsBackLargeOnes)
{
    EXPECT_NEAR (saturateRational (0.01f), 0.01f, 1.0e-6f);
    // The curve is not a plain clipper: output is already falling between inputs 1.5 and 3, and at
    // 6 it is down to 0.2286. A saturator that levels off would fail here.
    EXPECT_NEAR (saturateRational (1.5f), 0.8387f, 1.0e-3f);
    EXPECT_NEAR (saturateRational (3.0f), 0.5714f, 1.0e-3f);
    EXPECT_NEAR (saturateRational (6.0f), 0.2286f, 1.0e-3f);
    // Odd symmetry means positive and negative halves are shaped alike.
    EXPECT_FLOAT_EQ (saturateRational (-2.0f), -saturateRational (2.0f));
}

TEST (FilterMath, CascadeLayoutTurnsAnOrderIntoStages)
{
    ButterworthTable bw;
    fillButterworthTable (bw);

    struct Case
    {
        float order;
        int active;
        // Weights of the first three stages: 1 for a stage fully present, a fraction for the one
        // that is only partly in.
        std::array<float, 3> shares;
    };
    // Zero, negative and NaN orders all end at 0.001 with one stage, and anything above 8 is held
    // at 8. Order 2.5 runs three stages, the last at half weight, while 2.0005 still runs two: so
    // small a remainder appears as a share but does not start another stage.
    const Case cases[] = {
        { 0.0f, 1, { 0.001f, 0.0f, 0.0f } },
        { -5.0f, 1, { 0.001f, 0.0f, 0.0f } },
        { NAN, 1, { 0.001f, 0.0f, 0.0f } },
        { 1.0f, 1, { 1.0f, 0.0f, 0.0f } },
        { 12.0f * 0.0833333f, 1, { 0.9999996f, 0.0f, 0.0f } },
        { 1.5f, 2, { 1.0f, 0.5f, 0.0f } },
        { 2.0f, 2, { 1.0f, 1.0f, 0.0f } },
        { 2.0005f, 2, { 1.0f, 1.0f, 0.0005f } },
        { 2.5f, 3, { 1.0f, 1.0f, 0.5f } },
        { 8.0f, 8, { 1.0f, 1.0f, 1.0f } },
        { 96.0f * 0.0833333f, 8, { 1.0f, 1.0f, 1.0f } },
        { 30.0f, 8, { 1.0f, 1.0f, 1.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("order " + std::to_string (c.order));
        const auto layout = CascadeLayout::fromOrder (c.order);
        EXPECT_EQ (layout.activeStages, c.active);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR (layout.shareOf (i), c.shares[(size_t) i], 1.0e-6f) << "stage " << i;
        // Compared with the limited order in the layout, not with the input, which may be zero or
        // NaN.
        EXPECT_NEAR (layout.inverseOrder, 1.0f / layout.order, 1.0e-6f);
    }

    // Whole orders take their own Butterworth row; fractional ones blend the neighbours.
    const auto two = CascadeLayout::fromOrder (2.0f);
    EXPECT_NEAR (two.stageQ (bw, 0), 0.5412f, 1.0e-4f);
    EXPECT_NEAR (two.stageQ (bw, 1), 1.3066f, 1.0e-4f);

    const auto twoAndHalf = CascadeLayout::fromOrder (2.5f);
    // Halfway between two whole orders the Q is the mean of both rows: (0.5412 + 0.5176) / 2 =
    // 0.5294 for the first stage.
    EXPECT_NEAR (twoAndHalf.stageQ (bw, 0), 0.5f * (bw[2][0] + bw[3][0]), 1.0e-6f);
    EXPECT_NEAR (twoAndHalf.stageQ (bw, 1), 0.5f * (bw[2][1] + bw[3][1]), 1.0e-6f);
    // Row 2 has a zero in this slot. Blending with it would halve the Q from about 1.93 to 0.97,
    // so the third stage takes row 3 unblended.
    EXPECT_NEAR (twoAndHalf.stageQ (bw, 2), bw[3][2], 1.0e-6f);

    // Below one whole stage there is no whole-stage row to read.
    const auto tiny = CascadeLayout::fromOrder (0.0f);
    EXPECT_NEAR (tiny.stageQ (bw, 0), 0.7071f, 1.0e-4f);
    // Half an order must not halve the Q either; row 1 is used as it is.
    EXPECT_NEAR (CascadeLayout::fromOrder (0.5f).stageQ (bw, 0), bw[1][0], 1.0e-6f);

    // Limited to order 8, the last row of the table, so the blend must not reach for a ninth.
    const auto eight = CascadeLayout::fromOrder (30.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (eight.stageQ (bw, i), bw[8][(size_t) i]) << "stage " << i;

    // The shelf gain is spread evenly over the order.
    EXPECT_NEAR (CascadeLayout::fromOrder (3.0f).stageShelfGain (12.0f), std::pow (10.0f, 4.0f / 20.0f), 1.0e-4f);

    // Stages that stop running keep half their memory at each update.
    std::array<float, 8> s1, s2;
    s1.fill (1.0f);
    s2.fill (-1.0f);
    // With two running stages, indices 0 and 1 stay untouched and 2 to 7 are halved in both
    // arrays. Repeated calls fade the old state step by step (1, 0.5, 0.25) instead of cutting it
    // at once.
    CascadeLayout::fromOrder (2.0f).halveInactiveStates (s1, s2);
    EXPECT_EQ (s1[1], 1.0f);
    EXPECT_EQ (s1[2], 0.5f);
    EXPECT_EQ (s2[7], -0.5f);
}

TEST (FilterMath, SlopeOrderByMode)
{
    struct Case
    {
        float slopeDb;
        int mode;
        float order, peakQ;
    };
    // Most modes take one stage per 12 dB. Peak keeps order 1 and raises its Q instead, from 0.707
    // at 12 dB to 10 at 96 dB. The two plain shelf cases run backwards: both fit 8 - 0.875 * n,
    // giving 7.125 for n = 1 and 1 for n = 8.
    const Case cases[] = {
        { 12.0f, FilterMode::LP, 1.0f, 0.707f },     { 18.0f, FilterMode::HP, 1.5f, 0.707f },
        { 96.0f, FilterMode::Notch, 8.0f, 0.707f },  { 12.0f, FilterMode::Peak, 1.0f, 0.707f },
        { 96.0f, FilterMode::Peak, 1.0f, 10.0f },    { 12.0f, FilterMode::LS, 7.125f, 0.707f },
        { 96.0f, FilterMode::HS, 1.0f, 0.707f },     { 96.0f, FilterMode::LSPeakHS, 1.0f, 0.707f },
        { 48.0f, FilterMode::LPBPHP, 4.0f, 0.707f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("slope " + std::to_string (c.slopeDb) + " mode " + std::to_string (c.mode));
        const auto s = SlopeOrder::forMode (c.slopeDb / 12.0f, c.mode);
        EXPECT_NEAR (s.order, c.order, 1.0e-5f);
        EXPECT_NEAR (s.peakQ, c.peakQ, 1.0e-4f);
    }
}

TEST (FilterMath, ModeWeightTables)
{
    struct Case
    {
        int mode;
        ModeWeights full, plain;
    };
    const ModeWeights lp { 0, 1, 0, 0, 0, 0, 0 };
    // The two tables differ only for modes 9, 10 and 11, where the plain one falls back to lp.
    // Mode numbers without an entry of their own, such as -1 and 12, give lp in both.
    const Case cases[] = {
        { 0, lp, lp },
        { 1, lp, lp },
        { 2, { 0, 0, 0, 1, 0, 0, 0 }, { 0, 0, 0, 1, 0, 0, 0 } },
        { 3, { 0, 0, 1, 0, 0, 0, 0 }, { 0, 0, 1, 0, 0, 0, 0 } },
        { 4, { 0, 1, 0, 1, 0, 0, 0 }, { 0, 1, 0, 1, 0, 0, 0 } },
        { 5, { 1, 0, 0, 0, 1, 0, 0 }, { 1, 0, 0, 0, 1, 0, 0 } },
        { 6, { 1, 0, 0, 0, 0, 0, 1 }, { 1, 0, 0, 0, 0, 0, 1 } },
        { 7, { 1, 0, 0, 0, 0, 1, 0 }, { 1, 0, 0, 0, 0, 1, 0 } },
        { 8, lp, lp },
        { 9, { 0, 0.5, 1, 0.5, 0, 0, 0 }, lp },
        { 10, { 0, 1, 0, 1, 0, 0, 0 }, lp },
        { 11, { 1, 0, 0, 0, 1, 1, 1 }, lp },
        { 12, lp, lp },
        { -1, lp, lp },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode));
        // Exact comparison works because the weights are 0, 0.5 or 1, which floating point holds
        // without rounding.
        EXPECT_EQ (getFullModeWeights (c.mode), c.full);
        EXPECT_EQ (getPlainModeWeights (c.mode), c.plain);
    }
}

TEST (FilterMath, MorphWeightTables)
{
    struct Case
    {
        int mode;
        float position;
        ModeWeights weights;
    };
    // Mode 9 fades index 1 into index 3, with index 2 peaking midway; these points fit 4a(1 - a),
    // where a is the weight at index 1. Mode 10 passes through both at full weight at 0.5. Mode 11
    // crossfades indices 4, 5 and 6 in two linear halves, so 0.25 gives 0.5 and 0.5. Positions
    // outside 0 to 1 are clamped, and modes 3 and 8 ignore the position.
    const Case cases[] = {
        { 9, 0.0f, { 0, 1, 0, 0, 0, 0, 0 } },           { 9, 0.5f, { 0, 0.5, 1, 0.5, 0, 0, 0 } },
        { 9, 1.0f, { 0, 8.0e-7, 3.2e-6, 1, 0, 0, 0 } }, { 9, 2.0f, { 0, 8.0e-7, 3.2e-6, 1, 0, 0, 0 } },
        { 9, -1.0f, { 0, 1, 0, 0, 0, 0, 0 } },          { 10, 0.0f, { 0, 0, 0, 1, 0, 0, 0 } },
        { 10, 0.25f, { 0, 0.5, 0, 1, 0, 0, 0 } },       { 10, 0.5f, { 0, 1, 0, 1, 0, 0, 0 } },
        { 10, 1.0f, { 0, 1, 0, 0, 0, 0, 0 } },          { 11, 0.0f, { 1, 0, 0, 0, 1, 0, 0 } },
        { 11, 0.25f, { 1, 0, 0, 0, 0.5, 0.5, 0 } },     { 11, 0.5f, { 1, 0, 0, 0, 0, 1, 0 } },
        { 11, 0.75f, { 1, 0, 0, 0, 0, 0.5, 0.5 } },     { 11, 1.0f, { 1, 0, 0, 0, 0, 0, 1 } },
        { 3, 0.7f, { 0, 0, 1, 0, 0, 0, 0 } },           { 8, 0.7f, { 0, 1, 0, 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + " position " + std::to_string (c.position));
        const auto w = getMorphModeWeights (c.mode, c.position);
        for (size_t i = 0; i < 7; ++i)
            EXPECT_NEAR (w[i], c.weights[i], 1.0e-5) << "weight " << i; // a truncated cosine series
    }
}

//==============================================================================
namespace
{
struct ExpectedRow
{
    const char* name;
    // A centre of -1 lies outside the ranges that use it, so it cannot be a real midpoint; the
    // boost rows use 0, the middle of -24 to 24.
    float min, max, defaultValue, centre;
    const char* unit;
    // First line of the tooltip only; the body text is not held here.
    const char* title;
};

// Base rows [set][index].
const ExpectedRow base[2][4] = { { { "Cutoff", 20, 20000, 1000, 2000, "Hz", "Cutoff Frequency" },
                                   { "Res", 0.01f, 10, 0.707f, 2, "", "Resonance" },
                                   { "Drive", 0, 100, 0, -1, "%", "Drive" },
                                   { "Slope", 12, 96, 12, -1, "dB", "Slope" } },
                                 { { "Cutoff", 20, 20000, 1000, 2000, "Hz", "Cutoff Frequency" },
                                   { "Boost", -24, 24, 0, 0, "dB", "Boost/Cut" },
                                   { "Shape", 0, 100, 0, -1, "%", "Shape" },
                                   { "Slope", 12, 96, 12, -1, "dB", "Slope" } } };

struct ExpectedOverride
{
    std::set<int> types;
    // Set 0 serves the ordinary modes and set 1 the shelf modes; index is the parameter's position
    // from 0 to 3.
    int set, index;
    ExpectedRow row;
};

// Lists only departures from the base rows. A parameter may move between sets: type 10 has Tone at
// index 1 in both, so its shelf boost sits at index 2.
const ExpectedOverride expectedOverrides[] = {
    { { 0, 13 }, 0, 2, { "Spread", 0, 100, 0, -1, "%", "Spread" } },
    { { 0, 13 }, 1, 2, { "Spread", 0, 100, 0, -1, "%", "Spread" } },
    { { 1 }, 0, 2, { "Drive", 0, 100, 25, 50, "%", "Drive" } },
    { { 1 }, 1, 2, { "Drive", 0, 100, 25, -1, "%", "Drive" } },
    { { 2 }, 0, 2, { "Drive", 0, 100, 25, -1, "%", "Drive" } },
    { { 2 }, 1, 2, { "Drive", 0, 100, 20, -1, "%", "Drive" } },
    { { 16, 17 }, 0, 2, { "Center", 25, 75, 50, -1, "%", "Mirror Center" } },
    { { 16, 17 }, 1, 2, { "Center", 25, 75, 50, -1, "%", "Mirror Center" } },
    { { 18 }, 0, 2, { "Morph", 0, 100, 0, -1, "%", "Morph" } },
    { { 18 }, 1, 2, { "Morph", 0, 100, 0, -1, "%", "Morph" } },
    { { 6 }, 0, 0, { "Freq", 20, 20000, 1000, 2000, "Hz", "Cutoff Frequency" } },
    { { 6 }, 0, 1, { "Q", 0.01f, 10, 0.707f, 2, "", "Q Factor" } },
    { { 6 }, 0, 2, { "Gain", -24, 24, 0, 0, "dB", "Gain" } },
    { { 6 }, 1, 0, { "Freq", 20, 20000, 1000, 2000, "Hz", "Cutoff Frequency" } },
    { { 6 }, 1, 2, { "Q", 0.01f, 10, 0.707f, 2, "", "Q Factor" } },
    { { 7 }, 0, 3, { "Saturation", 0, 100, 50, -1, "%", "Saturation" } },
    { { 7 }, 1, 3, { "Saturation", 0, 100, 50, -1, "%", "Saturation" } },
    { { 9 }, 0, 0, { "Cutoff", 20, 20000, 440, 2000, "Hz", "Cutoff Frequency" } },
    { { 9 }, 0, 1, { "Res", 0.1f, 20, 1, 2, "", "Resonance" } },
    { { 9 }, 0, 2, { "Drive", 0, 100, 50, -1, "%", "Drive" } },
    { { 9 }, 0, 3, { "Brightness", 0, 100, 100, -1, "%", "Brightness" } },
    { { 9 }, 1, 0, { "Cutoff", 20, 20000, 440, 2000, "Hz", "Cutoff Frequency" } },
    { { 9 }, 1, 2, { "Shape", 0, 100, 50, -1, "%", "Shape" } },
    { { 9 }, 1, 3, { "Brightness", 0, 100, 100, -1, "%", "Brightness" } },
    { { 10 }, 0, 1, { "Tone", 0, 100, 66, -1, "%", "Tone" } },
    { { 10 }, 0, 2, { "Shape", 0.01f, 10, 1, 2, "", "Shape" } },
    { { 10 }, 0, 3, { "Tuning", 0, 10, 1, -1, "", "Tuning" } },
    { { 10 }, 1, 1, { "Tone", 0, 100, 66, -1, "%", "Tone" } },
    { { 10 }, 1, 2, { "Boost", -24, 24, 0, 0, "dB", "Boost/Cut" } },
    { { 10 }, 1, 3, { "Tuning", 0, 10, 1, -1, "", "Tuning" } },
    { { 11, 12 }, 0, 3, { "Slope", 12, 48, 12, -1, "dB", "Slope" } },
    { { 11, 12 }, 1, 2, { "Drive", 0, 100, 50, -1, "%", "Drive" } },
    { { 11, 12 }, 1, 3, { "Shape", 0, 100, 50, -1, "%", "Shape" } },
};

ExpectedRow expectedRow (int type, int set, int index)
{
    // The first match wins, so a second entry for the same type, set and index would be ignored.
    for (const auto& o : expectedOverrides)
        if (o.types.count (type) > 0 && o.set == set && o.index == index)
            return o.row;
    return base[set][index];
}

void expectRow (const FilterParameterInfo& info, const ExpectedRow& row)
{
    EXPECT_EQ (info.name, row.name);
    EXPECT_FLOAT_EQ (info.min, row.min);
    EXPECT_FLOAT_EQ (info.max, row.max);
    EXPECT_FLOAT_EQ (info.defaultValue, row.defaultValue);
    EXPECT_FLOAT_EQ (info.skewCentre, row.centre);
    EXPECT_EQ (info.unit, row.unit);
    // Without a line break this would return the whole tooltip, and the next check would then fail
    // on an empty remainder.
    EXPECT_EQ (info.tooltip.upToFirstOccurrenceOf ("\n", false, false), row.title);
    EXPECT_TRUE (info.tooltip.fromFirstOccurrenceOf ("\n", false, false).isNotEmpty());
}
} // namespace

TEST (FilterParameterRows, EveryTypeAnswersItsRowsForBothSets)
{
    for (int type = 0; type < numFilterTypes; ++type)
        for (int set = 0; set < 2; ++set)
            for (int index = 0; index < 4; ++index)
            {
                SCOPED_TRACE ("type " + std::to_string (type) + " set " + std::to_string (set) + " index "
                              + std::to_string (index));
                // Asked without building a model, so pending types are checked here as well.
                expectRow (FilterTopology::getParameterRow (type, set, index), expectedRow (type, set, index));
            }
}

TEST (FilterParameterRows, BuiltModelsCarryTheirRowsAndPickTheShelfSetInShelfModes)
{
    for (int type = 0; type < numFilterTypes; ++type)
    {
        if (pendingTypes.count (type) > 0)
            continue;

        const auto model = createFilterTopology (type);
        for (int mode = 0; mode <= 12; ++mode)
            for (int index = 0; index < 4; ++index)
            {
                SCOPED_TRACE ("type " + std::to_string (type) + " mode " + std::to_string (mode) + " index "
                              + std::to_string (index));
                // Written out as numbers instead of calling FilterMode::isShelf, so a change in
                // that helper cannot silently shift the expectation.
                const auto set = (mode == 5 || mode == 6 || mode == 7 || mode == 11) ? 1 : 0;
                expectRow (model->getParameterInfo (index, mode), expectedRow (type, set, index));
            }
    }
}

TEST (FilterParameterRows, ShortTooltipsAndIndexClamping)
{
    // The row checks compare only the title and that some text follows, so the exact wording is
    // pinned here. Types 0 and 3 share the Slope title but end their text differently.
    EXPECT_EQ (FilterTopology::getParameterRow (0, 0, 3).tooltip,
               "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation.");
    EXPECT_EQ (FilterTopology::getParameterRow (2, 1, 1).tooltip,
               "Boost/Cut\nShelving boost or cut at the cutoff frequency.");
    EXPECT_EQ (
        FilterTopology::getParameterRow (3, 0, 3).tooltip,
        "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation beyond the cutoff frequency.");

    const auto model = createFilterTopology (0);
    // Indices below 0 are held at 0 and those above 3 at 3, so -4 reads Cutoff and 9 reads Slope.
    EXPECT_EQ (model->getParameterInfo (-4, 1).name, "Cutoff");
    EXPECT_EQ (model->getParameterInfo (9, 1).name, "Slope");
}
