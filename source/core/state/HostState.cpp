#include "core/state/HostState.h"

#include <cmath>
#include <cstring>

#include "core/frame/AudioFrame.h"
#include "core/frame/ChannelNode.h"
#include "core/modulation/ModulationEngine.h"
#include "core/parameters/MidiParam.h"
#include "core/shared/MessageThreadCheck.h"
#include "core/shared/MySharedData.h"
#include "core/shared/ShortestUtf8.h"
#include "core/shared/ThreadStop.h"
#include "core/state/PlugLoadSave.h"
#include "core/state/TreeFiles.h"
#include "online/API_Adaptor.h"

namespace
{
const juce::Identifier stateType ("state");
const juce::Identifier metaType ("meta");
const juce::Identifier assetId ("asset");
const juce::Identifier stateProperty ("state");
const juce::Identifier loadedPresetId ("loaded_preset");
const juce::Identifier nameId ("name");
const juce::Identifier ownedId ("owned");
const juce::Identifier numOfModsId ("numOfMods");
const juce::Identifier sessionId ("session");
const juce::Identifier inNodeId ("inNode");
const juce::Identifier outNodeId ("outNode");

constexpr int restoreStopTimeoutMs = 3000;
constexpr int loadStopTimeoutMs = 6000;
constexpr int defaultModCount = 4;

/** A node stored as the Base64 text of a binary tree stream; invalid when it is not one. */
juce::ValueTree decodeStateProperty (const juce::var& text)
{
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text.toString()) || block.isEmpty())
        return {};

    if (! isWellFormedTreeStream (block.getData(), block.getSize()))
        return {};

    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}
const juce::Identifier pluginNameId ("pluginName");
const juce::Identifier loadedId ("loaded");
const juce::Identifier armToRecId ("armToRec");

constexpr int settingsStopTimeoutMs = 1000;

juce::Identifier favouriteKey (int slot)
{
    return juce::Identifier ("favorite" + juce::String (slot));
}

thread_local HostState::GiveWayToHost* giveWayOnThisThread = nullptr;
thread_local bool announcingOnThisThread = false;
} // namespace

//==============================================================================
HostState::GiveWayToHost::GiveWayToHost (HostState& s, juce::uint32 hostActionsSeen)
    : state (s), seen (hostActionsSeen), previous (giveWayOnThisThread)
{
    giveWayOnThisThread = this;
}

HostState::GiveWayToHost::~GiveWayToHost()
{
    giveWayOnThisThread = previous;
}

HostState::ScopedAnnouncement::ScopedAnnouncement() : previous (announcingOnThisThread)
{
    announcingOnThisThread = true;
}

HostState::ScopedAnnouncement::~ScopedAnnouncement()
{
    announcingOnThisThread = previous;
}

HostState::RestoreCall::RestoreCall (HostState& s) : state (s)
{
    // Running before it takes its own count: a host's value that saw it running and was counted after that
    // count is newer; a late notice counted before it found it not running yet.
    ++state.restoreCallsRunning;
    mark = state.nextCount();
}

HostState::RestoreCall::~RestoreCall()
{
    --state.restoreCallsRunning;
}

bool HostState::mustGiveWay() noexcept
{
    for (auto* g = giveWayOnThisThread; g != nullptr; g = g->previous)
    {
        if (&g->state == this && hostActions.load() != g->seen)
        {
            g->gave = true;
            return true;
        }
    }
    return false;
}

//==============================================================================
HostState::HostState (Client& processor, Parts processorParts, ModulationEngine& modulationEngine,
                      const std::atomic<float>& heardLevel, const std::atomic<juce::uint32>& blocks)
    : owner (processor), parts (processorParts), modulation (modulationEngine), heardLevelDb (heardLevel),
      processedBlocks (blocks)
{
    for (auto& kept : setSinceApplied)
        kept.store (0);
    meta.addListener (&metaName);
    // Made here so that weak references taken later on other threads only share it.
    masterReference.getSharedPointer (this);
}

HostState::~HostState()
{
    meta.removeListener (&metaName);
}

juce::String HostState::getMetaName() const
{
    return metaName.get();
}

juce::String HostState::NameCopy::get() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return name;
}

void HostState::NameCopy::set (const juce::ValueTree& metaTree)
{
    auto newName = metaTree[nameId].toString();
    const juce::SpinLock::ScopedLockType sl (lock);
    std::swap (name, newName);
}

void HostState::NameCopy::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The asset child has a "name" of its own.
    if (property == nameId && ! tree.getParent().isValid())
        set (tree);
}

void HostState::setStateTree (juce::ValueTree tree)
{
    const juce::ScopedLock sl (treeLock);
    stateTree = tree;
}

