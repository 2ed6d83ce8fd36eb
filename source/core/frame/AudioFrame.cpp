#include "core/frame/AudioFrame.h"

#include <array>
#include <cmath>

#include "core/parameters/MidiParam.h"

namespace
{
float gainForLevel (float levelDb) noexcept
{
    return levelDb > AudioFrame::silenceDb ? std::pow (10.0f, levelDb / 20.0f) : 0.0f;
}

/** Input far beyond any signal (+60 dBFS): held there, so that no stage's arithmetic (powers of the
    shapers, squares of the detectors) can overflow. */
constexpr float maxInputLevel = 1000.0f;

/** How long the host's bypass takes to fade in or out. */
constexpr double bypassFadeSeconds = 0.01;
} // namespace

AudioFrame::AudioFrame (Client& c, ChannelNode& inputStrip, ChannelNode& outputStrip, MidiParam& enabled,
                        MidiParam& mix, std::function<void()> onDryDelayChanged)
    : client (c), in (inputStrip), out (outputStrip), enabledParam (enabled), mixParam (mix)
{
    // Set once here: the message thread reads it whenever a changed delay's callback runs.
    dryDelay.onDelayChanged = std::move (onDryDelayChanged);

    limiter = std::make_unique<SimpleLimiter>();
    limiter->setThreshold (0.0f);
    limiter->setAttack (44.1f);
    limiter->setRelease (4410.0f);
}

void AudioFrame::sanitiseInput (juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.hasBeenCleared())
        return;

    const int numSamples = buffer.getNumSamples();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        // Mostly there is nothing to mend (a sub-processor gets what its parent's frame already mended):
        // a read-only look first, so a clean channel is not written back. The comparison is false for NaN.
        const float* read = buffer.getReadPointer (ch);
        int unclean = 0;
        for (int i = 0; i < numSamples; ++i)
            unclean |= std::abs (read[i]) <= maxInputLevel ? 0 : 1;
        if (unclean == 0)
            continue;

        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-maxInputLevel, maxInputLevel, samples[i]) : 0.0f;
    }
}

//==============================================================================
void AudioFrame::prepareBuffers (double sampleRate, int hostBlock, int numChannels)
{
    const bool master = client.isMaster();
    if (master && sampleRate < oversamplingThresholdHz)
        oversamplingFactor = juce::jmax (oversamplingFactor, 2);

    const int factor = master ? oversamplingFactor : 1;
    const float internalRate = (float) (factor * sampleRate);
    internalBlock = factor * hostBlock;

    const int scopeDecimation = juce::jmax (1, (int) std::lrint (internalRate * 0.002));
    in.setScopeDecimation (scopeDecimation);
    out.setScopeDecimation (scopeDecimation);

    workBuffer.setSize (numChannels, 4 * hostBlock);

    outputLevelRamp.reset ((int) std::floor (internalRate * 0.05));
    outputLevelRamp.setCurrentAndTargetValue (silenceDb);

    dryBuffer.setSize (numChannels, 2 * internalBlock);

    mixRamp.reset ((int) std::floor (sampleRate * 0.005));
    // A switched-off effect starts dry.
    const bool enabled = enabledParam.getCurrentValue() != 0.0f;
    mixRamp.setCurrentAndTargetValue (enabled ? mixParam.getCurrentValue() / 100.0f : 0.0f);
    enabledIdle = ! enabled;
    enableWarmUpLeft = 0;
    internalSampleRate = internalRate;
    hostSampleRate = sampleRate;

    // A slice must fit the oversampler's buffers and, at the internal rate, the 8192-sample
    // per-sample buffers of parameters and channel strips.
    maxSliceLength = juce::jlimit (1, juce::jmax (1, maxInternalBlock / factor), hostBlock);

    if (master && oversamplingFactor > 1)
        createOversampler (numChannels, maxSliceLength);
}

