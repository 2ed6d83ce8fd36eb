#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class CustomPlayHead;
class MidiParam;

/*  Tempo arithmetic shared by the tempo-driven modulators: loop lengths in samples, loop positions
    from a sample counter or from the song position, rates in measures and one-shot lengths.

    The clock's values come from hosts, so a missing, zero, negative or non-finite tempo counts as
    120 bpm and such a numerator as 4; no result divides by zero. All functions are pure and safe on
    the audio thread.
*/
struct TempoSync
{
    /** The clock values the modulators read, with their fallbacks applied. */
    struct Clock
    {
        double bpm = 120.0;
        int numerator = 4;
        double ppq = 0.0; ///< musical position in quarter notes (0 when the clock has none)
    };

    /** Shortest loop in measures; shorter "Length" values are raised to it. */
    static constexpr double minLoopMeasures = 1.0 / 64.0;

    /** Reads tempo, numerator and position from the shared clock. Any thread, never blocks. */
    static Clock readClock (const CustomPlayHead& playHead) noexcept;
    /** The same from a position (absent members take their fallbacks). */
    static Clock readClock (const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** Samples in a loop of lengthMeasures: numerator x (sampleRate / (bpm / 60)) x length. 0 when the
        sample rate is 0 or less (or not finite). */
    static double samplesPerLoop (double sampleRate, const Clock& clock, double lengthMeasures) noexcept;

    /** Position 0..1 of a free-running loop after sampleCounter samples; 0 when samplesPerLoop <= 0. */
    static double freeLoopPosition (juce::int64 sampleCounter, double samplesPerLoop) noexcept;

    /** Position 0..1 of a loop locked to the song position: a measure counts as four quarter notes
        whatever the time signature. Before the song start (negative ppq) it is 0. */
    static double syncedLoopPosition (double ppq, double lengthMeasures) noexcept;

    /** Rate in Hz of one cycle per `measures` measures: bpm / (numerator x 60) / measures. A tempo of 0 counts
        as 120 and a numerator of 0 as 4; measures of 0 or less give 0. */
    static double measuresToHz (double measures, double bpm, double numerator) noexcept;

    /** Oscillator phase in radians [0, 2 pi) at a song position for a rate in Hz: one cycle lasts
        (bpm / 60) / rate quarter notes (one quarter note when the rate is 0 or less). */
    static float syncedPhase (double ppq, double bpm, double rateHz) noexcept;

    /** Length of a one-shot of lengthMeasures in ms: length x numerator x 60000 / bpm. */
    static double oneShotMs (double lengthMeasures, const Clock& clock) noexcept;

    /** The loop length a "Length" parameter value stands for, in measures (at least minLoopMeasures). */
    static double loopMeasures (double lengthValue) noexcept;

    /** Makes a 0.125..8 "Length" parameter a loop length in measures: powers of two, 1 at mid-travel and by
        default, shown as a number with the texts "1/8" .. "8". Message or load/save thread. */
    static void setUpLoopLength (MidiParam& length);
};
