#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "core/state/TreeFiles.h"

namespace
{
/** The permission bits of a file; -1 when it cannot be read. */
int modeOf (const juce::File& file)
{
    struct stat info;
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}
} // namespace

// The account file names the musician: only its owner may read it, also when an earlier file stood there
// readable by everyone, and whatever the process's file-creation mask lets through.
TEST (PrivateFiles, TheAccountFileIsReadableByItsOwnerOnly)
{
    const auto file = UserSettingsFolder().getChildFile ("user");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("old"));
    ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0666), 0);
    const auto previousMask = umask (0);

    auto data = MySharedData::getInstance();
    data->enableSaving();
    data->getUserData().setProperty ("email", "ann@example.com", nullptr);
    const bool saved = data->saveUserData();
    umask (previousMask);

    ASSERT_TRUE (saved);
    EXPECT_EQ (modeOf (file), 0600);
    EXPECT_TRUE (file.loadFileAsString() != "old");
}

// The writer makes a file for its owner only when asked, before a byte of it is written, and replaces a
// file that others could read; otherwise the file-creation mask decides as usual.
TEST (PrivateFiles, TheWriterMakesOwnerOnlyFilesOnRequest)
{
    juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto previousMask = umask (0022);

    struct Case
    {
        const char* name;
        FileAccess access;
        int mode;
    };
    for (const auto& c :
         { Case { "usual", FileAccess::usual, 0644 }, Case { "owner only", FileAccess::ownerOnly, 0600 } })
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (writeTreeThroughTemporaryFile (juce::ValueTree ("first"), file, c.access));
        EXPECT_EQ (modeOf (file), c.mode);

        ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0666), 0);
        int modeWhileWriting = -1;
        ASSERT_TRUE (writeBytesThroughTemporaryFile (
            file,
            [&] (juce::OutputStream& out)
            {
                modeWhileWriting = modeOf (folder.getChildFile (juce::String (c.name) + ".part"));
                return out.writeText ("second", false, false, nullptr);
            },
            folder.getChildFile (juce::String (c.name) + ".part"), c.access));
        EXPECT_EQ (modeWhileWriting, c.mode);
        EXPECT_EQ (modeOf (file), c.mode);
        EXPECT_EQ (file.loadFileAsString(), "second");
    }

    umask (previousMask);
    folder.deleteRecursively();
}