void HostState::setReferenceState (juce::ValueTree tree)
{
    const juce::ScopedLock sl (treeLock);
    referenceState = tree;
}

void HostState::markStateSaved()
{
    const juce::ScopedLock sl (treeLock);
    referenceState = stateTree.createCopy();
}

void HostState::markPresetSaved (const juce::ValueTree& presetTree)
{
    presetMark.markSaved (toComparable (presetTree.getChildWithName (owner.getStateIdentifier())));
}

juce::ValueTree HostState::toComparable (const juce::ValueTree& node) const
{
    auto copy = node.createCopy();
    copy.removeProperty (loadedPresetId, nullptr);
    if (owner.isMaster())
        copy.removeChild (copy.getChildWithName (parts.enabled.getStateKey()), nullptr);
    return copy;
}

void HostState::writeLiveNode (juce::ValueTree& node)
{
    owner.writeParameterState (node);
    modulation.writeModulatorState (node);
    owner.saveExtraState (node);
}

bool HostState::isLoadSaveThread() const noexcept
{
    return loadSaveThread != nullptr && juce::Thread::getCurrentThread() == loadSaveThread.get();
}

bool HostState::isUnappliedSettingsLoadRunning() const
{
    return loadSaveThread != nullptr && loadSaveThread->isThreadRunning() && loadSaveThread->mode.load() == settingsMode
           && ! settingsApplied.load();
}

void HostState::runJob (PlugLoadSave& job)
{
    if (job.mode.load() == restoreMode)
    {
        const juce::ScopedLock sl (loadSaveLock);
        runRestore (job);

        // Whether it finished or was stopped, this request is over; a later one keeps the
        // processor's restore pending.
        for (int served = restoresServed.load(); served < job.generation;)
            if (restoresServed.compare_exchange_weak (served, job.generation))
                break;
    }
    else
    {
        // The settings touch no metadata, and they apply on the message thread, which must not find
        // the metadata locked meanwhile (a host's restore merges its metadata there).
        runSettingsLoad (job);
    }
}

juce::StringArray HostState::getQuickLaunchSlots() const
{
    const juce::ScopedLock sl (slotsLock);
    return quickLaunchSlots;
}

//==============================================================================
int HostState::readModCount (const juce::ValueTree& processorNode)
{
    if (! processorNode.hasProperty (numOfModsId))
        return defaultModCount;

    return juce::jlimit (1, maxMods, (int) processorNode.getProperty (numOfModsId));
}

void HostState::initialise()
{
    loadSaveThread = std::make_unique<PlugLoadSave> (*this);
    meta.addListener (&owner.getTreeListener());
    stateTree.addListener (&owner.getTreeListener());
}

void HostState::release()
{
    meta.removeListener (&owner.getTreeListener());
    stateTree.removeListener (&owner.getTreeListener());
}

bool HostState::isLoading() const
{
    // A restore counts from the moment it is asked for: the master may already have applied its
    // parameters on the message thread while the job that finishes it waits to start.
    if (loadsOnCaller.load() > 0 || isRestorePending())
        return true;

    if (loadSaveThread == nullptr || ! loadSaveThread->isThreadRunning())
        return false;

    const int mode = loadSaveThread->mode.load();
    return mode == settingsMode || mode == restoreMode;
}

bool HostState::stopLoadSaveThread (int timeoutMs)
{
    if (loadSaveThread == nullptr)
        return true;

    const bool stoppingSettingsLoad = loadSaveThread->isThreadRunning() && loadSaveThread->mode.load() == settingsMode;
    const bool stopped = stopThreadWithoutKilling (*loadSaveThread, timeoutMs);
    // A settings application the stopped job posted does not run any more (the job started again
    // later applies them).
    settingsCall.disarm();

    // A settings load stopped before it could apply anything must be started again later, so the
    // placeholder forgets that one was started.
    if (stoppingSettingsLoad && ! settingsApplied.load())
    {
        const juce::ScopedLock sl (treeLock);
        if (! settingsTree.hasProperty ("pluginName"))
            settingsTree.removeProperty ("loaded", nullptr);
    }

    return stopped;
}

void HostState::startLoadSaveJob (int mode, juce::ValueTree tree, int stopTimeoutMs, int generation,
                                  const juce::String& presetName, bool parametersApplied)
{
    auto& job = *loadSaveThread;
    stopLoadSaveThread (stopTimeoutMs);

    job.mode.store (mode);
    if (mode == restoreMode)
    {
        job.tree = tree;
        job.generation = generation;
        job.presetName = presetName;
        job.parametersApplied = parametersApplied;
    }

    job.startThread();
}

