/*
 * Shapes one channel of the audio buffer into a modulation signal and adds it to the audio-rate
 * buffers of linked parameters. For each block processAudio picks the channel, has readSettings
 * turn the parameters into plain numbers, runs each sample through shapeSample and passes each
 * finished slice to addToTargets. The follower level, hold counter and held value outlive the
 * block, so samples must be processed in order. Sources arrive through setSources, which keeps the
 * full list under a lock and gives the audio thread its channels through atomics.
 */
#include "core/modulation/AudioMod.h"

#include <cmath>

namespace
{
const juce::Identifier sourceIndexId ("sourceIndex");

constexpr float floorDb = -80.0f;
constexpr float holdSmoothingSeconds = 0.0005f;

float signOf (float x) noexcept
{
    return x < 0.0f ? -1.0f : 1.0f;
}

/** One-pole coefficient for a time in ms (at least 0.001 ms). */
float coefficientFor (float timeMs, double sampleRate) noexcept
{
    // The minimum avoids a division by zero when Shape is at either end and one of the two times
    // is 0. A time of 1 ms at 48000 Hz gives about 0.0206, so the follower covers about 2% of the
    // remaining distance per sample.
    timeMs = juce::jmax (0.001f, timeMs);
    return (float) (1.0 - std::exp (-1.0 / (timeMs * 0.001 * sampleRate)));
}
} // namespace

//==============================================================================
AudioMod::AudioMod()
{
    type.store (typeId);

    depth.setUnits ("%");
    depth.setRange (0.0f, 100.0f);
    depth.setDefaultValue (50.0f, false);
    depth.setCurrentValue (50.0f);

    // Zero is neutral for both: the exponent is 1, and attack and release take the same time.
    for (auto* p : { &skew, &shape })
    {
        p->setRange (-100.0f, 100.0f);
        p->setDefaultValue (0.0f, false);
        p->setCurrentValue (0.0f);
    }

    time.setName ("Time", true);
    time.setUnits ("ms");
    time.setRange (0.0f, 10.0f);
    time.setSkewForCentre (2.5f);
    time.setDefaultValue (0.0f, false);
    // At 0 the follower stays off unless a step length turns it on.
    time.setCurrentValue (0.0f);

    // Hold lengths are musical: the value lives in the Beat set, in measures, snapped to powers of two.
    step.setBeatQuantisation (3);
    step.setMaxRange (0.0f, 0.25f);
    step.setRange (0.0f, 0.25f);
    step.setDefaultValue (0.0f, false);
    step.setCurrentValue (0.0f);
    step.choices = { "Off", "1/128", "1/64", "1/32", "1/16", "1/8", "1/4" };

    logMode.setRange (0.0f, 1.0f);
    logMode.setDefaultValue (1.0f, false);
    logMode.choices = { "Lin", "Log" };

    setCurrentState (initialState);
}

AudioMod::~AudioMod()
{
    // Clears weak references to this object before its members are destroyed.
    masterReference.clear();
}

//==============================================================================
void AudioMod::setSources (const juce::Array<AudioSource>& newSources)
{
    const int count = juce::jmin (newSources.size(), maxSources);

    {
        // The lock guards only the full list. The audio thread reads the atomics below and so
        // never waits here.
        const juce::SpinLock::ScopedLockType lock (sourceLock);
        sources = newSources;
    }

    for (int i = 0; i < count; ++i)
        sourceChannels[(size_t) i].store (newSources.getReference (i).channel, std::memory_order_relaxed);

    // Stored after the channels with release order, so a reader that acquires this count also sees
    // the channels written before it.
    numSources.store (count, std::memory_order_release);

    // An empty list gives 0, which keeps the limits below in order.
    const int maxIndex = newSources.size() < 2 ? 0 : newSources.size() - 1;
    sourceIndex.store (juce::jlimit (0, maxIndex, sourceIndex.load()), std::memory_order_relaxed);
}

juce::Array<AudioMod::Source> AudioMod::getSources() const
{
    const juce::SpinLock::ScopedLockType lock (sourceLock);
    return sources;
}

// Clamps twice, as both the source list and the buffer may be smaller than the index or channel
// asks for: index 5 of 3 sources becomes 2, and channel 3 of a stereo buffer becomes 1. Without
// sources channel 0 is used.
int AudioMod::chooseChannel (int numChannels) const noexcept
{
    const int count = numSources.load (std::memory_order_acquire);
    const int index = juce::jlimit (0, juce::jmax (count - 1, 0), sourceIndex.load (std::memory_order_relaxed));
    const int channel = index < count ? sourceChannels[(size_t) index].load (std::memory_order_relaxed) : 0;

    return juce::jlimit (0, juce::jmax (numChannels - 1, 0), channel);
}

