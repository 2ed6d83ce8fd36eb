#include "core/TreeFiles.h"

namespace
{
constexpr int fileBufferBytes = 16384;

template <typename Writer>
bool writeThroughTemporaryFile (const juce::File& target, Writer&& write)
{
    if (! target.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temp (target);

    {
        juce::FileOutputStream out (temp.getFile(), fileBufferBytes);

        if (! out.openedOk())
            return false;

        write (out);
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}
} // namespace

bool writeTreeThroughTemporaryFile (const juce::ValueTree& tree, const juce::File& target)
{
    return writeThroughTemporaryFile (target, [&tree] (juce::OutputStream& out) { tree.writeToStream (out); });
}

bool writeTextThroughTemporaryFile (const juce::String& text, const juce::File& target)
{
    return writeThroughTemporaryFile (target, [&text] (juce::OutputStream& out) { out.writeText (text, false, false, nullptr); });
}
