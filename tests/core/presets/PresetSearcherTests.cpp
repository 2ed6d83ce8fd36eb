/*
 * Runs the processor's preset searcher in its three working modes and checks what each does to the
 * index and to the files on disk. Index mode tidies the library's entries and completes them from
 * their files, folders mode renames and indexes the files it finds, and search mode collects the
 * entries that match a query. Most tests prepare files and entries, run one job through runJob and
 * look at the tree once the thread has ended. The preset tree belongs to a library reached through
 * shared data, so handles taken before a job show its changes afterwards. Tests of the folder run
 * stop the searcher's timer first to keep its own index job out of the way.
 */
#include "core/PresetTestHelpers.h"

using namespace presettest;

namespace
{
using PresetSearcherTest = PresetTest;

/** Runs one job of the processor's searcher to its end. */
void runJob (InternalPlugin& p, int mode)
{
    // An ASSERT in a helper returns only from the helper. A job that fails to start or to end is
    // reported, but the calling test goes on to its own checks.
    auto& searcher = p.getPresetCatalogue().getSearcher();
    ASSERT_TRUE (searcher.startJob (mode, juce::Thread::Priority::normal));
    // Waiting for the thread to end lets the caller read the tree and the files without racing the
    // job.
    ASSERT_TRUE (searcher.waitForThreadToExit (30000));
}

// Both "absent" markers are needed because an entry without a property is treated differently from
// one with some value in it.
struct EntrySpec
{
    const char* name;
    const char* pack;
    int id;           // -2 = no "id"
    const char* path; // "" = no "path"
    const char* tag;  // identifies the entry in the result
};

juce::ValueTree makeEntry (const EntrySpec& e)
{
    juce::ValueTree t ("Preset");
    t.setProperty ("name", e.name, nullptr);
    t.setProperty ("pack", e.pack, nullptr);
    // The marker for no id is -2, so that -1 can still be written as a real value.
    if (e.id != -2)
        t.setProperty ("id", e.id, nullptr);
    if (juce::String (e.path).isNotEmpty())
        t.setProperty ("path", e.path, nullptr);
    // Names may be equal or change during a job, so this separate property tells the entries
    // apart.
    t.setProperty ("tag", e.tag, nullptr);
    // Each entry starts with a leftover "state", which lets the tests check that index mode strips
    // it.
    t.setProperty ("state", "stale", nullptr);
    return t;
}

// Keeps the order of the children, so a comparison also catches survivors that changed places.
juce::StringArray tagsOf (const juce::ValueTree& tree)
{
    juce::StringArray tags;
    for (const auto& c : tree)
        tags.add (c["tag"].toString());
    return tags;
}
} // namespace

TEST_F (PresetSearcherTest, TidyRemovesEachBadEntryOnceAndNothingOnItsAccount)
{
    struct Row
    {
        const char* label;
        // A vector is used because the number of entries differs from row to row and their
        // positions matter.
        std::vector<EntrySpec> entries; // first = lowest position
        const char* survivors;          // tags, space separated, in order
    };

    // Broken entries must not take part in the duplicate check. In the row with "valid" at
    // position 0 and "broken" at position 1, the rule that the higher position survives would drop
    // "valid", and the missing id and path would then drop "broken", leaving nothing. An id
    // excuses a missing path, but not a path that leads nowhere: "Gone" has id 5 and still goes,
    // while "Lead" stays because a file of that name exists in Keys. Pack names match the
    // product's without regard to case, as "test synth" shows.
    const std::vector<Row> rows = {
        { "same display name and pack: the higher position survives",
          { { "My Pad", "Keys", 1, "", "low" }, { "my_pad", "Keys", 2, "", "high" } },
          "high" },
        { "same name in different packs: both stay",
          { { "Pad", "Keys", 1, "", "keys" }, { "Pad", "Bass", 2, "", "bass" } },
          "keys bass" },
        { "pack named like the product is removed",
          { { "Pad", "test synth", 1, "", "product" }, { "Lead", "Keys", 2, "", "keep" } },
          "keep" },
        { "no id and no path is removed",
          { { "Pad", "Keys", -2, "", "broken" }, { "Lead", "Keys", -2, "/x/Lead.fx", "path" } },
          "path" },
        { "a path whose file is gone, with no file of its name elsewhere, is removed",
          { { "Gone", "Keys", 5, "/x/Gone.fx", "gone" }, { "Lead", "Keys", 6, "/x/Lead.fx", "moved" } },
          "moved" },
        { "a broken entry does not take a valid one of the same name with it",
          { { "Pad", "Keys", 4, "", "valid" }, { "Pad", "Keys", -2, "", "broken" } },
          "valid" },
        { "nameless entries are removed",
          { { "", "Keys", 1, "", "nameless" }, { "Pad", "Keys", 2, "", "pad" } },
          "pad" },
    };

    // "Lead" has a file, though not where its entries say.
    writePreset (userProductFolder().getChildFile ("Keys/Lead.fx"), makePresetTree ("Lead", "x"));

    // One library for all rows: a new one would read back what the last one wrote.
    const auto shared = MySharedData::getInstance();
    // A load that was still running could add entries after a row has cleared the tree.
    ASSERT_TRUE (shared->getLibraryManager()->waitUntilLoaded (30000));

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        PresetProcessor p;
        p.setAsMasterProcessor (true);
        auto tree = p.sharedData->getLibraryManager()->getPresetTree (product);
        // The library outlives the processor of a row, so the survivors of the previous row have
        // to be cleared out.
        tree.removeAllChildren (nullptr);

        // Entries with an id are not completed from files, so only the tidy acts on them.
        for (const auto& e : row.entries)
            tree.appendChild (makeEntry (e), nullptr);

        runJob (p, InternalPlugin::PresetSearcher::indexMode);

        // The expected text covers both which entries survive and in which order.
        EXPECT_EQ (tagsOf (tree).joinIntoString (" "), juce::String (row.survivors));
        for (const auto& c : tree)
            EXPECT_FALSE (c.hasProperty ("state"));
    }
}

