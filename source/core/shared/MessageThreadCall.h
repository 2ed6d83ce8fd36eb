#pragma once

#include <functional>
#include <memory>
#include <mutex>

/*  A call that must run on the message thread (listener registration, for one), for an object that
    may be built and destroyed on another thread (the load/save thread builds modulators and their
    parameters). On the message thread the call runs at once; elsewhere it is posted. The owner
    disarms it first thing in its destructor: a posted call then either has finished (the destructor
    waits for one under way) or never runs. A weak reference is not enough here, because the owner
    may die on another thread while the message thread uses it.
*/
class MessageThreadCall
{
public:
    MessageThreadCall() = default;
    ~MessageThreadCall() { disarm(); }

    /** Runs call now on the message thread, else posts it there. Any thread. */
    void run (std::function<void()> call);

    /** Drops a posted call that has not run, or waits for one that is running. Any thread. */
    void disarm();

private:
    struct Slot
    {
        std::mutex lock;
        std::function<void()> call;
    };
    std::shared_ptr<Slot> slot;

    MessageThreadCall (const MessageThreadCall&) = delete;
    MessageThreadCall& operator= (const MessageThreadCall&) = delete;
};

/** Runs call on the message thread and waits for it: at once on the message thread; from another
    thread it is posted, and the wait gives up (false) when the calling framework thread is asked to
    stop or after timeoutMs, so a job thread never outlives its stop time-out waiting for a busy
    message thread. A call given up on may still run later: it must hold what it uses (a weak
    reference to its object, shared results). True once the call has run. */
bool callOnMessageThreadAndWait (std::function<void()> call, int timeoutMs = 10000);
