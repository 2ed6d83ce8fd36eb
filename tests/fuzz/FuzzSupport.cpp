/*
 * Sets up one process-wide JUCE environment for a fuzz run and supplies the checks and conversions
 * the targets build on. start() comes first, because it makes the temporary HOME, then the
 * framework, then registers the exit handler that deletes the folder. Failed checks go through
 * require(), which aborts. Trees are compared by their written streams: streamsBack() rests on
 * sameTrees(), and that on streamOf().
 */
#include "FuzzSupport.h"

#include "standalone/UpwardHooks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz
{
namespace
{
juce::File home;
// Doubles as the started flag, and is never deleted, so the framework still exists when shutDown()
// runs.
juce::ScopedJuceInitialiser_GUI* framework = nullptr;
std::string homePath;

// The fuzzer leaves through exit() while the processors' and the library's threads still run; tearing them
// down then races the statics that the exit handlers destroy. A finished run removes its HOME and leaves.
void shutDown()
{
    // With an error code a failed removal does not throw, which would terminate the process inside
    // an exit handler.
    std::error_code ignored;
    std::filesystem::remove_all (homePath, ignored);
    std::_Exit (0);
}
} // namespace

juce::File start()
{
    if (framework != nullptr)
        return home;

    // mkdtemp() fills in the X's in place, so this must be a writable array; folder points into
    // it, hence the copies in home and homePath.
    char pattern[] = "/tmp/fervane-fuzz-XXXXXX";
    const char* folder = mkdtemp (pattern);
    require (folder != nullptr, "a temporary HOME");
    setenv ("HOME", folder, 1);
    home = juce::File (folder);
    homePath = folder;

    framework = new juce::ScopedJuceInitialiser_GUI();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    installUpwardHooks();
    // Registered after homePath was constructed, so shutDown() runs before that string is
    // destroyed.
    std::atexit (shutDown);
    return home;
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate())
    {
        // A timeout of 0 pumps nothing; otherwise the predicate is tested again after each
        // one-millisecond pump.
        if (juce::Time::getMillisecondCounter() >= end)
            return predicate();
        pump (1);
    }
    return true;
}

void require (bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf (stderr, "fuzz check failed: %s\n", what);
    // abort() skips the exit handlers, so a failed check leaves the temporary HOME on disk.
    std::abort();
}

juce::MemoryBlock blockOf (const uint8_t* data, size_t size)
{
    return size == 0 ? juce::MemoryBlock() : juce::MemoryBlock (data, size);
}

juce::String textOf (const uint8_t* data, size_t size)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
}

juce::MemoryBlock streamOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    return block;
}

bool sameTrees (const juce::ValueTree& a, const juce::ValueTree& b)
{
    return streamOf (a) == streamOf (b);
}

bool streamsBack (const juce::ValueTree& tree)
{
    const auto stream = streamOf (tree);
    return sameTrees (juce::ValueTree::readFromData (stream.getData(), stream.getSize()), tree);
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

void writeSeed (const juce::String& name, const juce::MemoryBlock& content)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("FERVANE_FUZZ_SEEDS", {});
    if (folder.isNotEmpty())
        require (juce::File (folder).getChildFile (name).replaceWithData (content.getData(), content.getSize()),
                 "a seed is written");
}

bool FolderEntry::operator== (const FolderEntry& other) const
{
    // Not the block's own comparison: it hands an empty block's null data to memcmp.
    return isFolder == other.isFolder && content.getSize() == other.content.getSize()
           && (content.isEmpty() || std::memcmp (content.getData(), other.content.getData(), content.getSize()) == 0);
}

FolderSnapshot snapshotOf (const juce::File& folder)
{
    FolderSnapshot files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        FolderEntry item;
        item.isFolder = entry.isDirectory();
        // A folder keeps empty content, so isFolder alone tells it from an empty file.
        if (! item.isFolder)
            file.loadFileAsData (item.content);
        // With HOME as folder, the file sandbox/target/a.txt gets the key "sandbox/target/a.txt",
        // whose prefix ArchiveFuzz matches.
        files.emplace (file.getRelativePathFrom (folder), std::move (item));
    }
    return files;
}
} // namespace fuzz