void HostState::waitForOutputFade (int stepMs, int maxSteps)
{
    // The audio frame lowers the output while the processor reports a load. An audio thread that
    // stopped calling (a host that stopped processing without suspending) would never finish it.
    ++loadsOnCaller;
    auto blocksSeen = processedBlocks.load();
    int stalledMs = 0;
    for (int i = 0; i < maxSteps; ++i)
    {
        if (! owner.isMaster() || heardLevelDb.load() <= AudioFrame::silenceDb || owner.isSuspended())
            break;
        juce::Thread::sleep (stepMs);

        const auto blocks = processedBlocks.load();
        stalledMs = blocks == blocksSeen ? stalledMs + stepMs : 0;
        blocksSeen = blocks;
        if (stalledMs >= stalledAudioMs)
            break;
    }
    --loadsOnCaller;
}

juce::ValueTree HostState::getStateTree() const
{
    const juce::ScopedLock sl (treeLock);
    return stateTree;
}

juce::ValueTree HostState::getReferenceState() const
{
    const juce::ScopedLock sl (treeLock);
    return referenceState;
}

void HostState::resetMetaAndState()
{
    const juce::ScopedLock al (applyLock);
    if (mustGiveWay())
        return;
    meta = juce::ValueTree (metaType);
    const juce::ScopedLock sl (treeLock);
    stateTree = juce::ValueTree (stateType);
}

void HostState::setOwned (bool owned)
{
    const juce::ScopedLock al (applyLock);
    if ((bool) meta.getProperty (ownedId, false) != owned)
        meta.setProperty (ownedId, owned, nullptr);
}

void HostState::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state (stateType);
    {
        const juce::ScopedLock al (applyLock);
        state.copyPropertiesFrom (meta, nullptr);
    }
    writeHostState (state);

    juce::MemoryOutputStream out (destData, false);
    state.writeToStream (out);
}

void HostState::setStateInformation (const void* data, int sizeInBytes)
{
    // What the host sets from here on is newer than this session, also while the call waits for a job, a
    // preset save or another restore.
    const RestoreCall call (*this);

    // A blob that is not a complete tree (truncated, corrupt) counts as unreadable: the metadata
    // is cleared and no parameter changes.
    juce::ValueTree tree;
    if (sizeInBytes > 0 && isWellFormedTreeStream (data, (size_t) sizeInBytes))
        tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);

    // Counted before anything is applied: a load the processor started on its own that has not put its
    // values in yet gives way, and one that has is overwritten by what follows (it holds applyLock).
    ++hostActions;
    {
        // The session's metadata always goes in, never dropped: a restore job holding the load/save lock is out
        // of date and asked to end, a preset save is waited for (the lock is taken before applyLock, in the
        // order they take them).
        if (loadSaveThread != nullptr && loadSaveThread->isThreadRunning()
            && loadSaveThread->mode.load() == restoreMode)
            loadSaveThread->signalThreadShouldExit();
        const juce::ScopedLock sl (loadSaveLock);
        const juce::ScopedLock al (applyLock);
        mergeHostMeta (tree);
        // A host's session is what the user left: the default preset must not replace it after a prepare.
        if (tree.isValid())
            hostStateRestored.store (true);
    }
    // The host reads the parameters as soon as this returns, on whatever thread it called from.
    requestRestore (tree, true, {}, call);
}

void HostState::writeHostState (juce::ValueTree& target)
{
    const auto node = writeStateNode();
    auto child = target.getOrCreateChildWithName (node.getType(), nullptr);
    child.copyPropertiesAndChildrenFrom (node, nullptr);

    juce::ValueTree asset;
    {
        // A host's restore on another thread may be replacing it.
        const juce::ScopedLock al (applyLock);
        asset = meta.getChildWithName (assetId).createCopy();
    }
    if (asset.isValid())
        target.addChild (asset, 0, nullptr);
}

