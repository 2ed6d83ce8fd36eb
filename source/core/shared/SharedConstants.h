#pragma once

#include <juce_core/juce_core.h>

#include "dsp/analysis/SpectrumRange.h"

/*  Constants shared by the whole code base: the data folders that all deliverables share, the file
    types the system accepts, and (through SpectrumRange.h) the spectrum frequency range.

    Each constant is a function-local static built on first use, parents before children, so objects
    that are initialised statically in other translation units can use them safely. They never
    change afterwards; reading them is safe from any thread.

    The machine-wide data root can be redirected with the environment variable
    FERVANE_MACHINE_DATA_ROOT (an absolute path, read once, on first use): on Linux the framework's
    machine-wide application-data folder is not writable by users.
*/

/** Name of the environment variable that overrides the machine-wide data root. */
inline constexpr const char* machineDataRootVariable = "FERVANE_MACHINE_DATA_ROOT";

/** The machine-wide data root for a given override: the override when it is an absolute path,
    otherwise the framework's all-users application-data folder / "Application Support" /
    "Quillmere Software". Any thread. */
juce::File makeMachineDataFolder (const juce::String& overrideRoot);

/** Machine-wide data root (see makeMachineDataFolder; the override comes from the environment). */
const juce::File& MachineDataFolder();
/** MachineDataFolder / "Presets": presets installed for every user. */
const juce::File& MachinePresetsFolder();
/** MachineDataFolder / "Downloads": media downloaded for every user. */
const juce::File& MachineDownloadsFolder();

/** Per-user data root: the framework's per-user application-data folder / "Application Support" /
    "Quillmere Software" (on Linux under ~/.config). */
const juce::File& UserDataFolder();
/** UserDataFolder / "Downloads": downloads and the download cache. */
const juce::File& UserDownloadsFolder();
/** UserDataFolder / "Settings": ".settings" files, the account file, the profile picture. */
const juce::File& UserSettingsFolder();
/** UserDataFolder / "Updates": downloaded installers, emptied at start. */
const juce::File& UserUpdatesFolder();
/** UserDataFolder / "Library": the content library files. */
const juce::File& UserLibraryFolder();
/** UserDataFolder / "Presets": the user's preset files. */
const juce::File& UserPresetsFolder();

/** Audio file extensions the system accepts: ".wav", ".aif", ".aiff", ".flac", ".mp3". */
const juce::StringArray& AudioFileExtensions();
/** Image file extensions the system accepts: ".jpg", ".jpeg", ".png". */
const juce::StringArray& ImageFileExtensions();

/** Display form of a preset or pack name: words split at "_", white space and lower-to-upper case
    changes, each word starting in upper case, words joined by one space ("my_preset" and "myPreset"
    both give "My Preset"). A name starting with "_" or a blank keeps one leading space. Any thread. */
juce::String makeDisplayName (const juce::String& name);

/** A preset name as messages quote it: longer than 60 characters, its first 57 and "...". Any thread. */
juce::String shortenedForMessage (const juce::String& name);

/** Turns every "/" of a path from the service or a stored tree into the native separator. On
    Windows a path that then starts with a backslash gets the drive "C:" in front. Any thread. */
juce::String makeNativePath (const juce::String& path);
