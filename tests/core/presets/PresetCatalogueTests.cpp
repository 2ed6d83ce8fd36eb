// The preset catalogue through its own interface: a preset file becomes an index entry and one name of
// the list, and the catalogue's library door reaches the same library that the browser reads.

#include "core/PresetTestHelpers.h"

#include "core/presets/PresetCatalogue.h"
#include "core/presets/PresetScanner.h"
#include "core/presets/PresetSearcher.h"
#include "core/shared/MySharedData.h"

#include <thread>

using namespace presettest;

namespace
{
using PresetCatalogueTest = PresetTest;
} // namespace

TEST_F (PresetCatalogueTest, AFileBecomesOneEntryAndOneNameWhateverItsSpelling)
{
    PresetProcessor p;
    auto& catalogue = p.getPresetCatalogue();
    const auto file = writePreset (userProductFolder().getChildFile ("Keys").getChildFile ("warm_pad.fx"),
                                   makePresetTree ("warm_pad", "w", { { "pack", "Keys" }, { "tags", "soft" } }));

    catalogue.addPresetFile (file);
    // Listed again in another spelling (a folder run finds the same file): still one name.
    catalogue.listPresetName ("WARM PAD", true);
    catalogue.listPresetName ("Bright Lead", true);

    EXPECT_EQ (catalogue.getPresetNames(), juce::StringArray ("Bright Lead", "Warm Pad"));
    EXPECT_EQ (catalogue.indexOfPresetName ("warm pad"), 1);

    // The entry is found by the name's display form and carries the file's keys and place.
    const auto entry = catalogue.getPresetEntry ("warm_pad");
    EXPECT_EQ (entry["tags"].toString(), "soft");
    EXPECT_EQ (entry["path"].toString(), file.getFullPathName());
    EXPECT_EQ (p.presetsTree.getNumChildren(), 1);
    // The file keeps its own spelling until a folder run renames it: only that spelling finds it.
    EXPECT_EQ (catalogue.getPresetFile ("warm_pad"), file);
    EXPECT_EQ (catalogue.findPresetFile (product, "Warm Pad"), juce::File());
}

TEST_F (PresetCatalogueTest, TheLibraryDoorReachesTheSharedLibrary)
{
    auto shared = MySharedData::getInstance();
    ASSERT_TRUE (PresetCatalogue::hasLibrary (*shared));

    constexpr int id = 987654;
    EXPECT_FALSE (PresetCatalogue::getLibrarySample (*shared, id).isValid());
    EXPECT_FALSE (PresetCatalogue::isLibrarySampleOwned (*shared, id));

    // A description without an id is no sample; with one it is, and the library's own reader sees it.
    juce::ValueTree info ("sample");
    info.setProperty ("owned", true, nullptr);
    PresetCatalogue::updateLibrarySample (*shared, info);
    info.setProperty ("id", id, nullptr);
    PresetCatalogue::updateLibrarySample (*shared, info);

    EXPECT_TRUE (PresetCatalogue::isLibrarySampleOwned (*shared, id));
    EXPECT_TRUE (shared->getLibraryManager()->getSampleById (id).isValid());

    // The product's preset tree is the library's: what one side adds, the other sees.
    auto tree = PresetCatalogue::getLibraryPresetTree (*shared, product);
    ASSERT_TRUE (tree.isValid());
    tree.appendChild (juce::ValueTree ("Preset").setProperty ("name", "Door Check", nullptr), nullptr);
    EXPECT_TRUE (shared->getLibraryManager()->findPreset (product, "Door Check").isValid());
    tree.removeChild (tree.getChildWithProperty ("name", "Door Check"), nullptr);
}

//==============================================================================
// The room without a processor: a fake client keeps the lock, the current preset's name and records the
// change messages and service requests, and the parts are plain trees, so what the catalogue asks of its
// processor is seen on its own.
namespace
{
class FakeCatalogueClient : public PresetCatalogue::Client, public QuietJobClient
{
public:
    bool isMaster() const override { return false; }
    juce::String getProductName() const override
    {
        if (onProductName != nullptr)
            onProductName();
        return product;
    }
    juce::String getPresetName() const override { return presetName; }
    juce::CriticalSection& getLoadSaveLock() override { return lock; }
    void catalogueChanged() override { calls.add ("changed"); }
    void requestPresetDownload (const juce::String& name, const juce::String& pack) override
    {
        calls.add ("download " + name + " from " + pack);
    }
    void applyOwnershipFromIndex (const juce::String& name, juce::ValueTree) override { calls.add ("owned " + name); }

    void loadPreset (const juce::String& name, bool) override { calls.add ("load " + name); }
    juce::ValueTree getMeta() const override { return meta; }

    juce::String presetName;
    juce::ValueTree meta { "meta" };
    juce::CriticalSection lock;
    juce::StringArray calls;
    /** Runs whenever the catalogue asks for the product's name. */
    std::function<void()> onProductName;
};

/** A catalogue over plain trees, with the fake as its processor. */
struct FakeCatalogue
{
    // A searcher, when made, stops with the catalogue.
    ~FakeCatalogue() { catalogue.stopPosting(); }