void AudioFrame::prepareEffect (double stripRate, int numChannels)
{
    in.prepare (stripRate);
    out.prepare (stripRate);

    // Room for a few hundred events per block, so MIDI copies do not allocate while playing.
    for (auto* midi : { &effectMidi, &sliceMidi, &slicedOutputMidi })
        midi->ensureSize (4096);

    client.prepareEffect (internalSampleRate, internalBlock);
    // Only the master delays its dry signal; a sub-processor keeps the delay figure without storage.
    dryDelay.prepare (client.isMaster() ? numChannels : 0, client.getMaxEffectLatency(), client.getEffectLatency());

    if (client.isMaster())
    {
        // The host's bypass delays the input by the whole latency at the host's rate: the oversampler's and
        // the effect's longest.
        const int factor = juce::jmax (1, oversamplingFactor);
        const int oversamplerDelay = factor > 1 ? (int) std::ceil (oversamplerLatency.load()) : 0;
        const int maxDelay = oversamplerDelay + (client.getMaxEffectLatency() + factor - 1) / factor + 1;
        hostBypass.prepare (numChannels, maxSliceLength, maxDelay,
                            (int) std::lrint (hostSampleRate * bypassFadeSeconds));
    }
}

void AudioFrame::createOversampler (int numChannels, int blockSize)
{
    if (oversamplingFactor < 2)
        oversamplingFactor = 2;
    oversamplerChannels = numChannels;
    oversampler = std::make_unique<HalfBandOversampler> (juce::jmax (1, numChannels),
                                                         (int) std::log2 (oversamplingFactor));
    oversampler->initProcessing ((size_t) juce::jmax (1, blockSize));
    oversamplerLatency = oversampler->getLatencyInSamples();
}

int AudioFrame::getLatencyInHostSamples() const
{
    // The dry signal is taken after the up-sampler, so the oversampler's delay applies to dry and wet
    // alike; the hook's own delay runs at the internal rate.
    const int factor = client.isMaster() ? juce::jmax (1, oversamplingFactor) : 1;
    const double frame = factor > 1 ? (double) oversamplerLatency.load() : 0.0;
    // The master's dry delay takes the effect's latency in its next block: that one counts already.
    const int effectDelay = client.isMaster() ? dryDelay.clampDelay (client.getEffectLatency()) : dryDelay.getDelay();
    const double effect = (double) effectDelay / factor;
    return (int) std::lround (frame + effect);
}

//==============================================================================
void AudioFrame::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    if (numSamples <= maxSliceLength)
    {
        processSlice (buffer, midi);
        return;
    }

    // Longer than prepared: run the frame on slices, each with its own MIDI, and gather the MIDI
    // that the slices return.
    slicedOutputMidi.clear();
    for (int start = 0; start < numSamples; start += maxSliceLength)
    {
        const int length = juce::jmin (maxSliceLength, numSamples - start);
        sliceView.setDataToReferTo (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        sliceMidi.clear();
        sliceMidi.addEvents (midi, start, length, -start);
        processSlice (sliceView, sliceMidi);
        slicedOutputMidi.addEvents (sliceMidi, 0, length, start);
    }
    midi.swapWith (slicedOutputMidi);
}

void AudioFrame::processSlice (juce::AudioBuffer<float>& host, juce::MidiBuffer& midi)
{
    const bool master = client.isMaster();
    if (master)
    {
        // The host's input, before anything acts on it, is what its bypass gives (delayed).
        hostBypass.takeInput (host);
        // Asked for only when a rested chain may come back.
        const int warmUp = hostBypass.isResting() ? (int) std::ceil (client.getEnableWarmUpSeconds() * hostSampleRate)
                                                  : 0;
        if (hostBypass.chainRests (hostBypassed, host.getNumSamples(), warmUp))
        {
            hostBypass.giveDelayedInput (host, getLatencyInHostSamples());
            // Nothing of the effect is heard: a load need not wait for a fade.
            client.setHeardLevel (silenceDb);
            return;
        }
    }

    const bool oversampling = master && oversamplingFactor > 1 && host.getNumChannels() > 0;

    auto& work = enterWorkBuffer (host, oversampling);
    const int n = work.getNumSamples();
    if (n == 0)
        return;

    in.process (work);

    effectMidi.clear();
    effectMidi.addEvents (midi, 0, -1, 0);
    client.beginSlice (work, midi);

    // Read once: the load/save thread may start a load at any moment.
    const bool loading = client.isLoading();
    const bool dryIsValid = master || loading || outputLevelRamp.isSmoothing()
                            || outputLevelRamp.getCurrentValue() < 0.0f;
    if (dryIsValid)
        takeDrySignal (work, n);

    if (loading)
        outputLevelRamp.setTargetValue (silenceDb);
    else
        runEffect (work, midi, n);

    applyOutputLevel (work, n, dryIsValid);
    client.setHeardLevel (outputLevelRamp.getCurrentValue());

    if (master)
        finishMasterSlice (work, midi, n);

    out.process (work);
    leaveWorkBuffer (work, host, oversampling);

    if (master)
    {
        holdCeilingAtHostRate (host);
        if (hostBypass.takesDelayedInput())
            hostBypass.mixOutput (host, getLatencyInHostSamples());
    }
}

