#pragma once

#include <atomic>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/parameters/MidiGlowEffect.h"

/** MIDI triggers and a keyboard shortcut for one parameter, plus its names (display name, the short name
    the host sees and the ID that keys its saved state and settings). Every change of learning state,
    triggers, key or names sends a change message.

    Threads: handleMidiBuffer runs on the audio thread. It never blocks: it walks the triggers under a
    try-lock (skipping a block while the message thread edits them) and hands a learned message to the
    message thread through a lock-free queue; the message thread adds the trigger, writes the settings
    and shows the toast. Everything else runs on the message thread (loading also on the load/save thread). */
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    /** One MIDI trigger. */
    struct MapEntry
    {
        MapEntry() = default;
        /** A trigger for the message from the named device (empty: any device). */
        MapEntry (const juce::MidiMessage& message, const juce::String& deviceName);
        /** A trigger for the message from the given input. */
        MapEntry (const juce::MidiMessage& message, const juce::MidiInput& input);

        /** Notes match their note and channel (on and off alike); otherwise the first two bytes must be equal,
            or the whole message when whole is set. Messages of different sizes never match. */
        bool matches (const juce::MidiMessage& other, bool whole) const;

        /** The learned value of a message: controller value 0..127, note-on velocity / 127, program number,
            pitch wheel / 16129, otherwise 0. */
        static float learnedValueOf (const juce::MidiMessage& m);

        juce::String device;
        juce::MidiMessage message;
        int deviceMode = 0;
        float value = 0.0f;
        float lastValue = -1.0f; ///< value 0..1 of the last matching message
        bool fine = false;       ///< refines the value by 1/127 steps instead of setting it
    };

    /** Popup item ids of the learn menu. */
    enum MenuIds
    {
        addMidiTriggerId = 221,
        clearTriggersId = 222,
        addKeyboardTriggerId = 223,
        mappedKeyId = 9999,
        firstTriggerId = 3
    };

    MidiLearner();
    ~MidiLearner() override;

    //==============================================================================
    /** A trigger exists or a key is mapped. */
    virtual bool hasMappings() const;
    virtual bool isKeyLearning() const;
    /** Arms or disarms key learning and sends a change message. */
    virtual void setKeyLearning (bool shouldLearn);
    virtual juce::KeyPress getMappedKey() const;
    /** Stores the key, ends key learning and writes "mappedKey" into the settings. Message thread. */
    virtual void setMappedKey (const juce::KeyPress& key);
    /** A snapshot of the triggers, in the order learned or loaded. */
    virtual juce::Array<MapEntry> getMidiMappings() const;
    /** Appends a trigger, ends MIDI learning and writes it first into the stored "midiMap". Message thread. */
    virtual void addMidiMapping (const MapEntry& entry);
    /** Applies a value 0..1 from a trigger; empty in the learner. Audio thread. */
    virtual void setValueFromMidi (float value);
    /** The value as a MIDI number; 0 in the learner. */
    virtual int getMidiValue() const;
    /** Deletes every trigger and the mapped key, in the settings too, and ends both kinds of learning. */
    virtual void clearMappings();

    //==============================================================================
    /** The display name becomes name; a non-empty name also becomes the short name (when that is empty or
        forced) and the ID (letters, digits and "_" kept, only while the ID is still "none"). */
    void setName (const juce::String& name, bool force);
    const juce::String& getDisplayName() const noexcept { return displayName; }
    const juce::String& getShortName() const noexcept { return shortName; }
    /** The ID that keys the saved state and settings ("none" until named). */
    const juce::String& getLearnerId() const noexcept { return learnerId; }
    /** The ID, or "invalid" when it is empty: the name of the children in states and settings. */
    juce::String getStateKey() const { return learnerId.isEmpty() ? juce::String ("invalid") : learnerId; }

    void setInverted (bool shouldBeInverted) noexcept { inverted.store (shouldBeInverted); }
    bool isInverted() const noexcept { return inverted.load(); }

    bool isLearning() const noexcept { return learning.load(); }
    /** Arms MIDI learning and shows " Waiting for Midi ". Message thread. */
    void startLearning();

    /** On a right click, shows the learn popup at the component and returns true; otherwise false. */
    bool handleLearnClick (juce::Component* clicked);
    /** The learn items: add MIDI trigger, add keyboard trigger, clear, the mapped key and the triggers. */
    juce::PopupMenu getLearnMenu() const;
    /** Acts on a learn popup result for the learner. Message thread. */
    static void learnMenuCallback (int result, MidiLearner* learner);

    /** Applies the block's note and controller messages that match a trigger (or learns the first one while
        learning); current is the parameter's normalised value. Returns true when a message was applied.
        Audio thread; never blocks or allocates. */
    bool handleMidiBuffer (const juce::MidiBuffer& buffer, const juce::String& deviceName, float current);

    /** Sets the fine flag of the triggers on the message's controller or note number, in the settings too. */
    void setFineMode (const juce::MidiMessage& message, bool fine);
    /** A trigger's last value is above 0 (its note or controller is held). */
    bool isAnyTriggerHeld() const;

    /** Reads the mapped key and the triggers from the settings tree, which then receives every change.
        Stored duplicates are skipped. Message or load/save thread. */
    void loadMappings (const juce::ValueTree& settingsTree);

    /** Adds a trigger the audio thread learned; runs on the message thread. */
    void processLearnedMessages();

    /** The tree the learn data is written into (a detached "settings" tree until settings are loaded). */
    const juce::ValueTree& getSettingsTree() const noexcept { return settings; }

    float getCurrentMidiValue() const noexcept { return currentValue.load(); }

    MidiGlowEffect glowEffect;

protected:
    /** Sets the ID directly (filtered by the caller). */
    void setLearnerId (const juce::String& newId) { learnerId = newId; }

    /** Keeps letters, digits and "_". */
    static juce::String filterId (const juce::String& text);

private:
    struct PendingLearn
    {
        juce::MidiMessage message;
        juce::String device;
    };

    class LearnPoller : public juce::Timer
    {
    public:
        explicit LearnPoller (MidiLearner& o) : owner (o) {}
        void timerCallback() override { owner.processLearnedMessages(); }

    private:
        MidiLearner& owner;
    };

    juce::ValueTree getSettingsChild();
    void writeMapEntry (const MapEntry& entry);
    static bool isNoteOrController (const juce::MidiMessageMetadata& metadata) noexcept;
    static float appliedValueOf (const juce::MidiMessage& m) noexcept;
    static bool isDuplicateOf (const MapEntry& held, const MapEntry& candidate);
    static MapEntry entryFromTree (const juce::ValueTree& tree);

    std::atomic<bool> learning { false };
    std::atomic<bool> keyLearning { false };
    juce::KeyPress mappedKey;

    juce::CriticalSection triggerLock; // guards triggers and their last values; the audio thread only tries it
    juce::OwnedArray<MapEntry> triggers;
    std::atomic<int> numTriggers { 0 };
    juce::StringArray deviceNames;

    std::atomic<float> currentValue { -1.0f };
    juce::String learnerId { "none" };
    juce::ValueTree settings { "settings" };
    juce::String displayName, shortName;
    std::atomic<bool> inverted { false };

    static constexpr int learnQueueSize = 8;
    juce::AbstractFifo learnFifo { learnQueueSize };
    PendingLearn learnQueue[learnQueueSize];
    LearnPoller learnPoller { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiLearner)
    JUCE_DECLARE_NON_COPYABLE (MidiLearner)
};
