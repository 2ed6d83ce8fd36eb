/*
 * Finds pack records by id or name and writes new details into them. The audio pack functions
 * forward to the general ones with audioPackProduct as the product. A tree returned by getPackById
 * is a handle to the library's own data, so a change through it changes the library.
 */
#include "library/PackLookups.h"

namespace packlookups
{
namespace
{
/** Under the library lock: the product's list of pack records. */
juce::ValueTree packsOf (LibraryManager& library, const juce::String& productName)
{
    if (productName == LibraryManager::audioPackProduct)
        return library.audioPacks;

    // Even a look-up can add an empty child for a new product, so reading callers need the lock
    // too.
    return library.packs.getOrCreateChildWithName (productName, nullptr);
}

void merge (juce::ValueTree record, const juce::ValueTree& info)
{
    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto key = info.getPropertyName (i);
        // Values in info replace those of the record; properties that info lacks stay as they
        // were.
        record.setProperty (key, info[key], nullptr);
    }
}
} // namespace

juce::ValueTree getPackById (LibraryManager& library, const juce::String& productName, int id)
{
    if (id == -1)
        return {};

    const juce::ScopedLock sl (library.libraryLock);

    // Without the hasProperty test, a record lacking an id would convert to 0 and match a request
    // for id 0.
    for (auto pack : packsOf (library, productName))
        if (pack.hasType ("pack") && pack.hasProperty ("id") && (int) pack["id"] == id)
            return pack;

    return {};
}

juce::ValueTree getAudioPack (LibraryManager& library, const juce::String& packName)
{
    return library.getPack (LibraryManager::audioPackProduct, packName);
}

juce::ValueTree getAudioPackById (LibraryManager& library, int id)
{
    return getPackById (library, LibraryManager::audioPackProduct, id);
}

void updatePresetPack (LibraryManager& library, const juce::String& productName, const juce::ValueTree& info)
{
    const auto name = info["name"].toString();

    if (name.isEmpty())
        return;

    const juce::ScopedLock sl (library.libraryLock);
    merge (library.getPack (productName, name), info);
}

void updateAudioPack (LibraryManager& library, const juce::ValueTree& info)
{
    updatePresetPack (library, LibraryManager::audioPackProduct, info);
}
} // namespace packlookups
