/*
 * Exercises how a learner turns incoming MIDI into parameter values. An armed learner takes the
 * next suitable message as a trigger, stores it in a settings tree and raises a toast; otherwise
 * handleMidiBuffer matches each message against the triggers and passes a value from 0 to 1 to
 * setValueFromMidi. The tests observe this through the recorded values, the tree and the toasts.
 * Where threads matter, a second thread plays the audio thread while the test thread pumps the
 * message loop or edits the triggers.
 */
#include <gtest/gtest.h>

#include "core/ParamTestHelpers.h"
#include "support/TestSupport.h"

#include <atomic>

namespace
{
/** A learner that records the values its triggers apply. */
class RecordingLearner : public MidiLearner
{
public:
    // The default name yields the id "DriveAmount", under which the tests look for the stored
    // data.
    explicit RecordingLearner (const juce::String& name = "Drive Amount") { setName (name, false); }
    void setValueFromMidi (float v) override { applied.push_back (v); }
    // Grows with each applied message and is never emptied by the learner, so tests that send
    // several messages clear it between them.
    std::vector<float> applied;
};

// Puts each message one sample after the previous one, so the learner meets them in the order they
// are listed.
juce::MidiBuffer bufferOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer b;
    int pos = 0;
    for (const auto& m : messages)
        b.addEvent (m, pos++);
    return b;
}

// MidiMessage has no equality operator, so messages are compared by their text, which includes the
// channel and the velocity or controller value.
juce::StringArray descriptionsOf (const juce::Array<MidiLearner::MapEntry>& entries)
{
    juce::StringArray d;
    for (const auto& e : entries)
        d.add (e.message.getDescription());
    return d;
}

/** Arms learning and feeds one message on the message thread, so the trigger is added at once. */
void learn (MidiLearner& l, const juce::MidiMessage& m)
{
    l.startLearning();
    l.handleMidiBuffer (bufferOf ({ m }), {}, 0.0f);
}

// The juce::uint8 parameter selects the overload that takes a velocity from 0 to 127. A plain int
// literal would be ambiguous between that one and the overload taking a float from 0 to 1.
juce::MidiMessage noteOn (int ch, int note, juce::uint8 velocity)
{
    return juce::MidiMessage::noteOn (ch, note, velocity);
}
} // namespace

TEST (MidiLearner, NamesAndId)
{
    RecordingLearner l ("Drive Amount");
    EXPECT_EQ (l.getDisplayName(), "Drive Amount");
    EXPECT_EQ (l.getShortName(), "Drive Amount");
    EXPECT_EQ (l.getLearnerId(), "DriveAmount");

    // The flag says whether the short name is replaced as well. The id keeps its first value
    // through a rename, so triggers stored under it are still found.
    l.setName ("Gain", true);
    EXPECT_EQ (l.getDisplayName(), "Gain");
    EXPECT_EQ (l.getShortName(), "Gain");
    EXPECT_EQ (l.getLearnerId(), "DriveAmount");

    l.setName ("Other", false);
    EXPECT_EQ (l.getShortName(), "Gain");
}

TEST (MidiLearner, LearningANoteAddsOneTriggerAndDoesNotApplyIt)
{
    // Must exist before startLearning, which raises the first of the two toasts checked at the
    // end.
    ToastRecorder toasts;
    RecordingLearner l;
    l.startLearning();
    EXPECT_TRUE (l.isLearning());

    // The note off in the same buffer arrives after learning has ended and must not become a
    // second trigger.
    const auto applied = l.handleMidiBuffer (bufferOf ({ noteOn (1, 60, 100), juce::MidiMessage::noteOff (1, 60) }), {},
                                             0.0f);
    EXPECT_FALSE (l.isLearning());

    const auto maps = l.getMidiMappings();
    ASSERT_EQ (maps.size(), 1);
    EXPECT_TRUE (maps[0].message.isNoteOn());
    EXPECT_FLOAT_EQ (maps[0].value, 100.0f / 127.0f);
    EXPECT_TRUE (l.applied.empty() || ! applied); // the learned note itself is not applied

    // No settings were loaded, yet the trigger is written: the learner has a tree of its own until
    // loadMappings gives it another.
    auto map = l.getSettingsTree().getChildWithName ("DriveAmount").getChildWithName ("midiMap");
    ASSERT_EQ (map.getNumChildren(), 1);
    EXPECT_EQ (map.getChild (0)["type"].toString(), "NoteOn");
    EXPECT_EQ ((int) map.getChild (0)["number"], 60);
    EXPECT_EQ ((int) map.getChild (0)["channel"], 1);

    const auto texts = toasts.texts();
    ASSERT_EQ (texts.size(), 2);
    EXPECT_EQ (texts[0], " Waiting for Midi ");
    EXPECT_EQ (texts[1], "Mapped " + noteOn (1, 60, 100).getDescription());
}

