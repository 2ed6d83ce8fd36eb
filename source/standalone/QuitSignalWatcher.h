#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Turns SIGTERM, SIGINT and SIGHUP (a logout, a system shutdown, Ctrl+C in a terminal) into one call
    of onQuitRequest on the message thread, so the program quits the way its close button does instead
    of dying at once. The handler only writes a byte into a pipe that the message loop watches.
    One watcher per process; create and delete it on the message thread. Does nothing off Linux.
*/
class QuitSignalWatcher
{
public:
    explicit QuitSignalWatcher (std::function<void()> onQuitRequest);
    ~QuitSignalWatcher();

    /** True when the handlers are installed. */
    bool isWatching() const noexcept { return watching; }

private:
    void readPipe();

    std::function<void()> onQuit;
    bool watching = false;

    JUCE_DECLARE_NON_COPYABLE (QuitSignalWatcher)
};
