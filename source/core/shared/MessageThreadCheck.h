#pragma once

#include <juce_events/juce_events.h>

/** True on the message thread, or on a thread holding the message manager's lock (a host building the
    plug-in), which counts as the message thread. Lock-free, so code the audio thread reaches may ask: the
    framework's existsAndIsCurrentThread locks a mutex. Any thread. */
inline bool isMessageThread() noexcept
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}
