#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "core/shared/SafePaths.h"

/*  File helpers of the ".fx" preset files. Names that reach the file system come from host states,
    preset files, the library and the service, so they become paths only through makeChildInside;
    names are never used as wildcards: folders are listed with "*.fx" and names compared exactly.
    Any thread.
*/
namespace PresetFiles
{
/** Extension of preset files. */
inline constexpr const char* extension = ".fx";

/** The path function (core/shared/SafePaths.h), under the names the preset files' callers use:
    cleanName, makeChildInside (folder / (cleanName (name) + ext), or an empty File) and makePathInside
    (a path of several names, each through makeChildInside). */
using SafePaths::cleanName;
using SafePaths::makeChildInside;
using SafePaths::makePathInside;

/** Every file below folder (recursive, following links without cycles) whose file name equals
    fileName exactly, in the order found. Files are listed with "*.fx" only. */
juce::Array<juce::File> findFilesNamed (const juce::File& folder, const juce::String& fileName, bool recursive = true);

/** Every ".fx" file below folder (recursive, following links without cycles). */
juce::Array<juce::File> findAllPresetFiles (const juce::File& folder);

/** Name of the pack folder that the musician's own saves go to. */
inline constexpr const char* userPackFolder = "User";

/** True for a file the musician made: inside a Presets folder, in a product's "User" folder or
    lying directly in a product's folder (not from any pack). */
bool isMusiciansPresetFile (const juce::File& file);

/** True when file has the extension ".fx", lies inside the user or the machine-wide Presets folder
    and is not the musician's own (isMusiciansPresetFile): the only files that index upkeep, rescans
    and refreshes may delete. */
bool isDeletablePresetFile (const juce::File& file);

/** True when the root has a child element that is not text: the least a preset file holds (its asset
    and processor nodes). */
bool hasElementChild (const juce::XmlElement& root);

/** Writes the XML form of tree to target through a temporary file next to it; a failed write
    leaves target as it was. Returns false on failure. */
bool writeTreeAsXml (const juce::ValueTree& tree, const juce::File& target);

/** Appends a text dump of tree to file (UTF-8, "\r\n" line ends, two spaces of indent per depth):
    "<type>", one line per property "name [isObject: 0|1] = value", the children, "</type>". */
void dumpValueTreeToFile (const juce::File& file, const juce::ValueTree& tree, int depth = 0);
} // namespace PresetFiles
