/*
 * Binds incoming MIDI notes and controllers, plus one computer key, to a parameter value, and
 * keeps these bindings in a ValueTree. A learn starts from the popup menu, which arms a flag. The
 * next note or controller message in handleMidiBuffer clears the flag and goes into a small queue,
 * and processLearnedMessages turns it into a trigger and a stored node. When nothing is being
 * learned, the same buffer walk compares messages with the triggers and passes a 0..1 value to the
 * virtual setValueFromMidi. The trigger list is shared between threads under triggerLock, with
 * numTriggers as its lock-free count. loadMappings replaces the settings tree, so later edits go
 * to the tree given to it last.
 */
#include "core/parameters/MidiLearner.h"

#include "core/shared/DisplayMessage.h"
#include "core/shared/MessageThreadCheck.h"

#include <cmath>
#include <cstring>

namespace
{
// These strings are the saved format: a child named by the learner's state key holds "midiMap",
// which holds one "mapEntry" per trigger. Changing one makes settings already stored under the old
// name unreadable.
const juce::Identifier midiMapId ("midiMap");
const juce::Identifier mapEntryId ("mapEntry");
const juce::Identifier mappedKeyKey ("mappedKey");

const juce::Identifier deviceKey ("device");
const juce::Identifier typeKey ("type");
const juce::Identifier channelKey ("channel");
const juce::Identifier numberKey ("number");
const juce::Identifier valueKey ("midiValueNormalized");
const juce::Identifier deviceModeKey ("deviceMode");
const juce::Identifier fineKey ("fine");
const juce::Identifier controllerNumberKey ("controllerNumber");
const juce::Identifier controllerValueKey ("controllerValue");

constexpr int learnPollIntervalMs = 20;

// Note-offs are also named "NoteOn", because a trigger stands for both halves of a note.
// entryFromTree compares against these exact strings, so the two must change together.
juce::String typeNameOf (const juce::MidiMessage& m)
{
    if (m.isNoteOnOrOff())
        return "NoteOn";
    if (m.isController())
        return "Control";
    if (m.isProgramChange())
        return "Program";
    if (m.isPitchWheel())
        return "PitchWheel";
    return {};
}

bool sameNote (const juce::MidiMessage& a, const juce::MidiMessage& b)
{
    return a.isNoteOnOrOff() && b.isNoteOnOrOff() && a.getChannel() == b.getChannel()
           && a.getNoteNumber() == b.getNoteNumber();
}

// The count is cut to the shorter message, so a two-byte comparison cannot read past the end of a
// one-byte message.
bool firstBytesEqual (const juce::MidiMessage& a, const juce::MidiMessage& b, int numBytes)
{
    numBytes = juce::jmin (numBytes, a.getRawDataSize(), b.getRawDataSize());
    return std::memcmp (a.getRawData(), b.getRawData(), (size_t) numBytes) == 0;
}
} // namespace

//==============================================================================
MidiLearner::MapEntry::MapEntry (const juce::MidiMessage& m, const juce::String& deviceName)
    : device (deviceName), message (m), value (learnedValueOf (m))
{
}

MidiLearner::MapEntry::MapEntry (const juce::MidiMessage& m, const juce::MidiInput& input)
    : MapEntry (m, input.getName())
{
}

// The scale depends on the type: controller value 64 gives 64.0, while note velocity 64 gives
// about 0.504. Use appliedValueOf when a 0..1 value is needed.
float MidiLearner::MapEntry::learnedValueOf (const juce::MidiMessage& m)
{
    if (m.isController())
        return (float) m.getControllerValue();
    if (m.isNoteOn())
        return (float) m.getVelocity() / 127.0f;
    if (m.isProgramChange())
        return (float) m.getProgramChangeNumber();
    if (m.isPitchWheel())
        return (float) m.getPitchWheelValue() / 16129.0f;
    return 0.0f;
}

