// The processor's modulation operations: forwards to its modulation engine.

#include "core/InternalPlugin.h"

// Gives the editor, the saved state and the audio frame one way into the modulator list, with the
// work itself done in the engine. Within a slice, the frame's client runs processModulators before
// processAudioMods, and commitModulation before publishModulation.
AutoMod::Ptr InternalPlugin::addMod (int type)
{
    return modulation.addMod (type);
}

AutoMod::Ptr InternalPlugin::addMetaMod()
{
    return modulation.addMetaMod();
}

void InternalPlugin::replaceMod (int index, int type)
{
    modulation.replaceMod (index, type);
}

// Acts on the given processor's own modulators, not this one's; a null processor leaves everything
// as it was.
void InternalPlugin::replaceMod (InternalPlugin* processor, int index, int type)
{
    if (processor != nullptr)
        processor->replaceMod (index, type);
}

void InternalPlugin::removeMod (int index)
{
    modulation.removeMod (index);
}

void InternalPlugin::setNumMods (int count)
{
    modulation.setNumMods (count);
}

void InternalPlugin::removeModLinks (int firstParameter, int numParameters)
{
    modulation.removeModLinks (firstParameter, numParameters);
}

void InternalPlugin::removeParameterLinks (InternalPlugin* processor, int firstParameter, int numParameters)
{
    if (processor != nullptr)
        processor->removeModLinks (firstParameter, numParameters);
}

int InternalPlugin::indexOfMod (const ModList& list, const AutoMod* mod)
{
    return ModulationEngine::indexOfMod (list, mod);
}

void InternalPlugin::resetModTargets (AutoMod* mod)
{
    modulation.resetModTargets (mod);
}

juce::Array<AutoMod::AudioSource> InternalPlugin::getBusName() const
{
    return modulation.getBusName();
}

void InternalPlugin::writeModulatorState (juce::ValueTree& processorNode)
{
    modulation.writeModulatorState (processorNode);
}

void InternalPlugin::readModulatorState (const juce::ValueTree& processorNode)
{
    // An invalid node changes nothing here. Otherwise the count is read from the same node and
    // handed over with it.
    if (processorNode.isValid())
        modulation.readModulatorState (processorNode, readModCount (processorNode));
}

void InternalPlugin::releaseRetiredModulators()
{
    modulation.releaseRetiredModulators();
}

//==============================================================================
void InternalPlugin::processModulators (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The MIDI buffer is not used; the engine gets the held-note count, loaded once per call. The
    // middle flag is true without input channels or in the standalone program: a hosted processor
    // with two inputs passes false, one with none passes true.
    modulation.processModulators (
        buffer, { masterProcessor, getTotalNumInputChannels() == 0 || isStandalone(), heldNotes.load() });
}

void InternalPlugin::processAudioMods (juce::AudioBuffer<float>& buffer)
{
    modulation.processAudioMods (buffer, masterProcessor, *sharedData);
}

void InternalPlugin::commitModulation()
{
    modulation.commit (masterProcessor);
}

// Commits the list passed in, without the master flag, and does not publish.
void InternalPlugin::commitModulation (const juce::ReferenceCountedArray<AutoMod, juce::DummyCriticalSection>& list)
{
    modulation.commit (list);
}

void InternalPlugin::publishModulation()
{
    modulation.publish();
}
