/*
 * Holds a list of breakpoints, evaluates the curve between them and keeps a drawable path of it.
 * Reads and edits share one lock, and evaluateLocked expects its caller to hold it. Evaluation
 * relies on the points being sorted by x, which update restores, so a change to the points has to
 * be followed by update; that call also refreshes the path and notifies listeners. loadState does
 * this itself.
 */
#include "core/modulation/Curve.h"

#include <cmath>

namespace
{
constexpr int displayPoints = 500;

float readUnit (const juce::ValueTree& node, const juce::Identifier& key, float current)
{
    // A missing key yields the current value, and so does a NaN or infinite one; other values are
    // clamped to 0..1.
    const auto value = (double) node.getProperty (key, current);
    return std::isfinite (value) ? (float) juce::jlimit (0.0, 1.0, value) : current;
}

int readInt (const juce::ValueTree& node, const juce::Identifier& key, int current, int low, int high)
{
    const auto value = (double) node.getProperty (key, current);
    // Clamping while still a double keeps the cast within int range: a stored count of 1e12
    // becomes the upper limit instead of overflowing.
    return std::isfinite (value) ? (int) juce::jlimit ((double) low, (double) high, value) : current;
}

Curve::Point makePoint (float x, float y)
{
    Curve::Point p;
    p.x = x;
    p.y = y;
    return p;
}
} // namespace

Curve::Curve()
{
    points.add (new Point (makePoint (0.0f, 0.0f)));
    points.add (new Point (makePoint (1.0f, 1.0f)));
    update (0.0f, 1.0f);
}

float Curve::getValue (float x) const
{
    const juce::ScopedLock sl (lock);
    return evaluateLocked (x);
}

float Curve::tryGetValue (float x, float fallback) const
{
    const juce::ScopedTryLock stl (lock);
    return stl.isLocked() ? evaluateLocked (x) : fallback;
}

float Curve::evaluateLocked (float x) const noexcept
{
    const int count = points.size();
    if (count == 0)
        return 0.0f;

    if (xScale != 0.0f)
        x /= xScale;

    const auto& first = *points.getUnchecked (0);
    const auto& last = *points.getUnchecked (count - 1);
    // Written as a negation so that a NaN position also ends here and returns the first value.
    if (! (x > first.x))
        return first.y;
    if (x >= last.x)
        return last.y;

    int a = 0;
    // Finds the last point at or before x, stopping one short of the end so that a + 1 is valid.
    // Where points share an x, the search moves past all but the last: with x values 0, 0.5, 0.5,
    // 1, position 0.5 uses the segment from the third point, so a vertical jump takes effect at
    // once.
    while (a + 1 < count - 1 && points.getUnchecked (a + 1)->x <= x)
        ++a;

    const auto& pa = *points.getUnchecked (a);
    const auto& pb = *points.getUnchecked (a + 1);
    const float width = pb.x - pa.x;
    const float t = width > 0.0f ? (x - pa.x) / width : 0.0f;

    switch (pa.curveType)
    {
        case 0: return pa.y + t * (pb.y - pa.y);
        case 1:
        {
            const float u = juce::jlimit (0.0f, 1.0f, t);
            // A quadratic Bezier in y with curve_y as its middle control value. It gives 0 at u =
            // 0 and 1 at u = 1 for any curve_y, so segments meet at their points. Halfway along,
            // curve_y 0.5 gives 0.5, curve_y 1 gives 0.75 and curve_y 0 gives 0.25.
            return pa.y + (pb.y - pa.y) * (2.0f * pa.curve_y * u * (1.0f - u) + u * u);
        }
        default: return 1.0f;
    }
}

void Curve::update (float start, float end)
{
    {
        const juce::ScopedLock sl (lock);
        displayPath.clear();

        if (! points.isEmpty())
        {
            // Sorts the owned pointers in place, so Point addresses stay valid. The stable sort
            // keeps points with equal x in their existing order, which decides the direction of a
            // vertical jump.
            std::stable_sort (points.begin(), points.end(),
                              [] (const Point* a, const Point* b) { return a->x < b->x; });

            for (int k = 0; k < displayPoints; ++k)
            {
                const float x = start + (float) k / (float) displayPoints * (end - start);
                // Flipped because y grows downwards in JUCE graphics.
                const float y = 1.0f - evaluateLocked (x);
                if (k == 0)
                    displayPath.startNewSubPath (x, y);
                else
                    displayPath.lineTo (x, y);
            }
        }
    }
    // Sent after the lock is released, and also when the curve has no points.
    sendChangeMessage();
}

void Curve::removePoint (int index, bool deleteObject)
{
    const juce::ScopedLock sl (lock);
    // With deleteObject false the caller takes over the Point. The display path stays as it was
    // and no message goes out until update is called.
    if (juce::isPositiveAndBelow (index, points.size()))
        points.remove (index, deleteObject);
}

int Curve::getNumPoints() const
{
    const juce::ScopedLock sl (lock);
    return points.size();
}

juce::Path Curve::getDisplayPath() const
{
    const juce::ScopedLock sl (lock);
    return displayPath;
}

void Curve::loadState (const juce::ValueTree& node)
{
    {
        // Held over the whole load, so a reader never meets a half-resized list or a point with
        // mixed old and new fields.
        const juce::ScopedLock sl (lock);

        const auto length = (double) node.getProperty ("windowLength", 1.0);
        windowLength = std::isfinite (length) ? (float) length : 1.0f;

        // A count below 1 is not a usable curve: keep the points we have.
        int count = readInt (node, "numPts", points.size(), 0, maxPoints);
        if (count < 1)
            count = points.size();

        // Added points start with the Point defaults and keep them if their child is missing;
        // surplus points are deleted from the end.
        while (points.size() < count)
            points.add (new Point());
        while (points.size() > count)
            points.removeLast();

        for (int i = 0; i < count; ++i)
        {
            auto& p = *points.getUnchecked (i);
            const auto child = node.getChildWithName ("pt" + juce::String (i));
            if (! child.isValid())
                continue;

            p.x = readUnit (child, "x", p.x);
            p.y = readUnit (child, "y", p.y);
            p.active = (bool) child.getProperty ("active", p.active);
            p.curve_x = readUnit (child, "curve_x", p.curve_x);
            p.curve_y = readUnit (child, "curve_y", p.curve_y);
            p.curveType = readInt (child, "curveType", p.curveType, 0, 1);
        }
    }
    update (0.0f, 1.0f);
}

void Curve::saveState (juce::ValueTree& node) const
{
    const juce::ScopedLock sl (lock);
    node.setProperty ("numPts", points.size(), nullptr);
    node.setProperty ("windowLength", (double) windowLength, nullptr);
    for (int i = 0; i < points.size(); ++i)
    {
        const auto& p = *points.getUnchecked (i);
        juce::ValueTree child ("pt" + juce::String (i));
        child.setProperty ("x", (double) p.x, nullptr);
        child.setProperty ("y", (double) p.y, nullptr);
        child.setProperty ("active", p.active, nullptr);
        child.setProperty ("curve_x", (double) p.curve_x, nullptr);
        child.setProperty ("curve_y", (double) p.curve_y, nullptr);
        child.setProperty ("curveType", p.curveType, nullptr);
        // Children are appended without looking for existing ones, so the node passed in should
        // not already hold point children.
        node.appendChild (child, nullptr);
    }
}
