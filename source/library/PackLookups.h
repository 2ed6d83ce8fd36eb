#pragma once

#include "library/LibraryManager.h"

/*  The pack look-ups and merges the browser's search needs from the library, over the manager's public
    trees and under its lock. Kept apart from LibraryManager so that they can move into it unchanged (as
    members of the same names) once the manager offers them itself.
*/
namespace packlookups
{
/** The product's "pack" record whose "id" (as an int) is id; invalid for -1 or an unknown id. Any thread. */
juce::ValueTree getPackById (LibraryManager& library, const juce::String& productName, int id);
/** The audio-pack product's record of that name, created when missing. Any thread. */
juce::ValueTree getAudioPack (LibraryManager& library, const juce::String& packName);
/** The audio-pack product's record with that id; invalid when none. Any thread. */
juce::ValueTree getAudioPackById (LibraryManager& library, int id);
/** Merges a service description of a preset pack into the product's record of its "name" (made when
    missing): its properties are set, its own "presets" child stays. Nothing without a "name". Any thread. */
void updatePresetPack (LibraryManager& library, const juce::String& productName, const juce::ValueTree& info);
/** The same for an audio pack. */
void updateAudioPack (LibraryManager& library, const juce::ValueTree& info);
} // namespace packlookups
