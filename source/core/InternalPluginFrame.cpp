// The processor's side of its audio frame: what the frame calls on it, and the forwards to the frame.

#include "core/InternalPlugin.h"

void InternalPlugin::reportLatency()
{
    // One report at a time, each with the latency of its time: the later one leaves the newer figure. A
    // holder on the host's thread only posts (the VST3 wrapper tells its host from the message thread), so
    // the message thread waits for nothing that waits for it.
    const juce::ScopedLock sl (latencyReportLock);
    setLatencySamples (frame.getLatencyInHostSamples());
}

void InternalPlugin::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Only a master has the bypass's delay and crossfade; a sub-processor's block is left as it came.
    if (! masterProcessor)
        return;

    frame.setHostBypassed (true);
    processBlock (buffer, midi);
    frame.setHostBypassed (false);
}

void InternalPlugin::createOversampler (int numChannels, int blockSize)
{
    frame.createOversampler (numChannels, blockSize);
}

//==============================================================================
void InternalPlugin::FrameClient::prepareEffect (double internalRate, int internalBlock)
{
    owner.prepare (internalRate, internalBlock);
}

void InternalPlugin::FrameClient::processEffect (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi)
{
    owner.process (work, midi);
}

int InternalPlugin::FrameClient::getEffectLatency() const
{
    return owner.getEffectLatencyInSamples();
}

int InternalPlugin::FrameClient::getMaxEffectLatency() const
{
    return owner.getMaxEffectLatencyInSamples();
}

double InternalPlugin::FrameClient::getEnableWarmUpSeconds() const
{
    return owner.getEnableWarmUpSeconds();
}

bool InternalPlugin::FrameClient::isLoading()
{
    return owner.isLoading();
}

bool InternalPlugin::FrameClient::isSaving()
{
    return owner.isSaving();
}

void InternalPlugin::FrameClient::beginSlice (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi)
{
    // The master drives the shared tempo clock: by its own count in the standalone program, else
    // from the host's play head.
    if (owner.masterProcessor && owner.getPlayHead() != nullptr)
    {
        if (owner.isStandalone())
            owner.sharedData->playHead.advance (work.getNumSamples(), owner.sharedData->getSampleRate());
        else
            owner.sharedData->playHead.copyFrom (owner.getPlayHead());
    }

    owner.processMidi (work, midi);
}

void InternalPlugin::FrameClient::modulate (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi)
{
    owner.processModulators (work, midi);
    owner.processAudioMods (work);
}

void InternalPlugin::FrameClient::commitModulation()
{
    owner.commitModulation();
    owner.publishModulation();
}

void InternalPlugin::FrameClient::setHeardLevel (float levelDb)
{
    owner.heardLevelDb.store (levelDb, std::memory_order_relaxed);
}