juce::ValueTree HostState::writeStateNode()
{
    juce::ValueTree node (owner.getStateIdentifier());

    if (isRestorePending())
    {
        // The live values are about to be replaced: report what they are becoming, with the values the host
        // or the user set since the restore put its own in place. Never the live values as a whole: a job
        // still finishing an older restore may be passing through them.
        {
            const juce::ScopedLock sl (treeLock);
            if (pendingNode.isValid())
                node.copyPropertiesAndChildrenFrom (pendingNode, nullptr);
        }
        if (recordingRestore.load() != 0)
        {
            // A restore that applied on its caller's thread put Enabled and the strips in place there
            // (a preset leaves the master's Enabled as it is).
            parts.enabled.saveState (node);
            auto inNode = node.getOrCreateChildWithName (inNodeId, nullptr);
            parts.in.saveState (inNode);
            auto outNode = node.getOrCreateChildWithName (outNodeId, nullptr);
            parts.out.saveState (outNode);
            for (const auto& set : getValuesSetSinceApplied())
                parts.params[set.first]->saveState (node);
        }
    }
    else
    {
        writeLiveNode (node);
    }

    {
        const juce::ScopedLock al (applyLock);
        if (meta.hasProperty (nameId))
            node.setProperty (loadedPresetId, meta[nameId], nullptr);
    }

    if (! isRestorePending())
    {
        const juce::ScopedLock sl (treeLock);
        referenceState = stateTree.createCopy();
    }

    return node;
}

void HostState::mergeHostMeta (juce::ValueTree tree)
{
    const juce::ScopedLock al (applyLock);
    if (mustGiveWay())
        return;
    // A preset save or a restore job reads the metadata under the load/save lock: meanwhile the merge is
    // dropped, as it always was.
    const juce::ScopedTryLock tl (loadSaveLock);
    if (! tl.isLocked())
        return;

    ++metaMerges;
    meta.copyPropertiesFrom (tree, nullptr);

    // The tree's metadata replaces the old whole: its asset, or none (an older one left behind would be
    // saved with a session that never had it).
    replaceAsset (tree.getChildWithName (assetId));

    if (const auto stateChild = meta.getChildWithName (stateType); stateChild.isValid())
        meta.removeChild (stateChild, nullptr);
}

void HostState::replaceAsset (const juce::ValueTree& asset)
{
    for (int i = meta.getNumChildren(); --i >= 0;)
        if (meta.getChild (i).hasType (assetId))
            meta.removeChild (i, nullptr);
    if (asset.isValid())
        meta.addChild (asset.createCopy(), 0, nullptr);
}

void HostState::requestRestore (juce::ValueTree tree, bool fromHost, const PresetFileRead& presetRead)
{
    const RestoreCall call (*this);
    requestRestore (tree, fromHost, presetRead, call);
}

void HostState::requestRestore (juce::ValueTree tree, bool fromHost, const PresetFileRead& presetRead,
                                const RestoreCall& call)
{
    if (! tree.isValid())
        return;

    // What the host sees is in place, and the host told, before a host's restore returns: the master
    // sets it on the caller's thread once the output has faded (the restore is pending from then on, so the
    // output stays faded until the job has done the rest). The fade is waited for before applyLock is
    // taken, so a restore on another thread never waits for this one's fade.
    const bool applyHere = owner.isMaster() && (fromHost || juce::MessageManager::existsAndIsCurrentThread());
    if (applyHere)
        waitForOutputFade (5, 100);

    bool parametersApplied = false;
    {
        const juce::ScopedLock al (applyLock);
        // A load the processor started on its own changes nothing once the host has acted; what the host sets
        // after this check was kept since the call and goes back over the load's values.
        if (mustGiveWay())
            return;
        parametersApplied = applyRestore (tree, fromHost, applyHere, presetRead, call);
    }

    if (parametersApplied)
    {
        owner.announceParameterValues();
        owner.tellHostOfRestore();
    }
}