    FakeCatalogueClient client;
    juce::ValueTree presetsTree { "presets" }, packsTree { "packs" };
    int presetIndex = -1;
    juce::String fallbackPresetName;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    PresetCatalogue catalogue {
        client, client, PresetCatalogue::Parts { presetsTree, packsTree, presetIndex, fallbackPresetName, *shared }
    };
};

juce::File writeUserPreset (const juce::String& name, const juce::String& pack)
{
    return writePreset (userProductFolder().getChildFile (pack).getChildFile (name + ".fx"),
                        makePresetTree (name, name, { { "pack", pack } }));
}
} // namespace

TEST_F (PresetCatalogueTest, AStepStartsFromWhatTheClientAndThePartsSayAndSkipsNamesWithoutFiles)
{
    FakeCatalogue room;
    auto& catalogue = room.catalogue;
    for (auto name : { "Alpha", "Beta", "Gamma" })
        catalogue.addPresetFile (writeUserPreset (name, "User"));

    EXPECT_EQ (catalogue.getPresetNames(), juce::StringArray ("Alpha", "Beta", "Gamma"));
    EXPECT_EQ (room.presetsTree.getNumChildren(), 3) << "the entries go into the parts' index";

    const struct
    {
        const char* label;
        int index;
        const char* current;
        const char* fallback;
        int direction;
        int expected;
    } cases[] = {
        { "the list position wins", 0, "Gamma", "", 1, 1 },
        { "else the client's preset name", -1, "Beta", "", 1, 2 },
        { "backwards", -1, "Beta", "", -1, 0 },
        { "else the fallback, going round", -1, "", "Gamma", 1, 0 },
        { "nothing known starts before the first", -1, "", "", 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        room.presetIndex = c.index;
        room.client.presetName = c.current;
        room.fallbackPresetName = c.fallback;
        EXPECT_EQ (catalogue.findStepTarget (c.direction), c.expected);
    }

    // A name whose file is gone is stepped over.
    ASSERT_TRUE (userProductFolder().getChildFile ("User").getChildFile ("Alpha.fx").deleteFile());
    room.presetIndex = 2;
    EXPECT_EQ (catalogue.findStepTarget (1), 1);
    EXPECT_TRUE (room.client.calls.isEmpty()) << room.client.calls.joinIntoString (", ");
}

TEST_F (PresetCatalogueTest, EntryUpdatesTryTheClientsLockAndRequestsGoThroughTheClient)
{
    FakeCatalogue room;
    auto& catalogue = room.catalogue;
    catalogue.addPresetFile (writeUserPreset ("Warm Pad", "Keys"));

    auto preset = makePresetTree ("Warm Pad", "w", { { "tags", "soft" } });

    // While another thread holds the client's load/save lock the update is skipped, not waited for.
    {
        juce::WaitableEvent held, release;
        std::thread holder (
            [&]
            {
                const juce::ScopedLock sl (room.client.lock);
                held.signal();
                release.wait (30000);
            });
        ASSERT_TRUE (held.wait (30000));
        catalogue.updatePresetEntry (preset, false);
        release.signal();
        holder.join();
    }
    EXPECT_FALSE (catalogue.getPresetEntry ("Warm Pad").hasProperty ("tags"));
    EXPECT_TRUE (room.client.calls.isEmpty());

    catalogue.updatePresetEntry (preset, false);
    EXPECT_EQ (catalogue.getPresetEntry ("Warm Pad")["tags"].toString(), "soft");
    EXPECT_EQ (room.client.calls, juce::StringArray ("changed"));

    // The service is asked through the client, with the entry's pack; a second request in a row is dropped.
    room.client.calls.clear();
    PresetCatalogue::forgetLastRequest();
    for (int i = 0; i < 3; ++i)
        catalogue.requestPresetByName ("Warm Pad");
    EXPECT_EQ (room.client.calls, juce::StringArray ({ "download Warm Pad from Keys", "download Warm Pad from Keys" }));
    PresetCatalogue::forgetLastRequest();
}

TEST_F (PresetCatalogueTest, TheSearcherWorksThroughTheCatalogueAndItsClient)
{
    FakeCatalogue room;
    auto& catalogue = room.catalogue;
    writeUserPreset ("warm_pad", "Keys");
    catalogue.startSearcher();
    auto& searcher = catalogue.getSearcher();

    // Not a master: its first tick stops the timer without an index job.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! searcher.isTimerRunning(); }));
    EXPECT_FALSE (searcher.indexBuilt.load());

    // A folders job renames the file, lists its name in the catalogue and, on the message thread, makes the
    // library's tree of the product the parts' index.
    ASSERT_TRUE (searcher.startJob (PresetSearcher::foldersMode, juce::Thread::Priority::normal));
    ASSERT_TRUE (searcher.waitForThreadToExit (30000));
    const auto library = PresetCatalogue::getLibraryPresetTree (*room.shared, product);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return room.presetsTree == library; }));
    EXPECT_TRUE (userProductFolder().getChildFile ("Keys").getChildFile ("Warm Pad.fx").existsAsFile());
    EXPECT_EQ (catalogue.getPresetNames(), juce::StringArray ("Warm Pad"));

    // Content jobs are the maker's staff's only: nothing is made for a musician's account.
    EXPECT_FALSE (catalogue.startContentRescan (Preset_Scanner::refreshCurrentMode));
    EXPECT_EQ (catalogue.getContentRescanner(), nullptr);
}

