/*
 * Walks a list of folders on its own thread and hands each audio file it can open to the library
 * manager as a track or a sample. run() waits for the library, then walk() recurses folder by
 * folder and passes files to fileOne(). Two sets of resolved paths, kept for the whole scan, stop
 * repeated work across all the folders given.
 */
#include "library/AudioScanner.h"

#include "core/shared/ThreadStop.h"
#include "library/LibraryManager.h"

#include <filesystem>

namespace
{
constexpr int scannerOwnStopTimeoutMs = 1000;
/** Deeper trees are not walked (a safety net; cycles end through the walked-folder set). */
constexpr int maxScanDepth = 64;

/** The resolved path (links followed), or empty when it cannot be resolved. */
std::string canonicalPath (const juce::File& file)
{
    std::error_code error;
    const auto resolved = std::filesystem::canonical (file.getFullPathName().toStdString(), error);
    return error ? std::string() : resolved.string();
}
} // namespace

AudioScanner::AudioScanner (LibraryManager& owner, juce::StringArray& folders)
    : juce::Thread ("Audio Scanner"), manager (owner)
{
    folderPaths.swapWith (folders);
    folders.clear();
    wildcard = manager.getAudioFormats().getWildcardForAllFormats();
}

AudioScanner::~AudioScanner()
{
    // The thread uses the members below, so it has to end before they are destroyed.
    stopThreadWithoutKilling (*this, scannerOwnStopTimeoutMs);
}

bool AudioScanner::isSkipped (const juce::File& file)
{
    return file.getParentDirectory().getFileName() == "Ombrevia" || file.getFileNameWithoutExtension().endsWith ("_p");
}

void AudioScanner::run()
{
    // What the scan files must not be replaced by the reader's copy of the files.
    while (! manager.isLoaded())
        if (wait (20), threadShouldExit())
            return;

    // Entries that are not absolute paths are passed over.
    for (const auto& path : folderPaths)
        if (juce::File::isAbsolutePath (path) && ! walk (juce::File (path), 0))
            return;
}

bool AudioScanner::walk (const juce::File& folder, int depth)
{
    const auto resolved = canonicalPath (folder);

    // Returns true for a folder that is left out, because false would end the whole scan.
    if (depth > maxScanDepth || resolved.empty() || ! walkedFolders.insert (resolved).second)
        return true;

    // Files first, in name order, then the sub-folders.
    auto files = folder.findChildFiles (juce::File::findFiles, false, wildcard, juce::File::FollowSymlinks::yes);
    files.sort();

    for (const auto& file : files)
    {
        // Tested before each file, so a stop request waits for one file at most.
        if (threadShouldExit())
            return false;

        fileOne (file);
    }

    auto folders = folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes);
    folders.sort();

    for (const auto& sub : folders)
        if (! walk (sub, depth + 1))
            return false;

    return true;
}

void AudioScanner::fileOne (const juce::File& file)
{
    if (isSkipped (file))
        return;

    const auto resolved = canonicalPath (file);

    if (resolved.empty() || ! filedFiles.insert (resolved).second)
        return;

    std::unique_ptr<juce::AudioFormatReader> reader (manager.getAudioFormats().createReaderFor (file));

    if (reader == nullptr || reader->sampleRate <= 0.0)
        return;

    // The cast drops the fraction, so 59.9 s counts as 59 when compared with the limit.
    const auto seconds = (juce::int64) ((double) reader->lengthInSamples / reader->sampleRate);
    reader.reset();

    if (seconds >= LibraryManager::trackSeconds)
        manager.addTrack (file, false);
    else
        manager.addSample (file, false);
}