void AudioMod::clearAudioDisplay()
{
    inputPeak = 0.0f;
    outputMin = 0.0f;
    outputMax = 0.0f;
}

//==============================================================================
AudioMod::Settings AudioMod::readSettings (double sampleRate, double tempo) const
{
    Settings s;
    s.depth = depth.getCurrentValue() / 100.0f;
    s.unipolar = rangeParam.getCurrentValue() < 0.5f;
    s.logScale = logMode.getCurrentValue() > 0.5f;

    const float skewAmount = skew.getCurrentValue();
    // Positive skew lifts small values and negative skew lowers them: at 50 the exponent is 0.5
    // and 0.25 becomes 0.5. The limits matter at skew 100, where an exponent of 0 would turn every
    // level into 1.
    s.exponent = skewAmount != 0.0f ? juce::jlimit (0.15f, 2.0f, 1.0f - skewAmount / 100.0f) : 1.0f;

    const float timeMs = time.getCurrentValue();
    const float balance = shape.getCurrentValue() / 100.0f;

    if (timeMs > 0.0f)
    {
        s.follow = true;
        // Shape moves time from one side to the other: 4 ms with Shape at 50 gives a 6 ms attack
        // and a 2 ms release.
        s.attackCoef = coefficientFor ((1.0f + balance) * timeMs, sampleRate);
        s.releaseCoef = coefficientFor ((1.0f - balance) * timeMs, sampleRate);
    }

    const float stepLength = step.getCurrentValue();
    if (stepLength > 0.0f && tempo > 0.0 && sampleRate > 0.0)
    {
        s.sampleAndHold = true;
        s.follow = true;
        s.holdSamples = (float) juce::jmax (1.0, sampleRate / (tempo / 60.0) * stepLength);

        // Held steps are slewed over about 0.5 ms so they do not click.
        const auto minimumCoef = (float) (1.0 - std::exp (-1.0 / (sampleRate * holdSmoothingSeconds)));
        s.attackCoef = juce::jmax (s.attackCoef, minimumCoef);
        s.releaseCoef = juce::jmax (s.releaseCoef, minimumCoef);
    }

    return s;
}

float AudioMod::shapeSample (float x, const Settings& s, float& peak) noexcept
{
    // A NaN let through would stay in followerLevel for good, since each new level is built on the
    // last.
    x = std::isfinite (x) ? juce::jlimit (-1.0f, 1.0f, x) : 0.0f;

    if (s.logScale)
    {
        // Maps -80..0 dB to 0..1 and keeps the sign: 0.1 is -20 dB and becomes 0.75, 0.01 becomes
        // 0.5. The small offset keeps log10 away from zero.
        const float db = 20.0f * std::log10 (std::abs (x) + 1.0e-10f);
        x = signOf (x) * (juce::jmax (db, floorDb) - floorDb) / -floorDb;
    }

    peak = juce::jmax (peak, std::abs (x));

    if (s.unipolar)
        x = std::abs (x);

    // The power is taken of the magnitude, because a negative base with a fractional exponent
    // gives NaN.
    if (s.exponent != 1.0f)
        x = signOf (x) * std::pow (std::abs (x), s.exponent);

    if (s.sampleAndHold)
    {
        // With holdSamples at 3 a new value is taken on samples 0, 3, 6 and so on, the counter
        // running 3, 2, 1 in between.
        if (holdCounter <= 0.0f)
        {
            holdCounter = s.holdSamples;
            heldValue = x;
        }

        x = heldValue;
        holdCounter -= 1.0f;
    }

    if (s.follow)
    {
        // Magnitudes are compared, so a negative signal moving away from zero uses the attack as
        // well. From 0.2 towards 1 with a coefficient of 0.5 the level goes to 0.6.
        const float coef = std::abs (x) >= std::abs (followerLevel) ? s.attackCoef : s.releaseCoef;
        followerLevel += (x - followerLevel) * coef;
        x = followerLevel;
    }

    return x;
}

