/*
 * Turns volume, pan and mute into a gain for each of the first two channels, limits how fast that
 * gain moves, multiplies it in and hands the result to the meters and scopes. process cuts a block
 * into slices for processChannel, which gets its gains from targetGain and ends in
 * feedMetersAndScope. Meters and scope queues stay off until getLevel, getPeak or getScopeQueue
 * first asks for them. Those calls allocate first and publish with a release store afterwards, so
 * the audio thread only meets finished storage.
 */
#include "core/frame/ChannelNode.h"

#include "core/shared/MySharedData.h"
#include "core/shared/LookAccess.h"

#include <cmath>

namespace
{
// At or below this level the gain is exactly 0. The lowest "Volume" setting, -80 dB, still gives a
// gain of 0.0001.
constexpr float silenceDb = -100.0f;
constexpr float rampSeconds = 0.02f; // a gain moves by at most 1 in this time
constexpr int scopeQueueSize = 256;

// -20 dB gives 0.1 and 0 dB gives 1. A NaN fails the comparison and so gives 0 as well.
float decibelsToGain (float db) noexcept
{
    return db > silenceDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

juce::NormalisableRange<float> linearRange (float start, float end, float interval = 0.0f)
{
    return { start, end, interval };
}
} // namespace

ChannelNode::ChannelNode (const juce::String&)
    : sharedData (MySharedData::getInstance()), volume ("Volume", linearRange (-80.0f, 6.0f)),
      pan ("Pan", linearRange (-100.0f, 100.0f)), mute ("Mute", linearRange (0.0f, 1.0f, 1.0f)),
      solo ("Solo", linearRange (0.0f, 1.0f, 1.0f))
{
    installStyleSheet();

    volume.setSkewForCentre (-12.0f);
    volume.setCurrentValue (0.0f);
    volume.setDefaultValue (0.0f, false);
    volume.setUnits ("dB");
    // Its per-sample arrays are made by the first audio-rate link (on the editing side), not by every strip.
    volume.getValueObject()->audioRateCapable = true;

    pan.setCurrentValue (0.0f);
    pan.setDefaultValue (0.5f, true);
    pan.setUnits ("%");

    solo.setName ("S", true);

    for (auto* button : { &mute, &solo })
    {
        button->getValueObject()->setInteger (true);
        button->setCurrentValue (0.0f);
        button->setDefaultValue (0.0f, true);
        button->midiMode = MidiParam::toggleMode;
    }

    // The colours depend on the icon too: when it is not found, neither button's colour is changed
    // here.
    if (auto* noEntryIcon = LookAccess::findIcon (LookAccess::Icon::noEntryRed))
    {
        mute.getValueObject()->setColour (LookAccess::findColour (LookAccess::Colour::yellow));
        mute.getValueObject()->setOffIcon (*noEntryIcon);
        solo.getValueObject()->setColour (LookAccess::findColour (LookAccess::Colour::lightBlue));
    }
}

ChannelNode::~ChannelNode() = default;

void ChannelNode::prepare (double sampleRate)
{
    // The meters' rings are sized only once something reads the meters (see switchMetersOn).
    if (metersOn.load (std::memory_order_acquire))
        sizeMeters (sampleRate);
}

// At 44100 Hz the window is 4410 samples; the lower bound of 1 keeps a zero rate from asking for
// an empty window.
void ChannelNode::sizeMeters (double sampleRate)
{
    const auto windowLength = juce::jmax (1, (int) (sampleRate / 10.0));

    for (auto& analyser : analysers)
    {
        analyser.reserve (windowLength);
        analyser.setWindowLength (windowLength);
    }
}

void ChannelNode::switchMetersOn()
{
    if (metersOn.load (std::memory_order_acquire))
        return;

    // The audio thread leaves the analysers alone until it sees the flag, so they are sized here first.
    sizeMeters (sharedData != nullptr && sharedData->getSampleRate() > 0.0f ? sharedData->getSampleRate() : 44100.0);
    // Must stay the last step: an audio thread that reads true here with acquire also sees the
    // sizes set above.
    metersOn.store (true, std::memory_order_release);
}

float ChannelNode::targetGain (int channel, float volumeDb) const noexcept
{
    if (mute.getCurrentValue() != 0.0f)
        return 0.0f;

    const auto p = juce::jlimit (0.0f, 1.0f, pan.getCurrentValueNormalised());
    const auto panGain = channel == 0 ? (p <= 0.5f ? 1.0f : (1.0f - p) * 2.0f) : (p < 0.5f ? 2.0f * p : 1.0f);

    return panGain * decibelsToGain (volumeDb);
}

void ChannelNode::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto sampleRate = sharedData != nullptr ? sharedData->getSampleRate() : 0.0f;

    // Without a rate the ramp step would divide by zero, so the block passes unchanged.
    if (sampleRate == 0.0f)
        return;

    // 100 ms windows; the rings were sized when the meters were switched on or in prepare, so a length
    // that does not fit keeps the old one.
    if (metersOn.load (std::memory_order_acquire))
        for (auto& analyser : analysers)
            analyser.setWindowLengthWithoutAllocating ((int) (sampleRate / 10.0f));

    // Further channels pass untouched; the smoothed gains, analysers and scope queues exist for
    // two.
    const auto numChannels = juce::jmin (2, buffer.getNumChannels());
    const auto numSamples = buffer.getNumSamples();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel); // also marks the buffer as not clear

        // A block of 20000 samples becomes slices of 8192, 8192 and 3616. The slice's start goes
        // along because the audio-rate values are indexed from the start of the block.
        for (int start = 0; start < numSamples; start += gainBufferSize)
            processChannel (samples + start, channel, juce::jmin (gainBufferSize, numSamples - start), sampleRate,
                            start);
    }
}