TEST_F (PresetSearcherTest, TidyDeletesOnlyPresetFilesInsideThePresetsFolders)
{
    // The folder carries the product's own name, so this file counts as belonging to a pack and
    // may be deleted with its entry.
    const auto inside = writePreset (userProductFolder().getChildFile ("Test Synth/Pad.fx"),
                                     makePresetTree ("Pad", "x"));
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto outside = home.getChildFile ("Notes.fx");
    ASSERT_TRUE (outside.replaceWithText ("keep"));
    const auto notPreset = userProductFolder().getChildFile ("Test Synth/readme.txt");
    ASSERT_TRUE (notPreset.replaceWithText ("keep"));
    // As text this path begins with the product folder, but the five steps up lead to Notes.fx in
    // the home folder. Comparing path prefixes alone would take it for a file inside.
    const auto traversal = userProductFolder().getFullPathName() + "/../../../../../Notes.fx";

    PresetProcessor p;
    p.setAsMasterProcessor (true);
    auto tree = p.sharedData->getLibraryManager()->getPresetTree (product);

    for (const auto& path :
         { inside.getFullPathName(), outside.getFullPathName(), notPreset.getFullPathName(), traversal })
    {
        juce::ValueTree e ("Preset");
        // The child count keeps the names distinct. Starting from an empty tree they are Pad0,
        // Notes1, readme2 and Notes3; without it the two Notes entries would be duplicates and one
        // would go for that reason.
        e.setProperty ("name", juce::File (path).getFileNameWithoutExtension() + juce::String (tree.getNumChildren()),
                       nullptr);
        // The product's name as pack is what makes the tidy remove these entries, and the id keeps
        // them from being removed for lacking one.
        e.setProperty ("pack", product, nullptr);
        e.setProperty ("id", 1, nullptr);
        e.setProperty ("path", path, nullptr);
        tree.appendChild (e, nullptr);
    }

    runJob (p, InternalPlugin::PresetSearcher::indexMode);

    // All entries go, whatever happens to their files; only the deletion of the file depends on
    // its place and type.
    EXPECT_EQ (tree.getNumChildren(), 0);
    // Confirms that the climbing path really resolves to Notes.fx. Otherwise the survival of that
    // file would say nothing about this case.
    EXPECT_TRUE (juce::File (traversal) == outside);
    EXPECT_FALSE (inside.exists());
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (notPreset.existsAsFile());
}

