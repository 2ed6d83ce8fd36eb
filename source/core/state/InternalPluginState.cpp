#include "core/InternalPlugin.h"
#include "core/shared/ShortestUtf8.h"
#include "core/state/PlugLoadSave.h"

#include <cmath>
#include <limits>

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

//==============================================================================
/** Bounds-checked walk over a binary tree stream, mirroring the framework's reader. */
class TreeStreamChecker
{
public:
    TreeStreamChecker (const void* data, size_t size) : bytes (static_cast<const juce::uint8*> (data)), end (size) {}

    bool tree (int depth)
    {
        if (depth > InternalPlugin::maxTreeDepth || ! nonEmptyString())
            return false;

        int numProps = 0;
        if (! compressedInt (numProps) || numProps < 0)
            return false;

        for (int i = 0; i < numProps; ++i)
            if (! nonEmptyString() || ! value (0))
                return false;

        int numChildren = 0;
        if (! compressedInt (numChildren) || numChildren < 0)
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! tree (depth + 1))
                return false;

        return true;
    }

private:
    bool take (size_t n)
    {
        if (n > end - pos)
            return false;
        pos += n;
        return true;
    }

    bool compressedInt (int& result)
    {
        if (pos >= end)
            return false;

        const auto sizeByte = bytes[pos++];
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || (size_t) numBytes > end - pos)
            return false;

        juce::uint32 n = 0;
        for (int i = 0; i < numBytes; ++i)
            n |= (juce::uint32) bytes[pos++] << (8 * i);

        if (n > (juce::uint32) std::numeric_limits<int>::max())
            return false;

        result = (sizeByte & 0x80) != 0 ? -(int) n : (int) n;
        return true;
    }

    bool nonEmptyString()
    {
        const auto start = pos;
        while (pos < end && bytes[pos] != 0)
            ++pos;

        if (pos >= end)
            return false;

        ++pos;
        return pos - start > 1 && validText (start, pos - 1 - start);
    }

    // Names and texts must be UTF-8 as the framework writes it: it keeps the bytes as they are, and its writer
    // measures them by decoding, so a damaged or longer-than-needed sequence never writes back as it was.
    bool validText (size_t start, size_t length) const
    {
        return isShortestUtf8 (reinterpret_cast<const char*> (bytes + start), length);
    }

    bool value (int depth)
    {
        int numBytes = 0;
        if (! compressedInt (numBytes) || numBytes < 0 || depth > InternalPlugin::maxTreeDepth)
            return false;

        if (numBytes == 0)
            return true;

        if ((size_t) numBytes > end - pos)
            return false;

        const auto payloadEnd = pos + (size_t) numBytes;
        const auto marker = bytes[pos++];

        switch (marker)
        {
            case 1: return numBytes == 5 && take (4); // int
            case 6:                                   // int64
            case 4: return numBytes == 9 && take (8); // double
            case 2:                                   // true
            case 3:                                   // false
            case 9: return numBytes == 1;             // undefined
            case 7:                                   // array
            {
                int count = 0;
                if (! compressedInt (count) || count < 0)
                    return false;

                for (int i = 0; i < count; ++i)
                    if (pos >= payloadEnd || ! value (depth + 1))
                        return false;

                return pos == payloadEnd;
            }
            case 5: return validText (pos, (size_t) numBytes - 1) && take ((size_t) numBytes - 1); // string
            default: return take ((size_t) numBytes - 1);                                          // binary, unknown
        }
    }

    const juce::uint8* bytes;
    size_t end;
    size_t pos = 0;
};

/** A node stored as the Base64 text of a binary tree stream; invalid when it is not one. */
juce::ValueTree decodeStateProperty (const juce::var& text)
{
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text.toString()) || block.isEmpty())
        return {};

    if (! InternalPlugin::isWellFormedTreeStream (block.getData(), block.getSize()))
        return {};

    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}
} // namespace

//==============================================================================
bool InternalPlugin::isWellFormedTreeStream (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;

    TreeStreamChecker checker (data, numBytes);
    return checker.tree (0);
}

int InternalPlugin::readModCount (const juce::ValueTree& processorNode)
{
    if (! processorNode.hasProperty (numOfModsId))
        return defaultModCount;

    return juce::jlimit (1, maxMods, (int) processorNode.getProperty (numOfModsId));
}

