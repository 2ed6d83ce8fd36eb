/*
 * Exercises CustomPlayHead, a clock that either runs by itself through advance or takes over a
 * host's transport through copyFrom, and that other threads read with getPosition. The
 * single-threaded tests set a tempo or a fake host position, move the clock and compare the whole
 * PositionInfo it then reports, including which members are absent. The last test runs writers,
 * readers and tempo changes on one clock at once and looks for reads that mix two positions.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "core/shared/CustomPlayHead.h"

using PositionInfo = juce::AudioPlayHead::PositionInfo;

namespace
{
/** A host transport that reports whatever position the test gives it (or none). */
struct FakeHostPlayHead : juce::AudioPlayHead
{
    // Left empty, it makes the host answer without any position, which is a different case from a
    // PositionInfo whose members are all unset.
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

// Falls back to an empty PositionInfo when the clock reports none, so the test records a failure
// here and goes on instead of dereferencing an empty Optional.
PositionInfo clockOf (const CustomPlayHead& playHead)
{
    const auto position = playHead.getPosition();
    EXPECT_TRUE (position.hasValue());
    return position.orFallback (PositionInfo {});
}

/** A host position whose members all derive from one number, so a torn copy is easy to spot. */
PositionInfo hostPositionFor (int64_t k)
{
    // Every k used by the threads is a whole number far below the range where a double loses
    // integers, so the members can be compared exactly. For k = 10 the tempo, positions and times
    // are all 10, the numerator is 10 % 7 + 1 = 4 and the transport is stopped because 10 is even.
    PositionInfo p;
    p.setBpm ((double) k);
    p.setPpqPosition ((double) k);
    p.setPpqPositionOfLastBarStart ((double) k);
    p.setTimeInSamples (k);
    p.setTimeInSeconds ((double) k);
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { (int) (k % 7) + 1, 4 });
    p.setIsPlaying ((k & 1) != 0);
    return p;
}
} // namespace

TEST (CustomPlayHead, FreshClockIs120BpmFourFourAtZeroAndPlaying)
{
    const CustomPlayHead playHead;
    const auto p = clockOf (playHead);

    // The orFallback values differ from the expected ones, so a missing member fails the
    // comparison instead of passing as a default.
    EXPECT_EQ (p.getBpm().orFallback (0.0), 120.0);
    ASSERT_TRUE (p.getTimeSignature().hasValue());
    EXPECT_EQ (p.getTimeSignature()->numerator, 4);
    EXPECT_EQ (p.getTimeSignature()->denominator, 4);
    EXPECT_EQ (p.getPpqPosition().orFallback (-1.0), 0.0);
    EXPECT_EQ (p.getPpqPositionOfLastBarStart().orFallback (-1.0), 0.0);
    ASSERT_TRUE (p.getFrameRate().hasValue());
    EXPECT_EQ (p.getFrameRate()->getType(), juce::AudioPlayHead::fps30);
    EXPECT_TRUE (p.getIsPlaying());
    EXPECT_FALSE (p.getIsRecording());

    // Everything else is absent.
    EXPECT_FALSE (p.getTimeInSamples().hasValue());
    EXPECT_FALSE (p.getTimeInSeconds().hasValue());
    EXPECT_FALSE (p.getLoopPoints().hasValue());
    EXPECT_FALSE (p.getBarCount().hasValue());
    EXPECT_FALSE (p.getHostTimeNs().hasValue());
}

