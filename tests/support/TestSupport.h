#pragma once

#include <functional>
#include <memory>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

/** Runs the message loop of the calling (message) thread for about the given time. */
void pumpMessageLoop (int milliseconds);

/** Runs the message loop until the predicate holds or the time-out passes; returns the predicate's last value.
    The default bound is for what must happen: it costs nothing when the event comes, and a loaded machine
    may take many times as long. */
bool pumpMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs = 30000);

/** Fills every channel with a sine of the given frequency and linear amplitude, starting at phase 0. */
void fillSine (juce::AudioBuffer<float>& buffer, double sampleRate, double frequencyHz, float amplitude);

/** Makes a buffer of the given size holding a sine on every channel. */
juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate, double frequencyHz,
                                   float amplitude = 1.0f);

/** Makes a buffer of uniform noise in [-amplitude, amplitude) from juce::Random (seed), filled channel by channel,
    so one seed always gives the same samples. */
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, float amplitude, juce::int64 seed);

/** RMS of one channel over [start, start + num). */
double rmsOf (const juce::AudioBuffer<float>& buffer, int channel, int start = 0, int num = -1);

/** Peak magnitude of one channel over [start, start + num). */
float peakOf (const juce::AudioBuffer<float>& buffer, int channel, int start = 0, int num = -1);

/** True if every sample of the buffer is finite. */
bool allFinite (const juce::AudioBuffer<float>& buffer);

/** Linear gain to dB with a floor, for readable assertions. */
double toDb (double gain, double floorDb = -200.0);

/** Measures how long the message thread stays away from its queue: a thread of its own posts one stamped
    call at a time and keeps the longest time a call waited to run (a call still waiting counts too). Pump
    the message loop while it measures; reset() before the part to be measured. Make it on the message thread.

    Each wait is also split by what the message thread did meanwhile, read from the kernel's count for that
    thread (/proc/self/task/<tid>/schedstat) when the call is posted and when it runs:
    - on CPU: the thread ran (our own work: layouts, paints, the test's clicks);
    - run queue: the thread was ready but waited for a core (a busy machine);
    - blocked: the rest, the thread slept or waited for something (a network reply, a lock, a file, an X
      server round trip, a sleep). A service wait on the message thread shows here, as seconds on a slow
      service, whatever the machine's load; so do the X server's round trips when the machine is busy,
      which is why a sampler also notes where the thread sleeps (/proc/self/task/<tid>/wchan and syscall)
      and tells the network's part of it.
    Where the kernel gives no such count, the whole wait counts as blocked. */
class MessageStallProbe
{
public:
    /** One wait of a posted call, in milliseconds; blockedMs = wallMs - onCpuMs - runQueueMs (never below 0). */
    struct Stall
    {
        double wallMs = 0.0, onCpuMs = 0.0, runQueueMs = 0.0, blockedMs = 0.0;
        /** The part of blockedMs spent waiting on the network: the share of the samples below taken in a
            socket's system calls (select, pselect, connect, send, receive, epoll). poll is left out: the X
            connection waits in it (a slow X server on a busy machine), and the service client does not. */
        double networkMs = 0.0;
        /** The part of blockedMs spent in a file's flush to the disk or its rename (fsync, fdatasync, sync,
            syncfs, sync_file_range, rename): a settings file saved on closing is no wait for the service, and
            on a fresh machine with a build writing beside it one flush can take a second. */
        double onDiskMs = 0.0;
        /** Where the thread slept, sampled every few ms: kernel wait function and system call number
            with the count of samples ("poll_schedule_timeout/270 x40, futex_wait_queue/202 x2"). */
        juce::String blockedIn;

        /** blockedMs without onDiskMs: what a wait for another thread, a lock or the network takes. */
        double blockedBesidesDiskMs() const { return blockedMs - onDiskMs; }

        /** "wall 12.0 ms (blocked 1.0, on CPU 9.0, run queue 2.0)", for a failure message. */
        juce::String describe() const;
    };

    MessageStallProbe();
    ~MessageStallProbe();

    /** Forgets what was measured so far. Message thread. */
    void reset();
    /** The longest wait in milliseconds since the start or the last reset. */
    double longestStallMs() const;
    /** The longest wait, split as above (a call still waiting is measured up to now). Message thread. */
    Stall longestStall() const;
    /** The wait with the most blocked time besides the disk's, split as above. Message thread. */
    Stall mostBlockedStall() const;
    /** The wait with the most time on the network, split as above. Message thread. */
    Stall mostNetworkStall() const;

    struct State;

private:
    std::shared_ptr<State> state;
    std::unique_ptr<juce::Thread> poster;
};