//==============================================================================
void InternalPlugin::initialiseHostState()
{
    loadSaveThread = std::make_unique<PlugLoadSave> (*this);
    meta.addListener (this);
    stateTree.addListener (this);
}

void InternalPlugin::releaseHostState()
{
    meta.removeListener (this);
    stateTree.removeListener (this);
}

bool InternalPlugin::isLoading()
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

bool InternalPlugin::isSaving()
{
    return false;
}

bool InternalPlugin::stopLoadSaveThread (int timeoutMs)
{
    if (loadSaveThread == nullptr)
        return true;

    const bool stoppingSettingsLoad = loadSaveThread->isThreadRunning() && loadSaveThread->mode.load() == settingsMode;
    const bool stopped = loadSaveThread->stopThread (timeoutMs);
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

void InternalPlugin::startLoadSaveJob (int mode, juce::ValueTree tree, int stopTimeoutMs, int generation,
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

void InternalPlugin::waitForOutputFade (int stepMs, int maxSteps)
{
    // The audio frame lowers the output while the processor reports a load. An audio thread that
    // stopped calling (a host that stopped processing without suspending) would never finish it.
    ++loadsOnCaller;
    auto blocksSeen = processedBlocks.load();
    int stalledMs = 0;
    for (int i = 0; i < maxSteps; ++i)
    {
        if (! masterProcessor || heardLevelDb.load() <= silenceDb || isSuspended())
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

//==============================================================================
juce::ValueTree InternalPlugin::getStateTree() const
{
    const juce::ScopedLock sl (treeLock);
    return stateTree;
}

juce::ValueTree InternalPlugin::getReferenceState() const
{
    const juce::ScopedLock sl (treeLock);
    return referenceState;
}

void InternalPlugin::resetMetaAndState()
{
    meta = juce::ValueTree (metaType);
    const juce::ScopedLock sl (treeLock);
    stateTree = juce::ValueTree (stateType);
}

void InternalPlugin::setOwned (bool owned)
{
    if ((bool) meta.getProperty (ownedId, false) != owned)
        meta.setProperty (ownedId, owned, nullptr);
}

//==============================================================================
void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state (stateType);
    state.copyPropertiesFrom (meta, nullptr);
    writeHostState (state);

    juce::MemoryOutputStream out (destData, false);
    state.writeToStream (out);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    // A blob that is not a complete tree (truncated, corrupt) counts as unreadable: the metadata
    // is cleared and no parameter changes.
    juce::ValueTree tree;
    if (sizeInBytes > 0 && isWellFormedTreeStream (data, (size_t) sizeInBytes))
        tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);

    mergeHostMeta (tree);
    // A host's session is what the user left: the default preset must not replace it after a prepare.
    if (tree.isValid())
        hostStateRestored.store (true);
    // The host reads the parameters as soon as this returns, on whatever thread it called from.
    requestRestore (tree, true);
}

void InternalPlugin::writeParameterState (juce::ValueTree& node)
{
    enabledParam.saveState (node);
    for (auto* p : params)
        if (p != nullptr && p->settingsKind == 0)
            p->saveState (node);

    auto inNode = node.getOrCreateChildWithName (inNodeId, nullptr);
    in.saveState (inNode);
    auto outNode = node.getOrCreateChildWithName (outNodeId, nullptr);
    out.saveState (outNode);
}

void InternalPlugin::writeHostState (juce::ValueTree& target)
{
    const auto node = writeStateNode();
    auto child = target.getOrCreateChildWithName (node.getType(), nullptr);
    child.copyPropertiesAndChildrenFrom (node, nullptr);

    const auto asset = meta.getChildWithName (assetId);
    if (asset.isValid())
        target.addChild (asset.createCopy(), 0, nullptr);
}

juce::ValueTree InternalPlugin::writeStateNode()
{
    juce::ValueTree node (getStateIdentifier());

    if (isRestorePending())
    {
        // The live values are about to be replaced: report what they are becoming, with the values as
        // they are now once the restore has put its own in place (the host may have set some since).
        {
            const juce::ScopedLock sl (treeLock);
            if (pendingNode.isValid())
                node.copyPropertiesAndChildrenFrom (pendingNode, nullptr);
        }
        if (recordingRestore.load() != 0)
            writeParameterState (node);
    }
    else
    {
        writeParameterState (node);
        writeModulatorState (node);
        saveExtraState (node);
    }

    if (meta.hasProperty (nameId))
        node.setProperty (loadedPresetId, meta[nameId], nullptr);

    if (! isRestorePending())
    {
        const juce::ScopedLock sl (treeLock);
        referenceState = stateTree.createCopy();
    }

    return node;
}

void InternalPlugin::mergeHostMeta (juce::ValueTree tree)
{
    const juce::ScopedTryLock tl (loadSaveLock);
    if (! tl.isLocked())
        return;

    meta.copyPropertiesFrom (tree, nullptr);

    if (const auto asset = tree.getChildWithName (assetId); asset.isValid())
        meta.addChild (asset.createCopy(), 0, nullptr);

    if (const auto stateChild = meta.getChildWithName (stateType); stateChild.isValid())
        meta.removeChild (stateChild, nullptr);
}

void InternalPlugin::LoadStateNode (juce::ValueTree tree, bool)
{
    requestRestore (tree, false);
}

void InternalPlugin::requestRestore (juce::ValueTree tree, bool fromHost)
{
    if (! tree.isValid())
        return;

    const auto id = getStateIdentifier();
    auto node = tree.getChildWithName (id);
    if (! node.isValid() && id == juce::Identifier ("Zephral"))
        node = tree.getChildWithName ("Mornick");

    juce::ValueTree current;
    {
        const juce::ScopedLock sl (treeLock);

        if (node.isValid())
        {
            stateTree = node;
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
        const auto file = findPresetFile (getName(), current[loadedPresetId].toString());
        if (file.existsAsFile())
        {
            auto fileTree = readPresetFile (file);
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
                meta.addChild (fileTree.getOrCreateChildWithName (assetId, nullptr).createCopy(), 0, nullptr);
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
    forgetValuesSetSinceApplied();

    // What the host sees is in place, and the host told, before a host's restore returns: the master
    // sets it now, once the output has faded (the restore is pending from here on, so the output
    // stays faded until the job has done the rest).
    bool parametersApplied = false;
    if (masterProcessor && (fromHost || juce::MessageManager::existsAndIsCurrentThread())
        && current.getNumChildren() > 0)
    {
        waitForOutputFade (5, 100);
        restoreHostVisibleState (current.createCopy(), fromHost);
        parametersApplied = true;
        announceParameterValues();
        tellHostOfRestore();
        // From here on a value the host or the user sets is newer than this restore.
        int expected = 0;
        if (generation == restoresRequested.load())
            recordingRestore.compare_exchange_strong (expected, generation);
    }

    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<InternalPlugin> (this), job = current.createCopy(), generation, presetName,
         parametersApplied]
        {
            if (auto* p = weak.get())
                p->startLoadSaveJob (restoreMode, job, restoreStopTimeoutMs, generation, presetName, parametersApplied);
        });
}

void InternalPlugin::loadStateNow (juce::ValueTree tree)
{
    stopLoadSaveThread (loadStopTimeoutMs);
    resetMetaAndState();
    mergeHostMeta (tree);
    waitForOutputFade (10, 50);
    LoadStateNode (tree, false);
}

//==============================================================================
void InternalPlugin::runRestore (PlugLoadSave& job)
{
    // Fade: the audio frame lowers the output while the job runs; wait until it is quiet.
    for (int i = 0; i < 20; ++i)
    {
        if (! masterProcessor || heardLevelDb.load() <= silenceDb || isSuspended())
            break;
        if (job.threadShouldExit())
            return;
        job.wait (25);
    }

    auto& t = job.tree;
    if (job.threadShouldExit() || t.getNumChildren() == 0)
        return;

    // A master's restore that gets here came from a preset, never from the host.
    if (! job.parametersApplied)
        restoreHostVisibleState (t, false);

    if (job.threadShouldExit())
        return;
    readModulatorState (t);

    if (job.threadShouldExit())
        return;
    if (const auto session = t.getChildWithName (sessionId); session.isValid())
        loadSessionState (session);
    loadExtraState (t);
    // The rest of the node (the sub-processors' nodes) holds values of parameters that were set after
    // this restore put them in place: those values are put back.
    for (const auto& [index, value] : getValuesSetSinceApplied())
        params[index]->setNormalisedValue (value, false);

    if (job.threadShouldExit())
        return;

    // Done: saves report the live values again from here on.
    restoresServed.store (juce::jmax (restoresServed.load(), job.generation));

    const juce::WeakReference<InternalPlugin> weak (this);

    // The metadata belongs to the callers' threads; a settings load waits for this job to end.
    if (job.presetName == "Default")
        juce::MessageManager::callAsync (
            [weak]
            {
                if (auto* p = weak.get())
                    p->setOwned (true);
            });

    // A host that got the values on its own thread was told there; hearing of it again from here
    // would reach the framework's listeners on the message thread, which a VST3 on Linux runs apart
    // from the host's thread (the host may be preparing or closing the plug-in meanwhile). Values this
    // job restored itself reach the host on the message thread. The latency is no part of this: it
    // follows the effect's delay when the host prepares or the next block runs.
    if (masterProcessor)
        juce::MessageManager::callAsync (
            [weak, announce = ! job.parametersApplied]
            {
                if (auto* p = weak.get())
                {
                    p->startSettingsLoad();
                    if (announce)
                    {
                        p->announceParameterValues();
                        p->tellHostOfRestore();
                    }
                }
            });

    sendChangeMessage();
    modListBroadcaster.sendChangeMessage();
}

void InternalPlugin::parameterValueChanged (int parameterIndex, float newValue)
{
    // Also the audio thread's (a learned controller): nothing here locks or allocates.
    if (recordingRestore.load() == 0 || ! isRestorePending())
        return;

    const auto* changed = getParameters()[parameterIndex];
    for (int i = 0; i < params.size() && i < maxRecordedParams; ++i)
    {
        if (params[i] == changed)
        {
            setSinceApplied[(size_t) i].store (newValue);
            return;
        }
    }
}

void InternalPlugin::forgetValuesSetSinceApplied()
{
    recordingRestore.store (0);
    for (auto& value : setSinceApplied)
        value.store (std::numeric_limits<float>::quiet_NaN());
}

juce::Array<std::pair<int, float>> InternalPlugin::getValuesSetSinceApplied() const
{
    juce::Array<std::pair<int, float>> set;
    if (recordingRestore.load() == 0)
        return set;

    for (int i = 0; i < params.size() && i < maxRecordedParams; ++i)
    {
        const float value = setSinceApplied[(size_t) i].load();
        if (auto* p = params[i]; p != nullptr && p->settingsKind == 0 && ! std::isnan (value))
            set.add ({ i, value });
    }
    return set;
}

void InternalPlugin::restoreHostVisibleState (juce::ValueTree node, bool fromHost)
{
    // Enabled is written first. A sub-processor always takes it from its node; the master only from a
    // host's session that has it (its value beats the per-plug-in setting a new instance starts from;
    // a preset never switches the effect on or off).
    const bool sessionEnabled = masterProcessor && fromHost
                                && node.getChildWithName (enabledParam.getStateKey()).isValid();
    if (! masterProcessor || sessionEnabled)
        enabledParam.loadState (node);
    if (sessionEnabled)
        enabledFromSession.store (true);

    const bool hasSession = node.getChildWithName (sessionId).isValid();
    for (int i = 0; i < params.size(); ++i)
    {
        if (juce::Thread::currentThreadShouldExit())
            return;
        auto* p = params[i];
        if (p != nullptr && (p->settingsKind == 0 || (p->settingsKind == 1 && hasSession))
            && p->getValueObject() != enabledParam.getValueObject() && ! valuesLeftToOwner.contains (i))
            p->loadState (node);
    }

    // The strips hold Drive and Post Gain.
    in.loadState (node.getOrCreateChildWithName (inNodeId, nullptr));
    out.loadState (node.getOrCreateChildWithName (outNodeId, nullptr));
}

void InternalPlugin::leaveValueToOwner (int index)
{
    jassert (juce::isPositiveAndBelow (index, params.size()));
    valuesLeftToOwner.addIfNotAlreadyThere (index);
}

void InternalPlugin::tellHostOfRestore()
{
    // The values reach the host through their own announcements; this asks it to re-read the rest (names,
    // latency) and marks nothing in its session as changed.
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails {}
                           .withLatencyChanged (true)
                           .withParameterInfoChanged (true)
                           .withProgramChanged (true)
                           .withNonParameterStateChanged (false));
}

void InternalPlugin::announceParameterValues()
{
    // A restore sets the stores without telling the host; a host keeps its own copy of each value
    // (generic views, automation lanes), so it hears the restored ones now.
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

        if (getStateTree().isEquivalentTo (getReferenceState()) && meta.isValid())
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
