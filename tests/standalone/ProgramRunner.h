#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <sys/types.h>

/** A program the test starts (with the test's environment), whose output goes to a file read on
    demand, and which is stopped by a signal. A program still running at destruction is killed. */
class ProgramRunner
{
public:
    explicit ProgramRunner (const juce::StringArray& arguments);
    ~ProgramRunner();

    bool isRunning();
    pid_t getProcessId() const noexcept { return pid; }

    /** Sends signal, waits for the end (a minute at most, then kills) and returns the exit code; -1
        when it was killed or died of a signal. */
    int stop (int signal);

    /** Waits for the program to end by itself (a minute at most) and returns its exit code as stop does. */
    int waitForExit();

    juce::String getOutput() const;

private:
    pid_t pid = -1;
    int exitCode = -1;
    bool ended = false;
    juce::TemporaryFile output;

    JUCE_DECLARE_NON_COPYABLE (ProgramRunner)
};

/** The X11 top-level window of that title whose _NET_WM_PID is pid, or 0. */
unsigned long findTopLevelWindow (const juce::String& title, pid_t pid);

/** True when a process has any mapped top-level window. */
bool hasAnyWindow (pid_t pid);

/** The size of an X11 window. */
juce::Rectangle<int> windowSize (unsigned long window);

/** Saves what the window shows as fileName in the snapshot folder (through the window picture
    taker), trying again while the picture is flat. */
bool saveWindowPicture (unsigned long window, const juce::String& fileName);
