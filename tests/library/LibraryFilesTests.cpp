#include <gtest/gtest.h>

#include "core/shared/SharedConstants.h"
#include "library/LibraryManager.h"
#include "library/LibraryReader.h"

namespace
{
juce::MemoryBlock streamOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

/** A property of every value type that a tree stream keeps, nested arrays included. */
void addEveryValueType (juce::ValueTree item)
{
    juce::MemoryBlock bytes ("\0\1\2\3\xff", 5);
    juce::Array<juce::var> inner { 1, "two", 3.5 };
    juce::Array<juce::var> outer { juce::var (inner), true, (juce::int64) 1 << 40, juce::var (bytes), juce::var() };
    item.setProperty ("int", -17, nullptr)
        .setProperty ("int64", (juce::int64) 5000000000LL, nullptr)
        .setProperty ("yes", true, nullptr)
        .setProperty ("no", false, nullptr)
        .setProperty ("double", 59.900001525878906, nullptr)
        .setProperty ("text", juce::String::fromUTF8 (u8"Grüße / \"quoted\""), nullptr)
        .setProperty ("empty", "", nullptr)
        .setProperty ("binary", bytes, nullptr)
        .setProperty ("array", outer, nullptr)
        .setProperty ("void", juce::var(), nullptr); // (the framework reads an undefined value back as void)
}

juce::ValueTree pack (int id, const juce::String& name)
{
    juce::ValueTree p ("pack", { { "name", name }, { "id", id }, { "checkedServer", true } });
    auto list = p.getOrCreateChildWithName ("presets", nullptr);
    list.appendChild (juce::ValueTree ("preset", { { "name", name + " One" } }), nullptr);
    // Also deep down, where the flag is cleared too.
    list.appendChild (juce::ValueTree ("preset", { { "name", name + " Two" }, { "checkedServer", false } }), nullptr);
    return p;
}

/** The five content trees as files hold them: every value type, nested items, "checkedServer" flags. */
std::map<juce::String, juce::ValueTree> contentFixture()
{
    juce::ValueTree samplesTree ("Samples", { { "version", 3 } });
    juce::ValueTree sample ("Sample", { { "path", "/music/a.wav" }, { "title", "a" } });
    addEveryValueType (sample);
    samplesTree.appendChild (sample, nullptr);
    juce::ValueTree clip ("sample", { { "id", 42 }, { "owned", 1 } });
    clip.appendChild (juce::ValueTree ("links", {}, { juce::ValueTree ("link", { { "url", "https://x/y" } }) }),
                      nullptr);
    samplesTree.appendChild (clip, nullptr);

    juce::ValueTree tracksTree ("Tracks");
    juce::ValueTree track ("Track", { { "path", "/music/long.wav" }, { "duration", 61.25 } });
    addEveryValueType (track);
    tracksTree.appendChild (track, nullptr);

    juce::ValueTree presetsTree ("Presets");
    juce::ValueTree product ("Fervane 5");
    juce::ValueTree preset ("Preset", { { "name", "Warm Bus" }, { "product_version", "9.37" } });
    preset.appendChild (juce::ValueTree ("asset", { { "asset_id", -1 } }), nullptr);
    addEveryValueType (preset.getChild (0));
    product.appendChild (preset, nullptr);
    // Two items without any property: kept as two.
    product.appendChild (juce::ValueTree ("Preset"), nullptr);
    product.appendChild (juce::ValueTree ("Preset"), nullptr);
    presetsTree.appendChild (product, nullptr);
    presetsTree.appendChild (juce::ValueTree ("Other Product"), nullptr);

    juce::ValueTree packsTree ("Packs");
    juce::ValueTree packProduct ("Fervane 5");
    packProduct.appendChild (pack (11, "Warm Keys"), nullptr);
    packProduct.appendChild (juce::ValueTree ("pack", { { "name", "No Id Yet" }, { "checkedServer", true } }), nullptr);
    packsTree.appendChild (packProduct, nullptr);

    juce::ValueTree audioPacksTree ("AudioPacks");
    audioPacksTree.appendChild (pack (21, "Drum Basics"), nullptr);

    return { { "Samples", samplesTree },
             { "Tracks", tracksTree },
             { "Presets", presetsTree },
             { "Packs", packsTree },
             { "AudioPacks", audioPacksTree } };
}

void writeFixture (const std::map<juce::String, juce::ValueTree>& trees)
{
    ASSERT_TRUE (UserLibraryFolder().createDirectory());
    for (const auto& [name, tree] : trees)
    {
        const auto data = streamOf (tree);
        ASSERT_TRUE (UserLibraryFolder().getChildFile (name).replaceWithData (data.getData(), data.getSize()));
    }
}

juce::MemoryBlock fileBytes (const juce::String& name)
{
    juce::MemoryBlock data;
    UserLibraryFolder().getChildFile (name).loadFileAsData (data);
    return data;
}
} // namespace

