/*
 * Keeps a looping curve of values and redraws the points between its knots from the shape
 * settings. getStepIndex turns a position into a knot for both rebuild and recordLocked, so the
 * two agree on which points are fixed. Recording writes knots and then rebuilds, while setPoints
 * and setAll leave the points as given until a caller rebuilds. The lock guards the points; the
 * two recording fields are atomics that link one recorded knot to the next.
 */
#include "core/modulation/StepCurve.h"

#include <cmath>

namespace
{
// n must be above zero. C++ gives a negative remainder for a negative index, hence the correction:
// -1 of 128 becomes 127.
int wrap (int index, int n) noexcept
{
    index %= n;
    return index < 0 ? index + n : index;
}

// NaN would pass through jlimit unchanged because its comparisons fail, so non-finite input is
// turned into 0 first.
float clampUnit (float v) noexcept
{
    return std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f;
}

int usableSteps (int steps) noexcept
{
    return juce::jlimit (1, StepCurve::maxSize, steps);
}
} // namespace

StepCurve::StepCurve()
{
    points.insertMultiple (0, 0.0f, defaultSize);
}

int StepCurve::size() const
{
    const juce::ScopedLock sl (lock);
    return points.size();
}

float StepCurve::getPoint (int index) const
{
    const juce::ScopedLock sl (lock);
    return points[index];
}

juce::Array<float> StepCurve::getPoints() const
{
    const juce::ScopedLock sl (lock);
    return points;
}

void StepCurve::setPoints (const juce::Array<float>& values)
{
    if (values.isEmpty())
        return;

    const juce::ScopedLock sl (lock);
    points.clearQuick();
    for (int i = 0; i < juce::jmin (values.size(), maxSize); ++i)
        points.add (clampUnit (values.getUnchecked (i)));
    if (lastRecordedIndex.load() >= points.size())
        lastRecordedIndex = -1;
}

void StepCurve::setAll (float value)
{
    const juce::ScopedLock sl (lock);
    const float v = clampUnit (value);
    for (auto& point : points)
        point = v;
}

int StepCurve::getStepIndex (float x, int steps, int n) noexcept
{
    if (n <= 0)
        return 0;

    // For x 0.3 with 16 steps and 128 points, w is 0.0625 and r about 0.05, which leaves 0.25 and
    // so index 32.
    const float w = 1.0f / (float) usableSteps (steps);
    float r = std::fmod (x, w);
    // fmod can return almost a whole step when x lies a hair below a knot; x then counts as that
    // knot and not as the one before.
    if (std::abs (r - w) < 1.0e-5f)
        r = 0.0f;

    // A knot position times n is a whole number in exact arithmetic; keep float rounding from landing one
    // point short of it.
    const float index = (x - r) * (float) n + 1.0e-3f;
    // An x of 1 comes out as n and wraps to 0, which is how the last step finds the first knot as
    // its end.
    return std::isfinite (index) ? wrap ((int) index, n) : 0;
}

float StepCurve::pointAt (int index) const noexcept
{
    return points.getUnchecked (wrap (index, points.size()));
}

float StepCurve::getValueAt (float position) const
{
    const juce::ScopedLock sl (lock);
    return getValueAtLocked (position);
}

float StepCurve::getValueAtLocked (float position) const noexcept
{
    const int n = points.size();
    if (n == 0 || ! std::isfinite (position))
        return 0.0f;

    const float y = (float) n * position;
    const float below = std::floor (y);
    const float f = y - below;
    const float a = pointAt ((int) below);
    const float b = pointAt ((int) std::ceil (y));
    return juce::jlimit (-1.0f, 1.0f, a + f * (b - a));
}

