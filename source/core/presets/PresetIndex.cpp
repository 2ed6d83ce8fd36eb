/*
 * Keeps the preset index, a tree with one entry per preset, in step with preset files and with
 * descriptions that arrive as trees. Both ways in go through getPresetEntry, which matches by
 * display name and adds an entry when none fits. A file replaces the whole content of its entry,
 * while a description is normally merged key by key. The list of names shown beside the index is
 * changed under loadSaveLock. The last method makes sure the library has a record for each named
 * pack in the index.
 */
#include "core/InternalPlugin.h"

#include "core/shared/ClampedInt.h"
#include "core/presets/PresetFiles.h"
#include "core/shared/SharedConstants.h"
#include "core/state/TreeFiles.h"
#include "library/LibraryManager.h"

namespace
{
bool is (const juce::Identifier& key, const char* name)
{
    return key.toString().equalsIgnoreCase (name);
}

/** Keys that never belong in an index entry. */
const char* const droppedEntryKeys[] = { "presetGroup", "preset_group", "group", "userEmail", "pluginVersion",
                                         "kestrava_asset_id", "kestrava_producer_name" };
} // namespace

juce::ValueTree InternalPlugin::getPresetEntry (const juce::String& presetName)
{
    auto name = makeDisplayName (presetName);
    const auto current = getPresetName();

    // A name that differs from the current preset's only in case takes the current spelling,
    // because the search below is case-sensitive and would otherwise add a second entry.
    if (name.equalsIgnoreCase (current) && name != current)
        name = makeDisplayName (current);

    // Entries keep the name their file was saved under; they are found by its display form.
    juce::ValueTree entry;

    for (const auto& child : presetsTree)
    {
        if (makeDisplayName (child["name"].toString()) == name)
        {
            entry = child;
            break;
        }
    }

    if (! entry.isValid())
    {
        // The caller gets a valid entry in every case, so a mere lookup of an unknown name already
        // adds one to the index.
        entry = juce::ValueTree ("Preset");
        entry.setProperty ("name", name, nullptr);
        presetsTree.appendChild (entry, nullptr);
    }

    return entry;
}

void InternalPlugin::addPresetFile (const juce::File& file)
{
    const auto xml = parseXmlFile (file);

    if (xml == nullptr)
    {
        // A file that cannot be parsed also loses its entry, found by file name since there is no
        // content to take a name from.
        const auto stale = presetsTree.getChildWithProperty ("name", file.getFileNameWithoutExtension());

        if (stale.isValid())
            presetsTree.removeChild (stale, nullptr);

        if (PresetFiles::isDeletablePresetFile (file))
            file.deleteFile();

        return;
    }

    if (xml->getFirstChildElement() == nullptr)
    {
        if (PresetFiles::isDeletablePresetFile (file))
            file.deleteFile();

        return;
    }

    const auto tree = juce::ValueTree::fromXml (*xml);

    // A root without properties describes no preset; the file stays and the index is untouched.
    if (tree.getNumProperties() == 0)
        return;

    auto name = tree["name"].toString();

    if (name.isEmpty())
        name = tree["preset_name"].toString();

    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();

    // A loose file in the product's folder goes into its pack.
    auto location = file;
    const auto productFolder = PresetFiles::makeChildInside (UserPresetsFolder(), getName());

    // Only a file lying directly in the product's folder is moved. Without a "pack" property it
    // goes to "User".
    if (productFolder != juce::File() && file.getParentDirectory() == productFolder)
    {
        const auto packFolder = PresetFiles::makeChildInside (productFolder, tree.getProperty ("pack", "User").toString());

        if (packFolder != juce::File() && packFolder.createDirectory())
        {
            const auto moved = packFolder.getChildFile (file.getFileName());

            // The location changes only after a successful move, so the path stored below names
            // the place where the file really is.
            if (file.moveFileTo (moved))
                location = moved;
        }
    }

    auto entry = getPresetEntry (name);
    // This replaces everything the entry held, so the path has to be set afterwards or it would be
    // lost again.
    entry.copyPropertiesAndChildrenFrom (tree, nullptr);

    // Without a path (or a service id) the index tidy would drop the entry of a user preset.
    entry.setProperty ("path", location.getFullPathName(), nullptr);

    const auto listed = makeDisplayName (name);
    const juce::ScopedLock sl (loadSaveLock);

    // The comparison ignores case, so "Warm Pad" is not listed again beside "warm pad".
    if (! presetNames.contains (listed, true))
        presetNames.add (listed);

    presetNames.sortNatural();
}