TEST (CustomPlayHead, AdvanceMovesByTheTempo)
{
    // Expected seconds are samples / rate and expected quarters are seconds * bpm / 60. In the
    // third row 22050 / 44100 = 0.5 s, and 0.5 * 90 / 60 = 0.75 quarters. The last row shows that
    // a block of zero samples moves nothing but still leaves the time members present, at zero.
    const struct
    {
        double bpm;
        int numSamples;
        float sampleRate;
        double expectedPpq, expectedSeconds;
    } cases[] = {
        { 120.0, 44100, 44100.0f, 2.0, 1.0 },
        { 60.0, 48000, 48000.0f, 1.0, 1.0 },
        { 90.0, 22050, 44100.0f, 0.75, 0.5 },
        { 120.0, 0, 44100.0f, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " bpm, " + juce::String (c.numSamples) + " samples at "
                      + juce::String (c.sampleRate) + " Hz");
        CustomPlayHead playHead;
        playHead.setBpm (c.bpm);
        playHead.advance (c.numSamples, c.sampleRate);

        const auto p = clockOf (playHead);
        // Compared with a tolerance because the rate is a float and the quotients need not be
        // exact; the sample count is a plain sum and must match exactly.
        EXPECT_NEAR (p.getPpqPosition().orFallback (-1.0), c.expectedPpq, 1.0e-6);
        EXPECT_EQ (p.getTimeInSamples().orFallback (-1), (int64_t) c.numSamples);
        EXPECT_NEAR (p.getTimeInSeconds().orFallback (-1.0), c.expectedSeconds, 1.0e-6);
        EXPECT_TRUE (p.getIsPlaying());
    }
}

TEST (CustomPlayHead, AdvanceWithoutAValidRateKeepsThePositionFinite)
{
    CustomPlayHead playHead;
    // One valid block first, so that the position and the seconds are present and not zero; an
    // unwanted reset to zero would then show up as well.
    playHead.advance (512, 44100.0f);
    const auto before = clockOf (playHead);

    // A rate of zero would make the step a division by zero and a negative one would run the clock
    // backwards. Both must leave the quarters and the seconds exactly where they were.
    for (float rate : { 0.0f, -44100.0f })
    {
        SCOPED_TRACE (rate);
        playHead.advance (512, rate);
        const auto p = clockOf (playHead);
        EXPECT_EQ (*p.getPpqPosition(), *before.getPpqPosition());
        EXPECT_EQ (*p.getTimeInSeconds(), *before.getTimeInSeconds()); // the seconds step is skipped
    }
}

TEST (CustomPlayHead, BarStartFollowsTheNumeratorInBlocks)
{
    // The bar start can only be noticed at block ends, so the test keeps the previous one and
    // compares after each block. One block is 512 / 44100 * 2, about 0.0232 quarters, so 1000
    // blocks reach about 23.2 quarters and pass several bar lines.
    CustomPlayHead playHead;
    std::vector<double> barStarts;
    double previousBarStart = 0.0;

    // 120 bpm, 4/4, blocks of 512 at 44100 Hz.
    for (int block = 0; block < 1000; ++block)
    {
        playHead.advance (512, 44100.0f);
        const auto p = clockOf (playHead);
        const double ppq = *p.getPpqPosition();
        const double barStart = *p.getPpqPositionOfLastBarStart();

        if (barStart != previousBarStart)
        {
            barStarts.push_back (barStart);
            // A bar starts at the first block that runs past the previous start plus 4 quarters.
            EXPECT_GT (ppq - previousBarStart, 4.0) << "block " << block;
            // The new start is the position cut to a whole quarter. The 173rd block ends near
            // 4.017, which gives 4.0, so the small overshoot of each block does not add up from
            // bar to bar.
            EXPECT_EQ (barStart, std::trunc (ppq)) << "block " << block;
        }
        else
        {
            // Compared as floats, so a position that exceeds the bar's end by less than a float
            // can show still counts as inside the bar.
            EXPECT_LE ((float) ppq - (float) barStart, 4.0f) << "block " << block;
        }

        previousBarStart = barStart;
    }

    // Guards the indexing below: with fewer bar starts the reads would run past the end of the
    // vector.
    ASSERT_GE (barStarts.size(), 3u);
    EXPECT_EQ (barStarts[0], 4.0);
    EXPECT_EQ (barStarts[1], 8.0);
    EXPECT_EQ (barStarts[2], 12.0);
}

