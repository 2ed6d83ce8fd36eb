/*
 * Exercises the preset index of a processor: merging a preset into its entry, finding entries by
 * display name, taking in preset files and turning the packs of entries into library nodes. Tests
 * work on a fresh PresetProcessor and look at its presetsTree afterwards. Asking getPresetEntry
 * for an unknown name adds an entry, so it serves as setup too, and a missing entry has to be
 * proved by counting children or searching the tree directly. The file tests write under the
 * product folder first and then pass the file to addPresetFile, which may move or delete it.
 */
#include "core/PresetTestHelpers.h"

#include <thread>

using namespace presettest;

namespace
{
using PresetIndexTest = PresetTest;

// ValueTree property names are case sensitive, so "OWNED" and "Owned" would be two properties
// here. Matching them without regard to case is left to the merge under test.
juce::ValueTree makeTree (const juce::Identifier& type, std::initializer_list<std::pair<const char*, juce::var>> props)
{
    juce::ValueTree t (type);
    for (const auto& [k, v] : props)
        t.setProperty (k, v, nullptr);
    return t;
}

/** Properties of a tree as "key=value" lines in their order, for readable comparisons. */
juce::String describe (const juce::ValueTree& t)
{
    // Sorting makes the result independent of the order in which a merge sets properties. The sort
    // is case sensitive, so capitals come first: "OWNED=1 name=Pad", not "name=Pad OWNED=1". A
    // true value prints as 1.
    juce::StringArray lines;
    for (int i = 0; i < t.getNumProperties(); ++i)
        lines.add (t.getPropertyName (i).toString() + "=" + t[t.getPropertyName (i)].toString());
    lines.sort (false);
    return lines.joinIntoString (" ");
}
} // namespace

