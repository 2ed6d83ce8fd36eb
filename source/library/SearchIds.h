#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The tree types and keys the search reads and writes per item, made once (making an identifier from text
    looks it up in the framework's string pool, which a search over thousands of items would do each time). */
namespace searchids
{
inline const juce::Identifier id { "id" }, name { "name" }, pack { "pack" }, title { "title" }, tags { "tags" },
    producer { "producer" }, packName { "pack_name" }, path { "path" }, presets { "presets" }, packs { "packs" },
    packType { "pack" }, presetType { "Preset" };
} // namespace searchids