void StepCurve::rebuild (const Shape& settings)
{
    const juce::ScopedLock sl (lock);

    const int n = points.size();
    if (n == 0)
        return;

    const int steps = usableSteps (settings.steps);
    const float w = 1.0f / (float) steps;
    const float s = juce::jlimit (0.0f, 1.0f, settings.skewNormalised);
    const auto k = (float) ((double) (float) (1.2 * (double) s) - 0.1);
    const auto exponent = (float) (3.75 * (double) s + 0.25);
    auto* data = points.getRawDataPointer();

    // Knots are only read and the points between them only written, so working in place does not
    // feed a reshaped point into a later one.
    for (int d = 0; d < n; ++d)
    {
        const float x = (float) d / (float) n;
        const float e = x - std::fmod (x, w);
        const int cur = getStepIndex (e, steps, n);
        // When the steps do not divide n evenly, a knot can sit just before its step: 5 steps over
        // 128 points put the second knot at 25, while 25/128 still belongs to the first step.
        // Testing d against next keeps that knot too.
        const int next = getStepIndex (e + w, steps, n);
        const int prev = getStepIndex (std::fmod (e - w + 1.0f, 1.0f), steps, n);

        // Step starts are the knots and keep their values.
        if (d == cur || d == next || cur == next)
            continue;

        const float h = data[cur];
        float target = data[next];
        // The last step ends at n, not 0: with cur 120 and 128 points, d 124 gives t 4/8.
        const int end = next == 0 ? n : next;
        const float t = (float) (d - cur) / (float) (end - cur);

        switch (settings.dest)
        {
            case 1: break;
            case 2: target = data[prev]; break;
            case 3: target = 1.0f; break;
            case 4: target = -1.0f; break;
            case 5: target = 0.0f; break;
            default: break;
        }

        if (settings.amountPercent != 100.0f)
            target = h + settings.amountPercent / 100.0f * (target - h);

        const float u = juce::jlimit (0.0f, 1.0f, t);
        // A quadratic bezier from 0 to 1 with control height k; at k 0.5 (s 0.5) it reduces to u,
        // a straight line.
        const float bend = 2.0f * k * u * (1.0f - u) + u * u;
        float point = 0.0f;
        switch (settings.shape)
        {
            // Skew scales the slope, so the line may pass its target: h 0, target 0.5, t 0.5 and
            // skew 100 give 0.75. The final clamp is the only limit.
            case 1: point = h + t * (1.0f + 2.0f * settings.skewPercent / 100.0f) * (target - h); break;
            case 2: point = h + (target - h) * bend; break;
            case 3:
                point = h + (target - h) * (bend * (1.0f - t) + (2.0f * (1.0f - k) * u * (1.0f - u) + u * u) * t);
                break;
            case 4: point = h + (target - h) * std::pow (t, exponent); break;
            default: break;
        }

        data[d] = clampUnit (point);
    }
}

void StepCurve::record (float position, float value, const Shape& shape)
{
    const juce::ScopedLock sl (lock);
    recordLocked (position, value, shape);
}

bool StepCurve::tryRecord (float position, float value, const Shape& shape)
{
    const juce::ScopedTryLock stl (lock);
    if (! stl.isLocked())
        return false;

    recordLocked (position, value, shape);
    return true;
}

void StepCurve::recordLocked (float position, float value, const Shape& shape)
{
    const int n = points.size();
    if (n == 0)
        return;

    value = clampUnit (value);
    const int steps = usableSteps (shape.steps);
    const int index = getStepIndex (position, steps, n);
    const int last = lastRecordedIndex.load();
    auto* data = points.getRawDataPointer();

    if (recording.load() && last >= 0 && last < n && last != index)
    {
        // Fill the knots skipped since the last recorded one, walking the shorter way round the loop.
        const int distance = std::abs (index - last);
        // From knot 120 to knot 8 of 128 points the distance is 112, so the walk wraps: span 16,
        // direction +1, passing 127 and then 0.
        const bool wraps = distance > n / 2;
        const int span = wraps ? n - distance : distance;
        const int direction = (index < last) != wraps ? -1 : 1;
        const float from = data[last];

        int counter = 0;
        for (int g = last; g != index; g = wrap (g + direction, n), ++counter)
        {
            const int knot = getStepIndex ((float) g / (float) n, steps, n);
            if (knot == last || knot == index)
                continue;

            const float amount = (float) counter / (float) span;
            if (amount < 0.0f || amount > 1.0f)
                break;
            data[knot] = from + amount * (value - from);
        }
    }

    data[index] = value;
    // Remembered even while recording is off, so the first write after it is switched on can fill
    // from here.
    lastRecordedIndex = index;
    rebuild (shape);
}

void StepCurve::setRecording (bool shouldRecord) noexcept
{
    recording = shouldRecord;
    if (! shouldRecord)
        lastRecordedIndex = -1;
}

juce::String StepCurve::toText() const
{
    const juce::ScopedLock sl (lock);
    juce::String text;
    text.preallocateBytes ((size_t) points.size() * 8);
    for (auto v : points)
        text << juce::String (v, 4) << ' ';
    return text;
}

bool StepCurve::loadFrom (const juce::var& data)
{
    juce::Array<float> values;

    if (const auto* array = data.getArray())
    {
        for (const auto& element : *array)
        {
            if (values.size() >= maxSize)
                break;
            values.add (clampUnit ((float) (double) element));
        }
    }
    else if (data.isString())
    {
        juce::StringArray tokens;
        tokens.addTokens (data.toString(), " ", {});
        // Repeated spaces would otherwise leave empty tokens that read as points of 0.
        tokens.removeEmptyStrings();
        for (const auto& token : tokens)
        {
            if (values.size() >= maxSize)
                break;
            values.add (clampUnit (token.getFloatValue()));
        }
    }

    if (values.isEmpty())
        return false;

    setPoints (values);
    return true;
}
