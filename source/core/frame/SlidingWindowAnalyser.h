#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** Root mean square and peak of a signal over a sliding window of samples.

    The rings are sized by setWindowLength (allocates; call it from prepare) or reserve; the push
    operations never allocate. The peak uses a monotonic queue, so each sample costs amortised
    constant time whatever the window length. One thread pushes; getRMS and getPeak may be read
    from any thread (they return the values published after the last push).
*/
class SlidingWindowAnalyser
{
public:
    /** An analyser with a window of 1024 samples. */
    SlidingWindowAnalyser();

    /** An analyser with a window of windowLength samples (ignored when 0 or less). */
    explicit SlidingWindowAnalyser (int windowLength);

    /** Sets the window length in samples and clears the window; nothing when L equals the current
        length or is 0 or less. Grows the rings to 2 L when they are shorter (allocates). */
    void setWindowLength (int L);

    /** Like setWindowLength, but never allocates: returns false and changes nothing when the rings
        are too short for L. Safe on the audio thread. */
    bool setWindowLengthWithoutAllocating (int L) noexcept;

    /** Grows the rings so that windows up to maxWindowLength samples need no allocation later.
        Keeps the current window length; clears the window when the rings grow. */
    void reserve (int maxWindowLength);

    /** Adds one sample and updates RMS and peak. */
    void pushSample (float x) noexcept;

    /** Adds count samples in order; RMS and peak are updated once, after the last. */
    void pushBlock (const float* samples, int count) noexcept;

    /** Like pushBlock, but the peak comes from a scan of the window when publishing instead of the
        monotonic queue: cheaper when a window of a few dozen samples is read every few samples, or a long
        one rarely. An analyser is fed through one of the two, never both. */
    void pushBlockAndScanPeak (const float* samples, int count) noexcept;

    /** Adds count samples like pushBlockAndScanPeak and publishes the RMS, but does not look for the peak:
        getPeak keeps the value it had until the next pushBlockAndScanPeak, which finds the window's peak
        again. For analysers fed through pushBlockAndScanPeak while nobody reads their peak. */
    void pushBlockForRms (const float* samples, int count) noexcept;

    /** Adds count samples like pushBlockAndScanPeak, but publishes nothing: RMS and peak keep their values
        until the next pushBlockAndScanPeak, which takes these samples in. For analysers fed through
        pushBlockAndScanPeak and read only now and then. */
    void addBlock (const float* samples, int count) noexcept;

    /** Keeps count samples in the window and works out nothing: for analysers fed through storeBlock and
        pushBlockAndScanWindow only. */
    void storeBlock (const float* samples, int count) noexcept;

    /** Keeps count samples like storeBlock, then works out RMS and peak by a scan of the window and
        publishes them: cheaper than the running sum when a window is read only every many windows' worth
        of samples. An analyser fed through this pair is fed through no other push. */
    void pushBlockAndScanWindow (const float* samples, int count) noexcept;

    /** The largest absolute sample of the window (linear); 0 before anything was pushed. */
    float getPeak() const noexcept { return peak.load (std::memory_order_relaxed); }

    /** The root mean square of the window (linear); 0 before anything was pushed. */
    float getRMS() const noexcept { return (float) rms.load (std::memory_order_relaxed); }

    /** Samples in the window. */
    int getWindowLength() const noexcept { return windowLength; }

private:
    void addSamples (const float* data, int count, bool keepQueue) noexcept;
    void storeMagnitudes (const float* data, int count) noexcept;
    void clearWindow() noexcept;
    void publish() noexcept;

    std::vector<float> samples; // magnitudes
    std::vector<int> deque;
    std::vector<float> dequeMagnitudes;
    int head = 0, tail = 0;
    int position = 0;
    int windowLength = 0;
    double sumOfSquares = 0.0;
    float peakMagnitude = 0.0f;

    std::atomic<double> rms { 0.0 };
    std::atomic<float> peak { 0.0f };

    JUCE_LEAK_DETECTOR (SlidingWindowAnalyser)
};