TEST_F (PresetSearcherTest, IndexRebuildCompletesEntriesFromTheirFiles)
{
    writePreset (userProductFolder().getChildFile ("Keys/Warm Pad.fx"),
                 makePresetTree ("Warm Pad", "x",
                                 { { "tags", "from file" }, { "comments", "file comment" }, { "state", "abc" } }));
    writePreset (userProductFolder().getChildFile ("Keys/Known.fx"),
                 makePresetTree ("Known", "x", { { "tags", "file" } }));

    PresetProcessor p;
    p.setAsMasterProcessor (true);
    auto tree = p.sharedData->getLibraryManager()->getPresetTree (product);

    // The stored path does not exist, so the file has to be found by its display name: "warm_pad"
    // leads to Keys/Warm Pad.fx. With no id the entry is one that gets completed.
    auto warm = makeEntry ({ "warm_pad", "Old", -2, "/somewhere/Warm Pad.fx", "w" });
    warm.setProperty ("tags", "entry wins", nullptr);
    tree.appendChild (warm, nullptr);
    // Has a file of its name in Keys as well, so only its id 3 can be the reason that nothing is
    // read for it.
    auto known = makeEntry ({ "Known", "Keys", 3, "", "k" });
    tree.appendChild (known, nullptr);

    runJob (p, InternalPlugin::PresetSearcher::indexMode);

    EXPECT_EQ (warm["tags"].toString(), "entry wins");
    // The entry had no comments, so this value can only have come from the file.
    EXPECT_EQ (warm["comments"].toString(), "file comment");
    EXPECT_EQ (warm["pack"].toString(), "Old") << "the entry's own values win";
    EXPECT_EQ (warm["product_name"].toString(), product);
    // Covers two sources: the entry's own "stale" value is removed and the file's "abc" is not
    // copied in.
    EXPECT_FALSE (warm.hasProperty ("state"));
    EXPECT_TRUE (warm.getChildWithName ("asset").isValid());

    // Entries that the service knows are not read from files.
    EXPECT_FALSE (known.hasProperty ("product_name"));
    EXPECT_TRUE (p.getPresetCatalogue().getSearcher().indexBuilt);

    // Once built, the job does nothing.
    warm.removeProperty ("comments", nullptr);
    runJob (p, InternalPlugin::PresetSearcher::indexMode);
    EXPECT_FALSE (warm.hasProperty ("comments"));
}

TEST_F (PresetSearcherTest, OnlyTheMastersTimerBuildsTheIndex)
{
    // Never made master, so it serves as the sub-processor, and it exists all the while the
    // master's timer is at work.
    PresetProcessor sub;
    PresetProcessor master;
    master.setAsMasterProcessor (true);

    auto& masterSearcher = master.getPresetCatalogue().getSearcher();
    // Timer callbacks arrive on the message thread, so the loop has to be pumped for the index to
    // be built at all.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return masterSearcher.indexBuilt.load(); }));
    // The timer is expected to stop by itself once the index is built.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! masterSearcher.isTimerRunning(); }));

    EXPECT_FALSE (sub.getPresetCatalogue().getSearcher().isTimerRunning());
    EXPECT_FALSE (sub.getPresetCatalogue().getSearcher().indexBuilt.load());

    // A sub-processor's folder request does nothing either.
    sub.refreshPresetFolders();
    EXPECT_FALSE (sub.getPresetCatalogue().getSearcher().isThreadRunning());
    // A request that got through would have set foldersMode, or idleMode once the run had
    // finished.
    EXPECT_EQ (sub.getPresetCatalogue().getSearcher().mode.load(), (int) InternalPlugin::PresetSearcher::searchMode);
}

