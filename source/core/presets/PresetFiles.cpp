#include "core/presets/PresetFiles.h"
#include "core/state/TreeFiles.h"

#include "core/shared/SharedConstants.h"

namespace PresetFiles
{
juce::String cleanName (const juce::String& name)
{
    juce::String result;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            continue;

        result += juce::String::charToString (c);
    }

    // Removed until none is left: "...." must not leave a "..".
    while (result.contains (".."))
        result = result.replace ("..", "");

    return result.trim();
}

juce::File makeChildInside (const juce::File& folder, const juce::String& name, const juce::String& ext)
{
    const auto clean = cleanName (name);

    if (folder == juce::File() || clean.isEmpty() || clean == ".")
        return {};

    const auto child = folder.getChildFile (clean + ext);

    if (! child.isAChildOf (folder) || child.getParentDirectory() != folder)
        return {};

    return child;
}

juce::File makePathInside (const juce::File& folder, const juce::String& relativePath)
{
    const auto path = relativePath.endsWithChar ('/') ? relativePath.dropLastCharacters (1) : relativePath;
    auto result = folder;

    // A folder listing skips names made only of dots, and the framework folds "." and ".." into the path.
    for (const auto& name : juce::StringArray::fromTokens (path, "/", ""))
    {
        if (name.containsOnly (".") || cleanName (name) != name)
            return {};

        result = makeChildInside (result, name);

        if (result == juce::File())
            return {};
    }

    return result == folder ? juce::File() : result;
}

juce::Array<juce::File> findFilesNamed (const juce::File& folder, const juce::String& fileName, bool recursive)
{
    juce::Array<juce::File> result;

    if (fileName.isEmpty() || ! folder.isDirectory())
        return result;

    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, recursive, juce::String ("*") + extension, juce::File::findFiles,
                                        juce::File::FollowSymlinks::noCycles))
        if (entry.getFile().getFileName() == fileName)
            result.add (entry.getFile());

    return result;
}

juce::Array<juce::File> findAllPresetFiles (const juce::File& folder)
{
    juce::Array<juce::File> result;

    if (! folder.isDirectory())
        return result;

    for (const auto& entry : juce::RangedDirectoryIterator (
             folder, true, juce::String ("*") + extension, juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
        result.add (entry.getFile());

    return result;
}

bool isMusiciansPresetFile (const juce::File& file)
{
    for (const auto& root : { UserPresetsFolder(), MachinePresetsFolder() })
    {
        if (file == juce::File() || ! file.isAChildOf (root))
            continue;

        // root / product / pack / ... / name.fx: anything shallower came from no pack.
        juce::StringArray segments;
        for (auto f = file; f != root && f.isAChildOf (root); f = f.getParentDirectory())
            segments.insert (0, f.getFileName());

        return segments.size() <= 2 || segments[1].equalsIgnoreCase (userPackFolder);
    }

    return false;
}

bool isDeletablePresetFile (const juce::File& file)
{
    if (file == juce::File() || ! file.hasFileExtension (extension))
        return false;

    return (file.isAChildOf (UserPresetsFolder()) || file.isAChildOf (MachinePresetsFolder()))
           && ! isMusiciansPresetFile (file);
}

bool hasElementChild (const juce::XmlElement& root)
{
    for (const auto* child : root.getChildIterator())
        if (! child->isTextElement())
            return true;

    return false;
}

bool writeTreeAsXml (const juce::ValueTree& tree, const juce::File& target)
{
    const auto xml = tree.createXml();
    return xml != nullptr && target != juce::File() && writeTextThroughTemporaryFile (xml->toString(), target);
}

void dumpValueTreeToFile (const juce::File& file, const juce::ValueTree& tree, int depth)
{
    const auto indent = juce::String::repeatedString ("  ", juce::jmax (0, depth));
    juce::String text;

    text << indent << "<" << tree.getType().toString() << ">\r\n";

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        text << indent << "  " << name.toString() << " [isObject: " << (value.isObject() ? "1" : "0")
             << "] = " << value.toString() << "\r\n";
    }

    file.appendText (text, false, false, nullptr);

    for (const auto& child : tree)
        dumpValueTreeToFile (file, child, depth + 1);

    file.appendText (indent + "</" + tree.getType().toString() + ">\r\n", false, false, nullptr);
}
} // namespace PresetFiles