bool HostState::applyRestore (juce::ValueTree tree, bool fromHost, bool applyHere, const PresetFileRead& presetRead,
                              const RestoreCall& call)
{
    const auto id = owner.getStateIdentifier();
    auto node = tree.getChildWithName (id);
    if (! node.isValid() && id == juce::Identifier ("Zephral"))
        node = tree.getChildWithName ("Mornick");

    juce::ValueTree current;
    {
        const juce::ScopedLock sl (treeLock);

        if (node.isValid())
        {
            // A copy of the room's own: the tree the node came in is dropped on its caller's thread, which
            // tells its children, while another thread may be replacing this node.
            stateTree = node.createCopy();
            tree.removeProperty (stateProperty, nullptr);
        }

        if (tree.hasProperty (stateProperty))
            if (auto decoded = decodeStateProperty (tree[stateProperty]); decoded.isValid())
                stateTree = decoded;

        referenceState = stateTree;
        current = stateTree;
    }

    if (current.hasProperty (loadedPresetId))
    {
        const auto file = owner.findPresetFile (current[loadedPresetId].toString());
        if (file.existsAsFile())
        {
            // The file a load has just read is not read again.
            auto fileTree = presetRead.tree.isValid() && file == presetRead.file ? presetRead.tree.createCopy()
                                                                                 : owner.readPresetFile (file);
            if (fileTree.isValid())
            {
                juce::ValueTree presetNode;
                if (fileTree.hasProperty (stateProperty))
                    presetNode = decodeStateProperty (fileTree[stateProperty]);
                else if (const auto child = fileTree.getChildWithName (id); child.isValid())
                    presetNode = child.createCopy();

                if (presetNode.isValid())
                {
                    const juce::ScopedLock sl (treeLock);
                    referenceState = presetNode;
                }

                for (int i = 0; i < fileTree.getNumProperties(); ++i)
                {
                    const auto name = fileTree.getPropertyName (i);
                    meta.setProperty (name, fileTree[name], nullptr);
                }
                meta.removeProperty (stateProperty, nullptr);
                replaceAsset (fileTree.getOrCreateChildWithName (assetId, nullptr));
            }
            else
            {
                meta.removeAllProperties (nullptr);
            }
        }
    }

    auto presetName = meta[nameId].toString();
    if (presetName.isEmpty())
        presetName = current[loadedPresetId].toString();

    // The job gets a copy of its own, and saves meanwhile report another, so neither thread
    // touches a tree that the other one writes.
    const int generation = ++restoresRequested;
    {
        const juce::ScopedLock sl (treeLock);
        pendingNode = current.createCopy();
    }
    // What was set before this call belongs to the older state; what the host set since (while this waited
    // for a fade, another restore, the preset file) is newer and goes back over this restore's values.
    forgetValuesSetSinceApplied();
    restoreMark.store (call.mark);
    // Older values go, so none lingers until the count comes round again (unless one is kept meanwhile).
    for (auto& slot : setSinceApplied)
        if (auto kept = slot.load(); kept != 0 && ! isNewerThan ((juce::uint32) (kept >> 32), call.mark))
            slot.compare_exchange_strong (kept, 0);

    bool parametersApplied = false;
    if (applyHere && current.getNumChildren() > 0)
    {
        // A value the host or the user sets from here on is newer than this restore, even one set while
        // the restore's own values are going in (on the audio thread, say): it is put back over them.
        recordingRestore.store (generation);
        owner.restoreHostVisibleState (current.createCopy(), fromHost);
        reapplyValuesSetSinceApplied();
        parametersApplied = true;
    }

    // Posted under applyLock: jobs start in the order their restores were applied, the last one last.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<HostState> (this), job = current.createCopy(), generation, presetName,
         parametersApplied]
        {
            if (auto* state = weak.get())
                state->startLoadSaveJob (restoreMode, job, restoreStopTimeoutMs, generation, presetName,
                                         parametersApplied);
        });
    return parametersApplied;
}

void HostState::loadStateNow (juce::ValueTree tree)
{
    stopLoadSaveThread (loadStopTimeoutMs);
    resetMetaAndState();
    mergeHostMeta (tree);
    waitForOutputFade (10, 50);
    requestRestore (tree, false);
}

