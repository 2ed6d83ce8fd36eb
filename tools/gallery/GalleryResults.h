#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** A pack node as the online results parser files it, for the browser's pages. */
inline juce::ValueTree makeGalleryPack (const juce::String& name, int id, int count)
{
    juce::ValueTree pack ("pack");
    pack.setProperty ("name", name, nullptr)
        .setProperty ("id", id, nullptr)
        .setProperty ("plugin", "Gallery Synth", nullptr);

    if (count > 0)
        pack.setProperty ("preset_count", count, nullptr);

    return pack;
}