TEST (CustomPlayHead, CopyFromTakesTheHostsTransport)
{
    CustomPlayHead playHead;
    FakeHostPlayHead host;

    // Every value differs from the fresh clock's, so a member that was not copied shows up. The
    // two times agree with each other at 44100 Hz: 12.25 * 44100 = 540225.
    PositionInfo h;
    h.setBpm (97.0);
    h.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    h.setPpqPosition (33.5);
    h.setPpqPositionOfLastBarStart (31.5);
    h.setIsPlaying (false);
    h.setIsRecording (true);
    h.setIsLooping (true);
    h.setFrameRate (juce::AudioPlayHead::FrameRate (juce::AudioPlayHead::fps25));
    h.setTimeInSeconds (12.25);
    h.setTimeInSamples (540225);
    h.setLoopPoints (juce::AudioPlayHead::LoopPoints { 1.0, 9.0 });
    h.setBarCount (17);
    h.setHostTimeNs (123456789u);
    host.position = h;

    playHead.copyFrom (&host);
    const auto p = clockOf (playHead);

    EXPECT_EQ (*p.getBpm(), 97.0);
    EXPECT_EQ (p.getTimeSignature()->numerator, 7);
    EXPECT_EQ (p.getTimeSignature()->denominator, 8);
    EXPECT_EQ (*p.getPpqPosition(), 33.5);
    EXPECT_EQ (*p.getPpqPositionOfLastBarStart(), 31.5);
    EXPECT_FALSE (p.getIsPlaying());
    EXPECT_TRUE (p.getIsRecording());
    EXPECT_TRUE (p.getIsLooping());
    EXPECT_EQ (p.getFrameRate()->getType(), juce::AudioPlayHead::fps25);
    EXPECT_EQ (*p.getTimeInSeconds(), 12.25);
    EXPECT_EQ (*p.getTimeInSamples(), 540225);

    // Loop points, bar count and host time are not the clock's business.
    EXPECT_FALSE (p.getLoopPoints().hasValue());
    EXPECT_FALSE (p.getBarCount().hasValue());
    EXPECT_FALSE (p.getHostTimeNs().hasValue());
}