void HostState::runRestore (PlugLoadSave& job)
{
    // Fade: the audio frame lowers the output while the job runs; wait until it is quiet.
    for (int i = 0; i < 20; ++i)
    {
        if (! owner.isMaster() || heardLevelDb.load() <= AudioFrame::silenceDb || owner.isSuspended())
            break;
        if (job.threadShouldExit())
            return;
        job.wait (25);
    }

    auto& t = job.tree;
    if (job.threadShouldExit() || isSuperseded (job))
        return;
    if (t.getNumChildren() == 0)
    {
        // Nothing to restore: the state as it stands is what was loaded.
        presetMark.markLoaded();
        return;
    }

    // A master's restore that gets here came from a preset, never from the host. Its values go in only
    // while it is the newest restore (a newer one's values, put in on its caller's thread, stay), and what
    // the host sets meanwhile is put back over them.
    if (! job.parametersApplied)
    {
        const juce::ScopedLock al (applyLock);
        if (isSuperseded (job))
            return;
        recordingRestore.store (job.generation);
        owner.restoreHostVisibleState (t, false);
        reapplyValuesSetSinceApplied();
    }

    if (job.threadShouldExit() || isSuperseded (job))
        return;
    if (t.isValid())
        modulation.readModulatorState (t, readModCount (t));

    if (job.threadShouldExit() || isSuperseded (job))
        return;
    if (const auto session = t.getChildWithName (sessionId); session.isValid())
        owner.loadSessionState (session);
    owner.loadExtraState (t);
    // The rest of the node (the sub-processors' nodes) holds values of parameters that were set after
    // this restore put them in place: those values are put back, unless a newer restore came in meanwhile.
    // What was set before it belongs to the older session; checked under applyLock, which a restore holds
    // while it puts its own values in, so none lands between the check and the writes.
    {
        const juce::ScopedLock al (applyLock);
        if (isSuperseded (job))
            return;
        reapplyValuesSetSinceApplied();
    }

    if (job.threadShouldExit())
        return;

    // What the restore put in place is the preset's (or the session's) from here on, marked before the
    // processor stops reporting the load, so an edit made once it has ended is compared with it.
    presetMark.markLoaded();

    // Done: saves report the live values again from here on.
    restoresServed.store (juce::jmax (restoresServed.load(), job.generation));

    const juce::WeakReference<HostState> weak (this);

    // The metadata belongs to the callers' threads; a settings load waits for this job to end. A restore
    // that came meanwhile brought metadata of its own, which this must not change.
    if (job.presetName == "Default")
        juce::MessageManager::callAsync (
            [weak, generation = job.generation, merges = metaMerges.load()]
            {
                auto* state = weak.get();
                if (state == nullptr)
                    return;
                const juce::ScopedLock al (state->applyLock);
                if (state->restoresRequested.load() == generation && state->metaMerges.load() == merges)
                    state->owner.setOwned (true);
            });

    // A host that got the values on its own thread was told there; hearing of it again from here
    // would reach the framework's listeners on the message thread, which a VST3 on Linux runs apart
    // from the host's thread (the host may be preparing or closing the plug-in meanwhile). Values this
    // job restored itself reach the host on the message thread. The latency is no part of this: it
    // follows the effect's delay when the host prepares or the next block runs.
    if (owner.isMaster())
        juce::MessageManager::callAsync (
            [weak, announce = ! job.parametersApplied]
            {
                if (auto* state = weak.get())
                {
                    state->startSettingsLoad();
                    if (announce)
                    {
                        state->owner.announceParameterValues();
                        state->owner.tellHostOfRestore();
                    }
                }
            });

    owner.stateChanged();
    modulation.getModListBroadcaster().sendChangeMessage();
}

void HostState::recordValueSet (int parameterIndex, float newValue)
{
    presetMark.requestCheck();

    // What the processor announces itself after a restore is no action of the host's.
    if (announcingOnThisThread)
        return;

    // A listener may hear of a value late: the VST3 wrapper and the parameters tell of a value set on another
    // thread from a timer, passing what the parameter holds when it fires. That may be the value the host set
    // before a restore that is under way: never taken from a restore's call until its values are in (the
    // value the host set meanwhile was kept as it was set), and otherwise the parameter's value as it is then
    // (the one passed, for a change heard at once).
    const juce::ScopedTryLock al (applyLock);
    if (! al.isLocked())
        return;
    const auto* changed = owner.getHostParameters()[parameterIndex];
    const float value = changed != nullptr ? changed->getValue() : newValue;
    const auto i = countHostAction (changed);
    if (i < 0 || recordingRestore.load() == 0 || ! isRestorePending())
        return;
    // Counted before the check: a restore call that starts after it takes a later count.
    const auto count = nextCount();
    if (restoreCallsRunning.load() == 0)
        keepValue (i, value, count);
}

void HostState::recordHostValue (int parameterIndex, float newValue) noexcept
{
    // Also the audio thread's (the host's automation, a learned controller): nothing here locks or
    // allocates, nor reads a thread-local (the first read on a thread may allocate in a loaded library).
    presetMark.requestCheck();
    const auto* changed = owner.getHostParameters()[parameterIndex];
    // Counted before the value is kept: a load of the processor's own that has not seen the count kept it.
    const auto i = countHostAction (changed);
    // A value the parameter already holds changes nothing: a host's block sends again, while a restore's call
    // waits for its fade, what the host set before that call.
    if (i < 0 || changed->getValue() == newValue)
        return;
    if (restoreCallsRunning.load() > 0 || (recordingRestore.load() != 0 && isRestorePending()))
        keepValue (i, newValue, nextCount());
}

int HostState::countHostAction (const juce::AudioProcessorParameter* changed) noexcept
{
    for (int i = 0; i < parts.params.size() && i < maxRecordedParams; ++i)
    {
        if (parts.params[i] == changed)
        {
            // Settings (Enabled among them) belong to the user's setup, not to this instance's sound.
            if (parts.params[i]->settingsKind == MidiParam::SettingsKind::processorNode)
                ++hostActions;
            return i;
        }
    }
    return -1;
}

bool HostState::isNewerThan (juce::uint32 count, juce::uint32 mark) noexcept
{
    // By the distance: the count wraps.
    return (juce::int32) (count - mark) > 0;
}

juce::uint32 HostState::nextCount() noexcept
{
    auto count = ++valuesRecorded;
    if (count == 0)
        count = ++valuesRecorded;
    return count;
}

