/*
 * Builds the shared folder paths, the lists of accepted file extensions, and the text forms of
 * names and paths. Folder paths come from two roots: the machine-wide one may be replaced through
 * the environment, the per-user one may not. Each folder function derives its path from its root
 * on the first call, then hands out a reference to that same object. Paths are only composed here,
 * so a returned folder need not exist on disk. The string functions at the end keep no state
 * between calls.
 */
#include "core/shared/SharedConstants.h"

#include <cstdlib>

namespace
{
juce::File makeDataRoot (juce::File::SpecialLocationType location)
{
    return juce::File::getSpecialLocation (location)
        .getChildFile ("Application Support")
        .getChildFile ("Quillmere Software");
}

juce::String readMachineDataRootOverride()
{
    // getenv gives null for an unset variable; the empty string returned then selects the default
    // root.
    const char* value = std::getenv (machineDataRootVariable);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}
} // namespace

juce::File makeMachineDataFolder (const juce::String& overrideRoot)
{
    // Trimmed before the tests, so an override of blanks alone counts as none.
    const auto trimmed = overrideRoot.trim();

    // A relative override would depend on the working directory of whoever started us: ignore it.
    if (trimmed.isNotEmpty() && juce::File::isAbsolutePath (trimmed))
        return juce::File (trimmed);

    return makeDataRoot (juce::File::commonApplicationDataDirectory);
}

const juce::File& MachineDataFolder()
{
    // The language runs this initialiser once even when threads race here, so later changes to the
    // environment have no effect.
    static const juce::File folder = makeMachineDataFolder (readMachineDataRootOverride());
    return folder;
}

const juce::File& MachinePresetsFolder()
{
    // Follows the override: with "/srv/data" as root this is "/srv/data/Presets", without the
    // "Application Support" level.
    static const juce::File folder = MachineDataFolder().getChildFile ("Presets");
    return folder;
}

const juce::File& MachineDownloadsFolder()
{
    static const juce::File folder = MachineDataFolder().getChildFile ("Downloads");
    return folder;
}

const juce::File& UserDataFolder()
{
    static const juce::File folder = makeDataRoot (juce::File::userApplicationDataDirectory);
    return folder;
}

const juce::File& UserDownloadsFolder()
{
    static const juce::File folder = UserDataFolder().getChildFile ("Downloads");
    return folder;
}

const juce::File& UserSettingsFolder()
{
    static const juce::File folder = UserDataFolder().getChildFile ("Settings");
    return folder;
}

const juce::File& UserUpdatesFolder()
{
    static const juce::File folder = UserDataFolder().getChildFile ("Updates");
    return folder;
}

const juce::File& UserLibraryFolder()
{
    static const juce::File folder = UserDataFolder().getChildFile ("Library");
    return folder;
}

const juce::File& UserPresetsFolder()
{
    static const juce::File folder = UserDataFolder().getChildFile ("Presets");
    return folder;
}

const juce::StringArray& AudioFileExtensions()
{
    static const juce::StringArray extensions { ".wav", ".aif", ".aiff", ".flac", ".mp3" };
    return extensions;
}

const juce::StringArray& ImageFileExtensions()
{
    static const juce::StringArray extensions { ".jpg", ".jpeg", ".png" };
    return extensions;
}

juce::String shortenedForMessage (const juce::String& name)
{
    // 57 characters and three dots make 60, so a shortened name is never longer than one left
    // whole.
    return name.length() > 60 ? name.substring (0, 57) + "..." : name;
}

juce::String makeDisplayName (const juce::String& name)
{
    juce::String result;
    result.preallocateBytes (name.getNumBytesAsUTF8() + 8);

    bool atWordStart = true;
    bool isFirstCharacter = true;
    // Tests look at the output, not the input: in "my_Preset" the capital after "y" already adds a
    // space, and the word start then sees it and adds no second one.
    juce::juce_wchar last = 0; // last character of result, 0 while it is empty

    for (auto p = name.getCharPointer(); ! p.isEmpty(); isFirstCharacter = false)
    {
        const auto c = p.getAndAdvance();

        auto append = [&] (juce::juce_wchar ch)
        {
            result += juce::String::charToString (ch);
            last = ch;
        };

        // A capital after a lower-case letter starts a new word ("myPreset").
        if (juce::CharacterFunctions::isUpperCase (c) && last != 0 && juce::CharacterFunctions::isLowerCase (last))
            append (' ');

        if (juce::CharacterFunctions::isWhitespace (c) || c == '_')
        {
            // Only noted here; the space waits for the next word, so runs of separators give one
            // space and trailing ones give none.
            atWordStart = true;
        }
        else if (atWordStart)
        {
            // An empty result counts as not ending in white space, so a leading "_" leaves a space.
            const bool lastIsWhitespace = last != 0 && juce::CharacterFunctions::isWhitespace (last);

            if (! isFirstCharacter && ! lastIsWhitespace)
                append (' ');

            append (juce::CharacterFunctions::toUpperCase (c));
            atWordStart = false;
        }
        else
        {
            append (c);
        }
    }

    return result;
}

juce::String makeNativePath (const juce::String& path)
{
    const auto separator = juce::File::getSeparatorString();
    // On Windows "/a/b" becomes "\a\b" and then "C:\a\b"; where the separator is "/" the path
    // stays as it is.
    auto result = path.replace ("/", separator);

    // Only Windows has drives: a rooted path from the service is taken to be on the system drive.
    if (juce::File::getSeparatorChar() == '\\' && result.startsWithChar ('\\'))
        result = "C:" + result;

    return result;
}
