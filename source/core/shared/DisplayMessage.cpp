/*
 * Cleans and shortens a message, then hands it to the one installed sink, which a lock guards.
 */
#include "core/shared/DisplayMessage.h"

namespace
{
juce::CriticalSection& sinkLock()
{
    static juce::CriticalSection lock;
    return lock;
}

DisplayMessageSink& currentSink()
{
    static DisplayMessageSink sink;
    return sink;
}
} // namespace

juce::String fitDisplayMessage (const juce::String& text)
{
    juce::String oneLine;
    oneLine.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto c : text)
        oneLine << (c < 0x20 || c == 0x7f ? (juce::juce_wchar) ' ' : c);

    if (oneLine.length() <= maxDisplayMessageLength)
        return oneLine;
    // A 130-character text keeps its first 117 characters, and the dots bring it to 120.
    return oneLine.substring (0, maxDisplayMessageLength - 3) + "...";
}

void showDisplayMessage (const juce::String& rawText)
{
    const auto text = fitDisplayMessage (rawText);
    // A copy keeps the function alive for the call even if another thread replaces the sink
    // meanwhile.
    DisplayMessageSink sink;
    {
        const juce::ScopedLock sl (sinkLock());
        sink = currentSink();
    }

    // Called outside the lock so that a sink may raise further messages.
    if (sink)
    {
        sink (text);
    }
    else
    {
        DBG ("Display message: " << text);
    }
}

DisplayMessageSink setDisplayMessageSink (DisplayMessageSink sink)
{
    const juce::ScopedLock sl (sinkLock());
    // After the swap the parameter holds the previous sink.
    std::swap (currentSink(), sink);
    return sink;
}