TEST_F (PresetSearcherTest, FolderRunGivesFilesTheirDisplayNames)
{
    const auto user = userProductFolder().getChildFile ("User");
    writePreset (user.getChildFile ("my_bass_patch.fx"), makePresetTree ("my_bass_patch", "x"));
    writePreset (user.getChildFile ("DeepSpace.fx"), makePresetTree ("DeepSpace", "x"));
    // The two spellings hold different markers, "lower" and "display", so the content shows which
    // file is left, even if one had been renamed over the other.
    writePreset (user.getChildFile ("warm_lead.fx"), makePresetTree ("warm_lead", "lower"));
    writePreset (user.getChildFile ("Warm Lead.fx"), makePresetTree ("Warm Lead", "display"));
    writePreset (machineProductFolder().getChildFile ("Core/factory_one.fx"), makePresetTree ("factory_one", "x"));
    writePreset (machineProductFolder().getChildFile ("Core/factory_two.fx"), makePresetTree ("factory_two", "lower"));
    writePreset (machineProductFolder().getChildFile ("Core/Factory Two.fx"),
                 makePresetTree ("Factory Two", "display"));

    PresetProcessor p;
    p.setAsMasterProcessor (true);
    // Keeps the timer from starting the index job while this test runs the searcher itself.
    p.getPresetCatalogue().getSearcher().stopTimer();
    runJob (p, InternalPlugin::PresetSearcher::foldersMode);

    EXPECT_TRUE (user.getChildFile ("My Bass Patch.fx").existsAsFile());
    EXPECT_FALSE (user.getChildFile ("my_bass_patch.fx").exists());
    EXPECT_TRUE (user.getChildFile ("Deep Space.fx").existsAsFile());
    // Beside its display-named twin a pack's copy goes, while the musician's own file stays as it is.
    EXPECT_TRUE (user.getChildFile ("warm_lead.fx").loadFileAsString().contains ("lower"));
    EXPECT_TRUE (user.getChildFile ("Warm Lead.fx").loadFileAsString().contains ("display"));
    EXPECT_TRUE (machineProductFolder().getChildFile ("Core/Factory One.fx").existsAsFile());
    EXPECT_FALSE (machineProductFolder().getChildFile ("Core/factory_two.fx").exists());
    EXPECT_TRUE (machineProductFolder().getChildFile ("Core/Factory Two.fx").loadFileAsString().contains ("display"));

    // Both Warm Lead files are still on disk, yet the name is listed once, because the two
    // spellings share a display name.
    EXPECT_EQ (p.getPresetNames(),
               juce::StringArray ("Deep Space", "Factory One", "Factory Two", "My Bass Patch", "Warm Lead"));
    EXPECT_EQ (p.getPresetCatalogue().getSearcher().mode.load(), (int) InternalPlugin::PresetSearcher::idleMode);

    // The "presets" tree becomes the library's tree itself.
    auto library = p.sharedData->getLibraryManager()->getPresetTree (product);
    // The tree is exchanged through the message loop after the thread has ended, so this may not
    // be true right after the job.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return p.presetsTree == library; }));
    // An entry added through one handle must show up in the other, which a mere copy with equal
    // content would not do.
    p.presetsTree.appendChild (juce::ValueTree ("Preset"), nullptr);
    EXPECT_EQ (library.getNumChildren(), p.presetsTree.getNumChildren());

    // The public request does the same while the searcher is idle.
    writePreset (user.getChildFile ("late_arrival.fx"), makePresetTree ("late_arrival", "x"));
    p.restartPresetSearch();
    ASSERT_TRUE (p.getPresetCatalogue().getSearcher().waitForThreadToExit (30000));
    EXPECT_TRUE (user.getChildFile ("Late Arrival.fx").existsAsFile());
}

// The musician's own presets (the "User" folder, or loose in the product's folder: from no pack) are
// never deleted by the index upkeep, the folder run or a load, whatever they hold.
TEST_F (PresetSearcherTest, TheMusiciansOwnFilesSurviveEveryRescan)
{
    const auto user = userProductFolder().getChildFile ("User");
    // Lies directly in the product folder and names no pack, so it counts as the musician's own.
    const auto loose = writePreset (userProductFolder().getChildFile ("Loose.fx"), makePresetTree ("Loose", "x"));
    const auto twin = writePreset (user.getChildFile ("warm_lead.fx"), makePresetTree ("warm_lead", "lower"));
    writePreset (user.getChildFile ("Warm Lead.fx"), makePresetTree ("Warm Lead", "display"));
    const auto broken = user.getChildFile ("Broken.fx");
    // Files that cannot be read come in two forms, text that is not XML and a root without a child
    // node. In a pack folder either one would be deleted.
    ASSERT_TRUE (broken.replaceWithText ("not xml"));
    const auto childless = user.getChildFile ("Childless.fx");
    ASSERT_TRUE (childless.replaceWithText ("<Preset name=\"Childless\"/>"));

    // Index 0 is the loose file, 1 the twin, 2 the broken and 3 the childless one; the checks
    // below rely on this order.
    juce::StringArray before;
    for (const auto& f : { loose, twin, broken, childless })
        before.add (f.loadFileAsString());

    PresetProcessor p;
    p.setAsMasterProcessor (true);
    p.getPresetCatalogue().getSearcher().stopTimer();

    // An index entry filed under the product's own name takes its file along only from a pack.
    auto tree = p.sharedData->getLibraryManager()->getPresetTree (product);
    juce::ValueTree e ("Preset");
    // With the product's name as pack the entry is sure to be removed, which puts the file it
    // points to at risk.
    e.setProperty ("name", "Loose", nullptr).setProperty ("pack", product, nullptr).setProperty ("id", 1, nullptr);
    e.setProperty ("path", loose.getFullPathName(), nullptr);
    tree.appendChild (e, nullptr);
    runJob (p, InternalPlugin::PresetSearcher::indexMode);
    EXPECT_FALSE (tree.getChildWithProperty ("name", "Loose").isValid()) << "the entry goes";
    EXPECT_EQ (loose.loadFileAsString(), before[0]);

    runJob (p, InternalPlugin::PresetSearcher::foldersMode);
    // Forced, so that the loads are really attempted. After them addPresetFile is called directly,
    // to cover that way to a deletion as well.
    p.loadPreset ("Broken", true);
    p.loadPreset ("Childless", true);
    p.addPresetFile (broken);
    p.addPresetFile (childless);
    // Gives work that the loads posted to the message loop time to run before the files are
    // compared.
    pumpMessageLoop (200);

    // Starts at 1 because before[0], the loose file, was already compared before the folder run.
    int i = 1;
    for (const auto& f : { twin, broken, childless })
    {
        SCOPED_TRACE (f.getFileName());
        // A deleted file reads as an empty string and so fails this comparison too.
        EXPECT_EQ (f.loadFileAsString(), before[i++]);
    }
}