TEST (MidiLearner, PitchWheelAndProgramChangeAreNeverLearned)
{
    RecordingLearner l;
    l.startLearning();
    l.handleMidiBuffer (bufferOf ({ juce::MidiMessage::pitchWheel (1, 9000), juce::MidiMessage::programChange (1, 5) }),
                        {}, 0.0f);
    // An unsuitable message does not use up the armed state; the learner goes on waiting for one
    // it can map.
    EXPECT_TRUE (l.isLearning());
    EXPECT_TRUE (l.getMidiMappings().isEmpty());
}

// Learning on the audio thread must not take the message-manager lock or write trees there: the event is
// queued and the message thread adds the trigger, writes the settings and raises the toast.
TEST (MidiLearner, LearningOnTheAudioThreadIsFinishedOnTheMessageThread)
{
    ToastRecorder toasts;
    RecordingLearner l;
    // A deep copy is needed. A plain ValueTree copy refers to the same data, so the comparison
    // below would hold whatever was written.
    const auto settingsBefore = l.getSettingsTree().createCopy();
    l.startLearning();

    runOnOtherThread ([&]
                      { l.handleMidiBuffer (bufferOf ({ juce::MidiMessage::controllerEvent (2, 7, 90) }), {}, 0.0f); });

    // The armed state ends at once on the other thread, while the trigger itself appears after the
    // message loop has run.
    EXPECT_FALSE (l.isLearning());
    EXPECT_TRUE (l.getMidiMappings().isEmpty());
    EXPECT_TRUE (l.getSettingsTree().isEquivalentTo (settingsBefore)); // nothing written on the other thread

    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return l.getMidiMappings().size() == 1; }));
    EXPECT_TRUE (l.getMidiMappings()[0].message.isController());

    // The first entry is the waiting toast from startLearning, the second the one raised for the
    // queued event.
    const auto entries = toasts.get();
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_TRUE (entries[1].text.startsWith ("Mapped "));
    EXPECT_TRUE (entries[1].onMessageThread);
}

TEST (MidiLearner, TriggerMatching)
{
    RecordingLearner notes;
    learn (notes, noteOn (1, 60, 100));

    struct Row
    {
        const char* name;
        juce::MidiMessage message;
        bool applies;
        float value;
    };
    // A trigger learned from a note on covers the note off too, but channel, number and kind must
    // agree. The velocity becomes the value, so 64 gives 64 / 127, about 0.504. A note on with
    // velocity 0 is a note off by MIDI convention and gives 0.
    const Row noteRows[] = {
        { "same note on", noteOn (1, 60, 64), true, 64.0f / 127.0f },
        { "same note off", juce::MidiMessage::noteOff (1, 60), true, 0.0f },
        { "note on with velocity 0", noteOn (1, 60, 0), true, 0.0f },
        { "other channel", noteOn (2, 60, 100), false, 0.0f },
        { "other note", noteOn (1, 61, 100), false, 0.0f },
        { "controller 60", juce::MidiMessage::controllerEvent (1, 60, 100), false, 0.0f },
    };

    for (const auto& r : noteRows)
    {
        SCOPED_TRACE (r.name);
        // One learner serves all rows, so the values of the previous row have to go first.
        notes.applied.clear();
        EXPECT_EQ (notes.handleMidiBuffer (bufferOf ({ r.message }), {}, 0.0f), r.applies);
        if (r.applies)
        {
            ASSERT_EQ (notes.applied.size(), 1u);
            EXPECT_FLOAT_EQ (notes.applied[0], r.value);
        }
        else
        {
            EXPECT_TRUE (notes.applied.empty());
        }
    }

    RecordingLearner cc;
    learn (cc, juce::MidiMessage::controllerEvent (1, 1, 10));

    // The value 10 seen while learning is not part of the match; any value of controller 1 on
    // channel 1 applies, scaled by 127. Note 1 shares the number but is another kind of message.
    const Row ccRows[] = {
        { "same controller, any value", juce::MidiMessage::controllerEvent (1, 1, 127), true, 1.0f },
        { "same controller, zero", juce::MidiMessage::controllerEvent (1, 1, 0), true, 0.0f },
        { "other controller", juce::MidiMessage::controllerEvent (1, 2, 64), false, 0.0f },
        { "other channel", juce::MidiMessage::controllerEvent (3, 1, 64), false, 0.0f },
        { "note 1", noteOn (1, 1, 64), false, 0.0f },
    };

    for (const auto& r : ccRows)
    {
        SCOPED_TRACE (r.name);
        cc.applied.clear();
        EXPECT_EQ (cc.handleMidiBuffer (bufferOf ({ r.message }), {}, 0.0f), r.applies);
        if (r.applies)
        {
            ASSERT_EQ (cc.applied.size(), 1u);
            EXPECT_FLOAT_EQ (cc.applied[0], r.value);
        }
    }
}