// The size test comes first, so a two-byte program change cannot match a three-byte controller
// message that happens to share bytes. For notes the whole flag makes no difference, since
// sameNote answers before it is looked at.
bool MidiLearner::MapEntry::matches (const juce::MidiMessage& other, bool whole) const
{
    if (message.getRawDataSize() != other.getRawDataSize())
        return false;

    // A note trigger reacts to its note's on and off.
    if (sameNote (message, other))
        return true;

    // Otherwise status with channel and the first data byte: a controller reacts to every value.
    return firstBytesEqual (message, other, whole ? message.getRawDataSize() : 2);
}

//==============================================================================
MidiLearner::MidiLearner() = default;

MidiLearner::~MidiLearner()
{
    // The poller calls back into this object, so it stops before the members go. Clearing the
    // master reference then turns weak pointers, such as the one held by an open learn menu, into
    // null.
    learnPoller.stopTimer();
    masterReference.clear();
}

juce::String MidiLearner::filterId (const juce::String& text)
{
    return text.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

// With name "Filter Cutoff" and the ID still "none", the ID becomes "FilterCutoff". A name made
// only of other characters, such as "%", leaves the ID at "none". An empty name changes the
// display name alone and sends no change message.
void MidiLearner::setName (const juce::String& name, bool force)
{
    displayName = name;

    if (name.isEmpty())
        return;

    if (shortName.isEmpty() || force)
        shortName = name;

    if (learnerId == "none")
        if (const auto filtered = filterId (name); filtered.isNotEmpty())
            learnerId = filtered;

    sendChangeMessage();
}

juce::ValueTree MidiLearner::getSettingsChild()
{
    // The child is created when it is absent, so even a caller that only reads adds a node to the
    // tree. The returned ValueTree is a handle to shared data: writing through it changes the
    // settings themselves.
    return settings.getOrCreateChildWithName (getStateKey(), nullptr);
}

//==============================================================================
bool MidiLearner::hasMappings() const
{
    // The atomic count stands in for triggers.size(), so this needs no lock.
    return numTriggers.load() > 0 || mappedKey.getKeyCode() != 0;
}

bool MidiLearner::isKeyLearning() const
{
    return keyLearning.load();
}

void MidiLearner::setKeyLearning (bool shouldLearn)
{
    keyLearning.store (shouldLearn);
    sendChangeMessage();
}

juce::KeyPress MidiLearner::getMappedKey() const
{
    return mappedKey;
}

void MidiLearner::setMappedKey (const juce::KeyPress& key)
{
    mappedKey = key;
    keyLearning.store (false);
    // The key is stored as its text description, which loadMappings turns back into a key with
    // createFromDescription.
    getSettingsChild().setProperty (mappedKeyKey, key.getTextDescription(), nullptr);
    sendChangeMessage();
}

// Returns copies, so callers can use them without the lock. While the copy is made the lock is
// held, and an audio block arriving then skips its triggers.
juce::Array<MidiLearner::MapEntry> MidiLearner::getMidiMappings() const
{
    juce::Array<MapEntry> copy;
    const juce::ScopedLock sl (triggerLock);

    for (auto* t : triggers)
        copy.add (*t);

    return copy;
}

void MidiLearner::addMidiMapping (const MapEntry& entry)
{
    {
        // The lock covers just the in-memory list. Tree writes and the change message come after
        // it, which keeps the time during which audio blocks skip their triggers short.
        const juce::ScopedLock sl (triggerLock);
        triggers.add (new MapEntry (entry));
        // Updated inside the lock together with the list, because handleMidiBuffer reads this
        // count to decide whether a block needs any work.
        numTriggers.store (triggers.size());
        deviceNames.addIfNotAlreadyThere (entry.device);
    }

    learning.store (false);
    writeMapEntry (entry);
    sendChangeMessage();
}

void MidiLearner::writeMapEntry (const MapEntry& entry)
{
    const auto& m = entry.message;
    juce::ValueTree node (mapEntryId);
    node.setProperty (deviceKey, entry.device, nullptr);
    node.setProperty (typeKey, typeNameOf (m), nullptr);
    node.setProperty (channelKey, m.getChannel(), nullptr);
    // The second raw byte is the note, controller or program number. For a pitch wheel it is only
    // the low seven bits, and entryFromTree rebuilds that message from the stored value instead.
    node.setProperty (numberKey, m.getRawDataSize() > 1 ? (int) m.getRawData()[1] : 0, nullptr);
    // Despite the key's name, a controller's value is stored as 0..127 here, as learnedValueOf
    // returns it.
    node.setProperty (valueKey, (double) entry.value, nullptr);
    node.setProperty (deviceModeKey, entry.deviceMode, nullptr);
    node.setProperty (fineKey, entry.fine, nullptr);

    // setFineMode recognises a stored controller by the presence of the controller number
    // property, so it must be written for controllers only.
    if (m.isController())
    {
        node.setProperty (controllerNumberKey, m.getControllerNumber(), nullptr);
        node.setProperty (controllerValueKey, m.getControllerValue(), nullptr);
    }

    // New nodes go in at index 0 while addMidiMapping appends to the list. Learning A and then B
    // gives the list A, B but the tree B, A, and a later load into an empty learner yields B, A.
    getSettingsChild().getOrCreateChildWithName (midiMapId, nullptr).addChild (node, 0, nullptr);
}

// MidiParam overrides this to apply its toggle and momentary modes and to wrap the change in a
// gesture.
void MidiLearner::setValueFromMidi (float) {}

int MidiLearner::getMidiValue() const
{
    return 0;
}

void MidiLearner::clearMappings()
{
    {
        const juce::ScopedLock sl (triggerLock);
        triggers.clear();
        numTriggers.store (0);
    }

    // The tree is emptied along with the list; otherwise the next loadMappings would bring the
    // triggers and the key back.
    auto child = getSettingsChild();
    child.getOrCreateChildWithName (midiMapId, nullptr).removeAllChildren (nullptr);
    learning.store (false);
    keyLearning.store (false);
    mappedKey = juce::KeyPress();
    child.removeProperty (mappedKeyKey, nullptr);
    sendChangeMessage();
}

//==============================================================================
void MidiLearner::startLearning()
{
    learning.store (true);
    showDisplayMessage (" Waiting for Midi ");
    // The audio thread only queues the learned message, so this timer is what collects it on the
    // message thread.
    learnPoller.startTimer (learnPollIntervalMs);
    sendChangeMessage();
}

bool MidiLearner::handleLearnClick (juce::Component* clicked)
{
    if (! juce::ModifierKeys::currentModifiers.isRightButtonDown())
        return false;

    // The menu is asynchronous and the learner may be deleted while it is open. The callback then
    // gets null from the weak reference and does nothing.
    juce::WeakReference<MidiLearner> weakThis (this);
    getLearnMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (clicked),
                                  [weakThis] (int result)
                                  {
                                      if (auto* learner = weakThis.get())
                                          learnMenuCallback (result, learner);
                                  });
    return true;
}

