/*
 * Keeps a modulator's evaluation states and parameter links consistent between the editing threads
 * and the audio thread, and carries block values to the editors. When a type's process ends it
 * calls publish, which copies the state's fields into atomics and pushes the block value into a
 * queue that getDisplayHistory later drains into a ring. stateLock guards the registered and
 * current states, linkLock the links and the edit watcher, and no method here takes one while
 * holding the other. Editing methods wait for their lock, while trigger and publish only try it. A
 * state must be registered through addState before publish can make it current.
 */
#include "core/modulation/AutoMod.h"

#include <cmath>

#include "core/modulation/ModulationEngine.h"
#include "core/shared/CoreHooks.h"
#include "core/shared/MessageThreadCheck.h"
#include "core/shared/MySharedData.h"
#include "core/shared/LookAccess.h"

namespace
{
// Only ever counts up, so destroying a modulator does not give its hue back. Atomic because
// modulators may be built on more than one thread.
std::atomic<int> constructedModulators { 0 };

const juce::Colour gold { 0xffffd700 };

// Draws the axis with its zero line at the bottom (y = 20) and a plus sign above it: values on one
// side only.
juce::Path makeUnipolarIcon()
{
    juce::Path p;
    p.addLineSegment ({ 0.0f, 0.0f, 0.0f, 20.0f }, 1.0f);
    p.addLineSegment ({ 0.0f, 20.0f, 16.0f, 20.0f }, 1.0f);
    p.addLineSegment ({ 6.0f, 8.0f, 14.0f, 8.0f }, 1.0f);
    p.addLineSegment ({ 10.0f, 4.0f, 10.0f, 12.0f }, 1.0f);
    return p;
}

// The zero line sits at half height (y = 10), with a plus above and a minus below it.
juce::Path makeBipolarIcon()
{
    juce::Path p;
    p.addLineSegment ({ 0.0f, 0.0f, 0.0f, 20.0f }, 1.0f);
    p.addLineSegment ({ 0.0f, 10.0f, 16.0f, 10.0f }, 1.0f);
    p.addLineSegment ({ 7.0f, 3.0f, 13.0f, 3.0f }, 1.0f);
    p.addLineSegment ({ 10.0f, 0.0f, 10.0f, 6.0f }, 1.0f);
    p.addLineSegment ({ 6.0f, 16.0f, 14.0f, 16.0f }, 1.0f);
    return p;
}
} // namespace

//==============================================================================
AutoMod::ModState::ModState()
{
    // Reserves memory only: both arrays still have size 0 until something such as prepareOutput
    // adds elements.
    inputBuffer.ensureStorageAllocated (maxBlockSamples);
    outputBuffer.ensureStorageAllocated (maxBlockSamples);
}

float AutoMod::ModState::getBlockOutput() const noexcept
{
    if (numSamples <= 0)
        return outputBuffer.isEmpty() ? 0.0f : outputBuffer.getLast();

    // The buffer never shrinks, so its last element may be old: after a 512-sample block, a
    // 256-sample block must read element 255, not 511.
    return numSamples <= outputBuffer.size() ? outputBuffer.getUnchecked (numSamples - 1) : 0.0f;
}

float* AutoMod::ModState::prepareOutput (int n) noexcept
{
    n = juce::jlimit (0, maxBlockSamples, n);
    // Appends only the missing tail: going from 128 to 512 samples adds 384 zeros. Elements
    // already there keep the previous block's values, so the caller has to overwrite all n.
    if (outputBuffer.size() < n)
        outputBuffer.insertMultiple (outputBuffer.size(), 0.0f, n - outputBuffer.size());
    return outputBuffer.getRawDataPointer();
}

AutoMod::ModState::DisplayValues AutoMod::ModState::getDisplayValues() const noexcept
{
    // Each field is loaded on its own, so a copy taken while the audio thread publishes can mix
    // two neighbouring blocks. Use it for display, not for calculations that need matching fields.
    DisplayValues v;
    v.output = lastOutput.load (std::memory_order_relaxed);
    v.stage = lastStage.load (std::memory_order_relaxed);
    v.stageTimeMs = lastStageTimeMs.load (std::memory_order_relaxed);
    v.phase = lastPhase.load (std::memory_order_relaxed);
    v.followerLevel = lastFollowerLevel.load (std::memory_order_relaxed);
    v.followerInput = lastFollowerInput.load (std::memory_order_relaxed);
    v.inputLevel = lastInputLevel.load (std::memory_order_relaxed);
    v.sampleCounter = lastSampleCounter.load (std::memory_order_relaxed);
    return v;
}

