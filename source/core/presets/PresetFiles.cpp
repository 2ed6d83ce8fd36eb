/*
 * Lists, classifies and writes preset files on disk. Both listings walk a folder with one fixed
 * wildcard and give an empty array when the folder does not exist. Whether a file may be deleted
 * is decided from its path alone, without opening it, and the deletable check builds on the
 * musician check. The remaining functions look into XML or turn a tree into XML or a text dump.
 */
#include "core/presets/PresetFiles.h"
#include "core/state/TreeFiles.h"

#include "core/shared/SharedConstants.h"

namespace PresetFiles
{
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
        // Walks up from the file and inserts each name in front, so the segments read from the
        // root down: root/Synth/Pads/a.fx gives Synth, Pads, a.fx.
        for (auto f = file; f != root && f.isAChildOf (root); f = f.getParentDirectory())
            segments.insert (0, f.getFileName());

        // Synth/a.fx has two segments and counts as the musician's; Synth/Pads/a.fx has three, so
        // its second segment decides, and "user" matches in any case.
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

    // The opening part must reach the file before the children append theirs, or the nesting would
    // be lost. Earlier content of the file stays, so a second dump follows the first.
    file.appendText (text, false, false, nullptr);

    for (const auto& child : tree)
        dumpValueTreeToFile (file, child, depth + 1);

    file.appendText (indent + "</" + tree.getType().toString() + ">\r\n", false, false, nullptr);
}
} // namespace PresetFiles