TEST_F (PresetIndexTest, UpdatePresetEntryTable)
{
    using Props = std::initializer_list<std::pair<const char*, juce::var>>;

    // The initializer_list members only refer to their values. Those arrays live as long as the
    // rows array that is initialised with them, so a Row must not be copied out to outlive it.
    struct Row
    {
        const char* label;
        Props entry;  // the index entry before (always named "Pad")
        Props preset; // the preset merged in
        bool force;
        const char* expected; // describe() of the entry afterwards
    };

    // Ids decide between merging and replacing. Entry id 5 with preset id 7 and no force starts
    // afresh, so "tags" and "extra" are lost; entry id 5 with a preset that has no id keeps 5 and
    // takes the new tags. Ownership only rises in an unforced merge: true with false stays 1,
    // false with true becomes 1. With force, a preset without an id is refused as a whole, so not
    // even product_name is added.
    const Row rows[] = {
        { "owned is kept when the preset is not owned",
          { { "owned", true } },
          { { "name", "Pad" }, { "product_name", product }, { "owned", false } },
          false,
          "name=Pad owned=1 product_name=Test Synth" },
        { "owned is raised",
          { { "owned", false } },
          { { "name", "Pad" }, { "product_name", product }, { "owned", true } },
          false,
          "name=Pad owned=1 product_name=Test Synth" },
        { "id taken by an entry without one",
          {},
          { { "name", "Pad" }, { "product_name", product }, { "id", 12 } },
          false,
          "id=12 name=Pad product_name=Test Synth" },
        { "id -1 never copied",
          { { "id", -1 } },
          { { "name", "Pad" }, { "product_name", product }, { "id", -1 } },
          false,
          "id=-1 name=Pad product_name=Test Synth" },
        { "other id without force and no id in the preset: merged, id kept",
          { { "id", 5 }, { "tags", "old" } },
          { { "name", "Pad" }, { "product_name", product }, { "tags", "new" } },
          false,
          "id=5 name=Pad product_name=Test Synth tags=new" },
        { "other id with an id in the preset: entry replaced",
          { { "id", 5 }, { "tags", "old" }, { "extra", 1 } },
          { { "name", "Pad" }, { "product_name", product }, { "id", 7 } },
          false,
          "id=7 name=Pad product_name=Test Synth" },
        { "state, dirty and empty names skipped",
          {},
          { { "name", "Pad" },
            { "product_name", product },
            { "state", "abc" },
            { "dirty", true },
            { "preset_name", "" } },
          false,
          "name=Pad product_name=Test Synth" },
        { "download link of a preset file skipped",
          {},
          { { "name", "Pad" }, { "product_name", product }, { "download_link", "http://x/Pad.fx" } },
          false,
          "name=Pad product_name=Test Synth" },
        { "other download links copied",
          {},
          { { "name", "Pad" }, { "product_name", product }, { "download_link", "http://x/Pad.zip" } },
          false,
          "download_link=http://x/Pad.zip name=Pad product_name=Test Synth" },
        { "group and service keys removed",
          { { "group", "g" }, { "userEmail", "a@b" } },
          { { "name", "Pad" }, { "product_name", product }, { "pluginVersion", "1" }, { "kestrava_asset_id", 3 } },
          false,
          "name=Pad product_name=Test Synth" },
        { "keys compared without regard to case",
          { { "OWNED", true } },
          { { "name", "Pad" }, { "product_name", product }, { "Owned", false }, { "STATE", "x" } },
          false,
          "OWNED=1 name=Pad product_name=Test Synth" },
        { "another product changes nothing",
          { { "tags", "old" } },
          { { "name", "Pad" }, { "product_name", "Other" }, { "tags", "new" } },
          false,
          "name=Pad tags=old" },
        { "force without id changes nothing",
          { { "tags", "old" } },
          { { "name", "Pad" }, { "product_name", product }, { "tags", "new" } },
          true,
          "name=Pad tags=old" },
        { "force copies the id over another",
          { { "id", -1 } },
          { { "name", "Pad" }, { "product_name", product }, { "id", 9 } },
          true,
          "id=9 name=Pad product_name=Test Synth" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        PresetProcessor p;
        // Creates the entry with its name set, which is why "name=Pad" is expected even in rows
        // where the merge is refused.
        auto entry = p.getPresetEntry ("Pad");
        for (const auto& [k, v] : row.entry)
            entry.setProperty (k, v, nullptr);

        p.updatePresetEntry (makeTree ("Preset", row.preset), row.force);

        // Checked before the next lookup, which would itself add an entry if "Pad" had gone. One
        // child also shows that a replacement leaves no old entry beside the new one.
        EXPECT_EQ (p.presetsTree.getNumChildren(), 1);
        // Looked up again by name, because after a replacement the handle in entry may refer to a
        // node that is no longer in the index.
        EXPECT_EQ (describe (p.getPresetEntry ("Pad")), juce::String (row.expected));
    }
}

TEST_F (PresetIndexTest, UpdatePresetEntryLeavesTheIndexAloneWhileTheLockIsHeld)
{
    PresetProcessor p;
    juce::WaitableEvent locked, done;

    // The lock has to be held by another thread: a juce::CriticalSection is re-entrant, so the
    // test's own thread would simply get it a second time.
    std::thread holder (
        [&]
        {
            const juce::ScopedLock sl (p.getLoadSaveLock());
            locked.signal();
            done.wait (30000);
        });

    // Without this wait the update could run before the holder has the lock, and would then
    // succeed.
    locked.wait (30000);
    // The update must give up instead of waiting. If it waited, the holder would let go after its
    // 30 seconds, the entry would be added and the count below would be 1.
    p.updatePresetEntry (makeTree ("Preset", { { "name", "Pad" }, { "product_name", product }, { "tags", "x" } }),
                         false);
    done.signal();
    // Joined before the events and the processor, which the thread uses by reference, go out of
    // scope.
    holder.join();

    EXPECT_EQ (p.presetsTree.getNumChildren(), 0);
}

TEST_F (PresetIndexTest, EntriesAreFoundByDisplayName)
{
    PresetProcessor p;
    auto entry = p.getPresetEntry ("my_warm_pad");
    EXPECT_TRUE (entry.hasType ("Preset"));
    EXPECT_EQ (entry["name"].toString(), "My Warm Pad");
    // ValueTree equality means the same shared node, not equal content, so this shows that
    // "MyWarmPad" and "my_warm_pad" lead to one entry.
    EXPECT_EQ (p.getPresetEntry ("MyWarmPad"), entry);
    EXPECT_EQ (p.presetsTree.getNumChildren(), 1);
}

TEST_F (PresetIndexTest, AddPresetFileIndexesMovesAndLists)
{
    PresetProcessor p;

    // A loose file goes into its pack ("pack" of the file, else "User").
    const auto loose = writePreset (userProductFolder().getChildFile ("Bright Keys.fx"),
                                    makePresetTree ("Bright Keys", "k", { { "pack", "Keys" }, { "tags", "bright" } }));
    const auto looseUser = writePreset (userProductFolder().getChildFile ("alpha.fx"), makePresetTree ("alpha", "a"));
    const auto inPack = writePreset (userProductFolder().getChildFile ("Bass/Zed.fx"), makePresetTree ("Zed", "z"));

    // The three files cover a pack named in the file (moved to Keys), no pack at all (moved to
    // User) and a file already in a pack folder (left in place).
    p.addPresetFile (loose);
    p.addPresetFile (looseUser);
    p.addPresetFile (inPack);

    const auto movedKeys = userProductFolder().getChildFile ("Keys/Bright Keys.fx");
    EXPECT_TRUE (movedKeys.existsAsFile());
    EXPECT_FALSE (loose.exists());
    EXPECT_TRUE (userProductFolder().getChildFile ("User/alpha.fx").existsAsFile());
    EXPECT_TRUE (inPack.existsAsFile());

    const auto entry = p.getPresetEntry ("Bright Keys");
    EXPECT_EQ (entry["tags"].toString(), "bright");
    // The entry must hold the path after the move, since the path passed in no longer exists.
    EXPECT_EQ (entry["path"].toString(), movedKeys.getFullPathName());
    EXPECT_TRUE (entry.getChildWithName ("TestSynth").isValid());

    // "alpha" is listed under its display name "Alpha".
    EXPECT_EQ (p.getPresetNames(), juce::StringArray ("Alpha", "Bright Keys", "Zed"));

    // Unreadable files of a pack are deleted, and an entry named after a file that is not XML goes.
    p.getPresetEntry ("Broken");
    const auto broken = userProductFolder().getChildFile ("Keys/Broken.fx");
    ASSERT_TRUE (broken.replaceWithText ("not xml"));
    p.addPresetFile (broken);
    EXPECT_FALSE (broken.exists());
    // Searched by property because getPresetEntry would create the entry again and hide its
    // removal.
    EXPECT_FALSE (p.presetsTree.getChildWithProperty ("name", "Broken").isValid());

    // This one is well-formed XML, but its root has no child node, and that is enough for a pack's
    // file to be deleted.
    const auto childless = userProductFolder().getChildFile ("Keys/Childless.fx");
    ASSERT_TRUE (childless.replaceWithText ("<Preset name=\"Childless\"/>"));
    p.addPresetFile (childless);
    EXPECT_FALSE (childless.exists());
}

TEST_F (PresetIndexTest, ADisplayEquivalentNameReplacesTheEntryOfTheOtherSpelling)
{
    PresetProcessor p;
    // Puts the entry in under the display spelling, so that "my_preset" from the file has
    // something to collide with.
    p.getPresetEntry ("My Preset").setProperty ("tags", "old spelling", nullptr);

    const auto file = writePreset (userProductFolder().getChildFile ("User/my_preset.fx"),
                                   makePresetTree ("my_preset", "new", { { "tags", "new spelling" } }));
    p.addPresetFile (file);

    ASSERT_EQ (p.presetsTree.getNumChildren(), 1);
    EXPECT_EQ (p.presetsTree.getChild (0)["tags"].toString(), "new spelling");
    EXPECT_EQ (p.getPresetNames(), juce::StringArray ("My Preset"));
}

TEST_F (PresetIndexTest, AddPresetsToLibraryMakesEveryPackWithPresets)
{
    PresetProcessor p;
    p.getPresetEntry ("A").setProperty ("pack", "Keys", nullptr);
    p.getPresetEntry ("B").setProperty ("pack", "Keys", nullptr);
    p.getPresetEntry ("C").setProperty ("pack", "Bass", nullptr);
    // "D" has no pack and must not produce one, so the four entries give two packs: Keys from A
    // and B, Bass from C.
    p.getPresetEntry ("D");

    // A pack made before the library's files are read stays out of it (the files may hold it already), so
    // the packs go in once the reader is done, as the content jobs wait for it.
    auto* library = p.sharedData->getLibraryManager();
    ASSERT_NE (library, nullptr);
    ASSERT_TRUE (library->waitUntilLoaded (30000));

    EXPECT_EQ (p.addPresetsToLibrary(), p.packsTree);

    const auto packs = library->packs.getChildWithName (product);
    ASSERT_TRUE (packs.isValid());
    EXPECT_EQ (packs.getNumChildren(), 2);

    for (const auto* name : { "Keys", "Bass" })
    {
        SCOPED_TRACE (name);
        const auto pack = packs.getChildWithProperty ("name", name);
        ASSERT_TRUE (pack.isValid());
        EXPECT_TRUE (pack.getChildWithName ("presets").isValid());
    }
}
