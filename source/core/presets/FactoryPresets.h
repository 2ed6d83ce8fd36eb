#pragma once

#include <juce_data_structures/juce_data_structures.h>

/*  The presets that ship with the program (the repository's presets/ folder, compiled in). They are
    installed as a vendor's installer would: each one that is missing goes to
    MachinePresetsFolder / product / pack / name + ".fx"; when the machine-wide folder cannot be
    written (on Linux it is not the user's), to the same place below UserPresetsFolder. A copy that is
    there already, edited or not, is never replaced, and an installed copy carries an old date, so a
    copy the user saved under the same name is always the newer one. Any thread but the audio thread.
*/
namespace FactoryPresets
{
/** One shipped preset: where it belongs and its file's text. */
struct Entry
{
    juce::String product, pack, name;
    juce::String text;
};

/** Every shipped preset whose file names its product, pack and name. */
const juce::Array<Entry>& getEntries();

/** The installed copy of an entry: in the machine-wide folder, else in the user's; an empty File when
    neither has it. */
juce::File findInstalled (const Entry& entry);

/** Installs every shipped preset that neither Presets folder holds; returns the files it wrote. A
    preset that cannot be written anywhere is logged and skipped. */
juce::Array<juce::File> installMissing();

/** Appends an index entry ("name", "pack", "path") to presetTree for every installed shipped preset
    of product that the tree does not hold under its name and pack. The caller holds the library's
    lock; the index upkeep completes the entries from their files. */
void addToIndex (juce::ValueTree presetTree, const juce::String& product);
} // namespace FactoryPresets
