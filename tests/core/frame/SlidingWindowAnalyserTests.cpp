#include <gtest/gtest.h>

#include "core/frame/SlidingWindowAnalyser.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

TEST (SlidingWindowAnalyser, PeakLeavesTheWindowAndRmsFollows)
{
    SlidingWindowAnalyser analyser (4);

    for (auto x : { 1.0f, -3.0f, 2.0f, 0.0f, 0.0f })
        analyser.pushSample (x);

    EXPECT_FLOAT_EQ (analyser.getPeak(), 3.0f);

    analyser.pushSample (0.0f); // the window is now 2, 0, 0, 0
    EXPECT_FLOAT_EQ (analyser.getPeak(), 2.0f);
    EXPECT_FLOAT_EQ (analyser.getRMS(), 1.0f);
}

TEST (SlidingWindowAnalyser, EqualPeaksKeepThePeakUntilTheLaterLeaves)
{
    SlidingWindowAnalyser analyser (3);
    const float input[] = { 5.0f, 0.0f, -5.0f, 0.0f, 0.0f, 0.0f };
    const float expectedPeaks[] = { 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 0.0f };

    for (size_t i = 0; i < std::size (input); ++i)
    {
        SCOPED_TRACE ("sample " + std::to_string (i));
        analyser.pushSample (input[i]);
        EXPECT_FLOAT_EQ (analyser.getPeak(), expectedPeaks[i]);
    }
}

TEST (SlidingWindowAnalyser, MatchesABruteForceWindow)
{
    juce::Random random (42);
    std::vector<float> signal (3000);

    for (auto& x : signal)
        x = (random.nextFloat() * 2.0f - 1.0f) * (random.nextInt (10) == 0 ? 4.0f : 1.0f);

    for (int L : { 1, 2, 7, 64, 1000 })
    {
        SlidingWindowAnalyser analyser (L);

        for (size_t i = 0; i < signal.size(); ++i)
        {
            analyser.pushSample (signal[i]);

            float peak = 0.0f;
            double sum = 0.0;

            for (size_t k = i + 1 > (size_t) L ? i + 1 - (size_t) L : 0; k <= i; ++k)
            {
                peak = std::max (peak, std::abs (signal[k]));
                sum += (double) signal[k] * signal[k];
            }

            if (i % 97 == 0 || i + 1 == signal.size())
            {
                SCOPED_TRACE ("window " + std::to_string (L) + ", sample " + std::to_string (i));
                ASSERT_FLOAT_EQ (analyser.getPeak(), peak);
                ASSERT_NEAR (analyser.getRMS(), std::sqrt (sum / L), 1.0e-5);
            }
        }
    }
}

TEST (SlidingWindowAnalyser, BlockPushEqualsSamplePush)
{
    auto ramp = std::vector<float> (500);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = std::sin ((float) i * 0.05f) * (float) (i % 17) * 0.1f;

    SlidingWindowAnalyser bySample (128), byBlock (128);

    for (auto x : ramp)
        bySample.pushSample (x);

    byBlock.pushBlock (ramp.data(), 200);
    byBlock.pushBlock (ramp.data() + 200, 300);

    EXPECT_FLOAT_EQ (byBlock.getPeak(), bySample.getPeak());
    EXPECT_FLOAT_EQ (byBlock.getRMS(), bySample.getRMS());
}

TEST (SlidingWindowAnalyser, WindowLengthChangesClearAndNeverAllocateOnRequest)
{
    SlidingWindowAnalyser analyser;
    EXPECT_EQ (analyser.getWindowLength(), 1024);

    analyser.pushSample (0.5f);
    analyser.setWindowLength (1024); // same length: nothing changes
    analyser.setWindowLength (0);
    analyser.setWindowLength (-3);
    EXPECT_EQ (analyser.getWindowLength(), 1024);
    EXPECT_FLOAT_EQ (analyser.getPeak(), 0.5f);

    analyser.setWindowLength (16); // a new length clears the window
    EXPECT_EQ (analyser.getWindowLength(), 16);
    EXPECT_FLOAT_EQ (analyser.getPeak(), 0.0f);
    EXPECT_FLOAT_EQ (analyser.getRMS(), 0.0f);

    // The rings of the first window are kept, so lengths up to 1024 fit without allocating; longer ones
    // are refused until reserved.
    EXPECT_TRUE (analyser.setWindowLengthWithoutAllocating (1024));
    EXPECT_FALSE (analyser.setWindowLengthWithoutAllocating (4410));
    EXPECT_EQ (analyser.getWindowLength(), 1024);

    analyser.reserve (4410);
    EXPECT_TRUE (analyser.setWindowLengthWithoutAllocating (4410));
    EXPECT_EQ (analyser.getWindowLength(), 4410);

    for (int i = 0; i < 10000; ++i)
        analyser.pushSample (i == 9000 ? -0.75f : 0.25f);

    EXPECT_FLOAT_EQ (analyser.getPeak(), 0.75f);
}

