#include <gtest/gtest.h>

#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"

namespace
{
struct Entry
{
    juce::String path;
    juce::MemoryBlock data;
    /** When not negative, the size the archive declares for the entry instead of its own. */
    juce::int64 declaredSize = -1;
};

Entry text (const juce::String& path, const juce::String& content)
{
    return { path, juce::MemoryBlock (content.toRawUTF8(), content.getNumBytesAsUTF8()) };
}

/** An entry of zeros that deflates to a few bytes. */
Entry zeros (const juce::String& path, size_t size, juce::int64 declaredSize = -1)
{
    return { path, juce::MemoryBlock (size, true), declaredSize };
}

void writeLittleEndian32 (juce::MemoryBlock& block, size_t offset, juce::uint32 value)
{
    for (size_t i = 0; i < 4; ++i)
        block[offset + i] = (char) ((value >> (8 * i)) & 0xff);
}

/** Writes a compressed ".zip" of the entries, with the sizes they claim patched in. */
void writeArchive (const juce::File& archive, const std::vector<Entry>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& e : entries)
        builder.addEntry (new juce::MemoryInputStream (e.data, true), 9, e.path, juce::Time (2024, 0, 1, 0, 0));

    juce::MemoryOutputStream out;
    ASSERT_TRUE (builder.writeToStream (out, nullptr));
    auto bytes = out.getMemoryBlock();

    // Each central and local header names its entry after a fixed part (46 and 30 bytes).
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t pos = 0; pos + 46 < bytes.getSize(); ++pos)
    {
        const bool central = std::memcmp (data + pos, "PK\x01\x02", 4) == 0;
        const bool local = std::memcmp (data + pos, "PK\x03\x04", 4) == 0;
        if (! central && ! local)
            continue;
        const auto nameLength = (size_t) juce::ByteOrder::littleEndianShort (data + pos + (central ? 28 : 26));
        const juce::String name (juce::CharPointer_UTF8 (data + pos + (central ? 46 : 30)), nameLength);
        for (const auto& e : entries)
            if (e.path == name && e.declaredSize >= 0)
                writeLittleEndian32 (bytes, pos + (central ? 24 : 22), (juce::uint32) e.declaredSize);
    }

    ASSERT_TRUE (archive.getParentDirectory().createDirectory());
    ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));
}

/** Every file below folder, by relative path, with its size. */
juce::StringArray listing (const juce::File& folder)
{
    juce::StringArray result;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                                true, "*", juce::File::FollowSymlinks::no))
        result.add (f.getRelativePathFrom (folder) + (f.isDirectory() ? "/" : " " + juce::String (f.getSize())));
    result.sort (false);
    return result;
}

/** A scratch target folder with the archive beside it, both gone afterwards. */
struct Scratch
{
    Scratch() { EXPECT_TRUE (target.createDirectory()); }
    ~Scratch()
    {
        archive.deleteFile();
        target.deleteRecursively();
    }

    juce::File target = juce::File::createTempFile ("target");
    juce::File archive = target.getSiblingFile (target.getFileName() + ".zip");
};
} // namespace

// Packs and updates hold presets and downloaded media: an archive installed into the user data folder
// writes only into "Presets" and "Downloads", never the settings, the account, the library or other
// program state in the folder.
TEST (ArchiveInstall, ContentArchivesWriteOnlyIntoTheContentFolders)
{
    const auto root = UserDataFolder();
    ASSERT_TRUE (UserSettingsFolder().createDirectory());
    ASSERT_TRUE (UserSettingsFolder().getChildFile ("user").replaceWithText ("mine"));

    const auto archive = root.getChildFile ("pack.zip");
    writeArchive (archive, { text ("Presets/Fervane 5/Gifts/Gift.fx", "preset"),
                             text ("Downloads/media/clips/Kick.wav", "RIFF"), text ("Settings/user", "theirs"),
                             text ("Settings/Fervane 5.settings", "theirs"), text ("Library/Extra", "theirs"),
                             text ("plugins_nonNative.xml", "theirs"), text ("crashLog", "theirs"),
                             text ("Updates/installer.exe", "theirs"), text ("presets/lower.fx", "theirs") });

    {
        auto data = MySharedData::getInstance();
    }

    EXPECT_EQ (root.getChildFile ("Presets/Fervane 5/Gifts/Gift.fx").loadFileAsString(), "preset");
    EXPECT_EQ (root.getChildFile ("Downloads/media/clips/Kick.wav").loadFileAsString(), "RIFF");
    EXPECT_EQ (UserSettingsFolder().getChildFile ("user").loadFileAsString(), "mine");
    for (const auto* refused : { "Settings/Fervane 5.settings", "plugins_nonNative.xml", "crashLog",
                                 "Updates/installer.exe", "presets/lower.fx", "Library/Extra" })
        EXPECT_NE (root.getChildFile (refused).loadFileAsString(), "theirs") << refused;
    archive.deleteFile();
}