void AutoMod::ModState::publishDisplayValues() noexcept
{
    // Reads the output buffer through numSamples, so the block must be fully rendered before this
    // runs.
    lastOutput.store (getBlockOutput(), std::memory_order_relaxed);
    lastStage.store (stage, std::memory_order_relaxed);
    lastStageTimeMs.store (stageTimeMs, std::memory_order_relaxed);
    lastPhase.store (phase, std::memory_order_relaxed);
    lastFollowerLevel.store (followerLevel, std::memory_order_relaxed);
    lastFollowerInput.store (followerPeak, std::memory_order_relaxed);
    lastInputLevel.store (inputLevel, std::memory_order_relaxed);
    lastSampleCounter.store (sampleCounter, std::memory_order_relaxed);
}

//==============================================================================
AutoMod::AutoMod() : sharedData (MySharedData::getInstance())
{
    displayQueue.setSize (100);
    // Filled with zeros up front because getDisplayHistory reads all entries unchecked.
    displayHistory.insertMultiple (0, 0.0f, displayHistorySize);

    configureSwitch (syncParam, 0.0f);
    syncParam.getValueObject()->setColour (gold);
    if (auto* metronomeIcon = LookAccess::findIcon (LookAccess::Icon::metronome))
    {
        syncParam.getValueObject()->setOffIcon (*metronomeIcon);
        syncParam.getValueObject()->setOnIcon (*metronomeIcon);
    }

    configureSwitch (rangeParam, 1.0f);
    rangeParam.getValueObject()->setColour (juce::Colours::white, true);
    rangeParam.getValueObject()->setOffIcon (makeUnipolarIcon());
    rangeParam.getValueObject()->setOnIcon (makeBipolarIcon());

    configureSwitch (loopModeParam, 1.0f);

    // Each new modulator turns the hue a tenth further, so neighbours in the rack differ.
    const float count = (float) (constructedModulators.fetch_add (1) + 1);
    // fetch_add returns the old count, hence the + 1: the first modulator is turned by 0.1, the
    // tenth by a full turn, and the eleventh matches the first.
    colour = LookAccess::findColour (LookAccess::Colour::widgetFill)
                 .withSaturation (0.9f)
                 .withAlpha (1.0f)
                 .withBrightness (0.9f)
                 .withRotatedHue (count * 0.1f);
}

AutoMod::~AutoMod()
{
    // Turns weak references to this modulator null before its members are destroyed. A subclass's
    // own part is already gone by now.
    masterReference.clear();
}

float AutoMod::getConstructedCount() noexcept
{
    return (float) constructedModulators.load();
}

void AutoMod::configureSwitch (MidiParam& p, float initial)
{
    // With a range of 0..1 the plain and the normalised value are the same number, so initial can
    // serve as both the default and the starting position.
    p.setMaxRange (0.0f, 1.0f);
    p.setRange (0.0f, 1.0f);
    p.getValueObject()->setInteger (true);
    p.setDefaultValue (initial, true);
    p.setNormalisedValue (initial, false);
}

//==============================================================================
void AutoMod::trigger (ModState* state, bool hard)
{
    if (state != nullptr)
    {
        // When the lock is busy the state is not adopted now; a later publish can still do it. The
        // restart below happens either way.
        const juce::ScopedTryLock sl (stateLock);
        if (sl.isLocked() && state != currentState.get())
            adoptCurrentState (state);
    }
    retrigger (hard);
}

void AutoMod::retrigger (bool) {}

void AutoMod::process (ModState*) {}

void AutoMod::loadState (juce::ValueTree)
{
    // addLink appends without looking for duplicates, so links left in place here would add up
    // with the restored ones.
    clearLinks();
}

void AutoMod::saveState (juce::ValueTree) {}

juce::Component* AutoMod::createEditor()
{
    auto& create = CoreHooks::get().createModEditor;
    return create ? create (*this) : nullptr;
}

void AutoMod::processAudio (juce::AudioBuffer<float>&, double, double) {}
void AutoMod::setSources (const juce::Array<AudioSource>&) {}
int AutoMod::getNumSources() const
{
    return 0;
}
void AutoMod::clearAudioDisplay() {}

//==============================================================================
void AutoMod::adoptCurrentState (ModState* state) noexcept
{
    // The registered list keeps its states alive. Refusing others also stops a state that
    // removeState has dropped from becoming current again.
    if (state == nullptr || state == currentState.get() || ! registeredStates.contains (state))
        return;

    // Replacing the only reference would free the old state here, possibly on the audio thread.
    if (currentState != nullptr && currentState->getReferenceCount() <= 1)
        return;

    // The old state has another holder and the new one is held by the registered list, so this
    // only moves reference counts.
    currentState = state;
}

