/*
 * Keeps lists of modulators with a parallel list of states, and turns their outputs into parameter
 * values block by block. Edits change the lists under their locks and set a pending bit; the audio
 * thread then copies the lists when it can get the locks without waiting, and works on its copies.
 * In a block, processModulators has to run before commit, which writes the summed links into the
 * stores, and publish follows to give back stores that are no longer modulated. Dropped references
 * collect in retired lists until the message thread releases them. The last part saves and
 * restores modulators and links.
 */
#include "core/modulation/ModulationEngine.h"

#include <cmath>

#include "core/modulation/ModulatorFactory.h"
#include "core/modulation/TempoSync.h"
#include "core/parameters/ObjectWithParamArray.h"
#include "core/shared/MySharedData.h"

namespace
{
const juce::Identifier numOfMetaModsId ("numOfMetaMods");
const juce::Identifier numOfMidiModsId ("numOfMidiMods");
const juce::Identifier modTypeId ("modType");
const juce::Identifier modLinksId ("modLinks");
const juce::Identifier linkId ("link");
const juce::Identifier paramIndexId ("paramIndex");
const juce::Identifier scalarId ("scalar");
const juce::Identifier midiTypeId ("midiType");
const juce::Identifier modScalarsId ("mod_scalars");

// One bit per list in pendingModChanges, so each list is handed over on its own. With 5 (1 + 4)
// pending and the MIDI list busy, a block can clear bit 1 and leave 4 for the next.
constexpr int modsBit = 1, metaModsBit = 2, midiModsBit = 4;

/** The effective value (units) that a store's host value gives without modulation: the same steps
    as the parameter's value flow (current range, quantisation, integer rounding). */
float hostEffectiveValue (const ParameterValueObject& store) noexcept
{
    const ParameterValueObject::AudioRanges ranges (store);
    const auto& maxRange = ranges.getMaxRange();
    // The host value is placed on the full range, not the current one: 0.75 on a linear -100..100
    // range gives 50, which is then snapped into the current range.
    const float n = juce::jlimit (0.0f, 1.0f, store.getNormalisedHostValue());
    float w = maxRange.convertFrom0to1 (n);
    w = ranges.getCurrentRange().snapToLegalValue (w);
    w = store.quantise (w);
    // Quantising may move the value off the limits again, so it is made legal for the full range
    // before any integer rounding.
    w = maxRange.snapToLegalValue (w);
    return store.isInteger() ? (float) juce::roundToInt (w) : w;
}

/** Returns a store to its host value and clears the modulation it carried. */
void returnToHostValue (ParameterValueObject& store) noexcept
{
    store.modulationOffset.store (0.0f, std::memory_order_relaxed);
    store.setValue (hostEffectiveValue (store), false);
}
} // namespace

//==============================================================================
ModulationEngine::ModulationEngine (ObjectWithParamArray& parameters, std::function<bool()> onLoadSaveThread)
    : owner (parameters), isOnLoadSaveThread (std::move (onLoadSaveThread))
{
    // Made here: modulators a restore makes on the load/save thread take weak references too.
    masterReference.getSharedPointer (this);
}

ModulationEngine::~ModulationEngine()
{
    // Turns the weak references to this engine null before its members are destroyed.
    masterReference.clear();
}

// Makes the engine the modulator's edit watcher and hands the same modulator back. Null passes
// through, so a factory result can be wrapped first and tested afterwards.
AutoMod::Ptr ModulationEngine::adopt (AutoMod::Ptr mod)
{
    if (mod != nullptr)
        mod->setEditWatcher (this);
    return mod;
}

// Sets no pending bit, unlike a change of the lists: the audio thread's copies refer to the same
// modulators, so it finds edited links there without a new hand-over.
void ModulationEngine::linksEdited()
{
    if (onStateEdited)
        onStateEdited();
}

void ModulationEngine::initialise()
{
    // handOver refuses lists longer than this and empties its copies with clearQuick, which keeps
    // the storage, so its adds on the audio thread stay within the room reserved here.
    for (auto* list : { &processMods, &processMetaMods, &processMidiMods })
        list->ensureStorageAllocated (maxModsPerList);
    for (auto* list : { &processModStates, &processMetaModStates, &processMidiModStates })
        list->ensureStorageAllocated (maxModsPerList);
    retiredMods.ensureStorageAllocated (maxRetired);
    retiredStates.ensureStorageAllocated (maxRetired);

    // One blank slot with its state: the audio thread never has to make states.
    {
        // Lock order is the modulator list, then its states, then retiredLock. The edits and
        // handOver all follow it; taking two of them the other way round could deadlock two
        // editing threads.
        const juce::ScopedLock ml (mods.getLock());
        const juce::ScopedLock sl (modStates.getLock());
        mods.add (adopt (createModulator (AutoMod::blankType)));
        AutoMod::syncStates (modStates, mods);
    }
    // All bits are set so that the first blocks take over each list, including the new blank slot
    // and its state.
    pendingModChanges.store (modsBit | metaModsBit | midiModsBit);
    updateModulationFlag();

    if (juce::MessageManager::existsAndIsCurrentThread())
        retiredSweeper.start();
}

