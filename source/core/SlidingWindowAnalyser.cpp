/*
 * Tracks the RMS and peak of the latest windowLength samples without rescanning them. Each sample
 * updates a running sum of squares and a deque of peak candidates, both indexed over one ring;
 * publishing then stores the results in atomics. Changing the window or growing the ring starts
 * again from silence.
 */
#include "core/SlidingWindowAnalyser.h"

#include <algorithm>
#include <cmath>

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
        squares.resize (needed);
        deque.resize (needed);
    }

    windowLength = L;
    clearWindow();
}

bool SlidingWindowAnalyser::setWindowLengthWithoutAllocating (int L) noexcept
{
    // An unchanged or non-positive length counts as success and keeps the current window; false
    // means the ring is too small, and nothing has changed.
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
    squares.resize (needed);
    deque.resize (needed);
    // Positions wrap at the ring's size, so the old ones mean nothing after growth.
    clearWindow();
}

void SlidingWindowAnalyser::clearWindow() noexcept
{
    position = 0;
    sumOfSquares = 0.0;
    peakPosition = 0;
    std::fill (samples.begin(), samples.end(), 0.0f);
    std::fill (squares.begin(), squares.end(), 0.0);
    head = tail = 0;
    rms.store (0.0, std::memory_order_relaxed);
    peak.store (0.0f, std::memory_order_relaxed);
}

void SlidingWindowAnalyser::addSample (float x) noexcept
{
    const auto N = (int) samples.size();
    const auto M = (int) deque.size();

    // The sample leaving the window sits windowLength slots back: with a ring of 8, a window of 4
    // and position 1, that is -3, wrapped to 5.
    auto out = position - windowLength;
    if (out < 0)
        out += N;

    samples[(size_t) position] = x;

    const auto square = (double) x * (double) x;
    // Rounding in the repeated subtraction could take the sum just below zero, hence the floor.
    sumOfSquares = std::max (0.0, sumOfSquares - squares[(size_t) out] + square);
    squares[(size_t) position] = square;

    // The deque holds window positions in arrival order with non-increasing magnitudes; its front
    // is the window's peak. A later sample of equal size replaces earlier ones.
    if (head != tail && deque[(size_t) head] == out)
        head = (head + 1 == M) ? 0 : head + 1;

    const auto magnitude = std::abs (x);

    // After magnitudes 0.9 and 0.5, a 0.7 drops the 0.5, which leaves the window sooner and can no
    // longer be its peak; 0.9 and 0.7 remain.
    while (head != tail)
    {
        const auto k = (tail == 0) ? M - 1 : tail - 1;

        if (magnitude >= std::abs (samples[(size_t) deque[(size_t) k]]))
            tail = k;
        else
            break;
    }

    deque[(size_t) tail] = position;
    tail = (tail + 1 == M) ? 0 : tail + 1;

    peakPosition = deque[(size_t) head];
    position = (position + 1 == N) ? 0 : position + 1;
}

void SlidingWindowAnalyser::publish() noexcept
{
    // Slots not yet filled count as zeros: a single 1.0 in a window of 4 gives an RMS of 0.5.
    rms.store (std::sqrt (std::max (0.0, sumOfSquares) / windowLength), std::memory_order_relaxed);

    const auto inRing = peakPosition >= 0 && (size_t) peakPosition < samples.size();
    peak.store (inRing ? std::abs (samples[(size_t) peakPosition]) : 0.0f, std::memory_order_relaxed);
}

void SlidingWindowAnalyser::pushSample (float x) noexcept
{
    if (samples.empty() || windowLength < 1)
        return;

    addSample (x);
    publish();
}

void SlidingWindowAnalyser::pushBlock (const float* data, int count) noexcept
{
    if (samples.empty() || windowLength < 1 || data == nullptr || count <= 0)
        return;

    for (int i = 0; i < count; ++i)
        addSample (data[i]);

    publish();
}
