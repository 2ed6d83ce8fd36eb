/*
 * Compares the shared folders, file type lists, spectrum range and two text helpers with expected
 * values written out here. The text tests walk tables of input and expected output, while the
 * folder tests build their expected roots separately from the functions they check. Values taken
 * before main are kept at namespace scope and compared at the end with what the same functions
 * return later. The folder tests depend on the launcher's environment: a temporary home and a
 * variable that names the machine root.
 */
#include <gtest/gtest.h>

#include "core/shared/SharedConstants.h"

namespace
{
// Built during static initialisation, before main: the constants must already be usable here.
const juce::File presetsFolderAtStaticInit = UserPresetsFolder();
// Initialisation order between source files is unspecified, so a constant that was a plain global
// elsewhere could still be unbuilt when these lines run.
const juce::File machinePresetsAtStaticInit = MachinePresetsFolder();
const juce::String wavAtStaticInit = AudioFileExtensions()[0];
const float middleAtStaticInit = SpectrumFrequencyRange().convertFrom0to1 (0.5f);

struct TextCase
{
    const char* input;
    const char* expected;
};

// Spells the expected root out by hand, so a changed folder name in the code under test shows up
// as a difference. The two child folders are appended on every platform.
juce::File platformDataRoot (juce::File::SpecialLocationType type)
{
    return juce::File::getSpecialLocation (type)
        .getChildFile ("Application Support")
        .getChildFile ("Quillmere Software");
}
} // namespace

TEST (DisplayName, FollowsTheWordRules)
{
    // Only the first letter of a word is raised and the rest keep their case, hence "MY PRESET". A
    // run of blanks or underscores shrinks to one space, and at the end of a name it vanishes.
    const TextCase cases[] = {
        { "my_preset", "My Preset" },
        { "myPreset", "My Preset" },
        { "MY_PRESET", "MY PRESET" },
        { "lead   synth", "Lead Synth" },
        { "", "" },
        { "_pad", " Pad" }, // a name starting with "_" or a blank keeps one leading space
        { " pad", " Pad" },
        { "warm_drive", "Warm Drive" },
        { "Warm Drive", "Warm Drive" },
        { "my_Preset", "My Preset" }, // the case change already split the word: no double space
        { "pad_", "Pad" },
        { "a__b", "A B" },
        { "tab\tname\nline", "Tab Name Line" },
        { "v2_lead", "V2 Lead" },
        { "808Kick", "808Kick" }, // digits are not lower case: no split before the capital
        { "x-ray.fx", "X-ray.fx" },
        { "iPhoneXS", "IPhone XS" }, // the capitalised first letter is no longer lower case
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("input \"") + c.input + "\"");
        EXPECT_EQ (makeDisplayName (c.input), juce::String (c.expected));
    }
}

TEST (DisplayName, IsStableOnItsOwnOutput)
{
    // Names are looked up in display form, so a display name must map to itself.
    for (const auto* name : { "my_preset", "myPreset", "MY_PRESET", "_pad", "lead   synth", "iPhoneXS" })
    {
        // "_pad" gives " Pad", whose leading space must survive the second pass, and "IPhone XS"
        // must not be split again.
        SCOPED_TRACE (name);
        const auto once = makeDisplayName (name);
        EXPECT_EQ (makeDisplayName (once), once);
    }
}

TEST (NativePath, ReplacesSlashesWithTheNativeSeparator)
{
#if JUCE_WINDOWS
    // A path that starts with a slash gains the drive "C:"; one with its own drive, or a relative
    // one, only has its slashes turned.
    const TextCase cases[] = {
        { "/Presets/A.fx", "C:\\Presets\\A.fx" },
        { "D:/x", "D:\\x" },
        { "Presets/User/A.fx", "Presets\\User\\A.fx" },
        { "", "" },
    };
#else
    // Without drives the path keeps its slashes and gets no drive letter.
    const TextCase cases[] = {
        { "/Presets/A.fx", "/Presets/A.fx" }, { "D:/x", "D:/x" }, { "Presets/User/A.fx", "Presets/User/A.fx" },
        { "\\Presets", "\\Presets" },         { "", "" },
    };
#endif

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("path \"") + c.input + "\"");
        EXPECT_EQ (makeNativePath (c.input), juce::String (c.expected));
    }
}

