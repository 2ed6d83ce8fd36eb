/*
 * Starts a child program with its output sent to a temporary file, follows it to its end, and
 * inspects X11 windows by the process id they carry. The process state lives in pid, ended and
 * exitCode: isRunning polls and reaps the child, and waitForExit, stop and the destructor build on
 * it. Once ended is set, pid is no longer signalled or waited for. The window searches share one
 * visitor that opens its own display connection for each call, so no X11 state is kept between
 * calls.
 */
#include "standalone/ProgramRunner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

ProgramRunner::ProgramRunner (const juce::StringArray& arguments)
{
    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    // argv points into the strings of storage, so it is filled only once storage has stopped
    // growing: a reallocation would leave the pointers dangling.
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const auto path = output.getFile().getFullPathName().toStdString();
    posix_spawn_file_actions_addopen (&actions, 1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Runs after the open, so stderr shares descriptor 1's file and offset, and the two streams
    // append to each other instead of overwriting.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    {
        // With ended set as well, a failed start reads as a program that has exited with -1, and
        // no later call passes -1 to kill, where it would address every process we may signal.
        pid = -1;
        ended = true;
    }
    posix_spawn_file_actions_destroy (&actions);
}

ProgramRunner::~ProgramRunner()
{
    if (isRunning())
    {
        ::kill (pid, SIGKILL);
        waitForExit();
    }
}

bool ProgramRunner::isRunning()
{
    if (ended)
        return false;

    int status = 0;
    // WNOHANG returns 0 while the child runs. A return of pid also reaps it, so its status can be
    // had only once and is kept in exitCode: exit (3) gives 3, death by SIGTERM gives -1.
    if (::waitpid (pid, &status, WNOHANG) == pid)
    {
        ended = true;
        exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
    return ! ended;
}

int ProgramRunner::waitForExit()
{
    // 600 polls of 100 ms make the minute.
    for (int i = 0; i < 600 && isRunning(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

    if (isRunning())
    {
        ::kill (pid, SIGKILL);
        // SIGKILL cannot be caught, so this wait may block; it reaps the child, which would
        // otherwise stay a zombie.
        int status = 0;
        ::waitpid (pid, &status, 0);
        ended = true;
        exitCode = -1;
    }
    return exitCode;
}

int ProgramRunner::stop (int signal)
{
    if (isRunning())
        ::kill (pid, signal);
    return waitForExit();
}

juce::String ProgramRunner::getOutput() const
{
    return output.getFile().loadFileAsString();
}

//==============================================================================
namespace
{
long windowPid (Display* display, Window window)
{
    const auto atom = XInternAtom (display, "_NET_WM_PID", True);
    if (atom == None)
        return -1;

    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    long result = -1;
    // Xlib hands back 32-bit property items as longs, hence the cast. A window without the
    // property still gives Success but no items, so the result stays -1.
    if (XGetWindowProperty (display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining, &data)
            == Success
        && data != nullptr && items == 1)
        result = (long) *reinterpret_cast<unsigned long*> (data);
    if (data != nullptr)
        XFree (data);
    return result;
}

/** The window's name (the framework writes it in UTF-8 into WM_NAME). */
juce::String windowTitle (Display* display, Window window)
{
    juce::String title;
    // The first name that is not empty wins, so WM_NAME is read only as a fallback.
    for (const auto* property : { "_NET_WM_NAME", "WM_NAME" })
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, 1024, False,
                                AnyPropertyType, &type, &format, &items, &remaining, &data)
                == Success
            && data != nullptr && format == 8)
            title = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) items);
        if (data != nullptr)
            XFree (data);
        if (title.isNotEmpty())
            break;
    }
    return title;
}

// Calls visit for each viewable direct child of the root window; without a display it is never
// called. The display passed to visit is closed on return, so only window ids may be kept.
template <typename Visitor>
void visitTopLevelWindows (Visitor&& visit)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                visit (display, children[i]);
        }
        if (children != nullptr)
            XFree (children);
    }
    XCloseDisplay (display);
}
} // namespace

unsigned long findTopLevelWindow (const juce::String& title, pid_t pid)
{
    unsigned long found = 0;
    visitTopLevelWindows (
        [&] (Display* display, Window w)
        {
            // The cheap order: the title is fetched only for windows of the right process, and the
            // first match is kept.
            if (found == 0 && windowPid (display, w) == (long) pid && windowTitle (display, w) == title)
                found = w;
        });
    return found;
}

bool hasAnyWindow (pid_t pid)
{
    bool any = false;
    visitTopLevelWindows ([&] (Display* display, Window w) { any = any || windowPid (display, w) == (long) pid; });
    return any;
}

juce::Rectangle<int> windowSize (unsigned long window)
{
    // Stays empty when the display cannot be opened or the attributes cannot be read.
    juce::Rectangle<int> size;
    if (Display* display = XOpenDisplay (nullptr))
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, (Window) window, &attributes) != 0)
            size = { attributes.width, attributes.height };
        XCloseDisplay (display);
    }
    return size;
}

bool saveWindowPicture (unsigned long window, const juce::String& fileName)
{
#ifdef FERVANE_WINDOW_SHOT
    // A window that has not painted yet gives a flat picture: taken again a little later, for a minute at most.
    for (int attempt = 0; attempt < 120; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
        // The window id goes over as hexadecimal text, 255 as "0xff"; exit code 0 alone counts as
        // a saved picture.
        ProgramRunner shot ({ FERVANE_WINDOW_SHOT, "0x" + juce::String::toHexString ((juce::int64) window), fileName });
        if (shot.waitForExit() == 0)
            return true;
    }
#else
    juce::ignoreUnused (window, fileName);
#endif
    return false;
}
