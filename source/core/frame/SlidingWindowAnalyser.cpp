#include "core/frame/SlidingWindowAnalyser.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace
{
/** The largest of count magnitudes (0 for none). Four running maxima side by side, so each step need not wait
    for the one before it as in a single one (the framework's); the maximum of the same values in any order is
    the same value. */
float largestOf (const float* magnitudes, int count) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    __m128 m0 = _mm_setzero_ps(), m1 = m0, m2 = m0, m3 = m0;
    int k = 0;
    for (; k + 16 <= count; k += 16)
    {
        m0 = _mm_max_ps (m0, _mm_loadu_ps (magnitudes + k));
        m1 = _mm_max_ps (m1, _mm_loadu_ps (magnitudes + k + 4));
        m2 = _mm_max_ps (m2, _mm_loadu_ps (magnitudes + k + 8));
        m3 = _mm_max_ps (m3, _mm_loadu_ps (magnitudes + k + 12));
    }
    for (; k + 4 <= count; k += 4)
        m0 = _mm_max_ps (m0, _mm_loadu_ps (magnitudes + k));
    __m128 m = _mm_max_ps (_mm_max_ps (m0, m1), _mm_max_ps (m2, m3));
    m = _mm_max_ps (m, _mm_movehl_ps (m, m));
    m = _mm_max_ss (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 1, 1, 1)));
    float largest = _mm_cvtss_f32 (m);
    for (; k < count; ++k)
        largest = juce::jmax (largest, magnitudes[k]);
    return largest;
#else
    return count > 0 ? juce::jmax (0.0f, juce::FloatVectorOperations::findMaximum (magnitudes, count)) : 0.0f;
#endif
}
} // namespace

SlidingWindowAnalyser::SlidingWindowAnalyser() : SlidingWindowAnalyser (1024) {}

SlidingWindowAnalyser::SlidingWindowAnalyser (int L)
{
    setWindowLength (L);
}

void SlidingWindowAnalyser::setWindowLength (int L)
{
    if (L == windowLength || L <= 0)
        return;

    const auto needed = (size_t) L * 2;

    if (samples.size() < needed)
    {
        samples.resize (needed);
        deque.resize (needed);
        dequeMagnitudes.resize (needed);
    }

    windowLength = L;
    clearWindow();
}

bool SlidingWindowAnalyser::setWindowLengthWithoutAllocating (int L) noexcept
{
    if (L == windowLength || L <= 0)
        return true;

    if (samples.size() < (size_t) L * 2)
        return false;

    windowLength = L;
    clearWindow();
    return true;
}

void SlidingWindowAnalyser::reserve (int maxWindowLength)
{
    const auto needed = (size_t) juce::jmax (0, maxWindowLength) * 2;

    if (samples.size() >= needed)
        return;

    samples.resize (needed);
    deque.resize (needed);
    dequeMagnitudes.resize (needed);
    clearWindow();
}

void SlidingWindowAnalyser::clearWindow() noexcept
{
    position = 0;
    sumOfSquares = 0.0;
    peakMagnitude = 0.0f;
    std::fill (samples.begin(), samples.end(), 0.0f);
    head = tail = 0;
    rms.store (0.0, std::memory_order_relaxed);
    peak.store (0.0f, std::memory_order_relaxed);
}

void SlidingWindowAnalyser::addSamples (const float* data, int count, bool keepQueue) noexcept
{
    // Locals, so the ring and deque writes cannot force the positions back to memory on every sample.
    float* const ring = samples.data();
    int* const positions = deque.data();
    float* const magnitudes = dequeMagnitudes.data();
    const auto N = (int) samples.size();
    const auto M = (int) deque.size();
    const auto L = windowLength;
    int h = head, t = tail, p = position;
    double sum = sumOfSquares;

    // In stretches no longer than the window (no sample of a stretch leaves within it) that end before
    // the ring's end on both the arriving and the leaving side: the sum of squares takes each stretch's
    // change at once.
    for (int done = 0; done < count;)
    {
        int out = p - L;
        if (out < 0)
            out += N;
        const int length = std::min ({ count - done, L, N - p, N - out });

        // The ring keeps magnitudes; a float's square is exact in double, so the square leaving the
        // window is recomputed rather than stored. Four partial changes, so the adds do not wait for
        // each other. Each group of four reads before it writes (the two stretches never overlap), so the
        // compiler need not fear that a write changes the next read and can work on the four at once.
        const float* const in = data + done;
        const float* const leavingFrom = ring + out;
        float* const arrivingTo = ring + p;
        double changes[4] = {};
        int k = 0;
        for (; k + 4 <= length; k += 4)
        {
            float arriving[4], leaving[4];
            for (int lane = 0; lane < 4; ++lane)
            {
                arriving[lane] = std::abs (in[k + lane]);
                leaving[lane] = leavingFrom[k + lane];
            }
            for (int lane = 0; lane < 4; ++lane)
                changes[lane] += (double) arriving[lane] * (double) arriving[lane]
                                 - (double) leaving[lane] * (double) leaving[lane];
            for (int lane = 0; lane < 4; ++lane)
                arrivingTo[k + lane] = arriving[lane];
        }
        for (; k < length; ++k)
        {
            const auto magnitude = std::abs (in[k]);
            const auto leaving = (double) leavingFrom[k];
            changes[0] += (double) magnitude * (double) magnitude - leaving * leaving;
            arrivingTo[k] = magnitude;
        }
        sum = std::max (0.0, sum + ((changes[0] + changes[1]) + (changes[2] + changes[3])));

        if (keepQueue)
        {
            // The deque holds window positions in arrival order with non-increasing magnitudes (kept
            // beside them); its front is the window's peak. A later sample of equal size replaces earlier ones.
            for (int k = 0; k < length; ++k)
            {
                const auto magnitude = ring[p + k];
                if (h != t && positions[h] == out + k)
                    h = (h + 1 == M) ? 0 : h + 1;

                while (h != t)
                {
                    const auto before = (t == 0) ? M - 1 : t - 1;

                    if (magnitude >= magnitudes[before])
                        t = before;
                    else
                        break;
                }

                positions[t] = p + k;
                magnitudes[t] = magnitude;
                t = (t + 1 == M) ? 0 : t + 1;
            }
        }

        p += length;
        if (p == N)
            p = 0;
        done += length;
    }

    head = h;
    tail = t;
    position = p;
    sumOfSquares = sum;
    if (count > 0 && keepQueue)
        peakMagnitude = magnitudes[h];
}

