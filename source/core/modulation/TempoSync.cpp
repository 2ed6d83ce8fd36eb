/*
 * Turns host tempo, time signature and song position into loop lengths, loop positions, rates and
 * phases. The small helpers at the top replace unusable input, and the public functions apply them
 * again to a Clock's tempo and numerator, so a Clock filled in by hand is handled as well.
 * loopMeasures keeps the loop length above zero, which is what lets syncedLoopPosition divide by
 * it.
 */
#include "core/modulation/TempoSync.h"

#include "core/shared/CustomPlayHead.h"
#include "core/parameters/MidiParam.h"
#include <cmath>

namespace
{
double usableBpm (double bpm) noexcept
{
    return std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0;
}

// Capped at 64 before the cast, so a huge value cannot overflow int; 7.9 becomes 7 and 0.5 becomes
// 4.
int usableNumerator (double numerator) noexcept
{
    return std::isfinite (numerator) && numerator >= 1.0 ? (int) juce::jmin (numerator, 64.0) : 4;
}

double unitPosition (double position) noexcept
{
    return std::isfinite (position) ? juce::jlimit (0.0, 1.0, position) : 0.0;
}
} // namespace

TempoSync::Clock TempoSync::readClock (const CustomPlayHead& playHead) noexcept
{
    return readClock (playHead.getPositionInfo());
}

TempoSync::Clock TempoSync::readClock (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    Clock clock;
    if (const auto bpm = position.getBpm())
        clock.bpm = usableBpm (*bpm);
    if (const auto signature = position.getTimeSignature())
        clock.numerator = usableNumerator (signature->numerator);
    if (const auto ppq = position.getPpqPosition())
        clock.ppq = std::isfinite (*ppq) ? *ppq : 0.0;
    return clock;
}

double TempoSync::samplesPerLoop (double sampleRate, const Clock& clock, double lengthMeasures) noexcept
{
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
        return 0.0;

    // 48000 Hz at 120 bpm in 4/4 gives 4 x 24000 = 96000 samples for one measure.
    const double samples = (double) usableNumerator (clock.numerator) * (sampleRate / (usableBpm (clock.bpm) / 60.0))
                           * loopMeasures (lengthMeasures);
    return std::isfinite (samples) ? samples : 0.0;
}

double TempoSync::freeLoopPosition (juce::int64 sampleCounter, double samplesPerLoop) noexcept
{
    if (! (samplesPerLoop > 0.0) || ! std::isfinite (samplesPerLoop))
        return 0.0;

    return unitPosition (std::fmod ((double) sampleCounter, samplesPerLoop) / samplesPerLoop);
}

double TempoSync::syncedLoopPosition (double ppq, double lengthMeasures) noexcept
{
    const double length = loopMeasures (lengthMeasures);
    // ppq 6 is 1.5 measures, so a loop of one measure stands at 0.5. A negative remainder is
    // clamped to 0.
    return unitPosition (std::fmod (ppq * 0.25, length) / length);
}

double TempoSync::measuresToHz (double measures, double bpm, double numerator) noexcept
{
    if (! (std::isfinite (measures) && measures > 0.0))
        return 0.0;

    return usableBpm (bpm) / ((double) usableNumerator (numerator) * 60.0) / measures;
}

float TempoSync::syncedPhase (double ppq, double bpm, double rateHz) noexcept
{
    const double beatsPerCycle = std::isfinite (rateHz) && rateHz > 0.0 ? (usableBpm (bpm) / 60.0) / rateHz : 1.0;
    // 120 bpm at 0.5 Hz makes a cycle of 4 quarter notes: ppq 5 leaves 0.25, and ppq -1 gives
    // -0.25, raised to 0.75 below.
    double cycles = std::fmod ((std::isfinite (ppq) ? ppq : 0.0) / beatsPerCycle, 1.0);
    if (cycles < 0.0)
        cycles += 1.0;

    const auto phase = (float) (juce::MathConstants<double>::twoPi * cycles);
    // Rounding to float can lift a cycle just under 1 to two pi itself, which the half-open range
    // excludes.
    return phase < juce::MathConstants<float>::twoPi ? phase : 0.0f;
}

double TempoSync::oneShotMs (double lengthMeasures, const Clock& clock) noexcept
{
    const double ms = loopMeasures (lengthMeasures) * (double) usableNumerator (clock.numerator) * 60000.0
                      / usableBpm (clock.bpm);
    return std::isfinite (ms) ? ms : 0.0;
}

double TempoSync::loopMeasures (double lengthValue) noexcept
{
    return std::isfinite (lengthValue) ? juce::jmax (minLoopMeasures, lengthValue) : 1.0;
}

void TempoSync::setUpLoopLength (MidiParam& length)
{
    length.setRangeSet (ParameterValueObject::beatSet, juce::NormalisableRange<float> (0.125f, 8.0f));
    length.setBeatQuantisation (3); // powers of two
    length.setSkewForCentre (1.0f);
    length.setUnits ({});
    length.choices = { "1/8", "1/4", "1/2", "1", "2", "4", "8" };
    length.showNumber = true;
    length.setDefaultValue (1.0f, false);
    // Converted last, once the range and skew that place 1 on the knob are set.
    length.setNormalisedValue (length.convertTo0to1 (1.0f), false);
}
