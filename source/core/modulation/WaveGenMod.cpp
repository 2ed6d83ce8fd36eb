/*
 * Produces one block of low-frequency oscillation per process call and publishes it through the
 * consumer's ModState. The knob value and the clock give a rate in Hz, the rate gives a phase
 * increment in radians per sample, and the generator turns each phase into a sample that is then
 * biased and scaled. The generator is shared with the display, so process also passes volume, skew
 * and phase on to it. updateFrequency repeats the rate step outside a block, as after loading.
 */
#include "core/modulation/WaveGenMod.h"

#include <cmath>

#include "core/shared/MySharedData.h"

namespace
{
constexpr double twoPiD = juce::MathConstants<double>::twoPi;
constexpr float twoPiF = juce::MathConstants<float>::twoPi;
constexpr float piF = juce::MathConstants<float>::pi;
} // namespace

WaveGenMod::WaveGenMod()
{
    type.store (waveGenType);

    generator = std::make_shared<WaveGenerator>();
    generator->waveTypeChanged();

    freqParam.setSkew (0.5f);
    freqParam.setUnits ("Hz");
    freqParam.setDefaultValue (0.5f, true);
    const double lowMeasures = 1.0 / 64.0;
    // Solves for the skew that puts 0.5 measures at the middle of the knob, since a range position
    // is the linear fraction raised to the skew: here about 0.49.
    const auto beatSkew = (float) (std::log (0.5) / std::log ((0.5 - lowMeasures) / (2.0 - lowMeasures)));
    freqParam.setRangeSet (ParameterValueObject::beatSet,
                           juce::NormalisableRange<float> ((float) lowMeasures, 2.0f, 0.0f, beatSkew));
    freqParam.setCurrentValue (1.0f, false);

    ampParam.setUnits ("%");
    ampParam.setDefaultValue (50.0f, false);
    ampParam.setCurrentValue (50.0f, false);

    offsetParam.setCurrentValue (0.0f, false);

    phaseParam.setUnits (juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")));
    phaseParam.setDefaultValue (0.0f, false);
    phaseParam.setCurrentValue (0.0f, false);

    skewParam.setUnits ("%");
    skewParam.setDefaultValue (0.0f, false);
    skewParam.setCurrentValue (0.0f, false);

    setCurrentState (new ModState());
}

WaveGenMod::~WaveGenMod()
{
    masterReference.clear();
}

double WaveGenMod::measuresToHz (double measures, double bpm, double numerator) noexcept
{
    return TempoSync::measuresToHz (measures, bpm, numerator);
}

bool WaveGenMod::isRateInMeasures() const noexcept
{
    // The beat set is active exactly while the knob shows "meas"; the set index is an atomic, the units
    // text is not something the audio thread may read.
    const auto* store = freqParam.getValueObject();
    return store != nullptr && store->getActiveSet() == ParameterValueObject::beatSet;
}

double WaveGenMod::getRateHz (const TempoSync::Clock& clock) const noexcept
{
    const double value = freqParam.getCurrentValue();
    // One measure at 120 bpm in 4/4 takes two seconds, hence 0.5 Hz.
    if (isRateInMeasures())
        return measuresToHz (value, clock.bpm, clock.numerator);
    return value;
}

float WaveGenMod::getSampleRate() const noexcept
{
    // Without shared data the rate is 0, and both callers stop on a rate that is not above 0.
    return sharedData != nullptr ? sharedData->getSampleRate() : 0.0f;
}

void WaveGenMod::updateFrequency() noexcept
{
    const float sampleRate = getSampleRate();
    if (! (sampleRate > 0.0f) || sharedData == nullptr)
        return;

    const double rate = getRateHz (TempoSync::readClock (sharedData->playHead));
    // 0.5 Hz at a sample rate of 48000 gives about 0.0000654 radians. A non-finite result leaves
    // the generator's previous increment in place.
    const auto increment = (float) (rate / (double) sampleRate * twoPiD);
    if (std::isfinite (increment))
        generator->setFrequency (increment);
}

void WaveGenMod::process (ModState* state)
{
    if (state == nullptr || ! isEnabled() || getModType() == blankType || sharedData == nullptr)
        return;

    const float amplitude = ampParam.getCurrentValue() / 100.0f;
    const float phaseOffset = phaseParam.getCurrentValue() / 180.0f * piF;
    generator->volume = juce::jlimit (0.0f, 1.0f, amplitude);
    generator->skew = juce::jlimit (-1.0f, 1.0f, skewParam.getCurrentValue() / 100.0f);
    generator->phaseAngleTarget = phaseOffset;
    // The table is requested when the wave type changes (on the message or load thread), never from here.

    const bool sync = syncParam.getValue() != 0.0f;
    // The settings above reach the generator even when there is no usable sample rate and no
    // output is written.
    const float sampleRate = getSampleRate();
    if (! (sampleRate > 0.0f))
        return;

    const int n = juce::jlimit (0, maxBlockSamples, state->numSamples);
    auto* out = state->prepareOutput (n);

    const auto clock = TempoSync::readClock (sharedData->playHead);
    const double rate = getRateHz (clock);
    auto increment = (float) (rate / (double) sampleRate * twoPiD);
    if (std::isfinite (increment))
        generator->setFrequency (increment); // the generator and this block read the same clock
    else
        increment = 0.0f;
    // With "Amp" at 50 and samples from -1 to 1, bias 1 gives 0 to 0.5 and bias 0 gives -0.25 to
    // 0.25.
    const float bias = rangeParam.getValue() == 0.0f ? 1.0f : 0.0f;

    // Sync derives the phase anew from the song position in each block, so jumps in the song are
    // followed; otherwise the consumer's stored phase carries on.
    float phase = sync ? TempoSync::syncedPhase (clock.ppq, clock.bpm, rate)
                       : WaveGenerator::wrapPhase ((float) (state->phase * twoPiD));

    // Fetched once per block: holding the pointer keeps the table alive for the loop, and a null
    // one makes getSample use its formulas.
    const auto table = generator->getWavetable();
    for (int i = 0; i < n; ++i)
    {
        // The offset is added for reading only and stays out of the running phase. It can be -pi,
        // and the extra turn keeps the sum from going negative.
        const float a = WaveGenerator::wrapPhase (phase + phaseOffset + twoPiF);
        const float s = generator->getSample (table.get(), a, 1.0f);
        out[i] = (s + bias) * 0.5f * amplitude;
        phase = WaveGenerator::wrapPhase (phase + increment);
    }

    // Stored as a fraction of a cycle.
    state->phase = (double) phase / twoPiD;
    state->sampleCounter += n;
    publish (state);

    if (state->active)
        generator->displayPhase = WaveGenerator::wrapPhase (phase + phaseOffset + twoPiF);
}

void WaveGenMod::loadState (juce::ValueTree node)
{
    AutoMod::loadState (node);

    for (auto* p : { &freqParam, &ampParam, &offsetParam, &phaseParam, &skewParam, &rangeParam, &syncParam })
        p->loadState (node);

    const auto units = freqParam.getUnits();
    if (units != "meas" && units != "Hz")
        freqParam.setUnits ("Hz");

    const auto olderLayout = node.getChildWithName ("WaveGenProcessor");
    generator->loadState (olderLayout.isValid() ? olderLayout : node);

    // Runs last because the rate depends on the "Freq" value loaded above.
    updateFrequency();
}

void WaveGenMod::saveState (juce::ValueTree node)
{
    for (auto* p : { &freqParam, &ampParam, &skewParam, &phaseParam, &offsetParam, &rangeParam, &syncParam })
        p->saveState (node);

    generator->saveState (node);
}