void AutoMod::publish (ModState* state) noexcept
{
    if (state == nullptr)
        return;

    // A skipped block costs the editors one value. The modulation is unaffected, since applyLinks
    // reads the output buffer itself.
    const juce::ScopedTryLock sl (stateLock);
    if (! sl.isLocked())
        return;

    if (registeredStates.isEmpty() || ! state->active)
        return;

    adoptCurrentState (state);

    state->publishDisplayValues();
    // Read back after publishing, so the queue and the atomics carry the same number.
    const float value = state->lastOutput.load (std::memory_order_relaxed);

    // The scope commits the write when it is destroyed at the end of the function, after the
    // sample is stored. With a full queue both block sizes are 0 and the value is dropped.
    const auto scope = displayQueue.fifo.write (1);
    if (scope.blockSize1 > 0)
        displayQueue.samples.getReference (scope.startIndex1) = value;
    else if (scope.blockSize2 > 0)
        displayQueue.samples.getReference (scope.startIndex2) = value;
}

void AutoMod::addState (ModState* state)
{
    if (state == nullptr)
        return;
    const juce::ScopedLock sl (stateLock);
    // A second entry would outlive removeState, which takes out just one.
    registeredStates.addIfNotAlreadyThere (state);
}

void AutoMod::removeState (ModState* state)
{
    const juce::ScopedLock sl (stateLock);
    const int index = registeredStates.indexOf (state);
    if (index < 0)
        return;

    // Editors then see no current state until another is adopted or set. If setCurrentState was
    // last given this state, setCurrentStateKept still holds it.
    if (currentState.get() == state)
        currentState = nullptr;
    registeredStates.remove (index);
}

int AutoMod::getNumStates() const
{
    const juce::ScopedLock sl (stateLock);
    return registeredStates.size();
}

bool AutoMod::isStateRegistered (const ModState* state) const
{
    const juce::ScopedLock sl (stateLock);
    return registeredStates.contains (state);
}

AutoMod::ModState::Ptr AutoMod::getCurrentState() const
{
    const juce::ScopedLock sl (stateLock);
    // The returned pointer adds a reference under the lock, so the state stays alive for the
    // caller even if it is removed right afterwards.
    return currentState;
}

void AutoMod::setCurrentState (ModState::Ptr state)
{
    const juce::ScopedLock sl (stateLock);
    // Kept here too, so the audio thread may make a running state current in its place (publish)
    // without dropping the last reference to this one.
    setCurrentStateKept = state;
    // The move empties the argument, so the copy above has to come first. Unlike
    // adoptCurrentState, this accepts an unregistered state.
    currentState = std::move (state);
}

AutoMod::ModState::DisplayValues AutoMod::getDisplayValues() const
{
    const auto state = getCurrentState();
    return state != nullptr ? state->getDisplayValues() : ModState::DisplayValues {};
}

juce::Array<float> AutoMod::getDisplayHistory()
{
    if (displayQueue.getNumReady() > 2)
    {
        const int placed = displayQueue.readIntoRing (displayHistory, displayHistoryWriteIndex);
        // Wraps around the ring: from index 68, five new values end at (68 + 5) % 70 = 3, which is
        // now the oldest entry.
        displayHistoryWriteIndex = (displayHistoryWriteIndex + placed) % displayHistorySize;
    }

    juce::Array<float> history;
    history.ensureStorageAllocated (displayHistorySize);
    // Starting at the write index gives oldest first: with index 3 the order is 3..69, then 0..2.
    for (int i = 0; i < displayHistorySize; ++i)
        history.add (displayHistory.getUnchecked ((displayHistoryWriteIndex + i) % displayHistorySize));
    return history;
}

juce::String AutoMod::getCustomName() const
{
    return customName;
}

void AutoMod::setCustomName (const juce::String& newName)
{
    if (customName == newName)
        return;
    customName = newName;
    sendChangeMessage();
}

//==============================================================================
void AutoMod::changeLinkCount (const ModLink& link, int delta)
{
    // A target that no longer exists gives null here and is skipped, whether its link is added or
    // removed.
    if (auto* target = link.target.get())
        if (auto* store = target->getValueObject())
            store->linkCount.fetch_add (delta);
}