void InternalPlugin::updatePresetEntry (juce::ValueTree preset, bool force)
{
    // When another thread holds the lock the update is dropped instead of waited for, so callers
    // cannot count on it having happened.
    const juce::ScopedTryLock tl (loadSaveLock);

    if (! tl.isLocked())
        return;

    const auto name = preset["name"].toString();

    if (name.isEmpty() || preset["product_name"].toString() != getName() || (force && ! preset.hasProperty ("id")))
        return;

    auto entry = getPresetEntry (name);

    // Trees compare equal when they share the same node: the caller passed the entry itself, and
    // there is nothing to copy.
    if (entry == preset)
        return;

    const int entryId = clampedInt (entry, "id", -1);
    const int presetId = clampedInt (preset, "id", -1);

    // Two different ids mean two different presets. With entry id 12 and preset id 40 the entry is
    // emptied and refilled, so no key of the old preset survives; with preset id -1 and no force
    // the keys are merged below.
    if (entryId != -1 && entryId != presetId)
    {
        if (! entry["name"].toString().equalsIgnoreCase (name))
            return;

        if (force || presetId != -1)
        {
            entry.removeAllProperties (nullptr);
            entry.removeAllChildren (nullptr);
            entry.copyPropertiesAndChildrenFrom (preset, nullptr);
            return;
        }
    }

    // An "asset" tree contributes no keys, but the entry is still cleaned of the dropped keys and
    // listeners are told.
    if (! preset.hasType ("asset"))
    {
        for (int i = 0; i < preset.getNumProperties(); ++i)
        {
            const auto key = preset.getPropertyName (i);
            const auto& value = preset.getProperty (key);

            if (is (key, "state") || is (key, "dirty"))
                continue;

            if ((is (key, "name") || is (key, "preset_name")) && value.toString().isEmpty())
                continue;

            if (is (key, "id"))
            {
                const int currentId = clampedInt (entry, "id", -1);

                // A known id is not overwritten without force: an entry with -1 takes 7, and a
                // preset without an id never clears it.
                if (presetId != -1 && (force || ! entry.hasProperty ("id") || currentId == -1))
                    entry.setProperty ("id", value, nullptr);

                continue;
            }

            if (is (key, "owned"))
            {
                // Ownership is only ever raised here.
                if (! (bool) entry.getProperty ("owned", false) && (bool) value)
                    entry.setProperty ("owned", true, nullptr);

                continue;
            }

            if (is (key, "download_link") && value.toString().endsWith ("fx"))
                continue;

            // Comparing as text leaves a stored 5 alone when "5" arrives, so the entry keeps its
            // value type.
            if (entry[key].toString() != value.toString())
                entry.setProperty (key, value, nullptr);
        }
    }

    // Runs after the merge, since the preset may just have brought these keys in.
    for (const auto* key : droppedEntryKeys)
        entry.removeProperty (key, nullptr);

    sendChangeMessage();
}

juce::ValueTree InternalPlugin::addPresetsToLibrary()
{
    if (auto* library = sharedData->getLibraryManager())
    {
        for (const auto& entry : presetsTree)
        {
            const auto pack = entry["pack"].toString();

            // A nameless pack would only be an empty record in the library.
            if (pack.isNotEmpty())
                library->getPack (getName(), pack).getOrCreateChildWithName ("presets", nullptr);
        }
    }

    // The tree itself is returned, not a copy; a caller on another thread has to copy it on the
    // message thread.
    return packsTree;
}
