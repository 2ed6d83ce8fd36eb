// The host-state room through its own interface: a blob it refuses changes neither the node the next
// restore applies, nor the saved reference, nor whether a host restored the instance (so the default
// preset still loads after a prepare); a blob it takes does all three. With a fake client it runs without
// a processor.

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "core/HostStateTestParts.h"
#include "core/StateTestProcessor.h"
#include "support/TestSupport.h"
#include "core/state/HostState.h"

TEST (HostStateRoom, ARefusedBlobLeavesTheTreesAndTheDefaultPresetsTurn)
{
    StateTestProcessor source;
    source.drive.setNormalisedValue (0.2f, false);
    juce::MemoryBlock good;
    source.getHostState().getStateInformation (good);
    auto truncated = good;
    truncated.setSize (good.getSize() - 1);

    const struct
    {
        const char* label;
        juce::MemoryBlock blob;
        bool taken;
    } cases[] = { { "empty", {}, false },
                  { "truncated", truncated, false },
                  { "garbage", juce::MemoryBlock ("\x05state\x00", 7), false },
                  { "whole", good, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        StateTestProcessor p;
        auto& state = p.getHostState();
        const juce::ValueTree before ("Before"), reference ("Reference");
        state.setStateTree (before);
        state.setReferenceState (reference);

        const float driveBefore = p.drive.getCurrentValue();
        state.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        ASSERT_TRUE (p.settle());

        EXPECT_EQ (state.wasRestoredByHost(), c.taken);
        EXPECT_EQ (state.getStateTree() == before, ! c.taken);
        EXPECT_EQ (state.getReferenceState() == reference, ! c.taken);
        EXPECT_FLOAT_EQ (p.drive.getCurrentValue(), c.taken ? source.drive.getCurrentValue() : driveBefore);
    }
}

//==============================================================================
// The room without a processor: a fake client records the hooks the room calls, and the parts it is given
// are plain parameters and strips, so what a save writes and what a restore calls is seen on its own.
namespace
{
class FakeStateClient : public HostState::Client, public juce::ValueTree::Listener
{
public:
    bool isMaster() const override { return master; }
    juce::String getProductName() const override { return "Fake Product"; }
    juce::Identifier getStateIdentifier() const override { return "FakeProduct"; }
    bool isSuspended() const override
    {
        if (holdFade.exchange (false))
        {
            inFade.signal();
            fadeReleased.wait (30000);
        }
        return false;
    }
    juce::String getProgramName (int) override { return {}; }
    juce::ValueTree::Listener& getTreeListener() override { return *this; }
    const juce::Array<juce::AudioProcessorParameter*>& getHostParameters() const override { return hostParameters; }
    void writeParameterState (juce::ValueTree& node) override
    {
        called ("writeParameterState");
        for (auto* p : *params)
            p->saveState (node);
    }
    void saveExtraState (juce::ValueTree node) override
    {
        called ("saveExtraState");
        node.setProperty ("extra", extra, nullptr);
    }
    void loadExtraState (juce::ValueTree node) override
    {
        if (holdExtraState.exchange (false))
        {
            inExtraState.signal();
            extraStateReleased.wait (30000);
            return;
        }
        called ("loadExtraState");
        extra = (int) node.getProperty ("extra", -1);
    }
    void loadSessionState (juce::ValueTree) override { called ("loadSessionState"); }
    void restoreHostVisibleState (juce::ValueTree node, bool fromHost) override
    {
        called ("restoreHostVisibleState");
        state->restoreHostVisibleState (node, fromHost);
    }
    void loadSettings() override { called ("loadSettings"); }
    void onSettingsTreeLoaded (juce::ValueTree) override { called ("onSettingsTreeLoaded"); }
    void setLiveMode (bool) override { called ("setLiveMode"); }
    void setOwned (bool) override { called ("setOwned"); }
    void announceParameterValues() override { called ("announceParameterValues"); }
    void tellHostOfRestore() override { called ("tellHostOfRestore"); }
    void stateChanged() override { called ("stateChanged"); }
    juce::File findPresetFile (const juce::String& name) override
    {
        if (holdPresetLookup.exchange (false))
        {
            inPresetLookup.signal();
            presetLookupReleased.wait (30000);
        }
        called ("findPresetFile " + name);
        return {};
    }
    juce::ValueTree readPresetFile (const juce::File&) override { return {}; }

    juce::Array<MidiParam*>* params = nullptr;
    HostState* state = nullptr;
    juce::Array<juce::AudioProcessorParameter*> hostParameters;
    int extra = 7;
    // The room calls some hooks on the caller's thread and some on its job's.
    void called (const juce::String& hook)
    {
        const juce::ScopedLock sl (callsLock);
        calls.add (hook);
    }
    juce::CriticalSection callsLock;
    juce::StringArray calls;
    bool master = false;
    // The next restore job waits in loadExtraState until released.
    std::atomic<bool> holdExtraState { false };
    juce::WaitableEvent inExtraState, extraStateReleased;
    // The next restore waits while it looks up its preset (under the apply lock), or in its output fade.
    std::atomic<bool> holdPresetLookup { false };
    juce::WaitableEvent inPresetLookup, presetLookupReleased;
    mutable std::atomic<bool> holdFade { false };
    mutable juce::WaitableEvent inFade, fadeReleased;
};

/** A host state over two knobs, Enabled, Live and two strips, with the fake as its processor. */
struct FakeRoom : HostStateTestParts
{
    FakeRoom()
    {
        array.params.add (&drive);
        array.params.add (&tone);
        client.params = &array.params;
        client.state = &state;
        engine.initialise();
        state.initialise();
    }

    ~FakeRoom()
    {
        state.stopLoadSaveThread (3000);
        state.release();
        array.params.clear();
    }

    MidiParam drive { "Drive", juce::NormalisableRange<float> (0.0f, 10.0f) };
    MidiParam tone { "Tone", juce::NormalisableRange<float> (-5.0f, 5.0f) };
    FakeStateClient client;
    HostState state { client, parts(), engine, heardLevelDb, processedBlocks };
};
} // namespace

TEST (HostStateRoom, ASaveWritesThroughTheClientsHooksAndTheEngine)
{
    FakeRoom room;
    room.drive.setCurrentValue (3.0f);
    room.state.getMeta().setProperty ("name", "Warm Pad", nullptr);

    const auto node = room.state.writeStateNode();
    EXPECT_EQ (node.getType().toString(), "FakeProduct");
    EXPECT_EQ (room.client.calls, juce::StringArray ({ "writeParameterState", "saveExtraState" }));
    EXPECT_EQ ((int) node["extra"], 7);
    EXPECT_TRUE (node.hasProperty ("numOfMods")) << "the engine wrote the modulators";
    EXPECT_EQ (node["loaded_preset"].toString(), "Warm Pad");
    EXPECT_EQ (room.state.getReferenceState().getType(), juce::Identifier ("state"))
        << "a save takes the state tree as the saved reference";
}

TEST (HostStateRoom, ABlobRoundTripsThroughTheClientAndARefusedOneCallsNothing)
{
    FakeRoom source;
    source.drive.setCurrentValue (4.0f);
    source.tone.setCurrentValue (-2.0f);
    source.client.extra = 12;
    juce::MemoryBlock blob;
    source.state.getStateInformation (blob);

    FakeRoom target;
    auto truncated = blob;
    truncated.setSize (blob.getSize() - 3);
    target.state.setStateInformation (truncated.getData(), (int) truncated.getSize());
    pumpMessageLoop (50);
    EXPECT_TRUE (target.client.calls.isEmpty()) << target.client.calls.joinIntoString (", ");

    target.state.setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! target.state.isLoading(); }));
    pumpMessageLoop (50);

    // Not a master: the whole restore runs on the load/save thread, in this order, and the host is told
    // nothing from here (a sub-processor's parent does that). The restored node is written once at the end:
    // what the preset mark compares later edits with.
    EXPECT_EQ (target.client.calls, juce::StringArray ({ "restoreHostVisibleState", "loadExtraState",
                                                         "writeParameterState", "saveExtraState", "stateChanged" }));
    EXPECT_FLOAT_EQ (target.drive.getCurrentValue(), 4.0f);
    EXPECT_FLOAT_EQ (target.tone.getCurrentValue(), -2.0f);
    EXPECT_EQ (target.client.extra, 12);
    EXPECT_TRUE (target.state.wasRestoredByHost());
}

