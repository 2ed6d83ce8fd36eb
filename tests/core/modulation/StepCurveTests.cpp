#include <gtest/gtest.h>

#include "core/modulation/StepCurve.h"
#include <cmath>

namespace
{
StepCurve::Shape shapeOf (int shape, int dest, float amount = 100.0f, float skewNormalised = 0.5f)
{
    StepCurve::Shape s;
    s.steps = 16;
    s.shape = shape;
    s.dest = dest;
    s.amountPercent = amount;
    s.skewNormalised = skewNormalised;
    s.skewPercent = (skewNormalised - 0.5f) * 200.0f;
    return s;
}

/** 128 points, knot values given for the knots 0, 8, ... 120, everything else 0. */
juce::Array<float> withKnots (std::initializer_list<std::pair<int, float>> knots)
{
    juce::Array<float> values;
    values.insertMultiple (0, 0.0f, 128);
    for (auto [index, value] : knots)
        values.set (index, value);
    return values;
}
} // namespace

TEST (StepCurve, StepStartsAreTheKnots)
{
    struct Row
    {
        float x;
        int steps;
        int n;
        int expected;
    };
    const Row rows[] = {
        { 0.0f, 16, 128, 0 },     { 0.06f, 16, 128, 0 }, { 0.0625f, 16, 128, 8 }, { 0.5f, 16, 128, 64 },
        { 0.99f, 16, 128, 120 },  { 1.0f, 16, 128, 0 },  { 0.3f, 4, 128, 32 },    { 0.0f, 64, 128, 0 },
        { 0.999f, 64, 128, 126 }, { 0.1f, 12, 128, 10 }, { 0.3f, 16, 20, 5 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "x " << r.x << " steps " << r.steps << " n " << r.n);
        EXPECT_EQ (StepCurve::getStepIndex (r.x, r.steps, r.n), r.expected);
    }

    // Every point of every power-of-two step count maps onto the knot at or before it.
    for (int steps : { 4, 8, 16, 32, 64 })
        for (int d = 0; d < 128; ++d)
        {
            SCOPED_TRACE (testing::Message() << "steps " << steps << " point " << d);
            EXPECT_EQ (StepCurve::getStepIndex ((float) d / 128.0f, steps, 128), d - d % (128 / steps));
        }
}

TEST (StepCurve, NewCurveIsFlatZero)
{
    StepCurve curve;
    EXPECT_EQ (curve.size(), 128);
    curve.rebuild (shapeOf (4, 5));
    for (float p : { 0.0f, 0.3f, 0.999f })
        EXPECT_EQ (curve.getValueAt (p), 0.0f);
}

TEST (StepCurve, LinearTowardsNextKnotAndWrapsToTheFirst)
{
    StepCurve curve;
    curve.setPoints (withKnots ({ { 0, 1.0f } }));
    curve.rebuild (shapeOf (1, 1));

    for (int d = 1; d < 8; ++d)
    {
        SCOPED_TRACE (d);
        EXPECT_NEAR (curve.getPoint (d), 1.0f - (float) d / 8.0f, 1.0e-6f);
    }
    EXPECT_NEAR (curve.getPoint (4), 0.5f, 1.0e-6f);
    // The last step (120..127) runs towards the first knot.
    for (int d = 121; d < 128; ++d)
    {
        SCOPED_TRACE (d);
        EXPECT_NEAR (curve.getPoint (d), (float) (d - 120) / 8.0f, 1.0e-6f);
    }
    // Between two points the value is interpolated, and the end of the loop wraps to point 0.
    EXPECT_NEAR (curve.getValueAt (4.5f / 128.0f), 0.4375f, 1.0e-6f);
    EXPECT_NEAR (curve.getValueAt (127.5f / 128.0f), (0.875f + 1.0f) * 0.5f, 1.0e-6f);
}

TEST (StepCurve, ShapesAnchorsAndAmount)
{
    // "max" with "exp" at mid skew: each step rises from its knot to 1 along t^2.125.
    StepCurve curve;
    curve.setPoints (withKnots ({ { 8, 0.5f } }));
    curve.rebuild (shapeOf (4, 3));
    for (int d = 1; d < 16; ++d)
    {
        if (d == 8)
            continue;
        SCOPED_TRACE (d);
        const float h = d < 8 ? 0.0f : 0.5f;
        const float t = (float) (d % 8) / 8.0f;
        EXPECT_NEAR (curve.getPoint (d), h + (1.0f - h) * std::pow (t, 2.125f), 1.0e-6f);
    }

    // "Amt" 0: flat steps at their knot's value.
    curve.setPoints (withKnots ({ { 8, 0.5f }, { 16, -0.25f } }));
    curve.rebuild (shapeOf (2, 1, 0.0f));
    for (int d = 0; d < 24; ++d)
    {
        SCOPED_TRACE (d);
        EXPECT_EQ (curve.getPoint (d), d < 8 ? 0.0f : (d < 16 ? 0.5f : -0.25f));
    }

    // "min" halfway with "Amt" 50, linear: the step falls from its knot towards -0.5.
    curve.setPoints (withKnots ({}));
    curve.rebuild (shapeOf (1, 4, 50.0f));
    EXPECT_NEAR (curve.getPoint (4), -0.25f, 1.0e-6f);

    // "prev": step 1 (8..15) runs towards the knot before it.
    curve.setPoints (withKnots ({ { 0, 1.0f } }));
    curve.rebuild (shapeOf (1, 2));
    EXPECT_NEAR (curve.getPoint (12), 0.5f, 1.0e-6f);

    // Bezier at skew 0.5 (k = 0.5) is a straight line; quad at k = 0.5 too.
    for (int shape : { 2, 3 })
    {
        SCOPED_TRACE (shape);
        curve.setPoints (withKnots ({ { 8, 1.0f } }));
        curve.rebuild (shapeOf (shape, 1, 100.0f, 0.5f));
        EXPECT_NEAR (curve.getPoint (4), 0.5f, 1.0e-6f);
        EXPECT_NEAR (curve.getPoint (2), 0.25f, 1.0e-6f);
    }

    // Linear with skew 100 % overshoots and is clamped to the value range.
    curve.setPoints (withKnots ({ { 8, 1.0f } }));
    curve.rebuild (shapeOf (1, 1, 100.0f, 1.0f));
    EXPECT_EQ (curve.getPoint (6), 1.0f);
}

