// The processor's side of its host state: the parameters it writes into a processor node, what the
// host is told after a restore, the tree listeners, and the forwards to the HostState room.

#include "core/InternalPlugin.h"

#include "core/state/HostState.h"
#include "core/state/TreeFiles.h"

namespace
{
const juce::Identifier inStripNodeId ("inNode");
const juce::Identifier outStripNodeId ("outNode");
} // namespace

//==============================================================================
HostState& InternalPlugin::getHostState() noexcept
{
    return *hostState;
}
bool InternalPlugin::isWellFormedTreeStream (const void* data, size_t numBytes)
{
    return ::isWellFormedTreeStream (data, numBytes);
}
int InternalPlugin::readModCount (const juce::ValueTree& processorNode)
{
    return HostState::readModCount (processorNode);
}
bool InternalPlugin::isLoading()
{
    return hostState->isLoading();
}
bool InternalPlugin::stopLoadSaveThread (int timeoutMs)
{
    return hostState->stopLoadSaveThread (timeoutMs);
}
void InternalPlugin::waitForOutputFade (int stepMs, int maxSteps)
{
    hostState->waitForOutputFade (stepMs, maxSteps);
}
juce::ValueTree InternalPlugin::getMeta() const
{
    return hostState->getMeta();
}
juce::ValueTree InternalPlugin::getStateTree() const
{
    return hostState->getStateTree();
}
juce::ValueTree InternalPlugin::getReferenceState() const
{
    return hostState->getReferenceState();
}
bool InternalPlugin::isPresetChanged() const noexcept
{
    return hostState->isPresetChanged();
}
juce::ChangeBroadcaster& InternalPlugin::getPresetMarkBroadcaster() noexcept
{
    return hostState->getPresetMarkBroadcaster();
}
void InternalPlugin::requestPresetCheck() noexcept
{
    hostState->requestPresetCheck();
}
juce::ValueTree InternalPlugin::getSettingsTree() const
{
    return hostState->getSettingsTree();
}
juce::CriticalSection& InternalPlugin::getLoadSaveLock() noexcept
{
    return hostState->getLoadSaveLock();
}
bool InternalPlugin::isRestorePending() const noexcept
{
    return hostState->isRestorePending();
}
void InternalPlugin::resetMetaAndState()
{
    hostState->resetMetaAndState();
}
void InternalPlugin::setOwned (bool owned)
{
    hostState->setOwned (owned);
}
void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    hostState->getStateInformation (destData);
}
void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    hostState->setStateInformation (data, sizeInBytes);
}
void InternalPlugin::writeHostState (juce::ValueTree& target)
{
    hostState->writeHostState (target);
}
juce::ValueTree InternalPlugin::writeStateNode()
{
    return hostState->writeStateNode();
}
void InternalPlugin::mergeHostMeta (juce::ValueTree tree)
{
    hostState->mergeHostMeta (tree);
}
void InternalPlugin::loadStateNow (juce::ValueTree tree)
{
    hostState->loadStateNow (tree);
}
void InternalPlugin::restoreHostVisibleState (juce::ValueTree node, bool fromHost)
{
    hostState->restoreHostVisibleState (node, fromHost);
}
void InternalPlugin::leaveValueToOwner (int index)
{
    hostState->leaveValueToOwner (index);
}
void InternalPlugin::parameterValueChanged (int parameterIndex, float newValue)
{
    hostState->recordValueSet (parameterIndex, newValue);
}
void InternalPlugin::recordValue (int parameterIndex, float hostValue) noexcept
{
    hostState->recordHostValue (parameterIndex, hostValue);
}
void InternalPlugin::startSettingsLoad()
{
    hostState->startSettingsLoad();
}
void InternalPlugin::loadSettings()
{
    hostState->loadSettings();
}
void InternalPlugin::saveSettings()
{
    hostState->saveSettings();
}
void InternalPlugin::setQuickLaunchPreset (int i, const juce::String& name)
{
    hostState->setQuickLaunchPreset (i, name);
}
juce::String InternalPlugin::getQuickLaunchPresetName (int i)
{
    return hostState->getQuickLaunchPresetName (i);
}
bool InternalPlugin::areQuickLaunchSlotsPending() const
{
    return hostState->areQuickLaunchSlotsPending();
}