// The six library files load and are written back byte for byte, except that no pack keeps its
// "checkedServer" flag; user search paths that no longer exist, or come twice, are dropped.
TEST (LibraryFiles, RoundTripOfTheSixFiles)
{
    const auto fixture = contentFixture();
    writeFixture (fixture);

    const auto kept1 = UserDataFolder().getChildFile ("My Samples");
    const auto kept2 = UserDataFolder().getChildFile ("More Samples");
    ASSERT_TRUE (kept1.createDirectory() && kept2.createDirectory());
    juce::ValueTree settings ("settings");
    settings.appendChild (juce::ValueTree ("Library"), nullptr);
    juce::ValueTree pathList ("PathList");
    for (const auto& path : { kept1.getFullPathName(), UserDataFolder().getChildFile ("Gone").getFullPathName(),
                              kept2.getFullPathName(), kept1.getFullPathName() })
        pathList.appendChild (juce::ValueTree ("pathType", { { "path", path } }), nullptr);
    settings.appendChild (pathList, nullptr);
    {
        const auto data = streamOf (settings);
        ASSERT_TRUE (UserLibraryFolder().getChildFile ("Settings").replaceWithData (data.getData(), data.getSize()));
    }

    {
        LibraryManager library;
        ASSERT_TRUE (library.waitUntilLoaded (30000));
        EXPECT_EQ (library.getUserSearchPaths().getNumPaths(), 2);
        EXPECT_FALSE (library.getPack ("Fervane 5", "Warm Keys").hasProperty ("checkedServer"));
        ASSERT_TRUE (library.waitForAudioScan (30000));
    }

    for (const auto& [name, tree] : fixture)
    {
        SCOPED_TRACE (name);
        auto expected = tree.createCopy();
        LibraryManager::clearCheckedServerFlags (expected);
        EXPECT_TRUE (fileBytes (name) == streamOf (expected));
    }

    pathList.removeChild (3, nullptr);
    pathList.removeChild (1, nullptr);
    EXPECT_TRUE (fileBytes ("Settings") == streamOf (settings));
}

// A damaged content file is deleted at load and leaves its tree empty; the other files load all the same.
// A damaged settings file gives no search paths.
TEST (LibraryFiles, ADamagedFileIsDroppedWithoutLosingTheOthers)
{
    const auto fixture = contentFixture();
    const auto packs = streamOf (fixture.at ("Packs"));
    juce::MemoryBlock hugeCount;
    {
        juce::MemoryOutputStream out (hugeCount, false);
        out.writeString ("Packs");
        out.writeCompressedInt (0);
        out.writeCompressedInt (std::numeric_limits<int>::max()); // children that are not there
    }
    juce::MemoryBlock hugeProperty;
    {
        juce::MemoryOutputStream out (hugeProperty, false);
        out.writeString ("Packs");
        out.writeCompressedInt (1);
        out.writeString ("name");
        out.writeCompressedInt (1 << 30); // a string value longer than the file
        out.writeByte (5);
    }

    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
    };
    const Case cases[] = {
        { "empty", {} },
        { "not a tree", juce::MemoryBlock ("\x01\x02garbage\xff\xfe", 11) },
        { "cut short", juce::MemoryBlock (packs.getData(), packs.getSize() / 2) },
        { "bytes after the tree",
          [&packs]
          {
              auto m = packs;
              m.append ("x", 1);
              return m;
          }() },
        { "tree of another name", streamOf (fixture.at ("Tracks")) },
        { "child count larger than the file", hugeCount },
        { "value larger than the file", hugeProperty },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeFixture (fixture);
        const auto file = UserLibraryFolder().getChildFile ("Packs");
        ASSERT_TRUE (file.replaceWithData (c.content.getData(), c.content.getSize()));
        // The settings file, read at construction, gets the same damage.
        ASSERT_TRUE (
            UserLibraryFolder().getChildFile ("Settings").replaceWithData (c.content.getData(), c.content.getSize()));

        LibraryManager library;
        ASSERT_TRUE (library.waitUntilLoaded (30000));
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (library.packs.getNumChildren(), 0);
        EXPECT_TRUE (library.samples.isEquivalentTo (fixture.at ("Samples")));
        EXPECT_TRUE (library.presets.isEquivalentTo (fixture.at ("Presets")));
        EXPECT_EQ (library.audioPacks.getNumChildren(), 1);
        EXPECT_EQ (library.getUserSearchPaths().getNumPaths(), 0);
    }
}

// Loading merges into what exists: a product's tree or an item that a caller took before the files
// were read stays in the library, and stored items join it without replacing it.
TEST (LibraryFiles, LoadingKeepsTreesTakenBeforeIt)
{
    juce::ValueTree presets ("Presets");
    auto product = presets.getOrCreateChildWithName ("Fervane 5", nullptr);
    auto early = juce::ValueTree ("Preset", { { "name", "Warm Bus" }, { "rating", 5 } });
    product.appendChild (early, nullptr);
    product.appendChild (juce::ValueTree ("Preset", { { "name", "New One" } }), nullptr);

    LibraryReader::mergeTree (presets, contentFixture().at ("Presets"));

    EXPECT_EQ (product.getParent(), presets) << "the handle is still the library's product tree";
    EXPECT_EQ (early.getParent(), product);
    EXPECT_EQ (presets.getNumChildren(), 2);
    EXPECT_EQ ((int) early["rating"], 5);
    EXPECT_EQ (early["product_version"].toString(), "9.37") << "stored properties fill what the item lacks";
    EXPECT_EQ (early.getNumChildren(), 1);
    ASSERT_EQ (product.getNumChildren(), 4);
    EXPECT_EQ (product.getChild (1)["name"].toString(), "New One");
    EXPECT_EQ (product.getChild (2).getType().toString(), "Preset");
}