TEST (MidiLearner, DeviceNamesFilterTriggers)
{
    RecordingLearner l;
    // The trigger is bound to one device. A message from another named device is ignored, while
    // one that arrives without a device name is accepted.
    l.addMidiMapping (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 5, 0), "Keys A"));

    EXPECT_FALSE (l.handleMidiBuffer (bufferOf ({ juce::MidiMessage::controllerEvent (1, 5, 64) }), "Keys B", 0.0f));
    EXPECT_TRUE (l.handleMidiBuffer (bufferOf ({ juce::MidiMessage::controllerEvent (1, 5, 64) }), "Keys A", 0.0f));
    EXPECT_TRUE (l.handleMidiBuffer (bufferOf ({ juce::MidiMessage::controllerEvent (1, 5, 64) }), {}, 0.0f));
}

TEST (MidiLearner, FineControllerRefinesTheCurrentValue)
{
    RecordingLearner l;
    learn (l, juce::MidiMessage::controllerEvent (1, 20, 0));
    // The message serves to find the trigger by kind, channel and number. The flag must reach both
    // the trigger and its stored entry, or it would be lost on reload.
    l.setFineMode (juce::MidiMessage::controllerEvent (1, 20, 0), true);
    EXPECT_TRUE (l.getMidiMappings()[0].fine);
    EXPECT_TRUE (
        (bool) l.getSettingsTree().getChildWithName ("DriveAmount").getChildWithName ("midiMap").getChild (0)["fine"]);

    l.handleMidiBuffer (bufferOf ({ juce::MidiMessage::controllerEvent (1, 20, 64) }), {}, 0.5f);
    ASSERT_EQ (l.applied.size(), 1u);
    const float c = 0.5f;
    // The current value is cut down to a whole coarse step and the controller fills in the
    // fraction of that step. For 0.5 the step is 63 / 127, about 0.49606; 64 / 16129 adds about
    // 0.00397, giving about 0.50003. As 16129 is 127 squared, the full range of the fine
    // controller spans one coarse step.
    EXPECT_FLOAT_EQ (l.applied[0], c - std::fmod (c, 1.0f / 127.0f) + 64.0f / 16129.0f);
}

TEST (MidiLearner, HeldMeansLastValueAboveZero)
{
    RecordingLearner l;
    EXPECT_FALSE (l.isAnyTriggerHeld());
    learn (l, noteOn (1, 60, 100));
    // Learning a note does not count as playing it, even though the key was pressed to teach it.
    EXPECT_FALSE (l.isAnyTriggerHeld()); // last value starts at -1

    l.handleMidiBuffer (bufferOf ({ noteOn (1, 60, 100) }), {}, 0.0f); // velocity 100: below 1, still held
    EXPECT_TRUE (l.isAnyTriggerHeld());
    l.handleMidiBuffer (bufferOf ({ juce::MidiMessage::noteOff (1, 60) }), {}, 0.0f);
    EXPECT_FALSE (l.isAnyTriggerHeld());
}