juce::AudioBuffer<float>& AudioFrame::enterWorkBuffer (juce::AudioBuffer<float>& host, bool oversampling)
{
    const int numChannels = host.getNumChannels();
    const int numSamples = host.getNumSamples();

    if (oversampling)
    {
        if (numChannels != oversamplerChannels)
            createOversampler (numChannels, maxSliceLength);

        const juce::dsp::AudioBlock<float> hostBlock (host.getArrayOfWritePointers(), (size_t) numChannels,
                                                      (size_t) numSamples);
        upsampledBlock = oversampler->processSamplesUp (hostBlock);

        std::array<float*, maxViewChannels> channels {};
        const int viewChannels = juce::jmin ((int) upsampledBlock.getNumChannels(), maxViewChannels);
        for (int ch = 0; ch < viewChannels; ++ch)
            channels[(size_t) ch] = upsampledBlock.getChannelPointer ((size_t) ch);
        upsampledView.setDataToReferTo (channels.data(), viewChannels, (int) upsampledBlock.getNumSamples());
        return upsampledView;
    }

    // A block of one or two channels would come back exactly as the work buffer left it: the slice runs
    // on the block itself, without the two copies.
    if (numChannels <= 2)
        return host;

    workBuffer.setSize (numChannels, numSamples, false, false, true);
    if (host.hasBeenCleared())
    {
        if (! workBuffer.hasBeenCleared())
            workBuffer.clear();
    }
    else
    {
        for (int ch = 0; ch < numChannels; ++ch)
            workBuffer.copyFrom (ch, 0, host, ch, 0, numSamples);
    }
    return workBuffer;
}

void AudioFrame::takeDrySignal (const juce::AudioBuffer<float>& work, int numSamples)
{
    dryBuffer.setSize (work.getNumChannels(), numSamples, false, false, true);
    if (work.hasBeenCleared())
    {
        dryBuffer.clear();
    }
    else
    {
        for (int ch = 0; ch < work.getNumChannels(); ++ch)
            dryBuffer.copyFrom (ch, 0, work, ch, 0, numSamples);
    }
    if (client.isMaster())
    {
        dryDelay.setDelay (client.getEffectLatency());
        dryDelay.process (dryBuffer, numSamples);
    }
}

void AudioFrame::runEffect (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi, int numSamples)
{
    outputLevelRamp.setTargetValue (0.0f);
    client.modulate (work, midi);
    effectMidi.clear();
    effectMidi.addEvents (midi, 0, -1, 0);
    client.processEffect (work, effectMidi);
    if (client.isMaster() && ! client.isSaving())
        applyMixAndEnabled (work, numSamples);
}

