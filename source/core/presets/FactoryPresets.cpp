/*
 * Parses the presets compiled into the program once, then keeps the preset folders and an index in
 * step with them. The install and the index both find a copy through findInstalled, which probes
 * the path locationBelow builds under each root. An entry is therefore listed only once its file
 * is on disk, so installMissing has to run before addToIndex for fresh presets to appear.
 */
#include "core/presets/FactoryPresets.h"

#include "core/presets/PresetFiles.h"
#include "core/shared/SharedConstants.h"
#include "core/state/TreeFiles.h"

#include <FactoryPresetData.h>

namespace
{
/** The date installed copies carry: older than anything a user saves. */
const juce::Time installedFileTime (2020, 0, 1, 0, 0);

juce::File locationBelow (const juce::File& root, const FactoryPresets::Entry& entry)
{
    // Each level is built from the one above: product "A", pack "B" and name "C" give root/A/B/C
    // plus the extension.
    const auto productFolder = PresetFiles::makeChildInside (root, entry.product);
    const auto packFolder = PresetFiles::makeChildInside (productFolder, entry.pack);
    return PresetFiles::makeChildInside (packFolder, entry.name, PresetFiles::extension);
}

bool writeInstalledCopy (const FactoryPresets::Entry& entry, const juce::File& target)
{
    // The checks run in order, so no folder is made for an empty target. Creating the parent also
    // succeeds when it exists already.
    if (target == juce::File() || ! target.getParentDirectory().createDirectory()
        || ! writeTextThroughTemporaryFile (entry.text, target))
        return false;

    // Set after the write, which would otherwise leave the current time on the file.
    target.setLastModificationTime (installedFileTime);
    return true;
}

juce::Array<FactoryPresets::Entry> readEntries()
{
    juce::Array<FactoryPresets::Entry> entries;

    for (int i = 0; i < FactoryPresetData::namedResourceListSize; ++i)
    {
        int size = 0;
        const auto* data = FactoryPresetData::getNamedResource (FactoryPresetData::namedResourceList[i], size);

        if (data == nullptr || size <= 0)
            continue;

        FactoryPresets::Entry entry;
        entry.text = juce::String::fromUTF8 (data, size);

        const auto xml = juce::parseXML (entry.text);

        if (xml == nullptr || ! xml->hasTagName ("Preset"))
            continue;

        entry.product = xml->getStringAttribute ("product_name");
        entry.pack = xml->getStringAttribute ("pack");
        entry.name = xml->getStringAttribute ("name");

        // All three are path parts, so an entry lacking one would have no place of its own on
        // disk.
        if (entry.product.isNotEmpty() && entry.pack.isNotEmpty() && entry.name.isNotEmpty())
            entries.add (entry);
    }

    return entries;
}
} // namespace

namespace FactoryPresets
{
const juce::Array<Entry>& getEntries()
{
    // Built on the first call, which C++ makes thread-safe; later calls return the same array.
    static const juce::Array<Entry> entries = readEntries();
    return entries;
}

juce::File findInstalled (const Entry& entry)
{
    for (const auto& root : { MachinePresetsFolder(), UserPresetsFolder() })
        if (const auto file = locationBelow (root, entry); file.existsAsFile())
            return file;

    return {};
}

juce::Array<juce::File> installMissing()
{
    juce::Array<juce::File> written;

    for (const auto& entry : getEntries())
    {
        if (findInstalled (entry) != juce::File())
            continue;

        const auto machineCopy = locationBelow (MachinePresetsFolder(), entry);
        const auto userCopy = locationBelow (UserPresetsFolder(), entry);

        // The user's folder is tried only after the machine-wide write failed, so one run writes
        // at most one copy per entry.
        if (writeInstalledCopy (entry, machineCopy))
            written.add (machineCopy);
        else if (writeInstalledCopy (entry, userCopy))
            written.add (userCopy);
        else
            juce::Logger::writeToLog ("Could not install the preset " + entry.name.quoted());
    }

    return written;
}

void addToIndex (juce::ValueTree presetTree, const juce::String& product)
{
    for (const auto& entry : getEntries())
    {
        if (entry.product != product)
            continue;

        const auto file = findInstalled (entry);

        if (file == juce::File())
            continue;

        // Names are compared in display form, but the pack must match exactly: the same name in
        // another pack gets its own item.
        const auto name = makeDisplayName (entry.name);
        bool listed = false;

        for (const auto& child : presetTree)
            listed = listed
                     || (makeDisplayName (child["name"].toString()) == name && child["pack"].toString() == entry.pack);

        if (listed)
            continue;

        juce::ValueTree item ("Preset");
        item.setProperty ("name", entry.name, nullptr);
        item.setProperty ("pack", entry.pack, nullptr);
        item.setProperty ("path", file.getFullPathName(), nullptr);
        // The tree is a handle passed by value, so the append reaches the caller's tree, and later
        // rounds see the new item.
        presetTree.appendChild (item, nullptr);
    }
}
} // namespace FactoryPresets
