#include "core/shared/SafePaths.h"

namespace SafePaths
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
} // namespace SafePaths
