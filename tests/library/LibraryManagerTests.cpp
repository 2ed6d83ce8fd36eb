/*
 * Checks that what one LibraryManager holds in memory is on disk once it has been destroyed and is
 * read back by the next one, and that packs and presets of the machine and user folders are listed
 * as one set. Loading has to finish before the trees are used, so the first test waits for it with
 * each manager; the listing test looks at folders only and does not wait.
 */
#include <gtest/gtest.h>

#include "core/shared/SharedConstants.h"
#include "library/LibraryManager.h"

TEST (LibraryManager, ContentTreesAreWrittenAtTheEndAndReadByTheNextManager)
{
    {
        // The inner scope destroys this manager before the files are looked for, because its end
        // is what writes them.
        LibraryManager library;
        ASSERT_TRUE (library.waitUntilLoaded (30000));

        juce::ValueTree preset ("preset");
        preset.setProperty ("name", "Warm Bus", nullptr);
        preset.setProperty ("product_version", "9.37", nullptr);
        library.getPresetTree ("Fervane 5").appendChild (preset, nullptr);

        juce::ValueTree clip ("clip");
        clip.setProperty ("id", 17, nullptr);
        clip.setProperty ("owned", 1, nullptr);
        library.updateSample (clip);
        // Made as "my_pack" and looked up later as "My Pack": both spellings must lead to one
        // child.
        library.getPack ("Fervane 5", "my_pack").setProperty ("checkedServer", true, nullptr);
    }

    for (const auto& name : LibraryManager::contentNames())
        EXPECT_TRUE (UserLibraryFolder().getChildFile (name).existsAsFile()) << name;

    LibraryManager library;
    ASSERT_TRUE (library.waitUntilLoaded (30000));
    EXPECT_EQ (library.findPreset ("Fervane 5", "Warm Bus")["product_version"].toString(), "9.37");
    EXPECT_FALSE (library.findPreset ("Fervane 5", "Missing").isValid());
    EXPECT_TRUE (library.isSampleOwned (17));
    EXPECT_FALSE (library.isSampleOwned (18));
    EXPECT_FALSE (library.getSampleById (-1).isValid());

    // The pack is found by its display name and is asked about again in this run: the stored flag is
    // gone after loading, and the look-up sets it anew as it asks.
    EXPECT_FALSE (library.packs.getChildWithName ("Fervane 5").getChild (0).hasProperty ("checkedServer"));
    const auto pack = library.getPack ("Fervane 5", "My Pack");
    EXPECT_EQ (pack["name"].toString(), "My Pack");
    EXPECT_TRUE ((bool) pack["checkedServer"]);
    EXPECT_EQ (library.packs.getChildWithName ("Fervane 5").getNumChildren(), 1);
}

TEST (LibraryManager, ListsPackFoldersAndPresetFilesOfBothPresetRoots)
{
    const auto machine = MachinePresetsFolder().getChildFile ("Fervane 5");
    const auto user = UserPresetsFolder().getChildFile ("Fervane 5");
    ASSERT_TRUE (machine.getChildFile ("Factory").createDirectory());
    ASSERT_TRUE (machine.getChildFile ("User").createDirectory());
    ASSERT_TRUE (user.getChildFile ("User").createDirectory());
    ASSERT_TRUE (machine.getChildFile ("User/Init.fx").replaceWithText ("x"));
    // Init.fx lies under both roots and must be listed once; notes.txt must not be listed.
    ASSERT_TRUE (user.getChildFile ("User/Init.fx").replaceWithText ("x"));
    ASSERT_TRUE (user.getChildFile ("User/Lead.fx").replaceWithText ("x"));
    ASSERT_TRUE (user.getChildFile ("User/notes.txt").replaceWithText ("x"));

    LibraryManager library;
    auto packs = library.listPackNames ("Fervane 5");
    // Sorted first, so the order in which folders are found does not matter.
    packs.sort (true);
    EXPECT_EQ (packs, juce::StringArray ({ "Factory", "User" }));

    auto presets = library.listPresetNames ("Fervane 5", "User");
    presets.sort (true);
    EXPECT_EQ (presets, juce::StringArray ({ "Init", "Lead" }));
}