juce::PopupMenu MidiLearner::getLearnMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (addMidiTriggerId, "Add Midi Trigger");
    menu.addItem (addKeyboardTriggerId, "Add Keyboard Trigger");
    menu.addItem (clearTriggersId, "Clear Triggers");

    const auto key = getMappedKey();
    if (key.getKeyCode() != 0)
    {
        menu.addSectionHeader ("Keyboard Shortcut:");
        menu.addColouredItem (mappedKeyId, "Key: " + key.getTextDescription(), juce::Colour (0xff00ffff), false);
    }

    // getMappedKey and getMidiMappings are virtual: a MidiParam linked to a master lists the
    // master's key and triggers here.
    const auto mappings = getMidiMappings();
    if (! mappings.isEmpty())
    {
        menu.addSectionHeader ("Mapped MIDI:");

        // Counts down so that the trigger added last is listed first. The item id still follows
        // the list index: index 0 has id 3, index 1 has id 4.
        for (int i = mappings.size(); --i >= 0;)
            menu.addColouredItem (firstTriggerId + i, mappings.getReference (i).message.getDescription(),
                                  juce::Colour (0xff008000), true);
    }

    return menu;
}

void MidiLearner::learnMenuCallback (int result, MidiLearner* learner)
{
    if (learner == nullptr)
        return;

    switch (result)
    {
        case addMidiTriggerId: learner->startLearning(); break;

        case clearTriggersId: learner->clearMappings(); break;

        case addKeyboardTriggerId:
            learner->setKeyLearning (true);
            showDisplayMessage ("Press any key to map it to this parameter");
            break;

        // A dismissed menu (result 0) and a click on a listed trigger both end here, so the
        // trigger items are for information only.
        default: break;
    }
}

