#include "core/shared/SafePaths.h"

namespace SafePaths
{
juce::String cleanName (const juce::String& name)
{
    // The pieces between separators, joined without them; a piece of dots alone (".." of "../x") goes, so
    // no run of them is left from a path, while dots inside a name ("Wait... what", "A..B") stay.
    juce::String result, piece;
    const auto endPiece = [&]
    {
        if (piece.removeCharacters (".").trim().isNotEmpty())
            result += piece;

        piece.clear();
    };

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '/' || c == '\\')
            endPiece();
        else if (c >= 0x20 && c != 0x7f)
            piece += juce::String::charToString (c);
    }

    endPiece();
    result = result.trim();

    // A name of dots alone names a folder itself or its parent ("." and "..", and longer runs that some
    // systems shorten to them), with white space too (trailing dots and spaces are dropped there).
    if (result.removeCharacters (".").trim().isEmpty())
        return {};

    return result;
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
} // namespace SafePaths
