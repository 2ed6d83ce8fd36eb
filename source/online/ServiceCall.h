#pragma once

#include <functional>
#include <memory>
#include <vector>
#include <juce_events/juce_events.h>

/*  One service request at a time, run off the message thread for a panel, with its reply applied on the
    message thread. The request runs on a thread of its own "Service call" (the client's synchronous
    operations, which a stop request of that thread cancels); what it returns runs afterwards on the
    message thread, through a weak reference to this object, so a reply that arrives after the owner has
    gone is dropped. A panel holds one as a member: its destructor cancels the request in flight and
    never waits for it (a cancelled request can take a while to notice: the thread ends on its own, and
    only the program's exit waits for it). So a request captures values, a client of its own, shared
    state, or a shared pointer to what it uses (a client that is not its own, which may go while the request
    still runs); never the panel. What it captured is released on the message thread after its reply.

    While a request runs, start refuses another one (a second press sends nothing). Message thread, except
    the request itself.
*/
class ServiceCall
{
public:
    /** The part that runs on the message thread with the reply. */
    using ReplyStep = std::function<void()>;
    /** The part that runs on the worker: the request; it returns what to do with its reply. It must not
        touch components (it may capture values, a client, shared state). */
    using Request = std::function<ReplyStep()>;

    ServiceCall();
    ~ServiceCall();

    /** Starts request unless one is running; false (nothing sent) when one is. */
    bool start (Request request);
    /** Starts request now, or after the requests before it (edits that must all reach the service). */
    void queue (Request request);

    /** True from start until the reply step has run (or the request was dropped). */
    bool isRunning() const noexcept { return running; }

    /** Called on the message thread whenever isRunning changes (for a running state on a button). */
    std::function<void()> onStateChange;

    /** How long the program's exit lets a cancelled request wind down. */
    static constexpr int stopTimeoutMs = 2000;

private:
    class Worker;

    void finish (const ReplyStep& step);
    /** Cancels the worker and lets it end on its own. */
    void letGo();

    std::unique_ptr<Worker> worker;
    std::vector<Request> waiting;
    bool running = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ServiceCall)
    JUCE_DECLARE_NON_COPYABLE (ServiceCall)
};