TEST (MidiLearner, StoredMapsRoundTripThroughTheSettingsTree)
{
    juce::ValueTree settings ("perPlugin");
    juce::StringArray learned;

    {
        RecordingLearner first;
        // Loading from the empty tree also makes it the place where later changes are stored, so
        // this has to come before learning.
        first.loadMappings (settings);
        learn (first, noteOn (3, 64, 77));
        learn (first, juce::MidiMessage::controllerEvent (1, 11, 42));
        first.setMappedKey (juce::KeyPress ('k', juce::ModifierKeys::ctrlModifier, 'k'));
        learned = descriptionsOf (first.getMidiMappings());
    }

    auto child = settings.getChildWithName ("DriveAmount");
    ASSERT_TRUE (child.isValid());
    EXPECT_TRUE (child["mappedKey"].toString().isNotEmpty());
    auto map = child.getChildWithName ("midiMap");
    ASSERT_EQ (map.getNumChildren(), 2);
    EXPECT_EQ (map.getChild (0)["type"].toString(), "Control"); // the newest trigger comes first
    EXPECT_EQ ((int) map.getChild (0)["controllerNumber"], 11);
    EXPECT_EQ ((int) map.getChild (0)["controllerValue"], 42);
    EXPECT_EQ (map.getChild (1)["type"].toString(), "NoteOn");

    RecordingLearner second;
    second.loadMappings (settings);
    auto reloaded = descriptionsOf (second.getMidiMappings());
    // Both lists are sorted because the test is about which triggers come back, not about their
    // order.
    reloaded.sort (false);
    learned.sort (false);
    EXPECT_EQ (reloaded, learned); // same velocity, same controller value, same channels
    // The text character is 0 here because KeyPress equality ignores it when either side has none;
    // key code and modifiers must still agree.
    EXPECT_EQ (second.getMappedKey(), juce::KeyPress ('k', juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_TRUE (second.hasMappings());

    second.loadMappings (settings); // loading again adds nothing
    EXPECT_EQ (second.getMidiMappings().size(), 2);
}

// A stored duplicate must be skipped, not end loading: triggers stored after it still load.
TEST (MidiLearner, LoadingSkipsADuplicateAndGoesOn)
{
    // Builds a stored trigger by hand, so the test can hold combinations that learning would not
    // produce.
    auto entry = [] (const char* type, int channel, int number, double value)
    {
        juce::ValueTree e ("mapEntry");
        e.setProperty ("device", "", nullptr);
        e.setProperty ("type", type, nullptr);
        e.setProperty ("channel", channel, nullptr);
        e.setProperty ("number", number, nullptr);
        e.setProperty ("midiValueNormalized", value, nullptr);
        return e;
    };

    juce::ValueTree settings ("perPlugin");
    auto map = settings.getOrCreateChildWithName ("DriveAmount", nullptr).getOrCreateChildWithName ("midiMap", nullptr);
    map.appendChild (entry ("NoteOn", 1, 60, 0.5), nullptr);
    // Another value does not make it another trigger: kind, channel and number decide.
    map.appendChild (entry ("NoteOn", 1, 60, 0.9), nullptr); // same note: a duplicate
    map.appendChild (entry ("Control", 2, 7, 0.0), nullptr);
    map.appendChild (entry ("NoteOn", 99, 400, 7.0), nullptr); // outside input: clamped, not rejected

    RecordingLearner l;
    l.loadMappings (settings);
    const auto maps = l.getMidiMappings();
    // Four stored entries give three triggers in stored order. The last one has channel 99 brought
    // down to 16 and note 400 down to 127.
    ASSERT_EQ (maps.size(), 3);
    EXPECT_TRUE (maps[0].message.isNoteOn());
    EXPECT_TRUE (maps[1].message.isController());
    EXPECT_EQ (maps[2].message.getChannel(), 16);
    EXPECT_EQ (maps[2].message.getNoteNumber(), 127);
}

TEST (MidiLearner, LoadingNeedsAValidId)
{
    class Unnamed : public MidiLearner
    {
    public:
        // An empty id leaves no name to store under, so loading must return without creating a
        // child in the caller's tree.
        Unnamed() { setLearnerId ({}); }
    };

    juce::ValueTree settings ("perPlugin");
    Unnamed l;
    l.loadMappings (settings);
    EXPECT_EQ (settings.getNumChildren(), 0);
}

TEST (MidiLearner, ClearingRemovesTriggersKeyAndStoredData)
{
    juce::ValueTree settings ("perPlugin");
    RecordingLearner l;
    l.loadMappings (settings);
    learn (l, noteOn (1, 60, 100));
    l.setMappedKey (juce::KeyPress ('a'));
    // Armed on purpose, to show that clearing also cancels a key that is still being waited for.
    l.setKeyLearning (true);
    ASSERT_TRUE (l.hasMappings());

    l.clearMappings();
    EXPECT_FALSE (l.hasMappings());
    EXPECT_FALSE (l.isKeyLearning());
    auto child = settings.getChildWithName ("DriveAmount");
    EXPECT_FALSE (child.hasProperty ("mappedKey"));
    // Holds both when the map is emptied and when it is removed, as an invalid tree has no
    // children.
    EXPECT_EQ (child.getChildWithName ("midiMap").getNumChildren(), 0);
}

TEST (MidiLearner, LearnMenu)
{
    ToastRecorder toasts;
    RecordingLearner l;
    learn (l, noteOn (1, 60, 100));
    learn (l, juce::MidiMessage::controllerEvent (1, 7, 1));

    // Copies of the fields under test, so they can be checked by index after the iteration is
    // over.
    struct Item
    {
        int id;
        juce::String text;
        bool header, enabled;
    };
    std::vector<Item> items;
    const auto menu = l.getLearnMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isSectionHeader, item.isEnabled });
    }

    ASSERT_EQ (items.size(), 6u);
    EXPECT_EQ (items[0].id, 221);
    EXPECT_EQ (items[0].text, "Add Midi Trigger");
    EXPECT_EQ (items[1].id, 223);
    EXPECT_EQ (items[1].text, "Add Keyboard Trigger");
    EXPECT_EQ (items[2].id, 222);
    EXPECT_EQ (items[2].text, "Clear Triggers");
    EXPECT_TRUE (items[3].header);
    EXPECT_EQ (items[3].text, "Mapped MIDI:");
    // Trigger lines are numbered from 3 in the order they were learned, which keeps them clear of
    // the command ids from 221 to 223.
    EXPECT_EQ (items[4].id, 4); // the second trigger above the first
    EXPECT_EQ (items[5].id, 3);
    EXPECT_TRUE (items[5].enabled);

    l.setMappedKey (juce::KeyPress ('q'));
    bool sawKey = false;
    const auto withKey = l.getLearnMenu();
    // The mapped key has a line of its own with id 9999. It is disabled, since it informs and
    // cannot be chosen.
    for (juce::PopupMenu::MenuItemIterator it (withKey); it.next();)
        if (it.getItem().itemID == 9999)
            sawKey = ! it.getItem().isEnabled
                     && it.getItem().text == "Key: " + juce::KeyPress ('q').getTextDescription();
    EXPECT_TRUE (sawKey);

    // Results: a trigger's line does nothing, 223 arms key learning with its toast, 222 clears.
    MidiLearner::learnMenuCallback (3, &l);
    EXPECT_EQ (l.getMidiMappings().size(), 2);
    MidiLearner::learnMenuCallback (223, &l);
    EXPECT_TRUE (l.isKeyLearning());
    EXPECT_TRUE (toasts.texts().contains ("Press any key to map it to this parameter"));
    MidiLearner::learnMenuCallback (221, &l);
    EXPECT_TRUE (l.isLearning());
    // Clearing removes the triggers and also disarms the MIDI learning that 221 has just started.
    MidiLearner::learnMenuCallback (222, &l);
    EXPECT_FALSE (l.hasMappings());
    EXPECT_FALSE (l.isLearning());

    // The modifier state is global and includes the mouse buttons, so it is reset to make sure no
    // right button counts as held. The null component is acceptable because no popup is opened.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_FALSE (l.handleLearnClick (nullptr)); // no right button: no popup
}