TEST_F (PresetSearcherTest, SearchAddsEachMatchingEntryOnce)
{
    PresetProcessor p;
    auto make = [&] (const char* name, const char* tags, const char* comments)
    {
        auto e = p.getPresetEntry (name);
        e.setProperty ("tags", tags, nullptr);
        e.setProperty ("comments", comments, nullptr);
    };
    // "Pad One" matches in both its tags and its comments and must still be found once. "Pad Two"
    // matches only through "WARMTH", so case is ignored and part of a word is enough.
    make ("Pad One", "Warm, soft", "warm and wide");
    make ("Lead", "bright", "cold");
    make ("Pad Two", "dark", "WARMTH");

    auto& searcher = p.getPresetCatalogue().getSearcher();
    searcher.query.search = "warm";
    // The job adds to this tree, so it has to be in place before the job starts.
    searcher.results = juce::ValueTree ("results");
    runJob (p, InternalPlugin::PresetSearcher::searchMode);

    juce::StringArray found;
    for (const auto& c : searcher.results)
        found.add (c["name"].toString());
    EXPECT_EQ (found, juce::StringArray ("Pad One", "Pad Two"));
}

// Instances in one process share what they read from preset files, but never a file's old content.
TEST_F (PresetSearcherTest, EachInstancesIndexHasTheFilesAsTheyAreNow)
{
    const auto file = userProductFolder().getChildFile ("Keys/Warm Pad.fx");
    // Held across all steps so that each new processor meets the same shared data, including what
    // earlier steps have read.
    const auto shared = MySharedData::getInstance();
    ASSERT_TRUE (shared->getLibraryManager()->waitUntilLoaded (30000));

    struct Step
    {
        const char* label;
        const char* comments; // nullptr: the file stays as it is
    };
    // The last two texts are both 14 characters long, so the file size stays the same and a check
    // by size alone would still give "second, longer" in the fourth step.
    const Step steps[] = { { "first read", "first" },
                           { "unchanged file", nullptr },
                           { "rewritten, longer", "second, longer" },
                           { "rewritten, same length", "third, longer!" } };

    // Lives outside the loop, so the step that writes nothing still expects "first" from the step
    // before.
    juce::String expected;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.label);
        if (step.comments != nullptr)
        {
            writePreset (file, makePresetTree ("Warm Pad", "x", { { "comments", step.comments } }));
            expected = step.comments;
        }

        PresetProcessor p;
        p.setAsMasterProcessor (true);
        auto tree = p.sharedData->getLibraryManager()->getPresetTree (product);
        // The previous step's entry is already complete and would hide whether this instance reads
        // the file.
        tree.removeAllChildren (nullptr);
        // Without an id the entry has to be completed from its file. makeEntry stores the path as
        // a string of its own, so the raw pointer is needed only during the call.
        auto entry = makeEntry ({ "Warm Pad", "Keys", -2, file.getFullPathName().toRawUTF8(), "w" });
        tree.appendChild (entry, nullptr);

        runJob (p, InternalPlugin::PresetSearcher::indexMode);

        // A stale shared read would show up here as the comments of an earlier step.
        EXPECT_EQ (entry["comments"].toString(), expected);
        EXPECT_EQ (entry["product_name"].toString(), product);
        EXPECT_FALSE (entry.hasProperty ("state"));
    }
}