//==============================================================================
bool MidiLearner::isNoteOrController (const juce::MidiMessageMetadata& metadata) noexcept
{
    // The size is checked before the status byte is read, so an empty event is never dereferenced.
    if (metadata.numBytes != 3)
        return false;

    // The low four bits hold the channel and are masked off: 0x93, a note-on on channel 4, becomes
    // 0x90. Pitch wheel messages also have three bytes but fail the status test, so they are
    // neither learned nor applied from a buffer.
    const auto status = metadata.data[0] & 0xf0;
    return status == 0x80 || status == 0x90 || status == 0xb0;
}

// Every result is within 0..1, unlike learnedValueOf. A note-off, or a note-on with velocity 0,
// gives 0, which is how a trigger is released.
float MidiLearner::appliedValueOf (const juce::MidiMessage& m) noexcept
{
    if (m.isController())
        return (float) m.getControllerValue() / 127.0f;
    if (m.isNoteOn())
        return (float) m.getVelocity() / 127.0f;
    return 0.0f;
}

bool MidiLearner::handleMidiBuffer (const juce::MidiBuffer& buffer, const juce::String& deviceName, float current)
{
    // Stored before the early return, so getCurrentMidiValue follows the parameter even in blocks
    // without MIDI. Fine triggers below also start from this value.
    currentValue.store (current);

    if ((! learning.load() && numTriggers.load() == 0) || buffer.isEmpty())
        return false;

    // The message thread edits the triggers rarely; when it does, this block's triggers are skipped.
    const juce::ScopedTryLock tryLock (triggerLock);
    bool applied = false, queued = false;

    const auto reachesTrigger = [&deviceName] (const MapEntry& t)
    { return deviceName.isEmpty() || t.device == deviceName; };

    for (const auto metadata : buffer)
    {
        // Filter on the raw bytes first: only three-byte messages are turned into MidiMessages (no allocation).
        if (! isNoteOrController (metadata))
            continue;

        const juce::MidiMessage message (metadata.data, metadata.numBytes, (double) metadata.samplePosition);

        // The exchange reads and clears the flag in one step, so one arming takes one message.
        // This branch comes before the lock test, so learning works even while the message thread
        // is editing the triggers.
        if (learning.exchange (false))
        {
            // The scope marks the slot as readable when it is destroyed, after the slot has been
            // filled. A single item cannot wrap around the end of the ring, so looking at the
            // first block is enough.
            const auto scope = learnFifo.write (1);
            if (scope.blockSize1 > 0)
            {
                auto& slot = learnQueue[scope.startIndex1];
                slot.message = message;
                slot.device = deviceName;
                queued = true;
            }
            // The learned message only creates the trigger; it does not move the parameter as
            // well.
            continue;
        }

        if (! tryLock.isLocked())
            continue;

        // Coarse triggers are searched first, so when a coarse and a fine trigger match the same
        // message the coarse one wins. The second search can therefore only find fine ones.
        MapEntry* match = nullptr;
        for (auto* t : triggers)
        {
            if (! t->fine && reachesTrigger (*t) && t->matches (message, false))
            {
                match = t;
                break;
            }
        }

        if (match != nullptr)
        {
            const float v = appliedValueOf (message);
            // Must be set before setValueFromMidi: MidiParam's momentary mode asks
            // isAnyTriggerHeld there, and the release of the last held note has to count as 0 by
            // then.
            match->lastValue = v;
            currentValue.store (v);
            setValueFromMidi (v);
            applied = true;
            continue;
        }

        for (auto* t : triggers)
        {
            if (reachesTrigger (*t) && t->matches (message, false))
            {
                match = t;
                break;
            }
        }

        if (match != nullptr)
        {
            // A fine controller keeps the coarse part of the value and sets the 1/127 step within it.
            const float m = appliedValueOf (message);
            match->lastValue = m;
            const float c = currentValue.load();
            // With c = 0.5 the remainder of 1/127 is about 0.00394, leaving 63/127 = 0.49606. A
            // controller value of 64 gives m = 0.50394 and adds m / 127 = 0.00397, so v is about
            // 0.50003. Further messages in the block build on the stored result.
            const float v = c - std::fmod (c, 1.0f / 127.0f) + m / 127.0f;
            currentValue.store (v);
            setValueFromMidi (v);
            applied = true;
        }
    }

    // When the buffer is handled on the message thread there is no need to wait for the poller.
    // tryLock may still be held here, and addMidiMapping can take the lock again because it is
    // re-entrant.
    if (queued && isMessageThread())
        processLearnedMessages();

    return applied;
}