//==============================================================================
bool InternalPlugin::isSaving()
{
    return false;
}

void InternalPlugin::writeParameterState (juce::ValueTree& node)
{
    enabledParam.saveState (node);
    for (auto* p : params)
        if (p != nullptr && p->settingsKind == MidiParam::SettingsKind::processorNode)
            p->saveState (node);

    auto inNode = node.getOrCreateChildWithName (inStripNodeId, nullptr);
    in.saveState (inNode);
    auto outNode = node.getOrCreateChildWithName (outStripNodeId, nullptr);
    out.saveState (outNode);
}

void InternalPlugin::LoadStateNode (juce::ValueTree tree, bool)
{
    hostState->requestRestore (tree, false);
}

void InternalPlugin::tellHostOfRestore()
{
    // Asks the host to re-read the rest (names, latency) and marks nothing in its session as changed. The values
    // reach it through their own announcements; the VST3 wrapper also has its host re-read them on the program
    // change (targets/README.md), the only way a load the processor started on its own reaches a VST3 host.
    // The latency is the one the restored values give, told now rather than once a block has taken it.
    // A load of the processor's own that left every value as the new instance started (the first prepare's
    // "Default") changes no value a host holds, so it is no program change: a VST3 host would re-read every
    // value from the controller, which lacks those the host set but has yet to send with a block (Ardour), and
    // would take the older values back. What the host set while the load ran is the host's, not the load's: the
    // host holds it already, and a re-read while others of its values are still on their way (the framework's
    // host hands them to the controller from a timer) gives it the older ones.
    const bool valuesChanged = ! (hostState->isOwnLoadOnThisThread()
                                  && holdsStartingValues (hostState->getValuesSetSinceApplied()));
    if (masterProcessor)
        reportLatency();
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails {}
                           .withLatencyChanged (true)
                           .withParameterInfoChanged (true)
                           .withProgramChanged (valuesChanged)
                           .withNonParameterStateChanged (false));
}

void InternalPlugin::announceParameterValues()
{
    // A restore sets the stores without telling the host; a host keeps its own copy of each value
    // (generic views, automation lanes), so it hears the restored ones now. These are no host actions.
    // A VST3 host hears a load the processor started on its own (the first prepare's preset) from
    // tellHostOfRestore alone, which has it re-read every value: these announcements would reach it as
    // edits, which it plays back to the processor with its next block, over what it restored or set
    // meanwhile.
    if (wrapperType == wrapperType_VST3 && hostState->isOwnLoadOnThisThread())
        return;
    const HostState::ScopedAnnouncement announcing;
    for (auto* p : getParameters())
        if (p != nullptr)
            p->sendValueChangedMessageToListeners (p->getValue());
}

//==============================================================================
void InternalPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (isBusy())
        return;

    for (auto* p : params)
    {
        if (p == nullptr || p->isMetaParameter() || ! (p->getStateTree() == tree))
            continue;

        if (getStateTree().isEquivalentTo (getReferenceState()) && getMeta().isValid())
            sendChangeMessage();
        return;
    }
}

// Structural changes tell the editors, except while a job runs: a restore's own message follows
// when it completes, and a stopped one sends none.
void InternalPlugin::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    if (! isBusy())
        sendChangeMessage();
}

void InternalPlugin::valueTreeParentChanged (juce::ValueTree&)
{
    if (! isBusy())
        sendChangeMessage();
}

void InternalPlugin::valueTreeRedirected (juce::ValueTree&)
{
    if (! isBusy())
        sendChangeMessage();
}
