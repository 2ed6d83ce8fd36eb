/*
 * Pumps the message loop for tests, makes and measures audio buffers, and times how long the
 * message thread leaves a posted call waiting. For the timing, a poster thread and the message
 * thread share one State: the poster stamps and posts a call, then samples where the message
 * thread sleeps until the call runs. The call splits its own wait into CPU, run-queue and blocked
 * time, updates the records it beats and clears the stamp, which lets the poster send the next
 * one. The probe's getters read those records.
 */
#include "TestSupport.h"

#include <atomic>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

void pumpMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The predicate is tested before any pumping, so a condition that already holds returns at once.
// It is called again after every 5 ms slice and must bear being called repeatedly.
bool pumpMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate())
    {
        // One last test after the deadline, so an event that arrives just as time runs out still
        // counts.
        if (juce::Time::getMillisecondCounter() >= end)
            return predicate();
        pumpMessageLoop (5);
    }
    return true;
}

void fillSine (juce::AudioBuffer<float>& buffer, double sampleRate, double frequencyHz, float amplitude)
{
    // Radians per sample: 1000 Hz at 48000 Hz gives 2 pi / 48, a cycle of 48 samples. The phase is
    // worked out afresh from i, so rounding errors do not add up over a long buffer.
    const double w = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* d = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            d[i] = amplitude * (float) std::sin (w * i);
    }
}

juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate, double frequencyHz,
                                   float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    fillSine (buffer, sampleRate, frequencyHz, amplitude);
    return buffer;
}

juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, float amplitude, juce::int64 seed)
{
    // One generator runs on through all channels, so they hold different noise, and changing the
    // loop order would change the samples a seed gives.
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

// Turns a negative num into "up to the end": start 128 in a buffer of 512 gives 384. An explicit
// num passes unchecked, so the caller keeps it inside the buffer.
static int spanOf (const juce::AudioBuffer<float>& buffer, int start, int num)
{
    return num < 0 ? buffer.getNumSamples() - start : num;
}

double rmsOf (const juce::AudioBuffer<float>& buffer, int channel, int start, int num)
{
    num = spanOf (buffer, start, num);
    if (num <= 0)
        return 0.0;
    double sum = 0.0;
    const auto* d = buffer.getReadPointer (channel, start);
    for (int i = 0; i < num; ++i)
        sum += (double) d[i] * d[i];
    return std::sqrt (sum / num);
}

float peakOf (const juce::AudioBuffer<float>& buffer, int channel, int start, int num)
{
    num = spanOf (buffer, start, num);
    return num <= 0 ? 0.0f : buffer.getMagnitude (channel, start, num);
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

double toDb (double gain, double floorDb)
{
    // Zero and negative gains have no logarithm and give the floor; 1e-12 would be -240 dB and is
    // raised to the default floor of -200.
    return gain > 0.0 ? std::max (floorDb, 20.0 * std::log10 (gain)) : floorDb;
}

//==============================================================================
struct MessageStallProbe::State
{
    /** A thread's time on a core and its time waiting in the run queue, in ns, since it started. */
    struct ThreadTimes
    {
        double cpuNs = 0.0, runQueueNs = 0.0;
        bool valid = false;
    };

    // Reads the first two numbers of a schedstat file. The result stays invalid when the file
    // cannot be opened or either number is missing, and splitStall then makes no split.
    static ThreadTimes readThreadTimes (const char* path)
    {
        ThreadTimes t;
        if (auto* f = std::fopen (path, "r"))
        {
            unsigned long long cpu = 0, queue = 0;
            t.valid = std::fscanf (f, "%llu %llu", &cpu, &queue) == 2;
            t.cpuNs = (double) cpu;
            t.runQueueNs = (double) queue;
            std::fclose (f);
        }
        return t;
    }

    // Takes the growth of both counters from the wall time and calls the rest blocked: 12 ms of
    // wall time with 9,000,000 ns on CPU and 2,000,000 ns in the queue leaves 1 ms. The stamps and
    // the counters are not read at the same instant, so each part is held at 0 or above.
    static Stall splitStall (double wallMs, const ThreadTimes& from, const ThreadTimes& to)
    {
        Stall stall;
        stall.wallMs = wallMs;
        if (! (from.valid && to.valid))
        {
            stall.blockedMs = wallMs;
            return stall;
        }
        stall.onCpuMs = std::max (0.0, (to.cpuNs - from.cpuNs) * 1.0e-6);
        stall.runQueueMs = std::max (0.0, (to.runQueueNs - from.runQueueNs) * 1.0e-6);
        stall.blockedMs = std::max (0.0, wallMs - stall.onCpuMs - stall.runQueueMs);
        return stall;
    }

    // Also decides whose turn it is: the poster stores the stamp after filling atPost, and the
    // call stores 0 once it has finished reading. That keeps one call at most in the queue and
    // atPost free of simultaneous access.
    std::atomic<double> postedAt { 0.0 }; // 0: nothing waiting
    std::atomic<double> longest { 0.0 };

    // The message thread's count file, and its times when the waiting call was posted: written by the poster
    // only while nothing waits, read on the message thread only while a call waits.
    std::string messageThreadTimes, messageThreadWait, messageThreadCall;
    ThreadTimes atPost;

    // Where the message thread sleeps while the call waits: poster only while it waits, then handed over.
    std::mutex waitsLock;
    std::map<std::string, int> waits;

    /** Notes where the message thread sleeps now, unless it runs. Poster. */
    void sampleWait()
    {
        char wchan[128] = {}, call[64] = {};
        if (auto* f = std::fopen (messageThreadWait.c_str(), "r"))
        {
            std::fscanf (f, "%127s", wchan);
            std::fclose (f);
        }
        if (auto* f = std::fopen (messageThreadCall.c_str(), "r"))
        {
            std::fscanf (f, "%63s", call);
            std::fclose (f);
        }
        // A thread that is running, or has no wait function to name, is not counted, so the
        // network and disk shares are fractions of the sleeping samples alone.
        if (wchan[0] == 0 || std::string (wchan) == "0" || std::string (call) == "running")
            return;
        const std::lock_guard<std::mutex> lock (waitsLock);
        ++waits[std::string (wchan) + "/" + call];
        ++sampled;
        if (isSocketCall (std::atoi (call)))
            ++onNetwork;
        if (isDiskCall (std::atoi (call)))
            ++onDisk;
    }

    /** Whether a system call's number is among numbers (x86-64's; elsewhere none is known). */
    static bool isCallAmong (int number, std::initializer_list<int> numbers)
    {
#if defined(__x86_64__)
        return std::find (numbers.begin(), numbers.end(), number) != numbers.end();
#else
        juce::ignoreUnused (number, numbers);
        return false;
#endif
    }

    /** fsync, fdatasync, sync, syncfs, sync_file_range, rename, renameat, renameat2. */
    static bool isDiskCall (int number)
    {
        return isCallAmong (number, { 74, 75, 162, 306, 277, 82, 264, 316 });
    }

    /** select, pselect6, connect, accept, sendto, recvfrom, sendmsg, recvmsg, epoll_wait, epoll_pwait. */
    static bool isSocketCall (int number)
    {
        return isCallAmong (number, { 23, 270, 42, 43, 44, 45, 46, 47, 232, 281 });
    }

    int sampled = 0, onNetwork = 0, onDisk = 0; // under waitsLock
    double networkShare = 0.0, diskShare = 0.0; // of the wait taken last

    /** The samples so far as text, most first, and forgets them. */
    juce::String takeWaits()
    {
        std::map<std::string, int> taken;
        {
            // The lock is held just for the swap and the counts; sorting and building the text
            // happen outside it, so the poster is not held up.
            const std::lock_guard<std::mutex> lock (waitsLock);
            taken.swap (waits);
            networkShare = sampled > 0 ? (double) onNetwork / sampled : 0.0;
            diskShare = sampled > 0 ? (double) onDisk / sampled : 0.0;
            sampled = onNetwork = onDisk = 0;
        }
        std::vector<std::pair<int, std::string>> sorted;
        for (const auto& w : taken)
            sorted.emplace_back (w.second, w.first);
        // Pairs compare by count first, and the reverse iterators put the largest first; equal
        // counts come in reverse order of name.
        std::sort (sorted.rbegin(), sorted.rend());
        juce::StringArray parts;
        for (const auto& w : sorted)
            parts.add (juce::String (w.second) + " x" + juce::String (w.first));
        return parts.joinIntoString (", ");
    }

    // Message thread only.
    Stall longestSplit, mostBlocked, mostNetwork;

    // Raises longest to waited if that is larger. Both threads call this, so a failed exchange
    // reloads seen and the loop ends as soon as the stored value is at least as large.
    void note (double waited)
    {
        auto seen = longest.load();
        while (waited > seen && ! longest.compare_exchange_weak (seen, waited))
        {
        }
    }

    // Each record is kept on its own, so one wait may hold all three. A wait blocked for 400 ms,
    // 390 of them on the disk, enters mostBlocked with just 10.
    void noteSplit (const Stall& stall)
    {
        if (stall.wallMs > longestSplit.wallMs)
            longestSplit = stall;
        if (stall.blockedBesidesDiskMs() > mostBlocked.blockedBesidesDiskMs())
            mostBlocked = stall;
        if (stall.networkMs > mostNetwork.networkMs)
            mostNetwork = stall;
    }

    /** The call still waiting, measured up to now. Message thread. */
    Stall waitingNow() const
    {
        // The waiting call can run only on this same thread, so a stamp seen here stays valid, and
        // atPost unchanged, until the function returns. The sleep samples are not taken, so
        // blockedIn, networkMs and onDiskMs stay empty or 0.
        const auto at = postedAt.load();
        if (at == 0.0)
            return {};
        return splitStall (juce::Time::getMillisecondCounterHiRes() - at, atPost,
                           readThreadTimes ("/proc/thread-self/schedstat"));
    }
};

namespace
{
class StallPoster : public juce::Thread
{
public:
    explicit StallPoster (std::shared_ptr<MessageStallProbe::State> s) : juce::Thread ("Stall probe"), state (s) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            const auto posted = state->postedAt.load();

            if (posted == 0.0)
            {
                // The counters must be read before the stamp is stored, and the stamp stored
                // before the call is posted, since the call relies on both.
                state->atPost = MessageStallProbe::State::readThreadTimes (state->messageThreadTimes.c_str());
                state->postedAt = juce::Time::getMillisecondCounterHiRes();
                // The call holds its own reference to the state, so it may still run after the
                // probe has been destroyed.
                juce::MessageManager::callAsync (
                    [s = state]
                    {
                        // Taken first, so that reading the counters and sorting the samples does
                        // not lengthen the measured wait.
                        const auto ranAt = juce::Time::getMillisecondCounterHiRes();
                        const auto times = MessageStallProbe::State::readThreadTimes ("/proc/thread-self/schedstat");
                        const auto at = s->postedAt.load();
                        if (at > 0.0)
                        {
                            s->note (ranAt - at);
                            auto stall = MessageStallProbe::State::splitStall (ranAt - at, s->atPost, times);
                            // takeWaits comes before the next two lines because it works out the
                            // shares they use: 10 socket samples out of 40 make 0.25, so 200 ms
                            // blocked gives 50 ms on the network.
                            stall.blockedIn = s->takeWaits();
                            stall.networkMs = stall.blockedMs * s->networkShare;
                            stall.onDiskMs = stall.blockedMs * s->diskShare;
                            s->noteSplit (stall);
                        }
                        // Last on purpose: from here on the poster may overwrite atPost and stamp
                        // a new call.
                        s->postedAt = 0.0;
                    });
            }
            else
            {
                // Noting the unfinished wait on each round lets longestStallMs grow while the
                // message thread is still stuck.
                state->note (juce::Time::getMillisecondCounterHiRes() - posted);
                state->sampleWait();
            }
            wait (2);
        }
    }

    std::shared_ptr<MessageStallProbe::State> state;
};
} // namespace

