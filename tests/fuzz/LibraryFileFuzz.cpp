// A file of the user's Library folder, through the library's checked tree reader. What it accepts is a
// tree that writes and reads back as itself, also once merged into a library tree; what it refuses reads as
// nothing and the file stays as it was.

#include "FuzzSupport.h"

#include "library/LibraryReader.h"

namespace
{
juce::File file;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    file = fuzz::start().getChildFile ("Library").getChildFile ("Presets");
    fuzz::require (file.getParentDirectory().createDirectory().wasOk(), "the Library folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::require (file.replaceWithData (data, size), "the library file is written");

    const auto tree = LibraryReader::readCheckedTreeFile (file);

    juce::MemoryBlock after;
    // An empty file is no file at all (the framework's writer deletes it).
    fuzz::require (size == 0 ? ! file.exists() : (file.loadFileAsData (after) && after == fuzz::blockOf (data, size)),
                   "reading leaves the file as it was");
    if (! tree.isValid())
        return 0;

    fuzz::require (fuzz::streamsBack (tree), "an accepted tree streams back as itself");

    // Merged into an empty tree of its type it streams back as the tree it became.
    juce::ValueTree target (tree.getType());
    LibraryReader::mergeTree (target, tree);
    fuzz::require (fuzz::streamsBack (target), "a merged tree streams back as itself");
    return 0;
}