// An archive that declares more than it may hold, or whose entry unpacks to more than it declares, is
// refused as a whole: what it would replace keeps its content and nothing of it is left in the folder.
TEST (ArchiveInstall, OversizedArchivesLeaveNothingBehind)
{
    struct Case
    {
        const char* name;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        { "declares more than the limit", { text ("Presets/a.fx", "new"), zeros ("Presets/b.fx", 10, 0xF0000000) } },
        { "an entry longer than it declares", { text ("Presets/a.fx", "new"), zeros ("Presets/b.fx", 1 << 20, 10) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scratch scratch;
        ASSERT_TRUE (scratch.target.getChildFile ("Presets/a.fx").create().wasOk());
        ASSERT_TRUE (scratch.target.getChildFile ("Presets/a.fx").replaceWithText ("old"));
        const auto before = listing (scratch.target);
        writeArchive (scratch.archive, c.entries);

        EXPECT_EQ (MySharedData::unpackArchive (scratch.archive, scratch.target), 0);
        EXPECT_EQ (scratch.target.getChildFile ("Presets/a.fx").loadFileAsString(), "old");
        EXPECT_EQ (listing (scratch.target), before);
        EXPECT_EQ (scratch.target.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }
}

// The limits hold as set (a test sets lower ones): more entries than allowed, or more bytes in total than
// allowed (declared or as they come), refuse the archive with a reason for the musician; an archive at
// the limits unpacks whole. Stale temporary folders of an unpack that never ended go at the next start.
TEST (ArchiveInstall, LimitsRefuseTheWholeArchiveWithAReason)
{
    struct Case
    {
        const char* name;
        int maxEntries;
        juce::int64 maxUnpackedBytes, maxArchiveBytes;
        juce::String refusal;
    };
    const Case cases[] = {
        { "within the limits", 3, 3000, 10000, {} },
        { "one entry too many", 2, 3000, 10000, "the archive holds more than 2 files" },
        { "one byte too many", 3, 2999, 10000, "the archive unpacks to more than 2999 bytes" },
        { "a larger archive file", 3, 3000, 100, "the archive is larger than 100 bytes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scratch scratch;
        writeArchive (scratch.archive,
                      { zeros ("Presets/a.fx", 1000), zeros ("Presets/b.fx", 1000), zeros ("Downloads/c.wav", 1000) });
        ArchiveRules rules;
        rules.maxEntries = c.maxEntries;
        rules.maxUnpackedBytes = c.maxUnpackedBytes;
        rules.maxArchiveBytes = c.maxArchiveBytes;

        juce::String refusal = "unchanged";
        const auto written = MySharedData::unpackArchive (scratch.archive, scratch.target, rules, &refusal);
        EXPECT_EQ (refusal, c.refusal);
        EXPECT_EQ (written, c.refusal.isEmpty() ? 3 : 0);
        EXPECT_EQ (listing (scratch.target),
                   c.refusal.isEmpty() ? juce::StringArray (
                       { "Downloads/", "Downloads/c.wav 1000", "Presets/", "Presets/a.fx 1000", "Presets/b.fx 1000" })
                                       : juce::StringArray());
        EXPECT_EQ (scratch.target.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0);
    }

    // The start-up install clears what a stopped unpack left and tells the musician about a refusal.
    const auto stale = UserDataFolder().getChildFile (".unpacking-0123abcd");
    ASSERT_TRUE (stale.getChildFile ("Presets/half.fx").create().wasOk());
    writeArchive (UserDataFolder().getChildFile ("damaged.zip"), { zeros ("Presets/long.fx", 1 << 16, 10) });
    juce::StringArray toasts;
    const auto previous = setDisplayMessageSink ([&] (const juce::String& text) { toasts.add (text); });
    MySharedData::installPendingZips();
    setDisplayMessageSink (previous);
    EXPECT_FALSE (stale.exists());
    EXPECT_EQ (toasts, juce::StringArray ("Install Failed: the archive is damaged"));
    EXPECT_FALSE (UserDataFolder().getChildFile ("Presets/long.fx").exists());
}
