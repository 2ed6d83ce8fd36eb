/*
 * Checks a curve made of points joined by segments: how it is evaluated, how it copes with few or
 * coinciding points, and how it is saved and loaded. The tests replace the point list under the
 * curve's lock and then call update, which sorts the points by x so that getValue can find the
 * segment for a position. loadState needs no such call: values can be read straight after it.
 * Stored counts and coordinates are treated as unreliable input, so several tests feed it missing,
 * huge or NaN values.
 */
#include <gtest/gtest.h>

#include "core/modulation/Curve.h"
#include <cmath>

namespace
{
// Replaces all points. Each one is copied to the heap because the initializer list's own points do
// not outlive the call.
void setPoints (Curve& curve, std::initializer_list<Curve::Point> pts)
{
    {
        const juce::ScopedLock sl (curve.getLock());
        curve.getPoints().clear();
        for (auto& p : pts)
            curve.getPoints().add (new Curve::Point (p));
    }
    // The new points take effect through update, which runs once the lock's scope has closed.
    curve.update (0.0f, 1.0f);
}

// The default shape, type 1 with curve_y 0.5, gives a straight line, so tests that only care about
// positions can leave it out.
Curve::Point point (float x, float y, int type = 1, float curveY = 0.5f)
{
    Curve::Point p;
    p.x = x;
    p.y = y;
    p.curveType = type;
    p.curve_y = curveY;
    return p;
}
} // namespace

TEST (Curve, NewCurveIsTheIdentityClampedAtTheEnds)
{
    Curve curve;
    ASSERT_EQ (curve.getNumPoints(), 2);
    for (float x : { 0.0f, 0.1f, 0.37f, 0.5f, 0.99f, 1.0f })
        EXPECT_NEAR (curve.getValue (x), x, 1.0e-6f) << "x " << x;
    // Outside the points the curve holds its end values instead of extending the line.
    EXPECT_EQ (curve.getValue (-0.5f), 0.0f);
    EXPECT_EQ (curve.getValue (1.5f), 1.0f);
    EXPECT_EQ (curve.getDisplayPath().getBounds().getWidth() > 0.99f, true);
}

TEST (Curve, SegmentShapes)
{
    struct Row
    {
        int type;
        float curveY;
        float x;
        float expected;
    };
    // Type 1 bends the segment: at its middle, curve_y 1 lifts the straight line's 0.5 to 0.75 and
    // curve_y 0 lowers it to 0.25.
    const Row rows[] = {
        { 1, 1.0f, 0.5f, 0.75f }, { 1, 0.0f, 0.5f, 0.25f },
        { 1, 0.5f, 0.3f, 0.3f },  { 0, 1.0f, 0.25f, 0.25f }, // straight ignores the shape
        { 7, 0.5f, 0.5f, 1.0f },                             // unknown segment type
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "type " << row.type << " curve_y " << row.curveY << " x " << row.x);
        Curve curve;
        // Only the left point carries the row's shape, as a segment is shaped by the point it
        // starts from.
        setPoints (curve, { point (0, 0, row.type, row.curveY), point (1, 1) });
        EXPECT_NEAR (curve.getValue (row.x), row.expected, 1.0e-6f);
    }
}

TEST (Curve, UpdateSortsAndFindsTheRightSegment)
{
    Curve curve;
    // Given out of order on purpose. Sorted, they rise from 0 to 1 at x 0.5 and fall back to 0, so
    // 0.25 and 0.75 both read 0.5.
    setPoints (curve, { point (1.0f, 0.0f), point (0.0f, 0.0f, 0), point (0.5f, 1.0f, 0) });
    EXPECT_NEAR (curve.getValue (0.25f), 0.5f, 1.0e-6f);
    EXPECT_NEAR (curve.getValue (0.5f), 1.0f, 1.0e-6f);
    EXPECT_NEAR (curve.getValue (0.75f), 0.5f, 1.0e-6f);

    curve.xScale = 2.0f;
    // The position is divided by xScale: 0.5 / 2 = 0.25, halfway up the rise.
    EXPECT_NEAR (curve.getValue (0.5f), 0.5f, 1.0e-6f);
    curve.xScale = 0.0f; // no division by zero
    // A scale of 0 leaves the position as it is, so this is the peak again.
    EXPECT_NEAR (curve.getValue (0.5f), 1.0f, 1.0e-6f);
}