void MidiLearner::processLearnedMessages()
{
    while (learnFifo.getNumReady() > 0)
    {
        PendingLearn pending;
        {
            // The inner scope ends the read before the trigger is added, so the slot is back in
            // the queue while the slower tree and display work runs.
            const auto scope = learnFifo.read (1);
            if (scope.blockSize1 <= 0)
                break;

            // Reset the slot here so the audio thread never releases a string or message we own.
            auto& slot = learnQueue[scope.startIndex1];
            pending.message = slot.message;
            pending.device = slot.device;
            slot.message = juce::MidiMessage();
            slot.device = juce::String();
        }

        addMidiMapping (MapEntry (pending.message, pending.device));
        showDisplayMessage ("Mapped " + pending.device + pending.message.getDescription());
    }

    // clearMappings ends learning without touching the timer, so the next tick stops it here.
    if (! learning.load())
        learnPoller.stopTimer();
}

//==============================================================================
void MidiLearner::setFineMode (const juce::MidiMessage& message, bool fine)
{
    // Only the number is compared, not channel or device: a message for controller 7 on channel 1
    // also changes a trigger for controller 7 on channel 3. Other message types are ignored.
    const bool isController = message.isController();
    const bool isNote = message.isNoteOnOrOff();

    if (! isController && ! isNote)
        return;

    const int number = isController ? message.getControllerNumber() : message.getNoteNumber();

    {
        const juce::ScopedLock sl (triggerLock);

        for (auto* t : triggers)
        {
            const auto& m = t->message;
            if ((isController && m.isController() && m.getControllerNumber() == number)
                || (isNote && m.isNoteOnOrOff() && m.getNoteNumber() == number))
                t->fine = fine;
        }
    }

    for (auto node : getSettingsChild().getOrCreateChildWithName (midiMapId, nullptr))
    {
        const bool hit = isController
                             ? node.hasProperty (controllerNumberKey) && (int) node[controllerNumberKey] == number
                             : node[typeKey].toString() == "NoteOn" && (int) node[numberKey] == number;
        if (hit)
        {
            node.setProperty (fineKey, fine, nullptr);
            break;
        }
    }

    sendChangeMessage();
}

bool MidiLearner::isAnyTriggerHeld() const
{
    const auto anyHeld = [this]
    {
        // lastValue starts at -1, so a trigger that has not fired yet does not count as held.
        for (auto* t : triggers)
            if (t->lastValue > 0.0f)
                return true;
        return false;
    };

    if (isMessageThread())
    {
        const juce::ScopedLock sl (triggerLock);
        return anyHeld();
    }

    // The audio thread calls this while it already holds the (re-entrant) lock in handleMidiBuffer.
    const juce::ScopedTryLock tl (triggerLock);
    // If another thread has the lock, the answer is false rather than a wait.
    return tl.isLocked() && anyHeld();
}

