#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "online/API_Adaptor.h"

/** An item's download address: its own "preview_link", else its "asset"'s "download_link", else the
    asset's "preview_link"; empty when none. Any thread. */
juce::URL getItemDownloadUrl (const juce::ValueTree& item);

/**
    How a result item loads when the musician asks for it: a preset by its name, a file already here (a cached
    download or a local path), a download, or nothing. The browser's two load gestures read different fields
    of an item, so the decision also takes where it was asked. Message thread (it looks at the cache files).
*/
struct ItemLoad
{
    enum class Action
    {
        nothing,
        presetByName,
        /** A preset of the service (its description, no file of this computer): by its id and name. */
        servicePreset,
        localFile,
        download
    };

    /** The result column's double click, or the properties strip's load button. */
    enum class From
    {
        resultRow,
        loadButton
    };

    Action action = Action::nothing;
    /** presetByName, servicePreset: the name to load. */
    juce::String presetName;
    /** servicePreset: the service's id of the preset. */
    int serviceId = -1;
    /** localFile: the file, which exists. */
    juce::File file;
    /** download: the address (a row's may be empty, which downloads nothing). */
    juce::URL url;

    /**
        For presets and preset packs, an item of the service (no "path", not an index entry, an "id" above
        0) is a servicePreset, so that it never loads a file that only shares its name.
        A row: for presets and preset packs, the item's "name" when it has one; for any other kind, the file of
        its download address (getItemDownloadUrl) or, without one, its absolute "path", else a download.
        The load button: for presets and preset packs, its first non-empty "preset_name", "presetName" or
        "name"; for clips and clip packs, the cached file of its "download_link" when "owned" reads true, else of
        its "preview_link", else a download of that link (nothing without either link, or for an empty one);
        nothing for other kinds.
    */
    static ItemLoad decide (API_Adaptor::QueryKind kind, const juce::ValueTree& item, From from);
};
