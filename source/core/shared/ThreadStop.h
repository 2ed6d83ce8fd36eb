#pragma once

#include <juce_core/juce_core.h>

/** Asks thread to stop and waits until it has ended, however long past timeoutMs that takes (the overrun goes to
    the log). Never kills it, as the framework's stopThread does at its limit: the forced unwind ends the program,
    and a killed thread that held or awaited a lock would leave it so. Every wait of our threads ends on a stop
    request, so only a machine that gives the thread no core for a while makes this wait long. Returns false when
    the limit was passed. Not on the thread itself. */
inline bool stopThreadWithoutKilling (juce::Thread& thread, int timeoutMs)
{
    thread.signalThreadShouldExit();
    thread.notify();

    if (thread.waitForThreadToExit (timeoutMs))
        return true;

    juce::Logger::writeToLog ("The thread \"" + thread.getThreadName() + "\" ran past its stop limit of "
                              + juce::String (timeoutMs) + " ms; waiting for it to end");
    thread.waitForThreadToExit (-1);
    return false;
}