void SlidingWindowAnalyser::publish() noexcept
{
    rms.store (std::sqrt (std::max (0.0, sumOfSquares) / windowLength), std::memory_order_relaxed);
    peak.store (peakMagnitude, std::memory_order_relaxed);
}

void SlidingWindowAnalyser::pushSample (float x) noexcept
{
    if (samples.empty() || windowLength < 1)
        return;

    addSamples (&x, 1, true);
    publish();
}

void SlidingWindowAnalyser::pushBlock (const float* data, int count) noexcept
{
    if (samples.empty() || windowLength < 1 || data == nullptr || count <= 0)
        return;

    addSamples (data, count, true);
    publish();
}

void SlidingWindowAnalyser::addBlock (const float* data, int count) noexcept
{
    if (samples.empty() || windowLength < 1 || data == nullptr || count <= 0)
        return;

    addSamples (data, count, false);
}

void SlidingWindowAnalyser::pushBlockForRms (const float* data, int count) noexcept
{
    if (samples.empty() || windowLength < 1 || data == nullptr || count <= 0)
        return;

    addSamples (data, count, false);
    publish();
}

void SlidingWindowAnalyser::pushBlockAndScanPeak (const float* data, int count) noexcept
{
    if (samples.empty() || windowLength < 1 || data == nullptr || count <= 0)
        return;

    addSamples (data, count, false);

    // The window is the windowLength magnitudes before position, in at most two stretches of the ring.
    const auto N = (int) samples.size();
    const int start = position - windowLength;
    float highest = 0.0f;
    if (start >= 0)
    {
        highest = largestOf (samples.data() + start, windowLength);
    }
    else
    {
        highest = largestOf (samples.data() + N + start, -start);
        if (position > 0)
            highest = juce::jmax (highest, largestOf (samples.data(), position));
    }
    peakMagnitude = highest;
    publish();
}

void SlidingWindowAnalyser::storeMagnitudes (const float* data, int count) noexcept
{
    float* const ring = samples.data();
    const auto N = (int) samples.size();
    int p = position;
    for (int done = 0; done < count;)
    {
        const int length = std::min (count - done, N - p);
        for (int k = 0; k < length; ++k)
            ring[p + k] = std::abs (data[done + k]);
        p += length;
        if (p == N)
            p = 0;
        done += length;
    }
    position = p;
}

void SlidingWindowAnalyser::storeBlock (const float* data, int count) noexcept
{
    if (samples.empty() || windowLength < 1 || data == nullptr || count <= 0)
        return;

    storeMagnitudes (data, count);
}

void SlidingWindowAnalyser::pushBlockAndScanWindow (const float* data, int count) noexcept
{
    if (samples.empty() || windowLength < 1 || data == nullptr || count <= 0)
        return;

    storeMagnitudes (data, count);

    // The window is the windowLength magnitudes before position, in at most two stretches of the ring.
    const auto N = (int) samples.size();
    const float* ring = samples.data();
    const int start = position - windowLength;
    double sums[4] = {};
    float highest = 0.0f;
    auto scan = [&] (int from, int length)
    {
        int k = 0;
        for (; k + 4 <= length; k += 4)
            for (int lane = 0; lane < 4; ++lane)
            {
                const auto m = ring[from + k + lane];
                sums[lane] += (double) m * (double) m;
            }
        for (; k < length; ++k)
            sums[0] += (double) ring[from + k] * (double) ring[from + k];
        highest = juce::jmax (highest, juce::FloatVectorOperations::findMaximum (ring + from, length));
    };
    if (start >= 0)
    {
        scan (start, windowLength);
    }
    else
    {
        scan (N + start, -start);
        if (position > 0)
            scan (0, position);
    }
    sumOfSquares = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    peakMagnitude = highest;
    publish();
}
