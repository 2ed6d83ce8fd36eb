/*
 * Carries a quit signal from its handler to the message thread through a pipe. The constructor
 * opens the pipe, registers its read end with the event loop and installs the handlers last; the
 * destructor goes in reverse, so no handler of its own writes to a closed pipe. The pipe is
 * file-level because a signal handler receives no object pointer.
 */
#include "standalone/QuitSignalWatcher.h"

#if JUCE_LINUX || JUCE_BSD
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

#if JUCE_LINUX || JUCE_BSD
namespace
{
constexpr int watchedSignals[] = { SIGTERM, SIGINT, SIGHUP };

int quitPipe[2] = { -1, -1 };
struct sigaction previousActions[3];

extern "C" void writeQuitByte (int)
{
    // write() may change errno under the code that the signal interrupted.
    const auto savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
    errno = savedErrno;
}
} // namespace
#endif

QuitSignalWatcher::QuitSignalWatcher (std::function<void()> onQuitRequest) : onQuit (std::move (onQuitRequest))
{
#if JUCE_LINUX || JUCE_BSD
    JUCE_ASSERT_MESSAGE_THREAD

    if (quitPipe[0] >= 0 || ::pipe (quitPipe) != 0)
        return;

    // Non-blocking mode keeps the handler from waiting on a full pipe and lets the loop in
    // readPipe end once it is empty.
    for (auto fd : quitPipe)
    {
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
        ::fcntl (fd, F_SETFD, FD_CLOEXEC);
    }

    juce::LinuxEventLoop::registerFdCallback (quitPipe[0], [this] (int) { readPipe(); });

    struct sigaction action
    {
    };
    action.sa_handler = writeQuitByte;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        sigaction (watchedSignals[i], &action, &previousActions[i]);

    watching = true;
#endif
}

QuitSignalWatcher::~QuitSignalWatcher()
{
#if JUCE_LINUX || JUCE_BSD
    if (! watching)
        return;

    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        sigaction (watchedSignals[i], &previousActions[i], nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);

    for (auto& fd : quitPipe)
    {
        ::close (fd);
        // Lets a later watcher open a pipe again.
        fd = -1;
    }
#endif
}

void QuitSignalWatcher::readPipe()
{
#if JUCE_LINUX || JUCE_BSD
    char bytes[16];
    bool any = false;

    // Three signals waiting together leave three bytes but cause one call.
    while (::read (quitPipe[0], bytes, sizeof (bytes)) > 0)
        any = true;

    if (any && onQuit != nullptr)
        onQuit();
#endif
}