//==============================================================================
bool MidiLearner::isDuplicateOf (const MapEntry& held, const MapEntry& candidate)
{
    // The test is one-sided: a held trigger with an empty device makes a candidate from any device
    // a duplicate, but a held trigger with a named device does not block a candidate with an empty
    // one. The fine flag plays no part.
    const auto& a = held.message;
    const auto& b = candidate.message;

    if (a.getRawDataSize() != b.getRawDataSize())
        return false;

    if (! (sameNote (a, b) || firstBytesEqual (a, b, 2)))
        return false;

    return held.device.isEmpty() || held.device == candidate.device;
}

MidiLearner::MapEntry MidiLearner::entryFromTree (const juce::ValueTree& node)
{
    MapEntry entry;
    entry.device = node[deviceKey].toString();
    entry.value = (float) (double) node.getProperty (valueKey, 0.0);
    entry.deviceMode = (int) node.getProperty (deviceModeKey, 0);

    // A stored NaN or infinity is replaced before the value is clamped and rounded to build the
    // message.
    if (! std::isfinite (entry.value))
        entry.value = 0.0f;

    // Outside input: keep channel and data bytes inside what a MIDI message can hold.
    const auto type = node[typeKey].toString();
    const int channel = juce::jlimit (1, 16, (int) node.getProperty (channelKey, 1));
    const int number = juce::jlimit (0, 127, (int) node.getProperty (numberKey, 0));

    // A learned note-off was stored as "NoteOn" with value 0 and returns as a note-on with
    // velocity 0. It still matches, since sameNote ignores which half of the note it has.
    if (type == "NoteOn")
        entry.message = juce::MidiMessage::noteOn (channel, number, juce::jlimit (0.0f, 1.0f, entry.value));
    else if (type == "Control")
        entry.message = juce::MidiMessage::controllerEvent (
            channel, number, juce::jlimit (0, 127, (int) node.getProperty (controllerValueKey, 0)));
    else if (type == "Program")
        entry.message = juce::MidiMessage::programChange (channel, number);
    else if (type == "PitchWheel")
        entry.message = juce::MidiMessage::pitchWheel (
            channel, juce::jlimit (0, 16383, juce::roundToInt (entry.value * 16129.0f)));

    return entry;
}

void MidiLearner::loadMappings (const juce::ValueTree& settingsTree)
{
    // The ID becomes a tree node name, so an ID that is not a valid identifier must not get as far
    // as getSettingsChild.
    if (learnerId.isEmpty() || ! juce::Identifier::isValidIdentifier (learnerId))
        return;

    // This shares the caller's tree rather than copying it. Existing triggers stay in the list and
    // the loaded ones are added to them.
    settings = settingsTree;
    auto child = getSettingsChild();

    if (const auto keyText = child[mappedKeyKey].toString(); keyText.isNotEmpty())
        mappedKey = juce::KeyPress::createFromDescription (keyText);

    for (const auto node : child.getOrCreateChildWithName (midiMapId, nullptr))
    {
        // The entry is built before the lock is taken, and the lock is taken anew for each node,
        // so audio blocks can get in between entries during a long load.
        auto entry = entryFromTree (node);
        const juce::ScopedLock sl (triggerLock);

        bool duplicate = false;
        for (auto* held : triggers)
            duplicate = duplicate || isDuplicateOf (*held, entry);

        // A duplicate (for example from loading the same settings twice) is skipped; older triggers
        // stored after it still load.
        if (duplicate)
            continue;

        entry.fine = (bool) node.getProperty (fineKey, false);
        triggers.add (new MapEntry (entry));
        numTriggers.store (triggers.size());
        deviceNames.addIfNotAlreadyThere (entry.device);
    }

    sendChangeMessage();
}