// The message thread edits the triggers while the audio thread walks them: the audio thread must never see a
// freed trigger (the address sanitizer checks) and never block.
TEST (MidiLearner, TriggerListSurvivesConcurrentEditing)
{
    RecordingLearner l;
    // Gives the audio thread a trigger to walk from its first block on.
    l.addMidiMapping (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 1, 0), juce::String()));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio (
        [&]
        {
            // Built once, ahead of the loop, so that the loop spends its time walking the trigger
            // list. Controller 1 matches from the start, controller 2 only after an edit has added
            // it.
            const auto buffer = bufferOf (
                { juce::MidiMessage::controllerEvent (1, 1, 64), juce::MidiMessage::controllerEvent (1, 2, 64) });
            while (! stop.load() && blocks.load() < 200000)
            {
                // Matches are appended to the learner's list of applied values on this thread
                // alone; the test thread leaves that list untouched, so it needs no lock.
                l.handleMidiBuffer (buffer, {}, 0.5f);
                ++blocks;
            }
        });

    // Start editing only once the audio thread is walking the list.
    while (blocks.load() == 0)
        std::this_thread::yield();

    // Cycles through controllers 1, 2 and 3, so new triggers and repeated ones are both offered.
    // Every tenth round clears the list, 30 times in all, and the last round, i = 299, is one of
    // them.
    for (int i = 0; i < 300; ++i)
    {
        l.addMidiMapping (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 1 + i % 3, 0), juce::String()));
        if (i % 10 == 9)
            l.clearMappings();
    }

    stop = true;
    // The thread uses the learner and the atomics by reference, so it has to end before they go
    // out of scope.
    audio.join();
    EXPECT_TRUE (l.getMidiMappings().isEmpty()); // the last edit cleared the list
}
