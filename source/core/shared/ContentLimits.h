#pragma once

#include <juce_core/juce_core.h>

/*  What content from outside may take on disk. Packs and updates (presets, samples, pictures) are far
    below these limits; they keep a crafted download or archive from filling the disk or the folder.
*/
namespace ContentLimits
{
/** Largest download, and largest archive file unpacked. */
inline constexpr juce::int64 maxDownloadBytes = (juce::int64) 2 << 30;
/** Largest total of an archive's entries, as declared and as unpacked. */
inline constexpr juce::int64 maxUnpackedBytes = (juce::int64) 2 << 30;
/** Most entries in one archive. */
inline constexpr int maxArchiveEntries = 100000;
/** Longest name the file systems take for one file or folder, in bytes of UTF-8. */
inline constexpr int maxNameBytes = 255;

/** Whether a name from outside (a preset, pack, tag or user name) with its extension fits in maxNameBytes. */
inline bool fitsNameLimit (const juce::String& name, const juce::String& extension = {})
{
    return name.getNumBytesAsUTF8() + extension.getNumBytesAsUTF8() <= (size_t) maxNameBytes;
}

/** What the musician reads when a typed name is too long, e.g. "The preset name is too long: at most 252
    characters (fewer with accents or symbols)"; maxBytes is what is left for the name itself. */
inline juce::String nameTooLongMessage (const juce::String& what, int maxBytes = maxNameBytes)
{
    return what + " is too long: at most " + juce::String (maxBytes) + " characters (fewer with accents or symbols)";
}
} // namespace ContentLimits

/** What an archive may put on disk: its limits and the folders of the target it may write into. */
struct ArchiveRules
{
    juce::int64 maxArchiveBytes = ContentLimits::maxDownloadBytes;
    juce::int64 maxUnpackedBytes = ContentLimits::maxUnpackedBytes;
    int maxEntries = ContentLimits::maxArchiveEntries;
    /** Folders directly in the target (exact names) that entries may land in; empty: anywhere inside. */
    juce::StringArray contentFolders;

    /** The rules of the packs and updates unpacked into the user data folder: they mirror its layout
        and write only into "Presets" and "Downloads" (presets, samples, clips, pictures). */
    static ArchiveRules forUserContent()
    {
        ArchiveRules rules;
        rules.contentFolders = { "Presets", "Downloads" };
        return rules;
    }
};