void AutoMod::addLink (MidiParam* target, float depth)
{
    if (target == nullptr)
        return;

    ModLink link;
    link.target = target;
    // The finite test comes first because NaN fails every comparison and would pass through jlimit
    // unchanged. A depth of 1.7 becomes 1, NaN or infinity becomes 0.
    link.depth = std::isfinite (depth) ? juce::jlimit (-1.0f, 1.0f, depth) : 0.0f;

    // The audio thread must find the audio-rate arrays ready.
    if (auto* store = target->getValueObject(); store != nullptr && store->audioRateCapable)
        store->allocateAudioRateArrays();

    // Counted before the link enters the list, and on removal uncounted after it has left, so a
    // listed link is never missing from its live target's count.
    changeLinkCount (link, 1);
    {
        const juce::ScopedLock sl (linkLock);
        links.add (link);
    }
    tellLinksEdited();
}

bool AutoMod::removeLink (int index)
{
    ModLink removed;
    {
        const juce::ScopedLock sl (linkLock);
        // Checked under the same lock as the removal, so the list cannot change in between.
        if (! juce::isPositiveAndBelow (index, links.size()))
            return false;
        removed = links.removeAndReturn (index);
    }
    changeLinkCount (removed, -1);
    tellLinksEdited();
    return true;
}

int AutoMod::removeLinksWhere (const std::function<bool (const ModLink&)>& pred)
{
    juce::Array<ModLink> removed;
    {
        const juce::ScopedLock sl (linkLock);
        // Going backwards keeps the indices still to be visited valid after a removal. pred runs
        // under the lock, and applyLinks skips this modulator meanwhile, so keep it short.
        for (int i = links.size(); --i >= 0;)
            if (pred (links.getReference (i)))
                removed.add (links.removeAndReturn (i));
    }
    for (const auto& link : removed)
        changeLinkCount (link, -1);
    if (! removed.isEmpty())
        tellLinksEdited();
    return removed.size();
}

void AutoMod::clearLinks()
{
    juce::Array<ModLink> removed;
    {
        const juce::ScopedLock sl (linkLock);
        // Swapping with an empty array keeps the lock brief; the counting and the freeing of the
        // old links happen outside it.
        removed.swapWith (links);
    }
    for (const auto& link : removed)
        changeLinkCount (link, -1);
    if (! removed.isEmpty())
        tellLinksEdited();
}

void AutoMod::setLinkDepth (int index, float depth)
{
    {
        const juce::ScopedLock sl (linkLock);
        if (! juce::isPositiveAndBelow (index, links.size()))
            return;
        // The link count stays as it is, even at depth 0, because the link remains in the list.
        links.getReference (index).depth = std::isfinite (depth) ? juce::jlimit (-1.0f, 1.0f, depth) : 0.0f;
    }
    tellLinksEdited();
}

void AutoMod::setEditWatcher (ModulationEngine* engine)
{
    const juce::ScopedLock sl (linkLock);
    editWatcher = engine;
}

void AutoMod::tellLinksEdited()
{
    if (! isMessageThread())
        return;
    // Copied under the lock but called after its release, so the audio thread is not shut out of
    // the links while the engine reacts. An engine that has been destroyed reads as null.
    juce::WeakReference<ModulationEngine> watcher;
    {
        const juce::ScopedLock sl (linkLock);
        watcher = editWatcher;
    }
    if (auto* engine = watcher.get())
        engine->linksEdited();
}

juce::Array<AutoMod::ModLink> AutoMod::getLinks() const
{
    const juce::ScopedLock sl (linkLock);
    return links;
}

int AutoMod::getNumLinks() const
{
    const juce::ScopedLock sl (linkLock);
    return links.size();
}

bool AutoMod::hasLinkToStore (const ParameterValueObject* store) const
{
    const juce::ScopedLock sl (linkLock);
    // Compares stores rather than parameters, so a link to another parameter sharing the same
    // store also counts.
    for (const auto& link : links)
        if (auto* target = link.target.get(); target != nullptr && target->getValueObject() == store)
            return true;
    return false;
}

void AutoMod::forEachLink (const std::function<void (const ModLink&)>& f) const
{
    // The lock is re-entrant, so it would not stop f from adding or removing links on this thread,
    // which would change the array during the loop. f must not edit the links.
    const juce::ScopedLock sl (linkLock);
    for (const auto& link : links)
        f (link);
}

//==============================================================================
void AutoMod::setModType (int newType)
{
    // exchange stores the new type and returns the old one in a single step, so setting the same
    // type again sends nothing.
    if (type.exchange (newType) != newType)
        sendChangeMessage();
}

juce::Path AutoMod::getTypeIcon() const
{
    return getTypeIcon (getModType());
}

juce::Path AutoMod::getTypeIcon (int typeId)
{
    auto* icon = LookAccess::findModTypeIcon (typeId);
    return icon != nullptr ? *icon : juce::Path();
}
