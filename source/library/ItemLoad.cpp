/*
 * Decides how a library or service item gets loaded, from the fields the item carries and from the
 * place the user clicked. ItemLoad::decide picks one of two field-reading rules, and both end in
 * the same two helpers: one settles presets by name or service id, the other prefers a file that
 * is present over a download of its address. Nothing is loaded or fetched here; the result only
 * names the action and its data.
 */
#include "library/ItemLoad.h"

#include "core/shared/ClampedInt.h"

#include <initializer_list>

namespace
{
juce::String firstNotEmpty (const juce::ValueTree& item, std::initializer_list<const char*> keys)
{
    for (const auto* key : keys)
        if (const auto text = item[key].toString(); text.isNotEmpty())
            return text;

    return {};
}

ItemLoad loadPreset (const juce::String& name, const juce::ValueTree& item)
{
    ItemLoad load;
    load.action = ItemLoad::Action::presetByName;
    load.presetName = name;

    // The service's description of a preset, not a file here nor the index's entry.
    const int id = clampedInt (item, "id", -1);

    // All three tests must hold: an item with id 42, no "path" and a type other than "Preset"
    // becomes a servicePreset with serviceId 42, while the same item with a "path" stays
    // presetByName.
    if (id > 0 && ! item.hasProperty ("path") && ! item.hasType ("Preset"))
    {
        load.action = ItemLoad::Action::servicePreset;
        load.serviceId = id;
    }

    return load;
}

/** The file when it is here, else a download of url. */
ItemLoad loadFileOrDownload (const juce::File& file, const juce::URL& url)
{
    if (file != juce::File() && file.existsAsFile())
        return { ItemLoad::Action::localFile, {}, -1, file, {} };

    // Built, not assigned: the framework's URL assignment copies an empty form block through a null pointer.
    return { ItemLoad::Action::download, {}, -1, {}, url };
}

ItemLoad decideForRow (API_Adaptor::QueryKind kind, const juce::ValueTree& item)
{
    if (kind == API_Adaptor::QueryKind::presetsAndPresetPacks)
        return item.hasProperty ("name") ? loadPreset (item["name"].toString(), item) : ItemLoad {};

    const auto url = getItemDownloadUrl (item);
    juce::File file;

    if (url.isEmpty())
    {
        if (item.hasProperty ("path") && juce::File::isAbsolutePath (item["path"].toString()))
            file = juce::File (item["path"].toString());
    }
    else
    {
        // With an address only the cached copy counts, so the item's "path" is not looked at even
        // when it has one.
        file = resolveDownloadCachePath (url);
    }

    return loadFileOrDownload (file, url);
}

ItemLoad decideForLoadButton (API_Adaptor::QueryKind kind, const juce::ValueTree& item)
{
    if (kind == API_Adaptor::QueryKind::presetsAndPresetPacks)
    {
        const auto name = firstNotEmpty (item, { "preset_name", "presetName", "name" });
        return name.isEmpty() ? ItemLoad {} : loadPreset (name, item);
    }

    if (kind != API_Adaptor::QueryKind::clipsAndClipPacks)
        return {};

    if (! item.hasProperty ("download_link") && ! item.hasProperty ("preview_link"))
        return {};

    // A missing "owned" reads as false and picks the preview. An owned clip that has only a
    // "preview_link" passes the test above but gets an empty link here, and so loads nothing.
    const auto link = ((bool) item["owned"] ? item["download_link"] : item["preview_link"]).toString();

    // A link without an address has no cache file and nothing to download.
    if (link.isEmpty())
        return {};

    const juce::URL url (link);
    return loadFileOrDownload (resolveDownloadCachePath (url), url);
}
} // namespace

//==============================================================================
juce::URL getItemDownloadUrl (const juce::ValueTree& item)
{
    juce::URL url;

    if (const auto asset = item.getChildWithName ("asset"); asset.isValid())
    {
        if (asset.hasProperty ("download_link"))
            url = juce::URL (asset["download_link"].toString());
        else if (asset.hasProperty ("preview_link"))
            url = juce::URL (asset["preview_link"].toString());
    }

    // Tested last so that the item's own link replaces whatever the asset gave.
    if (item.hasProperty ("preview_link"))
        url = juce::URL (item["preview_link"].toString());

    return url;
}

ItemLoad ItemLoad::decide (API_Adaptor::QueryKind kind, const juce::ValueTree& item, From from)
{
    return from == From::resultRow ? decideForRow (kind, item) : decideForLoadButton (kind, item);
}