// A scanned peak is the queue's peak: over runs of every length (one sample to several windows), across
// the ring's wrap, before the window has filled and after a change of window length, RMS and peak read
// exactly what the queue-fed analyser reads.
TEST (SlidingWindowAnalyser, ScannedPeakEqualsTheQueuesPeak)
{
    std::vector<float> input (20000);
    juce::Random random (17);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (random.nextFloat() - 0.5f) * (float) (1 + (i / 700) % 5) * ((i / 3000) % 2 == 0 ? 1.0f : 0.01f);

    for (int windowLength : { 1, 48, 96, 1024 })
    {
        SCOPED_TRACE ("window " + std::to_string (windowLength));
        SlidingWindowAnalyser queued (windowLength), scanned (windowLength);
        queued.reserve (2048);
        scanned.reserve (2048);
        const int runs[] = { 16, 1, 7, 960, 64, 3000, 2 };
        size_t start = 0;
        for (int k = 0; start < input.size(); ++k)
        {
            if (k == 40)
            {
                queued.setWindowLengthWithoutAllocating (windowLength + 5);
                scanned.setWindowLengthWithoutAllocating (windowLength + 5);
            }
            const int n = (int) std::min ((size_t) runs[k % 7], input.size() - start);
            queued.pushBlock (input.data() + start, n);
            scanned.pushBlockAndScanPeak (input.data() + start, n);
            ASSERT_EQ (scanned.getPeak(), queued.getPeak()) << "after sample " << start + (size_t) n;
            ASSERT_EQ (scanned.getRMS(), queued.getRMS()) << "after sample " << start + (size_t) n;
            start += (size_t) n;
        }
    }
}

// The cheaper feeds read what the running sum reads: an analyser that publishes only its RMS (its peak kept
// until the next scan) and one that only keeps samples and scans the whole window when it publishes, over
// runs of many lengths, the ring's wrap and a change of window length.
TEST (SlidingWindowAnalyser, RmsOnlyAndWindowScanFeedsReadWhatTheRunningSumReads)
{
    std::vector<float> input (20000);
    juce::Random random (23);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (random.nextFloat() - 0.5f) * (float) (1 + (i / 700) % 5) * ((i / 3000) % 2 == 0 ? 1.0f : 0.01f);

    for (int windowLength : { 1, 48, 96, 1024 })
    {
        SCOPED_TRACE ("window " + std::to_string (windowLength));
        SlidingWindowAnalyser reference (windowLength), rmsOnly (windowLength), scanned (windowLength);
        for (auto* a : { &reference, &rmsOnly, &scanned })
            a->reserve (2048);
        const int runs[] = { 16, 1, 7, 960, 64, 3000, 2 };
        size_t start = 0;
        for (int k = 0; start < input.size(); ++k)
        {
            if (k == 40)
                for (auto* a : { &reference, &rmsOnly, &scanned })
                    a->setWindowLengthWithoutAllocating (windowLength + 5);
            const int n = (int) std::min ((size_t) runs[k % 7], input.size() - start);
            const float* x = input.data() + start;
            const std::string where = "after sample " + std::to_string (start + (size_t) n);
            start += (size_t) n;

            reference.pushBlockAndScanPeak (x, n);
            const float expectedRms = reference.getRMS();
            const float tolerance = 1.0e-6f * expectedRms + 1.0e-12f;

            // Every fifth run looks for the peak again; the others leave it where it was.
            const float peakBefore = rmsOnly.getPeak();
            if (k % 5 == 4)
            {
                rmsOnly.pushBlockAndScanPeak (x, n);
                ASSERT_EQ (rmsOnly.getPeak(), reference.getPeak()) << where;
            }
            else
            {
                rmsOnly.pushBlockForRms (x, n);
                ASSERT_EQ (rmsOnly.getPeak(), peakBefore) << where;
            }
            ASSERT_NEAR (rmsOnly.getRMS(), expectedRms, tolerance) << where;

            // Read every third run; between reads it only keeps the samples.
            if (k % 3 == 2)
            {
                scanned.pushBlockAndScanWindow (x, n);
                ASSERT_EQ (scanned.getPeak(), reference.getPeak()) << where;
                ASSERT_NEAR (scanned.getRMS(), expectedRms, tolerance) << where;
            }
            else
            {
                scanned.storeBlock (x, n);
            }
        }
    }
}