void HostState::keepValue (int index, float value, juce::uint32 count) noexcept
{
    static_assert (std::atomic<juce::uint64>::is_always_lock_free, "the audio thread keeps values");
    juce::uint32 bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    setSinceApplied[(size_t) index].store (((juce::uint64) count << 32) | bits);
}

bool HostState::isSuperseded (const PlugLoadSave& job) const noexcept
{
    // A newer restore's job follows and does all of this with the newer node.
    return job.generation != restoresRequested.load();
}

void HostState::reapplyValuesSetSinceApplied()
{
    for (const auto& [index, value] : getValuesSetSinceApplied())
        parts.params[index]->setNormalisedValue (value, false);
}

bool HostState::shouldGiveWay()
{
    const juce::ScopedLock al (applyLock);
    return mustGiveWay();
}

bool HostState::hasGivenWay() const noexcept
{
    for (auto* g = giveWayOnThisThread; g != nullptr; g = g->previous)
        if (&g->state == this && g->gave)
            return true;
    return false;
}

bool HostState::isOwnLoadOnThisThread() const noexcept
{
    for (auto* g = giveWayOnThisThread; g != nullptr; g = g->previous)
        if (&g->state == this)
            return true;
    return false;
}

void HostState::forgetValuesSetSinceApplied()
{
    recordingRestore.store (0);
}

juce::Array<std::pair<int, float>> HostState::getValuesSetSinceApplied() const
{
    juce::Array<std::pair<int, float>> set;
    if (recordingRestore.load() == 0)
        return set;

    const auto mark = restoreMark.load();
    for (int i = 0; i < parts.params.size() && i < maxRecordedParams; ++i)
    {
        const auto kept = setSinceApplied[(size_t) i].load();
        const auto count = (juce::uint32) (kept >> 32);
        if (count == 0 || ! isNewerThan (count, mark))
            continue;
        const auto bits = (juce::uint32) kept;
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof (value));
        if (auto* p = parts.params[i]; p != nullptr && p->settingsKind == MidiParam::SettingsKind::processorNode)
            set.add ({ i, value });
    }
    return set;
}

void HostState::restoreHostVisibleState (juce::ValueTree node, bool fromHost)
{
    // Enabled is written first. A sub-processor always takes it from its node; the master only from a
    // host's session that has it (its value beats the per-plug-in setting a new instance starts from;
    // a preset never switches the effect on or off).
    const bool sessionEnabled = owner.isMaster() && fromHost
                                && node.getChildWithName (parts.enabled.getStateKey()).isValid();
    if (! owner.isMaster() || sessionEnabled)
        parts.enabled.loadState (node);
    if (sessionEnabled)
        enabledFromSession.store (true);

    const bool hasSession = node.getChildWithName (sessionId).isValid();
    for (int i = 0; i < parts.params.size(); ++i)
    {
        if (juce::Thread::currentThreadShouldExit())
            return;
        auto* p = parts.params[i];
        if (p != nullptr
            && (p->settingsKind == MidiParam::SettingsKind::processorNode
                || (p->settingsKind == MidiParam::SettingsKind::settings && hasSession))
            && p->getValueObject() != parts.enabled.getValueObject() && ! valuesLeftToOwner.contains (i))
            p->loadState (node);
    }

    // The strips hold Drive and Post Gain.
    parts.in.loadState (node.getOrCreateChildWithName (inNodeId, nullptr));
    parts.out.loadState (node.getOrCreateChildWithName (outNodeId, nullptr));
}

void HostState::leaveValueToOwner (int index)
{
    jassert (juce::isPositiveAndBelow (index, parts.params.size()));
    valuesLeftToOwner.addIfNotAlreadyThere (index);
}

//==============================================================================
void HostState::startSettingsLoad()
{
    if (! owner.isMaster())
        return;

    // A restore under way starts the settings load itself when it ends; stopping it here would
    // lose the state it is applying.
    if (isRestorePending())
        return;

    {
        const juce::ScopedLock sl (treeLock);
        if (settingsTree.getNumProperties() > 0)
            return;
        settingsTree.setProperty (loadedId, true, nullptr);
    }

    startLoadSaveJob (settingsMode, {}, settingsStopTimeoutMs, 0, {});
}

void HostState::runSettingsLoad (PlugLoadSave& job)
{
    if (job.threadShouldExit())
        return;

    owner.loadSettings();

    if (! job.threadShouldExit())
        owner.stateChanged();
}

juce::ValueTree HostState::getSettingsTree() const
{
    const juce::ScopedLock sl (treeLock);
    return settingsTree;
}