void AudioMod::addToTargets (int offset, int length, float scale)
{
    // The targets' buffers hold one block of at most their capacity; later samples have nowhere to go.
    length = juce::jmin (length, ParameterValueObject::maxAudioRateSamples - offset);
    // An offset at or past the capacity makes the length zero or negative.
    if (length <= 0)
        return;

    // The links are edited elsewhere under their lock; when it is busy this block adds nothing.
    const juce::ScopedTryLock lock (linkLock);
    if (! lock.isLocked())
        return;

    for (const auto& link : links)
    {
        if (link.depth == 0.0f)
            continue;

        auto* target = link.target.get();
        auto* store = target != nullptr ? target->getValueObject() : nullptr;
        float* destination = store != nullptr && store->audioRateCapable ? store->getAudioRateBuffer() : nullptr;

        if (destination == nullptr)
            continue;

        // Adds instead of overwriting, so several links to one parameter sum up. The slice is read
        // from the start of output but written at its offset within the block.
        juce::FloatVectorOperations::addWithMultiply (destination + offset, output.data(), link.depth * scale, length);
        store->dataPresent = true;
    }
}

void AudioMod::processAudio (juce::AudioBuffer<float>& buffer, double sampleRate, double tempo)
{
    // Runs before the early return, so a block that is skipped shows empty meters instead of the
    // last ones.
    clearAudioDisplay();

    const int numSamples = buffer.getNumSamples();
    if (! isEnabled() || getModType() == blankType || numSamples <= 0 || buffer.getNumChannels() <= 0)
        return;

    const float* input = buffer.getReadPointer (chooseChannel (buffer.getNumChannels()));
    const Settings settings = readSettings (sampleRate, tempo);

    float peak = 0.0f;
    // Starting from the opposite extremes makes the first sample set both. The return above
    // guarantees at least one sample, so these values never reach the meters.
    float hi = std::numeric_limits<float>::lowest();
    float lo = std::numeric_limits<float>::max();

    // The output array holds maxBlockSamples; longer blocks run in slices with the follower carried on.
    for (int offset = 0; offset < numSamples; offset += maxBlockSamples)
    {
        const int length = juce::jmin (maxBlockSamples, numSamples - offset);

        for (int i = 0; i < length; ++i)
        {
            output[(size_t) i] = shapeSample (input[offset + i], settings, peak);
            hi = juce::jmax (hi, settings.depth * output[(size_t) i]);
            lo = juce::jmin (lo, settings.depth * output[(size_t) i]);
        }

        addToTargets (offset, length, settings.depth);
    }

    inputPeak = peak;

    if (settings.unipolar)
    {
        outputMin = lo;
        outputMax = hi;
    }
    else
    {
        // Shifts the range to lie evenly around zero: -0.2..0.6 has its middle at 0.2 and is shown
        // as -0.4..0.4.
        const float middle = 0.5f * (hi + lo);
        outputMin = lo - middle;
        outputMax = hi - middle;
    }

    processed = true;
}

//==============================================================================
void AudioMod::saveState (juce::ValueTree node)
{
    // Every setting is saved, so a reload sounds as the user left it.
    for (auto* p : { &depth, &rangeParam, &syncParam, &skew, &shape, &time, &step, &logMode, &loopModeParam })
        p->saveState (node);

    node.setProperty (sourceIndexId, getSourceIndex(), nullptr);
}

void AudioMod::loadState (juce::ValueTree node)
{
    AutoMod::loadState (node);

    for (auto* p : { &depth, &rangeParam, &syncParam })
        p->loadState (node);

    // States from before these were saved lack them: those were made with the values a new modulator has.
    const std::pair<MidiParam*, float> optional[] = { { &skew, 0.0f }, { &shape, 0.0f },   { &time, 0.0f },
                                                      { &step, 0.0f }, { &logMode, 0.0f }, { &loopModeParam, 1.0f } };

    // A missing setting is written explicitly, because this modulator may already have been
    // changed and would otherwise keep its old value.
    for (const auto& [param, freshValue] : optional)
    {
        if (node.getChildWithName (param->getStateKey()).isValid())
            param->loadState (node);
        else
            param->setCurrentValue (freshValue);
    }

    if (node.hasProperty (sourceIndexId))
    {
        // Without a source list yet, setSources clamps it once the list arrives.
        const int count = numSources.load();
        // Negative indices become 0. With 3 sources a saved 5 becomes 2; with none it stays 5 for
        // now.
        const int index = juce::jmax (0, (int) node.getProperty (sourceIndexId));
        setSourceIndex (count > 0 ? juce::jmin (index, count - 1) : index);
    }
}