// A lone blank modulator with the other two lists empty counts as no modulation, which lets
// processModulators return early. Two blanks already count as active, because the size alone
// decides then.
void ModulationEngine::updateModulationFlag()
{
    bool active = false;
    {
        const juce::ScopedLock ml (mods.getLock());
        active = mods.size() > 1;
        for (auto* mod : mods)
            active = active || mod->getModType() != AutoMod::blankType;
    }
    active = active || ! metaMods.isEmpty() || ! midiMods.isEmpty();
    modulationActive.store (active, std::memory_order_release);
}

void ModulationEngine::notifyModChange (int bit)
{
    updateModulationFlag();
    // Bits are added to those still waiting, so several edits before the next block lead to one
    // hand-over. A bit of 0, as removeModLinks passes, means that the lists themselves are
    // unchanged.
    if (bit != 0)
        pendingModChanges.fetch_or (bit);

    // Listeners of the list (the rack) hear it on its own broadcaster, not on the processor's, which
    // stands for preset and state changes. A restore's edits are announced by the one message of each
    // broadcaster that it sends when it completes (a stopped restore sends none; its bits wait for the
    // next message). A message from half-way through would let the rack rebuild from a half-restored
    // list, and reach listeners as a second one.
    if (! (isOnLoadSaveThread != nullptr && isOnLoadSaveThread()))
    {
        modListBroadcaster.sendChangeMessage();
        if (onStateEdited)
            onStateEdited();
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
        releaseRetiredModulators();
}

juce::Array<AutoMod::AudioSource> ModulationEngine::getBusName() const
{
    juce::Array<AutoMod::AudioSource> sources;
    sources.add ({ "input", "Input", 0 });
    sources.add ({ "sidechain", "Sidechain", 2 });
    return sources;
}

//==============================================================================
AutoMod::Ptr ModulationEngine::addMod (int type)
{
    // Spares making a modulator that has no room. The test is repeated under the lock, because
    // another thread can add one in between.
    if (mods.size() >= maxModsPerList)
        return nullptr;

    auto mod = adopt (createModulator (type));
    if (mod == nullptr)
        return nullptr;
    if (type == AutoMod::audioType)
        mod->setSources (getBusName());

    {
        const juce::ScopedLock ml (mods.getLock());
        const juce::ScopedLock sl (modStates.getLock());
        if (mods.size() >= maxModsPerList)
            return nullptr;
        // Positions past the states get theirs first, so the new state lands at the new position.
        AutoMod::syncStates (modStates, mods);
        mods.add (mod);
        AutoMod::syncStates (modStates, mods);
    }

    notifyModChange (modsBit);
    return mod;
}

AutoMod::Ptr ModulationEngine::addMetaMod()
{
    auto mod = adopt (createMetaModulator());
    if (mod == nullptr)
        return nullptr;

    {
        const juce::ScopedLock ml (metaMods.getLock());
        const juce::ScopedLock sl (metaModStates.getLock());
        if (metaMods.size() >= maxModsPerList)
            return nullptr;
        // The state for the new position is made here on the editing side, before the pending bit
        // tells the audio thread to take the list over.
        metaMods.add (mod);
        AutoMod::syncStates (metaModStates, metaMods);
    }

    notifyModChange (metaModsBit);
    return mod;
}

// The order matters: resetModTargets finds the targets by walking the links, so clearing the links
// first would leave those parameters at their last modulated value.
void ModulationEngine::retireLinksOf (AutoMod& mod)
{
    resetModTargets (&mod);
    mod.clearLinks();
}

// Callers move their reference in. A copy kept by the caller could outlive the one in the retired
// list and then be the last, dropped on the wrong thread. On the message thread the argument may
// simply go at return.
void ModulationEngine::letGoOf (AutoMod::Ptr mod)
{
    // A modulator's parameters take part in message-thread work (change messages, listeners) that
    // nothing can wait for from here, so off the message thread the last reference goes there.
    if (mod == nullptr || juce::MessageManager::existsAndIsCurrentThread())
        return;
    const juce::ScopedLock sl (retiredLock);
    editRetiredMods.add (std::move (mod));
}

// Puts a fresh modulator of the given type at a position, or at the end when the index is past it:
// index 7 in a list of 4 lands at 4. The old modulator's links are retired before it leaves.
void ModulationEngine::replaceMod (int index, int type)
{
    if (index < 0)
        return;

    {
        const juce::ScopedLock ml (mods.getLock());
        const juce::ScopedLock sl (modStates.getLock());

        AutoMod::Ptr old = mods[index];
        // A slot that already has this type keeps its modulator, links and knob values, and nobody
        // is notified.
        if (old != nullptr && old->getModType() == type)
            return;
        // No modulator at the index means that placeMod will append, which needs room for one
        // more.
        if (old == nullptr && mods.size() >= maxModsPerList)
            return;

        if (old != nullptr)
            retireLinksOf (*old);

        // When the factory has nothing for the type, a blank fills the position, so placeMod gets
        // a modulator to work with.
        auto replacement = createModulator (type);
        if (replacement == nullptr)
            replacement = createModulator (AutoMod::blankType);
        if (type == AutoMod::audioType)
            replacement->setSources (getBusName());

        // A MIDI request leaves a blank at the end of the list.
        placeMod (index, replacement, type == AutoMod::midiType);
        // Takes retiredLock while both list locks are held, the same nesting as in handOver.
        letGoOf (std::move (old));
    }

    notifyModChange (modsBit);
}

// Places the given object even when the old one has the same type, unlike the overload that takes
// a type. Whether it goes to the end is decided by its own type.
void ModulationEngine::replaceMod (int index, AutoMod::Ptr replacement)
{
    if (index < 0 || replacement == nullptr)
        return;

    {
        const juce::ScopedLock ml (mods.getLock());
        const juce::ScopedLock sl (modStates.getLock());

        AutoMod::Ptr old = mods[index];
        if (old == nullptr && mods.size() >= maxModsPerList)
            return;
        if (old != nullptr)
            retireLinksOf (*old);

        placeMod (index, replacement, replacement->getModType() == AutoMod::midiType);
        letGoOf (std::move (old));
    }

    notifyModChange (modsBit);
}

// Runs with both list locks held by the caller and leaves the notification to it. The old
// modulator's links must be retired before the call, since its place in the list is overwritten
// here.
void ModulationEngine::placeMod (int index, AutoMod::Ptr replacement, bool moveToEnd)
{
    adopt (replacement);
    if (index < mods.size())
    {
        if (auto state = modStates[index])
        {
            // The state belongs to the position, so it passes from the old modulator to the new
            // one and the list of states stays as it is.
            mods.getObjectPointerUnchecked (index)->removeState (state.get());
            replacement->addState (state.get());
        }
        mods.set (index, replacement);
    }
    else
    {
        mods.add (replacement);
    }

    // Positions keep their states, which are registered again with the modulators now at their positions.
    const int position = mods.indexOf (replacement);
    if (moveToEnd && position >= 0 && position != mods.size() - 1)
    {
        // With A B C D and R put in place of B, the list goes from A R C D to A C D R. Positions 1
        // to 3 now hold other modulators than their states are registered with.
        mods.move (position, mods.size() - 1);
        // Each state from the old position on is taken from every modulator in that stretch, which
        // saves working out who held it. The loop after it registers state i with the modulator
        // now at i.
        for (int i = position; i < juce::jmin (mods.size(), modStates.size()); ++i)
            for (int j = position; j < mods.size(); ++j)
                mods.getObjectPointerUnchecked (j)->removeState (modStates.getObjectPointerUnchecked (i));
        for (int i = position; i < juce::jmin (mods.size(), modStates.size()); ++i)
            mods.getObjectPointerUnchecked (i)->addState (modStates.getObjectPointerUnchecked (i));
    }

    // Gives an appended modulator its state; one that replaced another has already taken over the
    // state at its position.
    AutoMod::syncStates (modStates, mods);
}

void ModulationEngine::removeMod (int index)
{
    {
        const juce::ScopedLock ml (mods.getLock());
        const juce::ScopedLock sl (modStates.getLock());

        // The list keeps at least one slot: a sole modulator is turned blank in place, with its
        // state kept, instead of being removed.
        if (mods.size() == 1)
        {
            auto* only = mods.getObjectPointerUnchecked (0);
            // Has to come before the type changes, because resetModTargets returns at once for a
            // blank modulator and the targets would keep their modulation.
            retireLinksOf (*only);
            only->setModType (AutoMod::blankType);
        }
        else if (juce::isPositiveAndBelow (index, mods.size()))
        {
            // A counted reference keeps the modulator alive after it leaves the list, until
            // letGoOf decides where the last reference goes.
            AutoMod::Ptr mod = mods.getObjectPointerUnchecked (index);
            retireLinksOf (*mod);
            if (index < modStates.size())
            {
                // State and modulator leave at the same index. If the state stayed, each later
                // modulator would be paired with the state of the one before it.
                mod->removeState (modStates.getObjectPointerUnchecked (index));
                modStates.remove (index);
            }
            mods.remove (index);
            letGoOf (std::move (mod));
        }
        else
        {
            return;
        }
    }

    notifyModChange (modsBit);
}

void ModulationEngine::setNumMods (int count)
{
    // A count of 0 becomes 1, since the list is meant to hold at least one slot.
    count = juce::jlimit (1, maxModsPerList, count);

    {
        const juce::ScopedLock ml (mods.getLock());
        const juce::ScopedLock sl (modStates.getLock());

        // Shrinks from the end, so the remaining positions keep their modulators, links and
        // states. Each one that leaves resets its targets first.
        while (mods.size() > count)
        {
            AutoMod::Ptr last = mods.getLast();
            retireLinksOf (*last);
            const int position = mods.size() - 1;
            if (position < modStates.size())
                last->removeState (modStates.getObjectPointerUnchecked (position));
            mods.removeLast();
            letGoOf (std::move (last));
        }

        while (mods.size() < count)
            mods.add (adopt (createModulator (AutoMod::blankType)));

        AutoMod::syncStates (modStates, mods);
    }

    notifyModChange (modsBit);
}

// Removes the links to a run of parameters from all three lists. Parts of the run outside the
// array are cut off: first -2 with 5 parameters covers indices 0 to 2.
void ModulationEngine::removeModLinks (int firstParameter, int numParameters)
{
    // Links are matched by store, not by parameter, so a link made through another parameter with
    // the same store goes too.
    juce::Array<ParameterValueObject*> stores;
    juce::Array<MidiParam*> removedTargets;
    const auto& params = owner.params;
    for (int i = juce::jmax (0, firstParameter); i < juce::jmin (params.size(), firstParameter + numParameters); ++i)
        if (auto* p = params[i]; p != nullptr && p->getValueObject() != nullptr)
            stores.addIfNotAlreadyThere (p->getValueObject());

    if (! stores.isEmpty())
    {
        for (auto* list : { &mods, &metaMods, &midiMods })
        {
            const juce::ScopedLock ml (list->getLock());
            for (auto* mod : *list)
                mod->removeLinksWhere (
                    [&] (const AutoMod::ModLink& link)
                    {
                        auto* target = link.target.get();
                        if (target == nullptr || ! stores.contains (target->getValueObject()))
                            return false;
                        removedTargets.addIfNotAlreadyThere (target);
                        return true;
                    });
        }

        // Waits until the links are gone from every list. Resetting earlier would let an audio
        // block read a remaining link and modulate the store again.
        for (auto* target : removedTargets)
            resetModTarget (*target);
    }

    // The lists keep their modulators, so no hand-over is needed, but listeners still have to hear
    // of the edit.
    notifyModChange (0);
}

// Gives -1 for a modulator that is not in the list. The lock ends with the call, so an edit on
// another thread can make the index stale.
int ModulationEngine::indexOfMod (const ModList& list, const AutoMod* mod)
{
    const juce::ScopedLock sl (list.getLock());
    return list.indexOf (mod);
}

void ModulationEngine::resetModTarget (MidiParam& target)
{
    auto* store = target.getValueObject();
    if (store == nullptr)
        return;

    // Clears the sum waiting for the next commit as well as the amount already published, so
    // nothing left from the removed link is applied later.
    store->blockSum.store (0.0f);
    store->publishedAmount.store (0.0f);
    target.setModulationOffset (0.0f);
    // Back to what the controls show now; the audio thread does the same (and resets audio-rate
    // buffers) at the first block that no longer modulates the store.
    store->setValue (hostEffectiveValue (*store), false);
}

void ModulationEngine::resetModTargets (AutoMod* mod)
{
    if (mod == nullptr || mod->getModType() == AutoMod::blankType)
        return;

    // Targets are collected first and reset after the walk has ended, so no parameter is changed
    // while the links are being read. A target linked twice is reset once.
    juce::Array<MidiParam*> targets;
    mod->forEachLink (
        [&targets] (const AutoMod::ModLink& link)
        {
            if (auto* target = link.target.get())
                targets.addIfNotAlreadyThere (target);
        });
    for (auto* target : targets)
        resetModTarget (*target);
}

int ModulationEngine::getNumRetired() const
{
    const juce::ScopedLock sl (retiredLock);
    return retiredMods.size() + retiredStates.size() + editRetiredMods.size();
}

void ModulationEngine::releaseRetiredModulators()
{
    AudioModList released;
    AudioModStateList releasedStates;
    ModList editReleased;
    {
        const juce::ScopedLock sl (retiredLock);
        // The locals take their references before the retired lists are emptied, so clearing frees
        // no modulator while the lock is held. That keeps the lock short; while it is taken,
        // handOver has to put off its work.
        released.addArray (retiredMods);
        releasedStates.addArray (retiredStates);
        retiredMods.clearQuick();
        retiredStates.clearQuick();
        editRetiredMods.swapWith (editReleased);
    }
    // The last references, if any, go here, outside the lock.
}

//==============================================================================
bool ModulationEngine::handOver (ModList& editMods, ModStateList& editStates, AudioModList& audioMods,
                                 AudioModStateList& audioStates) noexcept
{
    // The audio thread tries each lock and does not wait. Each return of false comes before the
    // first change, so the old copies stay in use, the pending bit stays set and a later block
    // tries again.
    const juce::ScopedTryLock ml (editMods.getLock());
    if (! ml.isLocked())
        return false;
    const juce::ScopedTryLock sl (editStates.getLock());
    if (! sl.isLocked())
        return false;
    const juce::ScopedTryLock rl (retiredLock);
    if (! rl.isLocked())
        return false;

    // All room is checked before anything is moved, because growing an array here would allocate
    // on the audio thread. When the retired lists are too full, the hand-over waits until
    // releaseRetiredModulators has emptied them.
    if (editMods.size() > maxModsPerList || editStates.size() > maxModsPerList
        || retiredMods.size() + audioMods.size() > maxRetired || retiredStates.size() + audioStates.size() > maxRetired)
        return false;

    // The old copies' references go to the message thread, which frees what nobody else holds.
    for (auto* mod : audioMods)
        retiredMods.add (mod);
    for (auto* state : audioStates)
        retiredStates.add (state);
    // Comes after the references were added to the retired lists; emptied earlier, these copies
    // might drop a last reference and free a modulator on the audio thread.
    audioMods.clearQuick();
    audioStates.clearQuick();

    for (auto* mod : editMods)
        audioMods.add (mod);
    for (auto* state : editStates)
        audioStates.add (state);
    return true;
}

void ModulationEngine::processModulators (juce::AudioBuffer<float>& buffer, const BlockInput& input)
{
    // Cleared on each call, so commit skips its lists after a block that returned early here.
    modulatorsRanThisBlock = false;
    if (! input.master)
        return;

    // A bit is cleared when its list has been taken over; a list that was busy keeps its bit for
    // the next block.
    const int pending = pendingModChanges.load();
    if ((pending & modsBit) != 0 && handOver (mods, modStates, processMods, processModStates))
        pendingModChanges.fetch_and (~modsBit);
    if ((pending & metaModsBit) != 0 && handOver (metaMods, metaModStates, processMetaMods, processMetaModStates))
        pendingModChanges.fetch_and (~metaModsBit);
    if ((pending & midiModsBit) != 0 && handOver (midiMods, midiModStates, processMidiMods, processMidiModStates))
        pendingModChanges.fetch_and (~midiModsBit);

    // Comes after the hand-overs, so that the audio copies also let go of modulators when an edit
    // removed the last active one.
    if (! hasModulation())
        return;

    modulatorsRanThisBlock = true;
    const int numSamples = juce::jmin (buffer.getNumSamples(), AutoMod::maxBlockSamples);
    // Kept for finishAudioMods, which commit calls without being given a block length.
    modulationBlockLength = numSamples;

    for (int i = 0; i < juce::jmin (processMetaMods.size(), processMetaModStates.size()); ++i)
    {
        auto* state = processMetaModStates.getObjectPointerUnchecked (i);
        state->numSamples = numSamples;
        processMetaMods.getObjectPointerUnchecked (i)->process (state);
    }

    bool levelKnown = false;
    float inputLevel = 0.0f;
    for (int i = 0; i < juce::jmin (processMods.size(), processModStates.size()); ++i)
    {
        // The level is measured once, for the first modulator, and shared by the rest; a block
        // with no modulators skips the work.
        if (! levelKnown)
        {
            levelKnown = true;
            // With levelFromNotes the level is a gate: 1 while at least one note is held, whether
            // 1 or 5, else 0. Otherwise it is the RMS of channel 0, and 0 for a cleared or empty
            // buffer.
            if (input.levelFromNotes)
                inputLevel = input.heldNotes > 0 ? 1.0f : 0.0f;
            else if (! buffer.hasBeenCleared() && buffer.getNumChannels() > 0 && numSamples > 0)
                inputLevel = buffer.getRMSLevel (0, 0, numSamples);
        }

        auto* state = processModStates.getObjectPointerUnchecked (i);
        state->numSamples = numSamples;
        state->inputLevel = inputLevel;
        processMods.getObjectPointerUnchecked (i)->process (state);
    }

    // Links are applied after all modulators above have written their output for this block, so no
    // link reads a value left from the block before.
    bool allRead = AutoMod::applyLinks (processMods, processModStates, numSamples);
    // The call stands left of && so that it runs even when an earlier list could not be read; the
    // other way round, that list's failure would skip these links.
    allRead = AutoMod::applyLinks (processMetaMods, processMetaModStates, numSamples) && allRead;
    if (! processMidiMods.isEmpty())
        allRead = AutoMod::applyLinks (processMidiMods, processMidiModStates, numSamples) && allRead;
    allLinksReadThisBlock = allLinksReadThisBlock && allRead;
}

void ModulationEngine::processAudioMods (juce::AudioBuffer<float>& buffer, bool master, const MySharedData& shared)
{
    if (! master)
        return;

    const int numSamples = juce::jmin (buffer.getNumSamples(), ParameterValueObject::maxAudioRateSamples);

    // Runs a function on each live, audio-rate target of an audio-input modulator whose buffers
    // exist (links make them on the editing side). Skips the modulator when its links are busy.
    const auto forEachAudioRateTarget = [this] (AutoMod& mod, auto&& f)
    {
        // Unread links leave their stores without this block's stamp, so the flag tells publish
        // not to take them for stores that are no longer modulated.
        const bool read = mod.tryForEachLink (
            [&f] (const AutoMod::ModLink& link)
            {
                if (auto* target = link.target.get())
                    if (auto* store = target->getValueObject();
                        store != nullptr && store->audioRateCapable && store->getAudioRateBuffer() != nullptr)
                        f (*store, link);
            });
        if (! read)
            allLinksReadThisBlock = false;
    };

    bool anyAudioMod = false;
    for (auto* mod : processMods)
    {
        if (mod->getModType() != AutoMod::audioType)
            continue;
        anyAudioMod = true;
        forEachAudioRateTarget (*mod, [mod] (ParameterValueObject& store, const AutoMod::ModLink&)
                                { store.modColour = mod->getColour(); });
    }

    if (! anyAudioMod || ! hasModulation())
        return;

    // Every target is prepared before the first processAudio call. Done inside the next loop, it
    // would prepare a shared target again after an earlier modulator had already run.
    for (auto* mod : processMods)
    {
        if (mod->getModType() != AutoMod::audioType)
            continue;
        mod->processed.store (false);
        forEachAudioRateTarget (*mod,
                                [numSamples] (ParameterValueObject& store, const AutoMod::ModLink&)
                                {
                                    store.dataPresent = false;
                                    store.prepareAudioRateBuffer (numSamples);
                                });
    }

    const double tempo = TempoSync::readClock (shared.playHead).bpm;
    const double sampleRate = shared.getSampleRate();

    for (int i = 0; i < processMods.size(); ++i)
    {
        auto* mod = processMods.getObjectPointerUnchecked (i);
        // A disabled modulator keeps processed at false, which makes finishAudioMods clear its
        // display and prepare its targets' buffers again.
        if (mod->getModType() != AutoMod::audioType || ! mod->isEnabled())
            continue;
        if (i < processModStates.size())
            processModStates.getObjectPointerUnchecked (i)->numSamples = numSamples;
        mod->processAudio (buffer, sampleRate, tempo);
        // Among modulators sharing a store, the last enabled one sets the colour: with A enabled
        // and B disabled, B's colour from the first pass is replaced by A's.
        forEachAudioRateTarget (*mod, [mod] (ParameterValueObject& store, const AutoMod::ModLink&)
                                { store.modColour = mod->getColour(); });
    }

    for (auto* mod : processMods)
    {
        if (mod->getModType() != AutoMod::audioType)
            continue;
        // Rendering waits until all audio modulators have run, since several can feed one store.
        // The stamp tells publish that the store was modulated at audio rate.
        forEachAudioRateTarget (*mod,
                                [this, numSamples] (ParameterValueObject& store, const AutoMod::ModLink&)
                                {
                                    store.renderAudioRateValues (numSamples);
                                    store.lastAudioRateBlock = modBlockStamp;
                                });
    }
}

// Looks after audio modulators whose processed flag is still false: the display is cleared and the
// targets' buffers are prepared, so they do not go on with an earlier block's data.
void ModulationEngine::finishAudioMods (int numSamples) noexcept
{
    numSamples = juce::jmin (numSamples, ParameterValueObject::maxAudioRateSamples);
    for (auto* mod : processMods)
    {
        if (mod->getModType() != AutoMod::audioType || mod->processed.load())
            continue;
        mod->clearAudioDisplay();
        mod->tryForEachLink (
            [numSamples] (const AutoMod::ModLink& link)
            {
                if (auto* target = link.target.get())
                    if (auto* store = target->getValueObject();
                        store != nullptr && store->getAudioRateBuffer() != nullptr)
                        store->prepareAudioRateBuffer (numSamples);
            });
    }
}

//==============================================================================
void ModulationEngine::commit (const AudioModList& list)
{
    for (auto* mod : list)
    {
        const int t = mod->getModType();
        // Audio modulators are left out because processAudioMods renders their targets sample by
        // sample.
        if (! mod->isEnabled() || t == AutoMod::blankType || t == AutoMod::audioType)
            continue;

        const bool read = mod->tryForEachLink (
            [this] (const AutoMod::ModLink& link)
            {
                // A store reached solely by links of depth 0 gets no stamp, so publish returns it
                // to its host value.
                if (link.depth == 0.0f)
                    return;
                auto* target = link.target.get();
                auto* store = target != nullptr ? target->getValueObject() : nullptr;
                // If two links left a sum of 0.5 on one store, the first takes all of it and the
                // second stops here. Without the stamp it would take the sum again and overwrite
                // the result.
                if (store == nullptr || store->lastCommittedBlock == modBlockStamp)
                    return;

                // The stamp replaces a per-call set: each store is committed once per block.
                store->lastCommittedBlock = modBlockStamp;
                const float sum = store->takeBlockSum();
                if (target->perSampleModulation)
                    target->setModulationOffset (sum);

                if (sum != 0.0f)
                {
                    // The store's host value is never inverted, unlike what an inverted parameter reports.
                    const float n = juce::jlimit (0.0f, 1.0f, store->getNormalisedHostValue() + sum);
                    store->setValue (ParameterValueObject::AudioRanges (*store).getMaxRange().convertFrom0to1 (n),
                                     false);
                }
                else
                {
                    returnToHostValue (*store);
                }
            });
        if (! read)
            allLinksReadThisBlock = false;
    }
}

void ModulationEngine::commit (bool master)
{
    if (! master)
        return;

    // A new block number each block, 0 left for "not modulated".
    if (++modBlockStamp == 0)
        modBlockStamp = 1;

    // The stamp above advances even when no modulators ran. That is how publish notices that
    // modulation has stopped, as the stores then carry an older number.
    if (modulatorsRanThisBlock)
    {
        commit (processMods);
        commit (processMetaMods);
        commit (processMidiMods);
        finishAudioMods (modulationBlockLength);
    }
}

void ModulationEngine::publish()
{
    // Steps back over the unused 0: at stamp 5 the previous block is 4, at stamp 1 it is the
    // largest 32-bit value.
    const juce::uint32 previous = modBlockStamp - 1 == 0 ? ~0u : modBlockStamp - 1;
    // If some links could not be read, a missing stamp does not prove that modulation ended.
    // Restoring then would make a parameter jump to its host value for one block, so it waits.
    const bool mayRestore = allLinksReadThisBlock;

    for (auto* p : owner.params)
    {
        auto* store = p != nullptr ? p->getValueObject() : nullptr;
        if (store == nullptr)
            continue;

        // A restore on another thread asked for it; only this thread writes the buffers and the ring.
        if (store->takeModulationReset())
            store->resetModulation();

        // Modulated until the last block, not in this one: back to what the host value gives.
        if (mayRestore && store->lastCommittedBlock != 0 && store->lastCommittedBlock != modBlockStamp)
        {
            // Back to 0, so the restore happens once and later blocks leave the store alone.
            store->lastCommittedBlock = 0;
            store->blockSum.store (0.0f, std::memory_order_relaxed);
            returnToHostValue (*store);
        }
        // Audio-rate stamps may be set before or after commit raises the number, so two values
        // count as current: at stamp 7, a store marked 6 or 7 is kept and one marked 5 is reset.
        if (mayRestore && store->lastAudioRateBlock != 0 && store->lastAudioRateBlock != previous
            && store->lastAudioRateBlock != modBlockStamp)
        {
            store->lastAudioRateBlock = 0;
            store->resetModulation();
        }

        store->publishModulation();
    }

    // Starts the next block as fully read; a link walk that fails in processing or commit sets it
    // to false again.
    allLinksReadThisBlock = true;
}

//==============================================================================
void ModulationEngine::writeModList (juce::ValueTree& node, ModList& list, const char* countKey,
                                     const char* childPrefix)
{
    int count = 0;
    {
        const juce::ScopedLock sl (list.getLock());
        count = list.size();
    }
    node.setProperty (countKey, count, nullptr);

    for (int i = 0; i < count; ++i)
    {
        // The list may have shrunk since the count was read. The child is then left out, and
        // readModulatorState treats a missing child as a blank modulator.
        AutoMod::Ptr mod = list[i];
        if (mod == nullptr)
            continue;

        const juce::Identifier childName (juce::String (childPrefix) + juce::String (i));
        // Saving into a node that already has this child replaces it, so repeated saves do not
        // pile up duplicates.
        if (auto existing = node.getChildWithName (childName); existing.isValid())
            node.removeChild (existing, nullptr);
        juce::ValueTree child (childName);
        child.setProperty (modTypeId, mod->getModType(), nullptr);
        mod->saveState (child);

        const auto links = mod->getLinks();
        if (! links.isEmpty())
        {
            juce::ValueTree linksNode (modLinksId);
            for (const auto& link : links)
            {
                juce::ValueTree linkNode (linkId);
                auto* target = link.target.get();
                auto* store = target != nullptr ? target->getValueObject() : nullptr;
                const auto& params = owner.params;
                for (int p = 0; store != nullptr && p < params.size(); ++p)
                {
                    // A link is stored as its target's position in owner.params, the first one
                    // with the same store. Saved links therefore depend on the order of the
                    // parameters.
                    if (params[p] != nullptr && params[p]->getValueObject() == store)
                    {
                        linkNode.setProperty (paramIndexId, p, nullptr);
                        linkNode.setProperty (scalarId, (double) link.depth, nullptr);
                        break;
                    }
                }
                // A link whose target is gone is written without properties; on reading, its index
                // defaults to -1 and it is skipped.
                linksNode.appendChild (linkNode, nullptr);
            }
            child.appendChild (linksNode, nullptr);
        }
        node.appendChild (child, nullptr);
    }
}

void ModulationEngine::writeModulatorState (juce::ValueTree& processorNode)
{
    // The prefix and the position form the child's name: the third modulator is "mod2", which
    // readModulatorState looks up.
    writeModList (processorNode, mods, "numOfMods", "mod");
    writeModList (processorNode, metaMods, "numOfMetaMods", "metaMod");
    writeModList (processorNode, midiMods, "numOfMidiMods", "midiMod");
}

void ModulationEngine::readModulatorState (const juce::ValueTree& processorNode, int count)
{
    if (! processorNode.isValid())
        return;

    // Sets the slots up first, with the count limited there. The loops below use the count as
    // given; a position past the end of the list gives null from modAt and is passed over.
    setNumMods (count);

    const auto& params = owner.params;
    const auto modAt = [this] (int i)
    {
        const juce::ScopedLock sl (mods.getLock());
        return AutoMod::Ptr (mods[i]);
    };

    for (int i = 0; i < count; ++i)
    {
        const auto child = processorNode.getChildWithName ("mod" + juce::String (i));

        if (child.hasProperty (modTypeId))
        {
            replaceMod (i, (int) child.getProperty (modTypeId));
            // Fetched anew, because replaceMod returns nothing and may have kept the old modulator
            // or refused the index.
            auto mod = modAt (i);
            if (mod == nullptr)
                continue;
            mod->loadState (child);

            for (const auto& link : child.getChildWithName (modLinksId))
            {
                if (! link.hasType (linkId))
                    continue;
                const int index = link.getProperty (paramIndexId, -1);
                const double depth = link.getProperty (scalarId, 0.0);
                if (juce::isPositiveAndBelow (index, params.size()) && params[index] != nullptr)
                    mod->addLink (params[index], (float) depth);
            }
            continue;
        }

        // Older states name the type by the child they carry; their links come as "mod_scalars".
        int legacyType = -1;
        // The first match decides: a child with both "Phase" and "Attack" becomes a wave
        // generator. A child without children of its own, or a missing one, becomes blank.
        if (child.getChildWithName ("Phase").isValid())
            legacyType = AutoMod::waveGenType;
        else if (child.getChildWithName ("Attack").isValid())
            legacyType = AutoMod::adsrType;
        else if (child.getChildWithName ("Steps").isValid())
            legacyType = AutoMod::sequencerType;
        else if (child.hasProperty (midiTypeId))
            legacyType = AutoMod::midiType;
        else if (child.getNumChildren() == 0)
            legacyType = AutoMod::blankType;

        // A child that fits none of the tests leaves its slot as it is.
        if (legacyType < 0)
            continue;
        replaceMod (i, legacyType);
        if (auto mod = modAt (i); mod != nullptr && child.isValid())
            mod->loadState (child);
    }

    // Legacy link depths stored with the parameters: entry j links modulator j.
    for (auto* p : params)
    {
        if (p == nullptr)
            continue;
        // The depths come as an array or as text parted by spaces: "0.5 0 -0.25" links modulator 0
        // with 0.5 and modulator 2 with -0.25. Without the property the list stays empty.
        const auto scalars = processorNode.getChildWithName (p->getStateKey()).getProperty (modScalarsId);
        juce::Array<double> depths;
        if (auto* array = scalars.getArray())
        {
            for (const auto& v : *array)
                depths.add ((double) v);
        }
        else if (scalars.isString() && scalars.toString().isNotEmpty())
        {
            for (const auto& token : juce::StringArray::fromTokens (scalars.toString(), " ", ""))
                depths.add (token.getDoubleValue());
        }

        for (int j = 0; j < juce::jmin (depths.size(), count); ++j)
        {
            const double depth = depths[j];
            // 0 stands for no link, and infinite or NaN depths are dropped before they can reach a
            // link.
            if (depth == 0.0 || ! std::isfinite (depth))
                continue;
            // A link already made from "modLinks", or through another parameter with the same
            // store, stays as it is and gets no second one.
            if (auto mod = modAt (j); mod != nullptr && ! mod->hasLinkToStore (p->getValueObject()))
                mod->addLink (p, (float) depth);
        }
    }
}