void HostState::loadSettings()
{
    if (juce::Thread::currentThreadShouldExit())
        return;

    // Reading the file is this thread's work; what it changes, the host reads, so that happens on the
    // message thread while this job waits (the output stays faded meanwhile).
    auto settings = parts.shared.getSettings (owner.getProductName());
    if (! settings.isValid())
        return;

    if (isMessageThread())
    {
        applySettings (settings);
        return;
    }

    auto applied = std::make_shared<juce::WaitableEvent>();
    settingsCall.run (
        [this, settings, applied]
        {
            applySettings (settings);
            applied->signal();
        });
    while (! applied->wait (10))
        if (juce::Thread::currentThreadShouldExit())
            return;
}

void HostState::applySettings (juce::ValueTree settings)
{
    {
        const juce::ScopedLock sl (treeLock);
        settingsTree = settings;
    }

    settings.setProperty (pluginNameId, owner.getProductName(), nullptr);
    API_Adaptor::setSettingsBaseAddress (settings["serviceAddress"].toString());

    parts.live.loadState (settings);
    owner.setLiveMode (parts.live.getCurrentValue() != 0.0f);

    parts.armToRecord.store ((bool) settings.getProperty (armToRecId, parts.armToRecord.load()));

    juce::StringArray slots;
    for (int i = 0; i < numFavouriteSlots; ++i)
        slots.add (settings.getProperty (favouriteKey (i), owner.getProgramName (i)).toString());
    {
        // A slot the musician set before the settings came (an editor closed meanwhile) keeps that name.
        const juce::ScopedLock sl (slotsLock);
        for (int i = 0; i < numFavouriteSlots; ++i)
            if (slotSetEarly[(size_t) i])
                slots.set (i, earlySlotNames[(size_t) i]);
        quickLaunchSlots = slots;
    }

    // Enabled's setting is where a new instance starts; a session that brought its own keeps it. Under
    // applyLock, so a host's restore on another thread comes wholly before or after.
    {
        const juce::ScopedLock al (applyLock);
        const bool keepEnabled = enabledFromSession.load();
        const float enabled = parts.enabled.getCurrentValue();
        for (auto* p : parts.params)
            if (p != nullptr)
                p->loadSettings (settings);
        if (keepEnabled && parts.enabled.getCurrentValue() != enabled)
            parts.enabled.setNormalisedValue (parts.enabled.isInverted() ? 1.0f - enabled : enabled, false);
    }

    owner.onSettingsTreeLoaded (settings);
    settingsApplied.store (true);
    // The user's settings (a parameter's inversion, say) are no edit of the preset.
    presetMark.markIfUnchanged();
    parts.shared.enableSaving();
    // An editor built before now shows the stored slots once it hears of it, also when the job is
    // stopped before its own change message.
    owner.stateChanged();
}

void HostState::saveSettings()
{
    auto settings = getSettingsTree();

    {
        const juce::ScopedLock sl (slotsLock);
        for (int i = 0; i < numFavouriteSlots; ++i)
            settings.setProperty (favouriteKey (i), quickLaunchSlots[i], nullptr);
    }

    parts.live.saveState (settings);
    settings.setProperty (armToRecId, parts.armToRecord.load(), nullptr);

    for (auto* p : parts.params)
        if (p != nullptr)
            p->saveSettings (settings);

    // Settings that never loaded hold only defaults: the user's file stays as it is.
    if (! settings.hasProperty (pluginNameId))
        return;

    const auto name = settings[pluginNameId].toString();

    // Written through a temporary file; a failed write keeps the old file and is logged.
    parts.shared.saveSettings (name, settings);
}

void HostState::setQuickLaunchPreset (int i, const juce::String& name)
{
    if (i < 0)
        return;

    const juce::ScopedLock sl (slotsLock);
    if (i < numFavouriteSlots && areQuickLaunchSlotsPending())
    {
        slotSetEarly[(size_t) i] = true;
        earlySlotNames[(size_t) i] = name;
    }

    if (i < quickLaunchSlots.size())
        quickLaunchSlots.set (i, name);
    else
        quickLaunchSlots.add (name);
}

bool HostState::areQuickLaunchSlotsPending() const
{
    return owner.isMaster() && ! settingsApplied.load();
}

juce::String HostState::getQuickLaunchPresetName (int i)
{
    juce::String slot;
    {
        const juce::ScopedLock sl (slotsLock);
        if (i < 0 || i >= quickLaunchSlots.size())
            return {};
        slot = quickLaunchSlots[i];
    }

    return slot.isNotEmpty() ? slot : owner.getProgramName (i);
}
