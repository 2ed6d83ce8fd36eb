#include "BusyMachine.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace
{
#if JUCE_LINUX
constexpr int holdSignal = SIGUSR2;
std::atomic<int> holdLengthMs { 0 };
std::atomic<int> gapLengthMs { 0 };

timespec now()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return t;
}

long millisecondsBetween (const timespec& a, const timespec& b)
{
    return (long) (b.tv_sec - a.tv_sec) * 1000 + (b.tv_nsec - a.tv_nsec) / 1000000;
}

/** Sleeps the hold on the thread the signal reached, unless that thread has not had its gap since its last hold
    (a hold that came late): it always gets its gap, so a stop that waits long enough is never held off for good. */
void holdThisThread (int)
{
    static thread_local timespec lastRelease {};
    const auto savedErrno = errno;
    const auto arrived = now();

    if (lastRelease.tv_sec == 0 || millisecondsBetween (lastRelease, arrived) >= gapLengthMs.load())
    {
        const auto ms = holdLengthMs.load();
        timespec rest { ms / 1000, (long) (ms % 1000) * 1000000 };
        while (nanosleep (&rest, &rest) != 0 && errno == EINTR)
        {
        }
        lastRelease = now();
    }

    errno = savedErrno;
}

long currentThreadNumber()
{
    return (long) syscall (SYS_gettid);
}
#endif
} // namespace

BusyMachine::BusyMachine (int holdMs, int gapMs) : hold (holdMs), gap (gapMs)
{
#if JUCE_LINUX
    holdLengthMs = holdMs;
    gapLengthMs = gapMs;

    struct sigaction action
    {
    };
    action.sa_handler = holdThisThread;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);
    sigaction (holdSignal, &action, nullptr);

    // The first holds go out before the constructor returns, so what follows starts on a busy machine.
    const auto maker = currentThreadNumber();
    sendHolds (maker, maker);
    holder = std::thread ([this, maker] { holdOthers (maker); });
#endif
}

BusyMachine::~BusyMachine()
{
    running = false;
    if (holder.joinable())
        holder.join();
}

void BusyMachine::sendHolds (long maker, long self)
{
#if JUCE_LINUX
    const auto process = (long) getpid();

    for (const auto& entry : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto thread = entry.getFileName().getLargeIntValue();
        if (thread > 0 && thread != self && thread != maker
            && syscall (SYS_tgkill, process, (long) thread, holdSignal) == 0)
            ++holdsSent;
    }
#else
    juce::ignoreUnused (maker, self);
#endif
}

void BusyMachine::holdOthers (long maker)
{
#if JUCE_LINUX
    const auto self = currentThreadNumber();

    for (;;)
    {
        // The next round once this one's holds and gap are over, waking often to end soon when asked.
        for (int waited = 0; waited < hold + gap; waited += 10)
        {
            if (! running)
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        sendHolds (maker, self);
    }
#else
    juce::ignoreUnused (maker);
#endif
}