namespace
{
/** A master's host state over two knobs; the first one's conversion (a square law, so that it is used
    as it is) can pause the load/save job in the middle of putting values back, so that a host's restore
    on its own thread lands right there. */
struct PausingKnobRoom : HostStateTestParts
{
    PausingKnobRoom()
    {
        for (auto* k : { &knob, &other })
        {
            array.params.add (k);
            client.hostParameters.add (k);
        }
        client.params = &array.params;
        client.state = &state;
        client.master = true;
        engine.initialise();
        state.initialise();
    }

    ~PausingKnobRoom()
    {
        jobMayGoOn.signal();
        client.extraStateReleased.signal();
        client.presetLookupReleased.signal();
        client.fadeReleased.signal();
        state.stopLoadSaveThread (3000);
        state.release();
        array.params.clear();
    }

    juce::MemoryBlock blobWithKnobsAt (float value)
    {
        knob.setNormalisedValue (value, false);
        other.setNormalisedValue (value, false);
        juce::MemoryBlock blob;
        state.getStateInformation (blob);
        return blob;
    }

    void pauseIfJob()
    {
        // Armed only while the job is the one thread besides the test's that sets values.
        if (std::this_thread::get_id() != testThread && pauseJobWrite.exchange (false))
        {
            jobWriting.signal();
            jobMayGoOn.wait (30000);
        }
    }

