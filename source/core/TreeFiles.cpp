/*
 * Replaces a file only once its new content is completely written: the bytes go to a temporary
 * file, which then takes the target's place. The tree and text writers only supply the content to
 * one shared routine.
 */
#include "core/TreeFiles.h"

namespace
{
constexpr int fileBufferBytes = 16384;
} // namespace

bool writeBytesThroughTemporaryFile (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write,
                                     const juce::File& temporary)
{
    if (target == juce::File() || ! target.getParentDirectory().createDirectory())
        return false;

    const auto temporaryName = temporary != juce::File() ? temporary : juce::TemporaryFile (target).getFile();
    juce::TemporaryFile temp (target, temporaryName);

    {
        juce::FileOutputStream out (temp.getFile(), fileBufferBytes);

        // A stale temporary file of an earlier run is overwritten, not appended to.
        if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
            return false;

        const auto complete = write (out);
        // Buffered bytes may fail only on their way to disk, so the flush comes before the status
        // check.
        out.flush();

        if (! complete || out.getStatus().failed())
            return false;
    }

    // The stream's scope has ended, so the file is closed before it is moved.
    return temp.overwriteTargetFileWithTemporary();
}

bool writeTreeThroughTemporaryFile (const juce::ValueTree& tree, const juce::File& target)
{
    return writeBytesThroughTemporaryFile (target, [&tree] (juce::OutputStream& out)
    {
        // This call returns no result; a failed write shows in the stream's status instead.
        tree.writeToStream (out);
        return true;
    });
}

bool writeTextThroughTemporaryFile (const juce::String& text, const juce::File& target)
{
    return writeBytesThroughTemporaryFile (target, [&text] (juce::OutputStream& out)
    {
        return out.writeText (text, false, false, nullptr);
    });
}
