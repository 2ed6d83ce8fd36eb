#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The files compiled into every deliverable (assets/), by resource name: the file name with "." turned
    into "_" and "-" dropped ("PoppinsSemiBold_ttf", "knob_svg", "Quillmere_Logo_png", ...). Any thread.
*/
namespace EmbeddedAssets
{
/** The bytes of a resource, or an empty block when there is none of that name. */
juce::MemoryBlock getData (const char* resourceName);

/** A view of a resource's bytes (null and 0 when missing); they live as long as the program. */
const char* getBytes (const char* resourceName, int& sizeInBytes);

/** The resource's original file name ("Poppins-SemiBold.ttf"), empty when missing. */
juce::String getFileName (const char* resourceName);

/** Every resource name. */
juce::StringArray getResourceNames();
} // namespace EmbeddedAssets