// The index follows the disk: what was indexed before the library's tree became the index (a save before
// the first folder run) stays indexed with its file's path; an entry that names no file takes the path of
// the file of its name that was found; a file no entry names is indexed; an entry whose file is there keeps
// it.
TEST_F (PresetCatalogueTest, TheIndexKeepsAndTakesBackTheFilesOnDisk)
{
    FakeCatalogue room;
    auto& catalogue = room.catalogue;
    const auto saved = writeUserPreset ("Saved Early", "User");
    const auto shared = writeUserPreset ("Shared Early", "User");
    catalogue.addPresetFile (saved);
    catalogue.addPresetFile (shared);

    // The library knows the shared one from the service's reply only: by its id, without a path.
    auto library = PresetCatalogue::getLibraryPresetTree (*room.shared, product);
    library.appendChild (
        juce::ValueTree ("Preset").setProperty ("name", "Shared Early", nullptr).setProperty ("id", 5, nullptr),
        nullptr);
    catalogue.setPresetsTree (library);
    EXPECT_EQ (room.presetsTree, library);
    EXPECT_EQ (library.getChildWithProperty ("name", "Saved Early")["path"].toString(), saved.getFullPathName());
    EXPECT_EQ (library.getChildWithProperty ("name", "Shared Early")["path"].toString(), shared.getFullPathName());
    EXPECT_EQ ((int) library.getChildWithProperty ("name", "Shared Early")["id"], 5);

    // Found on disk: a file copied back for an entry that lost its path, a file nobody indexed, a second copy
    // of a preset whose entry has its file.
    const auto copiedBack = writeUserPreset ("Copied Back", "User");
    library.appendChild (
        juce::ValueTree ("Preset").setProperty ("name", "Copied Back", nullptr).setProperty ("id", 6, nullptr),
        nullptr);
    const auto unindexed = writeUserPreset ("Unindexed", "Keys");
    const auto twin = writeUserPreset ("Saved Early", "Keys");
    catalogue.followPresetFiles ({ copiedBack, unindexed, twin });
    EXPECT_EQ (library.getChildWithProperty ("name", "Copied Back")["path"].toString(), copiedBack.getFullPathName());
    EXPECT_EQ ((int) library.getChildWithProperty ("name", "Copied Back")["id"], 6);
    EXPECT_EQ (library.getChildWithProperty ("name", "Unindexed")["path"].toString(), unindexed.getFullPathName());
    EXPECT_EQ (library.getChildWithProperty ("name", "Saved Early")["path"].toString(), saved.getFullPathName());
    EXPECT_TRUE (catalogue.getPresetNames().contains ("Unindexed"));

    for (const auto* name : { "Saved Early", "Shared Early", "Copied Back", "Unindexed" })
        library.removeChild (library.getChildWithProperty ("name", name), nullptr);
}

// A preset load reads the library's entry of its name (its id and version) while the preset index fills entries
// in on its worker, under the library's lock. The load's read holds that lock, so a worker that comes to write
// meanwhile finds it taken (the worker here tries from inside the read, when the catalogue asks for the product's
// name to find the entry).
TEST_F (PresetCatalogueTest, ALoadReadsTheLibrarysEntryWhileTheIndexCannotWriteIt)
{
    FakeCatalogue room;
    auto library = PresetCatalogue::getLibraryPresetTree (*room.shared, product);
    ASSERT_TRUE (library.isValid());
    auto entry = juce::ValueTree ("Preset").setProperty ("name", "Locked Read", nullptr);
    entry.setProperty ("id", 41, nullptr).setProperty ("product_version", "9.37", nullptr);
    library.appendChild (entry, nullptr);
    const auto file = makePresetTree ("Locked Read", "l", { { "id", 41 } });

    int tries = 0, writes = 0;
    room.client.onProductName = [&]
    {
        ++tries;
        std::thread worker (
            [&]
            {
                const juce::ScopedTryLock sl (PresetCatalogue::getLibraryLock (*room.shared));
                if (sl.isLocked())
                {
                    ++writes;
                    entry.setProperty ("product_version", "1.0", nullptr).setProperty ("id", 42, nullptr);
                }
            });
        worker.join();
    };

    const auto version = room.catalogue.getLibraryVersion ("Locked Read", file);
    room.client.onProductName = nullptr;
    library.removeChild (entry, nullptr);

    EXPECT_EQ (tries, 1);
    EXPECT_EQ (writes, 0) << "the index's worker wrote the entry while a load read it";
    EXPECT_DOUBLE_EQ (version, 9.37);
}
