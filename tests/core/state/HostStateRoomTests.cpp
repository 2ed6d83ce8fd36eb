// The host-state room through its own interface: a blob it refuses changes neither the node the next
// restore applies, nor the saved reference, nor whether a host restored the instance (so the default
// preset still loads after a prepare); a blob it takes does all three. With a fake client it runs without
// a processor.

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
    bool isMaster() const override { return false; }
    juce::String getProductName() const override { return "Fake Product"; }
    juce::Identifier getStateIdentifier() const override { return "FakeProduct"; }
    bool isSuspended() const override { return false; }
    juce::String getProgramName (int) override { return {}; }
    juce::ValueTree::Listener& getTreeListener() override { return *this; }
    const juce::Array<juce::AudioProcessorParameter*>& getHostParameters() const override { return hostParameters; }
    void writeParameterState (juce::ValueTree& node) override
    {
        calls.add ("writeParameterState");
        for (auto* p : *params)
            p->saveState (node);
    }
    void saveExtraState (juce::ValueTree node) override
    {
        calls.add ("saveExtraState");
        node.setProperty ("extra", extra, nullptr);
    }
    void loadExtraState (juce::ValueTree node) override
    {
        calls.add ("loadExtraState");
        extra = (int) node.getProperty ("extra", -1);
    }
    void loadSessionState (juce::ValueTree) override { calls.add ("loadSessionState"); }
    void restoreHostVisibleState (juce::ValueTree node, bool fromHost) override
    {
        calls.add ("restoreHostVisibleState");
        state->restoreHostVisibleState (node, fromHost);
    }
    void loadSettings() override { calls.add ("loadSettings"); }
    void onSettingsTreeLoaded (juce::ValueTree) override { calls.add ("onSettingsTreeLoaded"); }
    void setLiveMode (bool) override { calls.add ("setLiveMode"); }
    void setOwned (bool) override { calls.add ("setOwned"); }
    void announceParameterValues() override { calls.add ("announceParameterValues"); }
    void tellHostOfRestore() override { calls.add ("tellHostOfRestore"); }
    void stateChanged() override { calls.add ("stateChanged"); }
    juce::File findPresetFile (const juce::String& name) override
    {
        calls.add ("findPresetFile " + name);
        return {};
    }
    juce::ValueTree readPresetFile (const juce::File&) override { return {}; }

    juce::Array<MidiParam*>* params = nullptr;
    HostState* state = nullptr;
    juce::Array<juce::AudioProcessorParameter*> hostParameters;
    int extra = 7;
    juce::StringArray calls;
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
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! target.state.isLoading(); }, 10000));
    pumpMessageLoop (50);

    // Not a master: the whole restore runs on the load/save thread, in this order, and the host is told
    // nothing from here (a sub-processor's parent does that).
    EXPECT_EQ (target.client.calls,
               juce::StringArray ({ "restoreHostVisibleState", "loadExtraState", "stateChanged" }));
    EXPECT_FLOAT_EQ (target.drive.getCurrentValue(), 4.0f);
    EXPECT_FLOAT_EQ (target.tone.getCurrentValue(), -2.0f);
    EXPECT_EQ (target.client.extra, 12);
    EXPECT_TRUE (target.state.wasRestoredByHost());
}
