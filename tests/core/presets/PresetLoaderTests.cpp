// The preset load by name without a processor: fake clients stand for the processor, a real catalogue and
// host state do the work, and every read of a preset file is counted.

#include "core/HostStateTestParts.h"
#include "core/PresetTestHelpers.h"

#include "core/presets/PresetCatalogue.h"
#include "core/presets/PresetLoader.h"

using namespace presettest;

namespace
{
using PresetLoaderTest = PresetTest;

/** The processor's side of all three rooms; counts the preset files read through it. */
class FakeProcessor : public PresetCatalogue::Client,
                      public QuietJobClient,
                      public PresetLoader::Client,
                      public HostState::Client,
                      public juce::ValueTree::Listener
{
public:
    // Identity, shared by the rooms.
    bool isMaster() const override { return false; }
    juce::String getProductName() const override { return product; }

    // The catalogue's view.
    juce::String getPresetName() const override { return state->getMeta()["name"].toString(); }
    // The catalogue gets the host state's own lock, so both rooms exclude each other with a single
    // lock.
    juce::CriticalSection& getLoadSaveLock() override { return state->getLoadSaveLock(); }
    // Recorded by name so that tests can check which requests were made, or that none were.
    void catalogueChanged() override { calls.add ("changed"); }
    void requestPresetDownload (const juce::String& name, const juce::String&) override
    {
        calls.add ("download " + name);
    }
    void applyOwnershipFromIndex (const juce::String&, juce::ValueTree) override {}

    // The content jobs' view (unused here).
    juce::ValueTree getMeta() const override { return state->getMeta(); }

    // The loader's view.
    bool isLoading() override { return state->isLoading(); }
    void restartSettingsLoad() override {}
    // An empty target and no running download leave the loader free to ask for a missing preset.
    juce::File getPresetDownloadTarget (const juce::String&, const juce::String&) override { return {}; }
    bool isPresetDownloading (const juce::File&) override { return false; }
    void mergeHostMeta (juce::ValueTree tree) override { state->mergeHostMeta (tree); }
    // Only reads that go through the client are counted; the parsing itself is the real
    // catalogue's.
    juce::ValueTree readPresetFile (const juce::File& file) override
    {
        reads.add (file.getFileName());
        return PresetCatalogue::readPresetFile (file);
    }

    // The host state's view.
    juce::Identifier getStateIdentifier() const override { return "TestSynth"; }
    bool isSuspended() const override { return false; }
    juce::String getProgramName (int) override { return {}; }
    // The fake listens to the tree itself and inherits the listener's empty callbacks, so tree
    // changes have no further effect.
    juce::ValueTree::Listener& getTreeListener() override { return *this; }
    const juce::Array<juce::AudioProcessorParameter*>& getHostParameters() const override { return hostParameters; }
    void writeParameterState (juce::ValueTree&) override {}
    // The marker stands in for the sound of a preset. It is written into the saved node here and
    // read back by loadExtraState, so a test can tell from one string which preset was restored.
    void saveExtraState (juce::ValueTree node) override { node.setProperty ("marker", marker, nullptr); }
    void loadExtraState (juce::ValueTree node) override { marker = node["marker"].toString(); }
    void loadSessionState (juce::ValueTree) override {}
    void restoreHostVisibleState (juce::ValueTree node, bool fromHost) override
    {
        // Passed straight back to the host state, so that the real restore runs although the call
        // goes by way of the client.
        state->restoreHostVisibleState (node, fromHost);
    }
    void loadSettings() override {}
    void onSettingsTreeLoaded (juce::ValueTree) override {}
    void setLiveMode (bool) override {}
    void setOwned (bool) override {}
    void announceParameterValues() override {}
    void tellHostOfRestore() override {}
    void stateChanged() override {}
    juce::File findPresetFile (const juce::String& name) override { return catalogue->findPresetFile (product, name); }

    // Both pointers are null until the constructor of FakeRooms sets them, and several callbacks
    // use them unchecked, so the fake is usable only inside a FakeRooms.
    HostState* state = nullptr;
    PresetCatalogue* catalogue = nullptr;
    juce::Array<juce::AudioProcessorParameter*> hostParameters;
    juce::String marker;
    juce::StringArray reads, calls;
};

/** The catalogue, the host state and the loader over plain parts, with the fake as their processor. */
struct FakeRooms : HostStateTestParts
{
    // The pointers come before the initialise calls, because the state may call its client from
    // then on.
    FakeRooms()
    {
        processor.state = &state;
        processor.catalogue = &catalogue;
        engine.initialise();
        state.initialise();
    }

    // The load thread is stopped while the processor, the trees and the other rooms still exist;
    // members are destroyed only after this body has run.
    ~FakeRooms()
    {
        state.stopLoadSaveThread (3000);
        state.release();
        catalogue.stopPosting();
    }