TEST (DataFolders, UserFoldersLieUnderThePerUserApplicationDataRoot)
{
    const auto root = platformDataRoot (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (UserDataFolder(), root);

    // The test launcher gives every test a temporary home: the user root must live inside it.
    EXPECT_TRUE (UserDataFolder().isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)))
        << UserDataFolder().getFullPathName();

    const struct
    {
        // Bound in a braced list, a folder returned by value lives as long as the array, so the
        // loop can read it.
        const juce::File& folder;
        const char* name;
    } children[] = {
        { UserPresetsFolder(), "Presets" }, { UserSettingsFolder(), "Settings" },
        { UserLibraryFolder(), "Library" }, { UserDownloadsFolder(), "Downloads" },
        { UserUpdatesFolder(), "Updates" },
    };

    for (const auto& c : children)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.folder, root.getChildFile (c.name));
    }
}

TEST (DataFolders, MachineRootComesFromTheEnvironmentOverride)
{
    const auto overrideRoot = juce::SystemStats::getEnvironmentVariable (machineDataRootVariable, {});
    // Stops here when the variable is unset, since the comparisons below would then be made with
    // an empty path.
    ASSERT_TRUE (overrideRoot.isNotEmpty()) << "the test launcher sets " << machineDataRootVariable;

    EXPECT_EQ (MachineDataFolder(), juce::File (overrideRoot));
    EXPECT_EQ (MachinePresetsFolder(), juce::File (overrideRoot).getChildFile ("Presets"));
    EXPECT_EQ (MachineDownloadsFolder(), juce::File (overrideRoot).getChildFile ("Downloads"));
}

TEST (DataFolders, MachineRootOverrideMustBeAnAbsolutePath)
{
    const auto platformRoot = platformDataRoot (juce::File::commonApplicationDataDirectory);

    // The override is passed as an argument, so the environment stays untouched. Empty, blank and
    // relative text fall back to the platform root, and blanks around an absolute path are
    // trimmed.
    const struct
    {
        const char* overrideRoot;
        juce::File expected;
    } cases[] = {
        { "", platformRoot },
        { "   ", platformRoot },
        { "relative/machine", platformRoot },
        { "/srv/fervane", juce::File ("/srv/fervane") },
        { "  /srv/fervane  ", juce::File ("/srv/fervane") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("override \"") + c.overrideRoot + "\"");
        EXPECT_EQ (makeMachineDataFolder (c.overrideRoot), c.expected);
    }
}

TEST (SharedConstants, FileTypeListsKeepTheirOrder)
{
    // Array equality compares position and letter case too, and the first entry is read by index
    // above.
    EXPECT_EQ (AudioFileExtensions(), juce::StringArray ({ ".wav", ".aif", ".aiff", ".flac", ".mp3" }));
    EXPECT_EQ (ImageFileExtensions(), juce::StringArray ({ ".jpg", ".jpeg", ".png" }));
}

TEST (SharedConstants, AreUsableDuringStaticInitialisation)
{
    EXPECT_EQ (presetsFolderAtStaticInit, UserPresetsFolder());
    EXPECT_EQ (machinePresetsAtStaticInit, MachinePresetsFolder());
    EXPECT_EQ (wavAtStaticInit, ".wav");
    // Halfway along the range lies 800 Hz, where a linear scale from 20 to 20000 would give 10010.
    EXPECT_NEAR (middleAtStaticInit, 800.0f, 1.0e-2f);
}

TEST (SharedConstants, SpectrumRangeIsReachableThroughTheCoreHeader)
{
    // The opposite direction: 800 Hz must come back as 0.5.
    EXPECT_NEAR (convertSpectrumNormalized_Mel (20.0f, 20000.0f, 800.0f), 0.5f, 1.0e-5f);
}