void ChannelNode::processChannel (float* samples, int channel, int numSamples, float sampleRate,
                                  int offsetInBlock) noexcept
{
    // 1. The block gain, per sample where "Volume" has audio-rate values.
    const auto blockGain = targetGain (channel, volume.getCurrentValue());
    auto* store = volume.getValueObject();
    const bool perSample = store != nullptr && store->isRendered() && store->getAudioRateValues() != nullptr;

    // The exact comparison can succeed because the speed limit below returns the target itself
    // once it is within one step.
    if (! perSample && blockGain == smoothedGain[channel])
    {
        // Settled on one gain: no ramp to follow, and at unity nothing to do.
        if (blockGain != 1.0f)
            juce::FloatVectorOperations::multiply (samples, blockGain, numSamples);
        // The meters are fed on this path too, so they keep running while the gain is settled.
        feedMetersAndScope (samples, channel, numSamples);
        return;
    }

    std::fill (gainBuffer, gainBuffer + numSamples, blockGain);

    if (perSample)
    {
        const auto* perSampleDb = store->getAudioRateValues();
        // Audio-rate values end at maxAudioRateSamples. Samples past that keep the block gain
        // filled in above, and a slice starting beyond the end takes none.
        const auto available = juce::jlimit (0, numSamples, ParameterValueObject::maxAudioRateSamples - offsetInBlock);

        for (int k = 0; k < available; ++k)
            gainBuffer[k] = targetGain (channel, perSampleDb[offsetInBlock + k]);
    }

    // 2. Speed limit.
    const auto step = 1.0f / (rampSeconds * sampleRate);
    // Continuing from the channel's previous slice keeps the gain from jumping at slice and block
    // borders. At 44100 Hz the step is 1/882, so going from mute to unity takes 882 samples.
    auto last = smoothedGain[channel];

    for (int k = 0; k < numSamples; ++k)
    {
        last = juce::jlimit (last - step, last + step, gainBuffer[k]);
        gainBuffer[k] = last;
    }

    smoothedGain[channel] = last;

    // 3. Gain, meters, scope.
    juce::FloatVectorOperations::multiply (samples, gainBuffer, numSamples);
    feedMetersAndScope (samples, channel, numSamples);
}

void ChannelNode::feedMetersAndScope (const float* samples, int channel, int numSamples) noexcept
{
    if (metersOn.load (std::memory_order_acquire))
        analysers[channel].pushBlock (samples, numSamples);

    // Null until getScopeQueue has made this channel's queue, so an unwatched channel costs one
    // load.
    if (auto* queue = liveScopeQueues[channel].load (std::memory_order_acquire))
    {
        const auto decimation = scopeDecimation.load (std::memory_order_relaxed);

        for (int k = 0; k < numSamples; ++k)
        {
            // The count carries over between calls, so blocks shorter than the decimation still
            // add up to a write. With >=, a decimation lowered below the current count takes
            // effect at the next sample.
            if (++scopeCounter >= decimation)
            {
                scopeCounter = 0;
                queue->writeSample (samples[k]);
            }
        }
    }
}

void ChannelNode::processMidi (const juce::MidiBuffer& midi)
{
    for (auto* parameter : { &volume, &pan, &mute, &solo })
        parameter->handleMidiBuffer (midi, {}, -1.0f);
}

float ChannelNode::getLevel (int which)
{
    switchMetersOn();

    switch (which)
    {
        case 0:
        case 1: return analysers[which].getRMS();
        case -1: return (analysers[0].getRMS() + analysers[1].getRMS()) * 0.5f;
        default: return 0.0f;
    }
}

// For -1 this is the mean of the two peaks, not the louder one: 1.0 and 0.0 read as 0.5.
float ChannelNode::getPeak (int which)
{
    switchMetersOn();

    switch (which)
    {
        case 0:
        case 1: return analysers[which].getPeak();
        case -1: return (analysers[0].getPeak() + analysers[1].getPeak()) * 0.5f;
        default: return 0.0f;
    }
}

LockFreeQueue::Ptr ChannelNode::getScopeQueue (int channel)
{
    if (channel != 0 && channel != 1)
        return nullptr;

    // Keeps two callers from each making a queue; the audio thread does not take this lock, it
    // reads the atomic pointer.
    const juce::SpinLock::ScopedLockType sl (scopeQueueLock);

    if (scopeQueues[channel] == nullptr)
    {
        auto queue = LockFreeQueue::Ptr (new LockFreeQueue());
        queue->setSize (scopeQueueSize);
        // The owning reference is stored before the raw pointer is published and is not replaced
        // later, so the pointer stays valid for the audio thread.
        scopeQueues[channel] = queue;
        liveScopeQueues[channel].store (queue.get(), std::memory_order_release);
    }

    return scopeQueues[channel];
}

// The smoothed gains are not reset, so a restored volume, pan or mute is reached through the ramp
// in processChannel.
void ChannelNode::loadState (const juce::ValueTree& tree)
{
    for (auto* parameter : { &volume, &pan, &mute, &solo })
        parameter->loadState (tree);
}

void ChannelNode::saveState (juce::ValueTree& tree)
{
    for (auto* parameter : { &volume, &pan, &mute, &solo })
        parameter->saveState (tree);
}
