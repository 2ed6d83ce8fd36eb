/*
 * Checks the arithmetic that turns tempo, time signature and song position into loop lengths,
 * positions, rates and phases. Hand-made clocks feed the pure calculations, and expected values
 * are worked out from quarter notes. The last test covers the step before them, where a clock is
 * read from a play head or position info and unusable fields are replaced, so that the
 * calculations start from a tempo and numerator they can divide by.
 */
#include <gtest/gtest.h>

#include "core/shared/CustomPlayHead.h"
#include "core/modulation/TempoSync.h"
#include <cmath>

namespace
{
TempoSync::Clock clockAt (double bpm, int numerator, double ppq = 0.0)
{
    TempoSync::Clock c;
    c.bpm = bpm;
    c.numerator = numerator;
    c.ppq = ppq;
    return c;
}

// Stands in for the host: a test fills info, and copyFrom pulls it through the normal JUCE play
// head interface.
struct HostPosition : juce::AudioPlayHead
{
    PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};
} // namespace

TEST (TempoSync, LoopLengthsInSamples)
{
    struct Row
    {
        double rate;
        double bpm;
        int numerator;
        double measures;
        double expected;
    };
    // Length is rate x 60 / bpm x numerator x measures: 48000 x 60 / 90 x 4 x 2 = 256000. A zero
    // or negative rate gives 0 instead of a negative length.
    const Row rows[] = {
        { 48000.0, 120.0, 4, 1.0, 96000.0 }, { 48000.0, 120.0, 3, 1.0, 72000.0 }, { 44100.0, 120.0, 4, 0.25, 22050.0 },
        { 48000.0, 90.0, 4, 2.0, 256000.0 }, { 48000.0, 120.0, 4, 0.0, 1500.0 }, // raised to 1/64 measure
        { 48000.0, 0.0, 4, 1.0, 96000.0 },                                       // no usable tempo: 120 bpm
        { 48000.0, -60.0, 0, 1.0, 96000.0 },                                     // nor numerator: 4
        { 0.0, 120.0, 4, 1.0, 0.0 },         { -44100.0, 120.0, 4, 1.0, 0.0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.rate << " Hz, " << r.bpm << " bpm, " << r.numerator << "/4, "
                                         << r.measures << " measures");
        EXPECT_NEAR (TempoSync::samplesPerLoop (r.rate, clockAt (r.bpm, r.numerator), r.measures), r.expected, 1.0e-6);
    }
}

TEST (TempoSync, LoopPositions)
{
    EXPECT_DOUBLE_EQ (TempoSync::freeLoopPosition (48000, 96000.0), 0.5);
    // 120000 samples are 1.25 loops, and only the fraction is kept.
    EXPECT_DOUBLE_EQ (TempoSync::freeLoopPosition (96000 + 24000, 96000.0), 0.25);
    EXPECT_DOUBLE_EQ (TempoSync::freeLoopPosition (1234, 0.0), 0.0);

    // Six quarter notes are one and a half measures, whatever the time signature.
    EXPECT_DOUBLE_EQ (TempoSync::syncedLoopPosition (6.0, 1.0), 0.5);
    EXPECT_DOUBLE_EQ (TempoSync::syncedLoopPosition (6.0, 2.0), 0.75);
    EXPECT_DOUBLE_EQ (TempoSync::syncedLoopPosition (1.0, 0.5), 0.5);
    // A position before the song start is held at 0; -0.75 measures does not wrap to 0.25.
    // syncedPhase below does wrap negative positions.
    EXPECT_DOUBLE_EQ (TempoSync::syncedLoopPosition (-3.0, 1.0), 0.0);
    EXPECT_DOUBLE_EQ (TempoSync::syncedLoopPosition (8.0, 0.0), 0.0);
}

TEST (TempoSync, RatesAndPhases)
{
    EXPECT_DOUBLE_EQ (TempoSync::measuresToHz (1.0, 120.0, 4.0), 0.5);
    EXPECT_DOUBLE_EQ (TempoSync::measuresToHz (0.25, 120.0, 4.0), 2.0);
    // 120 bpm is 2 quarter notes per second, and a measure of three of them gives 2/3 Hz.
    EXPECT_NEAR (TempoSync::measuresToHz (1.0, 120.0, 3.0), 2.0 / 3.0, 1.0e-12);
    EXPECT_DOUBLE_EQ (TempoSync::measuresToHz (1.0, 0.0, 0.0), 0.5);
    EXPECT_DOUBLE_EQ (TempoSync::measuresToHz (0.0, 120.0, 4.0), 0.0);

    // 0.5 Hz at 120 bpm lasts four quarter notes: ppq 3 is three quarters of a cycle.
    EXPECT_NEAR (TempoSync::syncedPhase (3.0, 120.0, 0.5), juce::MathConstants<double>::twoPi * 0.75, 1.0e-5);
    // ppq 7 is 3.5 seconds, or 1.75 cycles, and ppq -1 is -0.25 cycles; both wrap to 0.75.
    EXPECT_NEAR (TempoSync::syncedPhase (7.0, 120.0, 0.5), juce::MathConstants<double>::twoPi * 0.75, 1.0e-5);
    EXPECT_NEAR (TempoSync::syncedPhase (-1.0, 120.0, 0.5), juce::MathConstants<double>::twoPi * 0.75, 1.0e-5);
    EXPECT_EQ (TempoSync::syncedPhase (0.0, 120.0, 0.0), 0.0f);

    EXPECT_DOUBLE_EQ (TempoSync::oneShotMs (1.0, clockAt (120.0, 4)), 2000.0);
    // Half a measure of 3/4 is 1.5 quarter notes, each 1000 ms at 60 bpm.
    EXPECT_DOUBLE_EQ (TempoSync::oneShotMs (0.5, clockAt (60.0, 3)), 1500.0);
    EXPECT_GT (TempoSync::oneShotMs (0.0, clockAt (120.0, 4)), 0.0);
}

TEST (TempoSync, ReadsTheClockWithFallbacks)
{
    CustomPlayHead clock;
    auto fresh = TempoSync::readClock (clock);
    EXPECT_EQ (fresh.bpm, 120.0);
    EXPECT_EQ (fresh.numerator, 4);
    EXPECT_EQ (fresh.ppq, 0.0);

    HostPosition host;
    host.info.setBpm (90.0);
    host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    host.info.setPpqPosition (6.5);
    clock.copyFrom (&host);
    const auto copied = TempoSync::readClock (clock);
    EXPECT_EQ (copied.bpm, 90.0);
    EXPECT_EQ (copied.numerator, 3);
    EXPECT_EQ (copied.ppq, 6.5);

    // Each field is present but unusable, which is a different case from the fresh clock above,
    // where no host has supplied anything.
    juce::AudioPlayHead::PositionInfo broken;
    broken.setBpm (0.0);
    broken.setTimeSignature (juce::AudioPlayHead::TimeSignature { 0, 4 });
    broken.setPpqPosition (std::nan (""));
    const auto repaired = TempoSync::readClock (broken);
    EXPECT_EQ (repaired.bpm, 120.0);
    EXPECT_EQ (repaired.numerator, 4);
    EXPECT_EQ (repaired.ppq, 0.0);
}
