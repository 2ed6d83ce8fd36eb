#pragma once

#include <juce_core/juce_core.h>

/*  The path function: the one way a name from outside (host states, preset files, the library, the
    service, an archive's entries) becomes part of a path. Never touches the disk. Any thread.
    PresetFiles names the same functions for the preset files' callers.
*/
namespace SafePaths
{
/** name without path separators, control characters and surrounding white space, and empty when only
    dots (and white space) are left, such as "." or "..": the only form in which a preset or pack name may
    become part of a path. Dots inside a name ("Wait... what") stay. */
juce::String cleanName (const juce::String& name);

/** folder / (cleanName (name) + ext), or an empty File when nothing is left of the name or the result
    would not lie inside folder. */
juce::File makeChildInside (const juce::File& folder, const juce::String& name, const juce::String& ext = {});

/** folder / relativePath for a path of several names from outside ('/' between them; one '/' at the end for a
    folder), each name through makeChildInside. An empty File when a name is empty, only dots, or would be
    changed by cleanName (absolute paths and "." or ".." segments never pass): what is written under the
    result is listed back under the same names, and so can be found and removed again. */
juce::File makePathInside (const juce::File& folder, const juce::String& relativePath);
} // namespace SafePaths
