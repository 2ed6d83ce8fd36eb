#pragma once

#include <juce_data_structures/juce_data_structures.h>

class LibraryManager;

/** "Library Reader": reads the five content files of the user "Library" folder once, merging each
    into the library's tree of the same name, then clears the packs' "checkedServer" flags and marks
    the library loaded. A file that cannot be read or holds no tree is deleted; the others still load.
    Items and product children that exist already (handles taken before loading ended) stay where
    they are: stored items are added beside them and fill only properties they lack. */
class LibraryReader : public juce::Thread
{
public:
    explicit LibraryReader (LibraryManager& owner);
    /** Stops the thread (2 s). */
    ~LibraryReader() override;

    /** Merges stored into target: properties target lacks are copied; a stored child is merged into the
        target child of its type with the same "id", "path" or "name" (a container without properties
        into the child of its type), else appended as a copy. */
    static void mergeTree (juce::ValueTree target, const juce::ValueTree& stored);

    /** The tree of a binary tree stream file, checked before it is read: invalid when the file cannot be
        read or its counts and sizes do not fit its length exactly. */
    static juce::ValueTree readCheckedTreeFile (const juce::File& file);

private:
    void run() override;

    LibraryManager& manager;

    JUCE_DECLARE_NON_COPYABLE (LibraryReader)
};
