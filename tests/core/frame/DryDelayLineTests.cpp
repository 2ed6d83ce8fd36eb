#include <gtest/gtest.h>

#include "core/frame/DryDelayLine.h"
#include "support/TestSupport.h"

// The dry signal comes out the set number of samples later, across blocks of any length; the delay is
// clamped to the prepared maximum and a change is announced on the message thread.
TEST (DryDelayLine, DelaysAcrossBlocksAndAnnouncesChanges)
{
    struct Row
    {
        int maxDelay, delay, expectedDelay, block;
    };
    const Row rows[] = { { 0, 0, 0, 64 },         { 64, 1, 1, 7 },       { 600, 441, 441, 64 },
                         { 600, 441, 441, 1000 }, { 100, 300, 100, 33 }, { 100, -5, 0, 16 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("max " + juce::String (row.maxDelay) + ", delay " + juce::String (row.delay) + ", block "
                      + juce::String (row.block));
        DryDelayLine line;
        int announced = 0;
        line.onDelayChanged = [&] { ++announced; };
        line.prepare (2, row.maxDelay, 0);
        line.setDelay (row.delay);
        EXPECT_EQ (line.getDelay(), row.expectedDelay);

        const int total = 3000;
        juce::AudioBuffer<float> signal (2, total);
        for (int i = 0; i < total; ++i)
        {
            signal.setSample (0, i, (float) (i + 1));
            signal.setSample (1, i, (float) -(i + 1));
        }
        auto delayed = signal;
        for (int start = 0; start < total; start += row.block)
        {
            const int n = juce::jmin (row.block, total - start);
            juce::AudioBuffer<float> view (delayed.getArrayOfWritePointers(), 2, start, n);
            line.process (view, n);
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
            {
                const float expected = i < row.expectedDelay ? 0.0f : signal.getSample (ch, i - row.expectedDelay);
                ASSERT_EQ (delayed.getSample (ch, i), expected) << "channel " << ch << ", sample " << i;
            }

        if (row.expectedDelay != 0)
            EXPECT_TRUE (pumpMessageLoopUntil ([&] { return announced > 0; }));
        else
            pumpMessageLoop (50); // nothing is to arrive
        EXPECT_EQ (announced, row.expectedDelay != 0 ? 1 : 0);
        line.setDelay (row.delay);
        pumpMessageLoop (20);
        EXPECT_EQ (announced, row.expectedDelay != 0 ? 1 : 0);
    }
}

// The preparing thread reports the latency itself: prepare takes its delay (clamped) without a callback,
// and drops one that a change before it had scheduled, so nothing reports from another thread meanwhile.
TEST (DryDelayLine, PrepareTakesItsDelayWithoutACallback)
{
    DryDelayLine line;
    int announced = 0;
    line.onDelayChanged = [&] { ++announced; };

    line.prepare (2, 100, 0);
    line.setDelay (40); // schedules a callback
    line.prepare (2, 100, 300);
    EXPECT_EQ (line.getDelay(), 100);
    pumpMessageLoop (50);
    EXPECT_EQ (announced, 0);

    line.setDelay (10);
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return announced > 0; }));
    EXPECT_EQ (announced, 1);
}

// Every prepare starts from silence, whether it keeps the size or changes it, and a line sized for a long
// delay (storage mapped from the system) delays as a short one does.
TEST (DryDelayLine, EveryPrepareStartsFromSilence)
{
    struct Row
    {
        int firstMax, secondMax, delay;
    };
    const Row rows[] = { { 600, 600, 300 }, { 600, 900, 300 }, { 900, 600, 300 }, { 200000, 200000, 150000 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("max " + juce::String (row.firstMax) + " then " + juce::String (row.secondMax));
        DryDelayLine line;
        const int total = row.delay + 700;
        juce::AudioBuffer<float> signal (2, total);
        for (int i = 0; i < total; ++i)
        {
            signal.setSample (0, i, (float) (i + 1));
            signal.setSample (1, i, (float) -(i + 1));
        }

        line.prepare (2, row.firstMax, row.delay);
        auto first = signal;
        line.process (first, total);
        ASSERT_EQ (first.getSample (1, total - 1), signal.getSample (1, total - 1 - row.delay));

        line.prepare (2, row.secondMax, row.delay);
        auto second = signal;
        line.process (second, total);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
            {
                const float expected = i < row.delay ? 0.0f : signal.getSample (ch, i - row.delay);
                ASSERT_EQ (second.getSample (ch, i), expected) << "channel " << ch << ", sample " << i;
            }
    }
}