    const std::thread::id testThread = std::this_thread::get_id();
    std::atomic<bool> pauseJobWrite { false };
    juce::WaitableEvent jobWriting, jobMayGoOn;
    MidiParam knob { "Knob",
                     juce::NormalisableRange<float> (
                         0.0f, 1.0f,
                         [this] (float start, float end, float v)
                         {
                             pauseIfJob();
                             return start + (end - start) * v * v;
                         },
                         [] (float start, float end, float v) { return std::sqrt ((v - start) / (end - start)); }) };
    MidiParam other { "Other", juce::NormalisableRange<float> (0.0f, 1.0f) };
    FakeStateClient client;
    HostState state { client, parts(), engine, heardLevelDb, processedBlocks };
};
} // namespace

// A restore's job still finishing when the host restores again is out of date: what the host set while it
// ran belongs to the older session and is not put back over the newer one's values (a validator sets random
// values, restores, and reads the values back at once). The job is held while it puts back the host's values,
// and the host's newer restore is given time to land there.
TEST (HostStateRoom, AnOutOfDateRestoreJobPutsNothingBackOverANewerRestore)
{
    PausingKnobRoom room;
    const auto older = room.blobWithKnobsAt (0.25f);
    const auto newer = room.blobWithKnobsAt (0.75f);

    room.client.holdExtraState = true;
    room.state.setStateInformation (older.getData(), (int) older.getSize());
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return room.client.inExtraState.wait (0); }));

    // The host sets both knobs while the older restore's job waits for its sub-processors; the first one
    // moves on (the processor's own change), so the job has a value to put back there.
    for (int i : { 0, 1 })
    {
        room.state.recordHostValue (i, 0.1f);
        room.array.params[i]->setNormalisedValue (0.1f, false);
    }
    room.knob.setNormalisedValue (0.3f, false);

    room.pauseJobWrite = true;
    room.client.extraStateReleased.signal();
    const bool jobPutsValuesBack = room.jobWriting.wait (30000);

    std::atomic<bool> restored { false };
    std::thread host (
        [&]
        {
            room.state.setStateInformation (newer.getData(), (int) newer.getSize());
            restored = true;
        });
    for (int i = 0; i < 60 && ! restored; ++i)
        juce::Thread::sleep (5);
    room.jobMayGoOn.signal();
    host.join();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! room.state.isLoading(); }));

    EXPECT_TRUE (jobPutsValuesBack);
    EXPECT_NEAR (room.knob.getValue(), 0.75f, 1.0e-4f);
    EXPECT_NEAR (room.other.getValue(), 0.75f, 1.0e-4f);
    juce::MemoryBlock read;
    room.state.getStateInformation (read);
    EXPECT_EQ (read, newer) << "what the host reads back";
}