TEST (Curve, DegenerateCurves)
{
    Curve curve;
    setPoints (curve, {});
    EXPECT_EQ (curve.getValue (0.5f), 0.0f);
    EXPECT_TRUE (curve.getDisplayPath().isEmpty());

    // A single point gives its y everywhere, whatever its x.
    setPoints (curve, { point (0.4f, 0.7f) });
    EXPECT_EQ (curve.getValue (0.0f), 0.7f);
    EXPECT_EQ (curve.getValue (0.9f), 0.7f);

    // Two points at one position: a zero-length segment never divides by zero.
    setPoints (curve, { point (0.0f, 0.0f), point (0.5f, 0.2f), point (0.5f, 0.9f), point (1.0f, 1.0f) });
    for (float x : { 0.25f, 0.5f, 0.75f })
        EXPECT_TRUE (std::isfinite (curve.getValue (x))) << "x " << x;

    curve.removePoint (99, true); // out of range: nothing
    EXPECT_EQ (curve.getNumPoints(), 4);
    curve.removePoint (1, true);
    EXPECT_EQ (curve.getNumPoints(), 3);
}

TEST (Curve, StateRoundTrip)
{
    Curve a;
    // Unlike the (0.5, 0.5) point that loading inserts, so a point that was added but never read
    // would show up.
    Curve::Point mid = point (0.3f, 0.8f, 0, 0.2f);
    mid.active = true;
    mid.curve_x = 0.6f;
    setPoints (a, { point (0, 0.1f), mid, point (1, 0.4f, 1, 0.9f) });
    a.windowLength = 2.5f;

    juce::ValueTree node ("curve");
    a.saveState (node);
    EXPECT_EQ ((int) node["numPts"], 3);
    ASSERT_TRUE (node.getChildWithName ("pt2").isValid());

    Curve b;
    b.loadState (node);
    ASSERT_EQ (b.getNumPoints(), 3);
    EXPECT_FLOAT_EQ (b.windowLength, 2.5f);
    const auto& p = *b.getPoints()[1];
    EXPECT_FLOAT_EQ (p.x, 0.3f);
    EXPECT_FLOAT_EQ (p.y, 0.8f);
    EXPECT_TRUE (p.active);
    EXPECT_FLOAT_EQ (p.curve_x, 0.6f);
    EXPECT_FLOAT_EQ (p.curve_y, 0.2f);
    EXPECT_EQ (p.curveType, 0);
    // Equal values also show that loadState leaves the curve ready to evaluate.
    for (float x : { 0.0f, 0.2f, 0.5f, 0.9f, 1.0f })
        EXPECT_FLOAT_EQ (b.getValue (x), a.getValue (x)) << "x " << x;
}

TEST (Curve, LoadedPointCountRules)
{
    struct Row
    {
        juce::var numPts;
        int expectedCount;
    };
    const Row rows[] = {
        { juce::var(), 2 }, // missing: keep the count
        { 0, 2 },           // below 1 keeps the current points
        { -5, 2 },
        { 1, 1 }, // exactly one point remains
        { 3, 3 },
        { 1000000, Curve::maxPoints }, // capped
        { std::nan (""), 2 },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "numPts " << row.numPts.toString());
        Curve curve;
        juce::ValueTree node ("curve");
        if (! row.numPts.isVoid())
            node.setProperty ("numPts", row.numPts, nullptr);
        curve.loadState (node);
        // The node has no point children, so only the count rule decides the result.
        EXPECT_EQ (curve.getNumPoints(), row.expectedCount);
        EXPECT_TRUE (std::isfinite (curve.getValue (0.5f)));
    }
}

TEST (Curve, LoadedPointsAreReadOrKept)
{
    // "numPts" 3 into a two-point curve adds (0.5, 0.5) before reading the third point's child.
    Curve curve;
    juce::ValueTree node ("curve");
    node.setProperty ("numPts", 3, nullptr);
    juce::ValueTree third ("pt2");
    third.setProperty ("y", 0.25, nullptr);
    third.setProperty ("curve_x", 7.0, nullptr); // clamped into 0..1
    third.setProperty ("curve_y", std::nan (""), nullptr);
    node.appendChild (third, nullptr);
    curve.loadState (node);

    ASSERT_EQ (curve.getNumPoints(), 3);
    auto& pts = curve.getPoints();
    EXPECT_FLOAT_EQ (pts[0]->x, 0.0f);
    EXPECT_FLOAT_EQ (pts[1]->x, 0.5f); // the new point, sorted into the middle
    EXPECT_FLOAT_EQ (pts[1]->y, 0.25f);
    EXPECT_FLOAT_EQ (pts[1]->curve_x, 1.0f);
    EXPECT_FLOAT_EQ (pts[1]->curve_y, 0.5f);
    EXPECT_FLOAT_EQ (pts[2]->x, 1.0f);
    // The first segment now runs from (0, 0) to (0.5, 0.25), and x 0.25 is halfway along it:
    // 0.125.
    EXPECT_NEAR (curve.getValue (0.25f), 0.125f, 1.0e-6f);
}
