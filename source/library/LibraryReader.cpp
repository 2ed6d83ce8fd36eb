#include "library/LibraryReader.h"

#include "core/shared/SharedConstants.h"
#include "core/shared/ShortestUtf8.h"
#include "core/shared/ThreadStop.h"
#include "library/LibraryManager.h"

#include <limits>

namespace
{
constexpr int readerOwnStopTimeoutMs = 2000;

/** The property that tells stored items apart; empty for containers. */
juce::Identifier itemKey (const juce::ValueTree& item)
{
    for (const auto* name : { "id", "path", "name" })
        if (item.hasProperty (name))
            return name;
    return {};
}

/** Checks a binary tree stream before the framework reads it: every count and size must fit in what
    is left, and the tree must end exactly at the end of the data. The framework's reader trusts the
    counts (a damaged file could make it reserve gigabytes or loop for a long time). */
class TreeStreamCheck
{
public:
    TreeStreamCheck (const void* data, size_t size) : bytes (static_cast<const juce::uint8*> (data)), end (size) {}

    bool isWellFormed() { return tree (0) && pos == end; }

private:
    // Names and texts must be UTF-8 as the framework writes it: it keeps the bytes as they are, and its writer
    // measures them by decoding, so a damaged or longer-than-needed sequence never writes back as it was.
    bool validText (size_t start, size_t length) const
    {
        return isShortestUtf8 (reinterpret_cast<const char*> (bytes + start), length);
    }

    bool string()
    {
        const auto start = pos;
        while (pos < end)
            if (bytes[pos++] == 0)
                return validText (start, pos - 1 - start);
        return false;
    }

    bool compressedInt (int& value)
    {
        if (pos >= end)
            return false;
        const auto sizeByte = bytes[pos++];
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || end - pos < (size_t) numBytes)
            return false;
        juce::uint32 v = 0;
        for (int i = 0; i < numBytes; ++i)
            v |= (juce::uint32) bytes[pos++] << (8 * i);
        if ((sizeByte & 0x80) != 0 || v > (juce::uint32) std::numeric_limits<int>::max())
            return false;
        value = (int) v;
        return true;
    }

    bool value (int depth)
    {
        int numBytes = 0;
        if (depth > maxDepth || ! compressedInt (numBytes) || (size_t) numBytes > end - pos)
            return false;
        if (numBytes == 0)
            return true;
        const auto stop = pos + (size_t) numBytes;
        const auto marker = bytes[pos++];
        // The framework reads a number by its type, not by the size given: the size must be the type's.
        switch (marker)
        {
            case 1: // int
                pos = stop;
                return numBytes == 5;
            case 4: // double
            case 6: // int64
                pos = stop;
                return numBytes == 9;
            case 2: // true
            case 3: // false
            case 9: // undefined
                return numBytes == 1;
            case 7: // an array: a count, then its values, ending exactly at the size given
            {
                int count = 0;
                if (! compressedInt (count) || (size_t) count > stop - pos)
                    return false;
                for (int i = 0; i < count; ++i)
                    if (pos >= stop || ! value (depth + 1) || pos > stop)
                        return false;
                return pos == stop;
            }
            case 5: // a text
                if (! validText (pos, stop - pos))
                    return false;
                pos = stop;
                return true;
            case 8: // binary data
                pos = stop;
                return true;
            default: return false;
        }
    }

    bool tree (int depth)
    {
        int count = 0;
        const auto start = pos;
        // A tree has a type; a property has a name.
        if (depth > maxDepth || ! string() || pos == start + 1 || ! compressedInt (count) || (size_t) count > end - pos)
            return false;
        for (int i = 0; i < count; ++i)
        {
            const auto nameStart = pos;
            if (! string() || pos == nameStart + 1 || ! value (depth + 1))
                return false;
        }
        if (! compressedInt (count) || (size_t) count > end - pos)
            return false;
        for (int i = 0; i < count; ++i)
            if (! tree (depth + 1))
                return false;
        return true;
    }

    static constexpr int maxDepth = 64;
    const juce::uint8* bytes;
    size_t end, pos = 0;
};

/** Among the first `existing` children of target: the item with the stored item's type and key, or for
    a container (no properties) the container of its type. */
juce::ValueTree findCounterpart (const juce::ValueTree& target, int existing, const juce::ValueTree& stored)
{
    const auto key = itemKey (stored);

    if (key.isNull() && stored.getNumProperties() > 0)
        return {};

    for (int i = 0; i < existing; ++i)
    {
        const auto child = target.getChild (i);

        if (child.getType() != stored.getType())
            continue;

        if (key.isNull() ? itemKey (child).isNull() && child.getNumProperties() == 0 : child[key] == stored[key])
            return child;
    }

    return {};
}
} // namespace

LibraryReader::LibraryReader (LibraryManager& owner) : juce::Thread ("Library Reader"), manager (owner) {}

LibraryReader::~LibraryReader()
{
    stopThreadWithoutKilling (*this, readerOwnStopTimeoutMs);
}

void LibraryReader::mergeTree (juce::ValueTree target, const juce::ValueTree& stored)
{
    for (int i = 0; i < stored.getNumProperties(); ++i)
    {
        const auto name = stored.getPropertyName (i);

        if (! target.hasProperty (name))
            target.setProperty (name, stored[name], nullptr);
    }

    // An empty target takes the children as they are, so a file read into an untouched tree is
    // written back unchanged (same order, same duplicates). Stored items are matched only against what was there before, so stored duplicates stay.
    const auto existing = target.getNumChildren();

    for (const auto& child : stored)
    {
        if (existing > 0)
        {
            if (auto counterpart = findCounterpart (target, existing, child); counterpart.isValid())
            {
                mergeTree (counterpart, child);
                continue;
            }
        }

        target.appendChild (child.createCopy(), nullptr);
    }
}

juce::ValueTree LibraryReader::readCheckedTreeFile (const juce::File& file)
{
    juce::MemoryBlock data;

    if (file.loadFileAsData (data) && TreeStreamCheck (data.getData(), data.getSize()).isWellFormed())
        return juce::ValueTree::readFromData (data.getData(), data.getSize());

    return {};
}

void LibraryReader::run()
{
    const auto folder = UserLibraryFolder();

    for (int i = 0; i < LibraryManager::contentNames().size(); ++i)
    {
        if (threadShouldExit())
            return;

        const auto file = folder.getChildFile (LibraryManager::contentNames()[i]);

        if (! file.existsAsFile())
            continue;

        // Read and checked without the lock; only the merge holds it, so look-ups wait for one merge at most.
        const auto stored = readCheckedTreeFile (file);

        // A damaged file is dropped; the trees keep what the other files give.
        if (! stored.isValid() || stored.getType() != juce::Identifier (LibraryManager::contentNames()[i]))
        {
            juce::Logger::writeToLog ("Dropped the unreadable library file " + file.getFullPathName());
            file.deleteFile();
            continue;
        }

        const juce::ScopedLock sl (manager.libraryLock);
        mergeTree (manager.contentTree (i), stored);
    }

    const juce::ScopedLock sl (manager.libraryLock);

    // The service is asked about each pack again in every run.
    LibraryManager::clearCheckedServerFlags (manager.packs);
    LibraryManager::clearCheckedServerFlags (manager.audioPacks);
    manager.markLoaded();
}
