#pragma once

#include <atomic>
#include <memory>
#include <thread>

/** Plays a busy machine to the threads of this process, for checks that a thread asked to stop ends within its
    limit: while it lives, a thread of its own holds every other thread of the process, except the one that made
    it, for holdMs of every holdMs + gapMs (a signal whose handler sleeps), so they run only in short gaps, as on a
    machine that gives them a core late. A thread stopped with a limit shorter than holdMs is then killed, while one
    whose stop waits long enough still ends. Linux; elsewhere it holds nothing. */
class BusyMachine
{
public:
    explicit BusyMachine (int holdMs = 700, int gapMs = 20);
    /** Stops holding; a hold in progress runs out. */
    ~BusyMachine();

    /** Holds sent so far (one per thread and round). */
    int getHoldsSent() const noexcept { return holdsSent.load(); }

private:
    /** Holds every thread of the process but these two. */
    void sendHolds (long maker, long self);
    void holdOthers (long maker);

    const int hold, gap;
    std::atomic<bool> running { true };
    std::atomic<int> holdsSent { 0 };
    std::thread holder;
};
