#pragma once

#include <memory>

#include "core/modulation/AutoMod.h"
#include "core/modulation/TempoSync.h"
#include "core/modulation/WaveGenerator.h"

/*  The low-frequency oscillator of the modulation rack (type 1, "lfo"). Its rate is free in Hz or, while
    "Freq" has beat quantisation on (units "meas"), a length in measures of the shared tempo clock; with
    "Sync" on its phase follows the song position. The waveform comes from a WaveGenerator shared with
    the editor's waveform graph.

    The phase lives in each consumer's ModState, so triggers and parameter changes never reset it.
*/
class WaveGenMod : public AutoMod
{
public:
    /** Builds the parameters and the generator and requests the table of wave type 0. Message or load/save
        thread. */
    WaveGenMod();
    ~WaveGenMod() override;

    /** Writes state->numSamples values: (sample + bias) x 0.5 x "Amp" / 100, bias 1 when "Range" is off.
        Nothing while disabled or blank, or while the sample rate is 0 or less. Audio thread. */
    void process (ModState* state) override;
    /** Reads "Freq", "Amp", "Offset", "Phase", "Skew", "Range", "Sync" and the generator's keys (from the
        node, or from its older "WaveGenProcessor" child). Message or load/save thread. */
    void loadState (juce::ValueTree node) override;
    /** Writes the parameter children and then the generator's keys as properties of the node. */
    void saveState (juce::ValueTree node) override;

    /** Recomputes the rate and hands the phase increment (radians per sample) to the generator. Any thread. */
    void updateFrequency() noexcept;

    /** Hz for one cycle per `measures` measures at bpm in numerator/x time (0 bpm counts as 120, numerator 0
        as 4). */
    static double measuresToHz (double measures, double bpm, double numerator) noexcept;

    /** The rate in Hz for a clock: "Freq" in Hz, or its measures at the clock's tempo. Any thread. */
    double getRateHz (const TempoSync::Clock& clock) const noexcept;

    /** The waveform source, shared with the editor's graph. */
    std::shared_ptr<WaveGenerator> getGenerator() const noexcept { return generator; }

    MidiParam freqParam { "Freq", juce::NormalisableRange<float> (0.1f, 10.0f) };
    MidiParam ampParam { "Amp", juce::NormalisableRange<float> (0.0f, 100.0f) };
    MidiParam offsetParam { "Offset", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam phaseParam { "Phase", juce::NormalisableRange<float> (-180.0f, 180.0f) };
    MidiParam skewParam { "Skew", juce::NormalisableRange<float> (-100.0f, 100.0f) };

private:
    bool isRateInMeasures() const noexcept;
    float getSampleRate() const noexcept;

    std::shared_ptr<WaveGenerator> generator;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenMod)
};
