#pragma once

#include <atomic>
#include <juce_core/juce_core.h>

/*  The step sequencer's curve: one value per point (-1..1), a loop over 0..1 that wraps from its last
    point to its first. The points at the start of each step are the knots; rebuild fills the points
    between two knots by the shape settings, and record writes knots at a play position.

    All point access goes through the re-entrant lock (record rebuilds while holding it). The audio
    thread only tries it: see SeqMod::process.
*/
class StepCurve
{
public:
    /** How the points between two knots are shaped. */
    struct Shape
    {
        int steps = 16;               ///< "Steps", 4..64
        int shape = 4;                ///< 1 linear, 2 bezier, 3 quad, 4 exp
        float skewPercent = 0.0f;     ///< "Skew" in percent (-100..100)
        float skewNormalised = 0.5f;  ///< "Skew" as its 0..1 host value
        int dest = 5;                 ///< 1 next, 2 prev, 3 max, 4 min, 5 zero
        float amountPercent = 100.0f; ///< "Amt", 0..100
    };

    static constexpr int defaultSize = 128;
    /** Most points a loaded state may hold. */
    static constexpr int maxSize = 4096;

    /** defaultSize points, all 0. */
    StepCurve();

    const juce::CriticalSection& getLock() const noexcept { return lock; }

    int size() const;
    /** Point i, 0 outside the curve. */
    float getPoint (int index) const;
    /** A copy of every point. Not the audio thread. */
    juce::Array<float> getPoints() const;
    /** Replaces every point (values clamped to -1..1, at most maxSize; an empty array is ignored). Not the audio
        thread. */
    void setPoints (const juce::Array<float>& values);
    /** Every point := value (clamped), without a rebuild. */
    void setAll (float value);

    /** Curve index of the start of the step (of `steps` per loop) that contains position x (0..1), for a curve
        of n points. */
    static int getStepIndex (float x, int steps, int n) noexcept;

    /** Value at a position 0..1, interpolated between the two neighbouring points, clamped to -1..1. Takes
        the lock. */
    float getValueAt (float position) const;
    /** As getValueAt; the caller already holds getLock(). Never blocks. */
    float getValueAtLocked (float position) const noexcept;

    /** Reshapes every point between knots; knots keep their values. Takes the lock. */
    void rebuild (const Shape& shape);

    /** Writes value at the knot of the step holding position; while recording, the knots skipped since the
        last recorded one are filled in along the shorter way round. Then rebuilds. Takes the lock. */
    void record (float position, float value, const Shape& shape);
    /** Same, but gives up (returns false) instead of waiting when the lock is busy. Audio thread. */
    bool tryRecord (float position, float value, const Shape& shape);

    /** Switches gap filling on or off; off forgets the last recorded knot. Any thread. */
    void setRecording (bool shouldRecord) noexcept;
    bool isRecording() const noexcept { return recording.load(); }
    int getLastRecordedIndex() const noexcept { return lastRecordedIndex.load(); }
    /** Forgets the last recorded knot. Any thread. */
    void forgetLastRecorded() noexcept { lastRecordedIndex = -1; }

    /** Every point with four decimals, each followed by a space. Not the audio thread. */
    juce::String toText() const;
    /** Reads points from an array or from space-separated text; each element becomes a point (non-numbers
        read as 0), at most maxSize. Returns false (and changes nothing) when there is nothing to read. */
    bool loadFrom (const juce::var& data);

private:
    void recordLocked (float position, float value, const Shape& shape);
    float pointAt (int index) const noexcept;

    juce::CriticalSection lock;
    juce::Array<float> points;
    std::atomic<bool> recording { false };
    std::atomic<int> lastRecordedIndex { -1 };

    JUCE_DECLARE_NON_COPYABLE (StepCurve)
};