TEST (StepCurve, RecordingFillsSkippedKnots)
{
    const auto shape = shapeOf (1, 1);
    StepCurve curve;
    curve.setRecording (true);

    curve.record (16.0f / 128.0f, 0.0f, shape);
    curve.record (40.0f / 128.0f, 1.0f, shape);

    EXPECT_EQ (curve.getLastRecordedIndex(), 40);
    EXPECT_EQ (curve.getPoint (16), 0.0f);
    EXPECT_EQ (curve.getPoint (40), 1.0f);
    const float k24 = curve.getPoint (24), k32 = curve.getPoint (32);
    EXPECT_GT (k24, 0.0f);
    EXPECT_GT (k32, k24);
    EXPECT_LT (k32, 1.0f);

    // Across the loop's end the shorter way is taken: 120 -> 8 fills knot 0 only, and nothing in between.
    curve.setAll (0.0f);
    curve.setRecording (false);
    curve.setRecording (true);
    curve.record (120.0f / 128.0f, 0.0f, shape);
    curve.record (8.0f / 128.0f, 1.0f, shape);
    EXPECT_GT (curve.getPoint (0), 0.0f);
    EXPECT_LT (curve.getPoint (0), 1.0f);
    EXPECT_EQ (curve.getPoint (64), 0.0f);

    // And backwards across it: 8 -> 120 fills knot 0 again, not the knots after 8.
    curve.setAll (0.0f);
    curve.setRecording (false);
    curve.setRecording (true);
    curve.record (8.0f / 128.0f, 0.0f, shape);
    curve.record (120.0f / 128.0f, 1.0f, shape);
    EXPECT_GT (curve.getPoint (0), 0.0f);
    EXPECT_EQ (curve.getPoint (16), 0.0f);

    // Without recording only the one knot is written.
    curve.setAll (0.0f);
    curve.setRecording (false);
    curve.record (16.0f / 128.0f, 0.0f, shape);
    curve.record (40.0f / 128.0f, 1.0f, shape);
    EXPECT_EQ (curve.getPoint (24), 0.0f);
    EXPECT_EQ (curve.getPoint (32), 0.0f);
}

TEST (StepCurve, TextRoundTripAndOutsideInput)
{
    StepCurve curve;
    curve.setPoints ({ 0.25f, -1.0f, 0.5f });
    EXPECT_EQ (curve.toText(), "0.2500 -1.0000 0.5000 ");

    StepCurve loaded;
    ASSERT_TRUE (loaded.loadFrom (curve.toText()));
    EXPECT_EQ (loaded.getPoints(), curve.getPoints());

    struct Row
    {
        const char* text;
        int expectedSize;
    };
    const Row rows[] = {
        { "", -1 },           // nothing to read: unchanged
        { "   ", -1 },        // no tokens: treated as missing
        { "0.1  junk 2", 3 }, // non-numbers read as 0, values clamped
        { "nan inf -inf", 3 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        StepCurve c;
        const bool read = c.loadFrom (juce::String (r.text));
        EXPECT_EQ (read, r.expectedSize > 0);
        EXPECT_EQ (c.size(), r.expectedSize > 0 ? r.expectedSize : 128);
        for (int i = 0; i < c.size(); ++i)
            EXPECT_TRUE (std::isfinite (c.getPoint (i)) && std::abs (c.getPoint (i)) <= 1.0f);
    }

    juce::String huge;
    for (int i = 0; i < StepCurve::maxSize + 100; ++i)
        huge << "0.5 ";
    StepCurve capped;
    ASSERT_TRUE (capped.loadFrom (huge));
    EXPECT_EQ (capped.size(), StepCurve::maxSize);

    juce::Array<juce::var> array { 0.5, -0.5, 3.0 };
    StepCurve fromArray;
    ASSERT_TRUE (fromArray.loadFrom (juce::var (array)));
    EXPECT_EQ (fromArray.getPoints(), (juce::Array<float> { 0.5f, -0.5f, 1.0f }));
}
