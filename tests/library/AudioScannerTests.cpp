#include <gtest/gtest.h>

#include "core/shared/SharedConstants.h"
#include "library/AudioScanner.h"
#include "library/LibraryManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
/** A silent mono 8-bit WAV file of that many samples at 8 kHz. */
void writeWav (const juce::File& file, int numSamples)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), 8000.0, 1, 8, {}, 0));
    ASSERT_NE (writer, nullptr);
    juce::AudioBuffer<float> silence (1, numSamples);
    silence.clear();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, numSamples));
}

juce::StringArray pathsOf (const juce::ValueTree& tree, const juce::File& root)
{
    juce::StringArray paths;
    for (const auto& item : tree)
        paths.add (juce::File (item["path"].toString()).getRelativePathFrom (root));
    paths.sort (false);
    return paths;
}
} // namespace

// The scan of the sample folders: at 60 whole seconds a file is a track, below it a sample; "Ombrevia"
// folders' own files, previews ("_p"), other files and unreadable audio are skipped; a file reached
// twice (a link, a folder recorded twice, a second scan, an item the library file held) is filed once;
// a link back to a walked folder ends the walk there.
TEST (AudioScanner, FilesTheSampleFolders)
{
    const auto root = UserDataFolder().getChildFile ("Samples/Downloads");
    const auto sub = root.getChildFile ("Sub");
    writeWav (root.getChildFile ("Short.wav"), 479200); // 59.9 s
    writeWav (root.getChildFile ("Long.wav"), 480000);  // 60.0 s
    writeWav (root.getChildFile ("Preview_p.wav"), 800);
    writeWav (root.getChildFile ("Ombrevia/Hidden.wav"), 800);
    writeWav (root.getChildFile ("Ombrevia/Deeper/Kept.wav"), 800);
    writeWav (sub.getChildFile ("Inner.wav"), 8000);
    ASSERT_TRUE (root.getChildFile ("notes.txt").replaceWithText ("not audio"));
    ASSERT_TRUE (root.getChildFile ("Broken.wav").replaceWithText ("RIFF but not really"));
    ASSERT_TRUE (root.createSymbolicLink (sub.getChildFile ("Loop"), true));
    ASSERT_TRUE (root.getChildFile ("Short.wav").createSymbolicLink (sub.getChildFile ("Alias.wav"), true));

    // The library file already knows Short.wav.
    juce::ValueTree stored ("Samples");
    stored.appendChild (
        juce::ValueTree ("Sample", { { "path", root.getChildFile ("Short.wav").getFullPathName() }, { "rating", 5 } }),
        nullptr);
    juce::MemoryOutputStream out;
    stored.writeToStream (out);
    ASSERT_TRUE (UserLibraryFolder().createDirectory());
    ASSERT_TRUE (UserLibraryFolder().getChildFile ("Samples").replaceWithData (out.getData(), out.getDataSize()));

    LibraryManager library;
    ASSERT_TRUE (library.waitUntilLoaded (30000));
    ASSERT_TRUE (library.waitForAudioScan (30000));
    library.startAudioScanner (sub);
    ASSERT_TRUE (library.waitForAudioScan (30000));

    const juce::ScopedLock sl (library.libraryLock);
    EXPECT_EQ (pathsOf (library.samples, root),
               juce::StringArray ({ "Ombrevia/Deeper/Kept.wav", "Short.wav", "Sub/Inner.wav" }));
    EXPECT_EQ (pathsOf (library.tracks, root), juce::StringArray ({ "Long.wav" }));

    const auto shortItem = library.samples.getChildWithProperty ("path",
                                                                 root.getChildFile ("Short.wav").getFullPathName());
    EXPECT_EQ ((int) shortItem["rating"], 5);
    EXPECT_NEAR ((double) shortItem["length"], 59.9, 1e-4);
    EXPECT_EQ (shortItem["artist"].toString(), "Downloads");
    EXPECT_EQ (shortItem["title"].toString(), "Short");

    const auto longItem = library.tracks.getChild (0);
    EXPECT_EQ (longItem.getType().toString(), "Track");
    EXPECT_DOUBLE_EQ ((double) longItem["duration"], 60.0);
    EXPECT_EQ (longItem["artist"].toString(), "Downloads");
    EXPECT_EQ (longItem["name"].toString(), "Long");

    // Both folders are recorded once, in the order they were scanned.
    const auto directories = library.library.getChildWithName ("directories");
    ASSERT_EQ (directories.getNumChildren(), 2);
    EXPECT_EQ (directories.getChild (1)["path"].toString(), sub.getFullPathName());
}

// Filing single files: a file that does not exist, or a track no format opens, files nothing; a sample
// is filed once however often it is added.
TEST (AudioScanner, FilingSingleFiles)
{
    LibraryManager library;
    ASSERT_TRUE (library.waitUntilLoaded (30000));
    ASSERT_TRUE (library.waitForAudioScan (30000));

    const auto folder = UserDataFolder().getChildFile ("Loose");
    writeWav (folder.getChildFile ("One.wav"), 4000);
    ASSERT_TRUE (folder.getChildFile ("Text.wav").replaceWithText ("no audio"));

    EXPECT_FALSE (library.addSample (folder.getChildFile ("Missing.wav"), false).isValid());
    EXPECT_FALSE (library.addTrack (folder.getChildFile ("Missing.wav"), false).isValid());
    EXPECT_FALSE (library.addTrack (folder.getChildFile ("Text.wav"), false).isValid());
    EXPECT_EQ (library.tracks.getNumChildren(), 0);

    const auto first = library.addSample (folder.getChildFile ("One.wav"), true);
    ASSERT_TRUE (first.isValid());
    EXPECT_DOUBLE_EQ ((double) first["duration"], 0.5);
    library.addSample (folder.getChildFile ("One.wav"), false);
    EXPECT_EQ (library.samples.getNumChildren(), 1);
}