TEST (CustomPlayHead, CopyFromFillsWhatTheHostLeavesOut)
{
    CustomPlayHead playHead;
    FakeHostPlayHead host;

    // A host without tempo keeps the clock's tempo: 120 when never set...
    host.position = PositionInfo {};
    // The host does report a position here, only with nothing in it. Members then fall into three
    // groups: tempo and time signature are kept, the bar start becomes 0, and the frame rate and
    // the seconds are removed.
    playHead.copyFrom (&host);
    auto p = clockOf (playHead);
    EXPECT_EQ (*p.getBpm(), 120.0);
    EXPECT_EQ (p.getTimeSignature()->numerator, 4); // kept
    EXPECT_EQ (*p.getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_FALSE (p.getFrameRate().hasValue()); // a host without a frame rate removes the clock's
    EXPECT_FALSE (p.getTimeInSeconds().hasValue());

    // ... and the tempo the metronome set otherwise.
    playHead.setBpm (88.0);
    playHead.copyFrom (&host);
    EXPECT_EQ (*clockOf (playHead).getBpm(), 88.0);

    // A host without a musical position keeps the previous position.
    PositionInfo withPosition;
    withPosition.setPpqPosition (10.0);
    withPosition.setPpqPositionOfLastBarStart (8.0);
    host.position = withPosition;
    playHead.copyFrom (&host);

    // Back to a host without a musical position after one that had it: the quarters stay at 10,
    // while the bar start falls to 0 although 8 was copied before.
    host.position = PositionInfo {};
    playHead.copyFrom (&host);
    p = clockOf (playHead);
    EXPECT_EQ (*p.getPpqPosition(), 10.0);
    EXPECT_EQ (*p.getPpqPositionOfLastBarStart(), 0.0);

    // After the clock ran by itself, the previous position is where the last block started.
    playHead.advance (44100, 44100.0f); // 88 bpm: from 10 to 10 + 88/60
    EXPECT_NEAR (*clockOf (playHead).getPpqPosition(), 10.0 + 88.0 / 60.0, 1.0e-5);
    playHead.copyFrom (&host);
    // The clock stood at about 11.47 after its own block, yet the copy returns it to 10, the
    // position at which that block began.
    EXPECT_EQ (*clockOf (playHead).getPpqPosition(), 10.0);
}

// Both a null host and a host without a position must be treated as if copyFrom had not been
// called. The clock is moved first so that a reset to the fresh state would be noticed.
TEST (CustomPlayHead, MissingHostOrPositionLeavesTheClockAlone)
{
    CustomPlayHead playHead;
    playHead.advance (1000, 44100.0f);
    const auto before = clockOf (playHead);

    playHead.copyFrom (nullptr);
    FakeHostPlayHead silentHost; // reports no position at all
    playHead.copyFrom (&silentHost);

    const auto after = clockOf (playHead);
    EXPECT_EQ (*after.getPpqPosition(), *before.getPpqPosition());
    EXPECT_EQ (*after.getTimeInSamples(), *before.getTimeInSamples());
    EXPECT_EQ (*after.getBpm(), *before.getBpm());
}

TEST (CustomPlayHead, SetBpmIgnoresValuesThatAreNotATempo)
{
    CustomPlayHead playHead;
    playHead.setBpm (140.0);

    // NaN is the case a plain "less than or equal to zero" test lets through, since every ordered
    // comparison with it is false. The earlier 140 must survive each value.
    for (double bad : { 0.0, -60.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (bad);
        playHead.setBpm (bad);
        EXPECT_EQ (*clockOf (playHead).getBpm(), 140.0);
    }
}

// Several instances copy host positions from their own audio threads while the message thread sets
// the tempo and other threads read: no reader may ever see a mix of two positions.
TEST (CustomPlayHead, ReadersNeverSeeATornPosition)
{
    CustomPlayHead playHead;
    constexpr int numWriters = 3, numReaders = 2, writesPerWriter = 20000;
    constexpr double metronomeBpm = 1.0e9; // far from every host value
    std::atomic<int> writersLeft { numWriters };
    std::atomic<int> tornReads { 0 }, reads { 0 };

    std::vector<std::thread> threads;

    for (int w = 0; w < numWriters; ++w)
        threads.emplace_back (
            [&, w]
            {
                // Each writer has a host of its own, so the only object the threads share is the
                // clock under test.
                FakeHostPlayHead host;
                for (int i = 0; i < writesPerWriter; ++i)
                {
                    // The ranges do not overlap: writer 0 uses 1 to 20000, writer 1 uses 20001 to
                    // 40000, writer 2 uses 40001 to 60000. None is 0, which leaves 0 free to mark
                    // the fresh clock.
                    host.position = hostPositionFor (1 + (int64_t) w * writesPerWriter + i);
                    playHead.copyFrom (&host);
                }
                --writersLeft;
            });

    for (int r = 0; r < numReaders; ++r)
        threads.emplace_back (
            [&]
            {
                while (writersLeft > 0)
                {
                    // All members are taken from this one copy. Asking the clock again for each
                    // member would mix positions in the test itself.
                    const auto p = *playHead.getPosition();
                    const double k = p.getPpqPosition().orFallback (-1.0);
                    // The tempo may differ from k because setBpm runs between copies; 1.0e9 lies
                    // far above the largest k, 60000, so it cannot be confused with a host's
                    // tempo.
                    const double bpm = p.getBpm().orFallback (-1.0);
                    const bool consistent = k == 0.0 // the fresh clock, before the first copy
                                            || (p.getPpqPositionOfLastBarStart().orFallback (-1.0) == k
                                                && (double) p.getTimeInSamples().orFallback (-1) == k
                                                && p.getTimeInSeconds().orFallback (-1.0) == k
                                                && p.getTimeSignature().hasValue()
                                                && p.getTimeSignature()->numerator == (int) ((int64_t) k % 7) + 1
                                                && p.getIsPlaying() == (((int64_t) k & 1) != 0)
                                                && (bpm == k || bpm == metronomeBpm));
                    if (! consistent)
                        ++tornReads;
                    ++reads;
                }
            });

    // The message thread's tempo edits race the copies.
    while (writersLeft > 0)
        playHead.setBpm (metronomeBpm);

    // The threads use the locals above by reference and must have ended before the counters are
    // judged and those locals go away.
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (tornReads.load(), 0) << "of " << reads.load() << " reads";
    // Without a single read the check for torn positions would pass and prove nothing.
    EXPECT_GT (reads.load(), 0);
}
