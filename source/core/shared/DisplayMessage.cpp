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

void showDisplayMessage (const juce::String& text)
{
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
    std::swap (currentSink(), sink);
    return sink;
}