void AudioFrame::applyMixAndEnabled (juce::AudioBuffer<float>& work, int numSamples)
{
    const bool enabled = enabledParam.getCurrentValue() != 0.0f;

    // Switched on after its hook idled: the hook runs unheard until it has caught up with the signal,
    // then fades in; stale state would otherwise be heard above both the dry and the processed level.
    if (! enabled)
        enableWarmUpLeft = 0;
    else if (enabledIdle)
        enableWarmUpLeft = juce::jmax (0, (int) std::ceil (client.getEnableWarmUpSeconds() * internalSampleRate));

    const bool warmingUp = enableWarmUpLeft > 0;
    if (warmingUp)
        enableWarmUpLeft = juce::jmax (0, enableWarmUpLeft - numSamples);

    const float wet = ! enabled || warmingUp ? 0.0f : mixParam.getCurrentValue() / 100.0f;

    // Fully wet and settled there: nothing to mix. A ramp still standing at another value (Enabled
    // just switched back on at 100 %) must move first, or the output would jump from dry to wet.
    if (wet == 1.0f && ! mixRamp.isSmoothing() && mixRamp.getCurrentValue() == 1.0f)
    {
        enabledIdle = false;
        return;
    }

    mixRamp.setTargetValue (wet);
    const float before = mixRamp.getCurrentValue();
    const float after = mixRamp.skip (numSamples);
    enabledIdle = ! enabled && ! mixRamp.isSmoothing() && after == 0.0f;

    const int numChannels = juce::jmin (work.getNumChannels(), dryBuffer.getNumChannels());

    // Fully dry and settled there (switched off): the output is the dry signal.
    if (before == 0.0f && after == 0.0f)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            work.copyFrom (ch, 0, dryBuffer, ch, 0, numSamples);
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        work.applyGainRamp (ch, 0, numSamples, before, after);
        work.addFromWithRamp (ch, 0, dryBuffer.getReadPointer (ch), numSamples, 1.0f - before, 1.0f - after);
    }
}

void AudioFrame::applyOutputLevel (juce::AudioBuffer<float>& work, int numSamples, bool dryIsValid)
{
    const float startGain = gainForLevel (outputLevelRamp.getCurrentValue());
    const float endGain = gainForLevel (outputLevelRamp.skip (numSamples));
    if (startGain == 1.0f && endGain == 1.0f)
        return;

    // What the ramp takes away is made up with the dry signal, so a fade ends on the input.
    const int dryChannels = dryIsValid ? juce::jmin (work.getNumChannels(), dryBuffer.getNumChannels()) : 0;
    for (int ch = 0; ch < work.getNumChannels(); ++ch)
    {
        work.applyGainRamp (ch, 0, numSamples, startGain, endGain);
        if (ch < dryChannels)
            work.addFromWithRamp (ch, 0, dryBuffer.getReadPointer (ch), numSamples, 1.0f - startGain, 1.0f - endGain);
    }
}

void AudioFrame::finishMasterSlice (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi, int numSamples)
{
    client.commitModulation();
    limiter->process (work);
    midi.clear();
    midi.addEvents (effectMidi, 0, numSamples, 0);
}

void AudioFrame::holdCeilingAtHostRate (juce::AudioBuffer<float>& host) noexcept
{
    // The same settings at the host's rate: lengths in host samples, so the ramps keep their durations.
    const float factor = (float) juce::jmax (1, oversamplingFactor);
    outputCeiling.setEnabled (limiter->isEnabled());
    outputCeiling.setThreshold (limiter->getThreshold());
    if (outputCeiling.getAttack() != limiter->getAttack() / factor)
        outputCeiling.setAttack (limiter->getAttack() / factor);
    outputCeiling.setRelease (limiter->getRelease() / factor);
    outputCeiling.process (host);
}

void AudioFrame::leaveWorkBuffer (juce::AudioBuffer<float>& work, juce::AudioBuffer<float>& host, bool oversampling)
{
    const int numChannels = host.getNumChannels();
    if (oversampling)
    {
        juce::dsp::AudioBlock<float> hostBlock (host.getArrayOfWritePointers(), (size_t) numChannels,
                                                (size_t) host.getNumSamples());
        oversampler->processSamplesDown (hostBlock);
        return;
    }

    // The work buffer was the block itself; with more than two channels, the first two are repeated.
    if (&work == &host)
        return;

    const int numSamples = work.getNumSamples();
    const int workChannels = work.getNumChannels();
    for (int ch = 0; ch < numChannels && workChannels > 0; ++ch)
    {
        const int source = (ch % 2) < workChannels ? ch % 2 : 0;
        host.copyFrom (ch, 0, work, source, 0, numSamples);
    }
}