// A listener can hear of a value late: the VST3 wrapper tells the processor of a value a block brought from a
// timer on the message thread, passing the value the parameter holds when the timer fires. When that falls
// while a host's restore puts its values in on the host's thread, the value it passes is the one the host set
// before the restore: it must not be counted as set since, nor put back over the restored one. The host's
// restore is held while it puts the first knob in; the late notice for the second comes right then.
TEST (HostStateRoom, AValueHeardLateIsNotPutBackOverARestoreApplyingMeanwhile)
{
    PausingKnobRoom room;
    const auto session = room.blobWithKnobsAt (0.75f);
    // What the host set just before its restore.
    room.knob.setNormalisedValue (0.2f, false);
    room.other.setNormalisedValue (0.2f, false);

    room.pauseJobWrite = true;
    std::thread host ([&] { room.state.setStateInformation (session.getData(), (int) session.getSize()); });
    ASSERT_TRUE (room.jobWriting.wait (30000)) << "the restore did not reach the first knob";

    // The timer's late notice of the second knob, with the value it still holds.
    room.state.recordValueSet (1, room.other.getValue());
    room.jobMayGoOn.signal();
    host.join();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! room.state.isLoading(); }));

    EXPECT_NEAR (room.knob.getValue(), 0.75f, 1.0e-4f);
    EXPECT_NEAR (room.other.getValue(), 0.75f, 1.0e-4f) << "the late notice was put back";
    juce::MemoryBlock read;
    room.state.getStateInformation (read);
    EXPECT_EQ (read, session) << "what the host reads back";
}

// A value the host sets once a restore has begun is newer than it and wins, wherever the restore is then: held
// in its output fade, holding the apply lock while it looks up its preset, or waiting for that lock while
// another restore (the instance's own start-up load, say) holds it. The host sets it on its other thread while
// the restore is held there; the parameter's listener only tries the lock, and finds it held.
TEST (HostStateRoom, AValueSetAfterARestoreBeganWinsWhereverTheRestoreIs)
{
    enum class HeldIn
    {
        fade,
        presetLookup,
        waitForAnotherRestore
    };
    const struct
    {
        const char* label;
        HeldIn heldIn;
    } cases[] = { { "in its output fade", HeldIn::fade },
                  { "looking up its preset under the apply lock", HeldIn::presetLookup },
                  { "waiting for another restore's apply lock", HeldIn::waitForAnotherRestore } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PausingKnobRoom room;
        room.state.getMeta().setProperty ("name", "Warm Pad", nullptr);
        const auto first = room.blobWithKnobsAt (0.25f);
        const auto session = room.blobWithKnobsAt (0.75f);
        room.knob.setNormalisedValue (0.5f, false);
        room.other.setNormalisedValue (0.5f, false);

        std::thread earlier;
        if (c.heldIn == HeldIn::waitForAnotherRestore)
        {
            room.client.holdPresetLookup = true;
            earlier = std::thread ([&] { room.state.setStateInformation (first.getData(), (int) first.getSize()); });
            ASSERT_TRUE (room.client.inPresetLookup.wait (30000));
        }
        else if (c.heldIn == HeldIn::presetLookup)
        {
            room.client.holdPresetLookup = true;
        }
        else
        {
            room.heardLevelDb = 0.0f;
            room.client.holdFade = true;
        }

        const auto actionsBefore = room.state.getHostActions();
        std::thread host ([&] { room.state.setStateInformation (session.getData(), (int) session.getSize()); });
        if (c.heldIn == HeldIn::waitForAnotherRestore)
            ASSERT_TRUE (pumpMessageLoopUntil ([&] { return room.state.getHostActions() != actionsBefore; }));
        else
            ASSERT_TRUE ((c.heldIn == HeldIn::fade ? room.client.inFade : room.client.inPresetLookup).wait (30000));

        // The host's other thread sets the first knob, and its listener hears of it at once.
        room.state.recordHostValue (0, 0.1f);
        room.knob.setNormalisedValue (0.1f, false);
        room.state.recordValueSet (0, room.knob.getValue());

        room.heardLevelDb = -100.0f;
        room.client.fadeReleased.signal();
        room.client.presetLookupReleased.signal();
        if (earlier.joinable())
            earlier.join();
        host.join();
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! room.state.isLoading(); }));

        EXPECT_NEAR (room.knob.getValue(), 0.1f, 1.0e-4f) << "the value set after the restore began was lost";
        EXPECT_NEAR (room.other.getValue(), 0.75f, 1.0e-4f);
        juce::MemoryBlock saved;
        room.state.getStateInformation (saved);
        PausingKnobRoom reader;
        reader.state.setStateInformation (saved.getData(), (int) saved.getSize());
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! reader.state.isLoading(); }));
        EXPECT_NEAR (reader.knob.getValue(), 0.1f, 1.0e-4f) << "what the host saves";
    }
}