    // Members are initialised in the order of declaration, so the processor and the plain values
    // stand before the rooms that are given them, and the loader comes last because it takes both
    // the catalogue and the state.
    FakeProcessor processor;
    juce::ValueTree presetsTree { "presets" }, packsTree { "packs" };
    int presetIndex = -1;
    juce::String fallbackPresetName, requestedPresetName;
    bool presetLoadedByName = false;
    HostState state { processor, parts(), engine, heardLevelDb, processedBlocks };
    PresetCatalogue catalogue { processor, processor,
                                PresetCatalogue::Parts { presetsTree, packsTree, presetIndex, fallbackPresetName,
                                                         *shared } };
    PresetLoader loader { processor, catalogue, state,
                          PresetLoader::Parts { requestedPresetName, presetLoadedByName, fallbackPresetName,
                                                presetIndex } };
};
} // namespace

TEST_F (PresetLoaderTest, ALoadReadsItsFileOnceAndRestoresWhatTheFileHolds)
{
    // A saved preset's node names its preset, so the restore takes that file's keys and node as its reference.
    auto preset = makePresetTree ("Warm Pad", "warm", { { "pack", "Keys" }, { "tags", "soft" } });
    preset.getChildWithName ("TestSynth").setProperty ("loaded_preset", "Warm Pad", nullptr);
    writePreset (userProductFolder().getChildFile ("Keys").getChildFile ("Warm Pad.fx"), preset);

    // The file is already on disk at this point, so the load finds it without a download.
    FakeRooms rooms;
    // Asked for by another spelling on purpose: "warm_pad" has to lead to "Warm Pad.fx", and the
    // display name is what must end up in requestedPresetName.
    rooms.loader.loadPreset ("warm_pad", false);
    // The load finishes later, so the message loop is pumped until the state reports that it is
    // done.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! rooms.state.isLoading(); }));

    // The sound, the meta, the reference state and the index entry checked below must all come
    // from this single read.
    EXPECT_EQ (rooms.processor.reads, juce::StringArray ("Warm Pad.fx")) << "read once per load";
    EXPECT_EQ (rooms.state.getStateTree()["marker"].toString(), "warm");
    EXPECT_EQ (rooms.requestedPresetName, "Warm Pad");
    EXPECT_TRUE (rooms.presetLoadedByName);
    EXPECT_EQ (rooms.state.getMeta()["tags"].toString(), "soft");
    EXPECT_EQ (rooms.state.getReferenceState()["marker"].toString(), "warm");
    // getPresetEntry would create a missing entry, so the tags, not the entry's existence, show
    // that the load indexed the file.
    EXPECT_EQ (rooms.catalogue.getPresetEntry ("Warm Pad")["tags"].toString(), "soft");
    EXPECT_TRUE (rooms.processor.calls.contains ("changed"));

    // The current preset again without force: nothing is read.
    rooms.loader.loadPreset ("Warm Pad", false);
    EXPECT_EQ (rooms.processor.reads.size(), 1);
}

TEST_F (PresetLoaderTest, AMissingFileIsAskedForAndAnUnreadableOneChangesNothing)
{
    FakeRooms rooms;
    // The call is static, so the remembered request is not tied to these rooms. It is cleared here
    // and again at the end to keep tests from affecting each other.
    PresetCatalogue::forgetLastRequest();
    rooms.loader.loadPreset ("Nowhere", false);
    // Compared as a whole list: exactly one request, and no "changed" for a preset that is not
    // there.
    EXPECT_EQ (rooms.processor.calls, juce::StringArray ("download Nowhere"));
    EXPECT_TRUE (rooms.processor.reads.isEmpty());
    EXPECT_EQ (rooms.requestedPresetName, "Nowhere");

    const auto broken = userProductFolder().getChildFile ("Keys").getChildFile ("Broken.fx");
    broken.getParentDirectory().createDirectory();
    // The element is never closed, so parsing fails although the file exists.
    ASSERT_TRUE (broken.replaceWithText ("<Preset name=\"Broken\">"));
    // Drops the "download Nowhere" entry, so that the check below sees only what the second load
    // did.
    rooms.processor.calls.clear();
    rooms.loader.loadPreset ("Broken", false);
    // The file is tried once, and a failed read must not lead to a download request or a change
    // notice.
    EXPECT_EQ (rooms.processor.reads, juce::StringArray ("Broken.fx"));
    EXPECT_TRUE (rooms.processor.calls.isEmpty()) << rooms.processor.calls.joinIntoString (", ");
    // getPresetName takes its value from this property, so without it no preset has become the
    // current one.
    EXPECT_FALSE (rooms.state.getMeta().hasProperty ("name"));
    PresetCatalogue::forgetLastRequest();
}
