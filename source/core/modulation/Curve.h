#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

/*  An editable breakpoint curve over 0..1: points sorted by x, each with a value and the shape of the
    segment that starts at it. Editors follow it through change messages; they add points and change
    their fields under getLock() and then call update (0, 1).

    The lock is re-entrant: loadState and update call getValue while holding it.
*/
class Curve : public juce::ChangeBroadcaster
{
public:
    struct Point
    {
        bool active = false;
        float x = 0.5f;       // position 0..1
        float y = 0.5f;       // value 0..1
        float curve_x = 0.5f; // editor's shape handle position
        float curve_y = 0.5f; // segment shape 0..1, 0.5 is straight
        int curveType = 1;    // 0 straight line, 1 quadratic shaped by curve_y
    };

    /** Most points a loaded state may hold. */
    static constexpr int maxPoints = 4096;

    /** Two points, (0, 0) and (1, 1), with straight quadratic segments. */
    Curve();

    /** Value at a position (divided by xScale when that is not 0). 0 for a curve without points. Takes the lock;
        message thread or audio thread (the modulator). */
    float getValue (float x) const;

    /** As getValue, but returns fallback instead of waiting when the lock is busy. Audio thread. */
    float tryGetValue (float x, float fallback) const;

    /** As getValue, for a caller that holds getLock() (a block's worth of reads under one lock). */
    float getValueLocked (float x) const noexcept { return evaluateLocked (x); }

    /** Sorts the points, rebuilds the 500-point display path over start..end and sends a change message. */
    void update (float start, float end);

    /** Removes a point under the lock (deleting it when asked); out-of-range indices do nothing. */
    void removePoint (int index, bool deleteObject);

    /** Reads the points from a node; counts and values are clamped, missing keys keep current values. */
    void loadState (const juce::ValueTree& node);
    /** Writes "numPts", "windowLength" and one "pt<i>" child per point into the node. */
    void saveState (juce::ValueTree& node) const;

    const juce::CriticalSection& getLock() const noexcept { return lock; }
    juce::OwnedArray<Point>& getPoints() noexcept { return points; }
    int getNumPoints() const;
    juce::Path getDisplayPath() const;

    float lastPosition = 0.0f;
    float windowLength = 1.0f;
    float xScale = 1.0f;

private:
    float evaluateLocked (float x) const noexcept;

    juce::CriticalSection lock;
    juce::OwnedArray<Point> points;
    juce::Path displayPath;

    JUCE_DECLARE_NON_COPYABLE (Curve)
};