juce::String MessageStallProbe::Stall::describe() const
{
    return "wall " + juce::String (wallMs, 1) + " ms (blocked " + juce::String (blockedMs, 1) + ", on CPU "
           + juce::String (onCpuMs, 1) + ", run queue " + juce::String (runQueueMs, 1) + "; on the network "
           + juce::String (networkMs, 1) + ", on the disk " + juce::String (onDiskMs, 1) + ")"
           + (blockedIn.isNotEmpty() ? "; blocked in " + blockedIn : juce::String());
}

MessageStallProbe::MessageStallProbe() : state (std::make_shared<State>())
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    // The thread id is that of the caller, hence the need to be on the message thread. The paths
    // are complete before the poster starts, so it reads them without a lock.
    const auto task = "/proc/self/task/" + std::to_string ((long) ::syscall (SYS_gettid));
    state->messageThreadTimes = task + "/schedstat";
    state->messageThreadWait = task + "/wchan";
    state->messageThreadCall = task + "/syscall";
    poster = std::make_unique<StallPoster> (state);
    poster->startThread();
}

MessageStallProbe::~MessageStallProbe()
{
    poster->stopThread (30000);
}

void MessageStallProbe::reset()
{
    // Gives a call that is already waiting the chance to run first, so that its wait goes into the
    // records cleared below and not into the new measurement.
    pumpMessageLoop (5);
    state->longest = 0.0;
    state->longestSplit = {};
    state->mostBlocked = {};
    state->mostNetwork = {};
    state->takeWaits();
}

double MessageStallProbe::longestStallMs() const
{
    return state->longest.load();
}

MessageStallProbe::Stall MessageStallProbe::longestStall() const
{
    // A wait still going on replaces the record only if it is already longer; it then comes
    // without the sleep samples.
    const auto now = state->waitingNow();
    return now.wallMs > state->longestSplit.wallMs ? now : state->longestSplit;
}

MessageStallProbe::Stall MessageStallProbe::mostBlockedStall() const
{
    const auto now = state->waitingNow();
    return now.blockedMs > state->mostBlocked.blockedMs ? now : state->mostBlocked;
}

MessageStallProbe::Stall MessageStallProbe::mostNetworkStall() const
{
    // Finished waits only: the network part is known once a call has run and taken its samples.
    return state->mostNetwork;
}
