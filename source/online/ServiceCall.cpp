#include "online/ServiceCall.h"

#include "core/shared/ThreadStop.h"

#include <algorithm>
#include <mutex>
#include <vector>

class ServiceCall::Worker : public juce::Thread
{
public:
    Worker (Request r, ServiceCall& owner) : juce::Thread ("Service call"), request (std::move (r)), call (&owner) {}

    void run() override
    {
        const auto step = request();
        // What the request keeps alive (a shared client) is let go on the message thread, after the reply:
        // moved into the message, so no copy of it is left for this thread to let go last.
        Request held;
        std::swap (held, request);

        if (threadShouldExit())
        {
            juce::MessageManager::callAsync ([held = std::move (held)] {});
            return;
        }

        juce::MessageManager::callAsync (
            [weak = call, step, held = std::move (held)]
            {
                if (auto* c = weak.get())
                    c->finish (step);
            });
    }

private:
    Request request;
    juce::WeakReference<ServiceCall> call;
};

namespace
{
/** Workers whose call has gone or moved on: they end by themselves; each new one frees those that ended,
    and the program's exit waits for the rest. */
class LetGoWorkers
{
public:
    ~LetGoWorkers()
    {
        for (auto& t : threads)
            stopThreadWithoutKilling (*t, ServiceCall::stopTimeoutMs);
    }

    void add (std::unique_ptr<juce::Thread> thread)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        threads.erase (
            std::remove_if (threads.begin(), threads.end(), [] (const auto& t) { return ! t->isThreadRunning(); }),
            threads.end());
        threads.push_back (std::move (thread));
    }

    static LetGoWorkers& get()
    {
        static LetGoWorkers workers;
        return workers;
    }

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<juce::Thread>> threads;
};
} // namespace

ServiceCall::ServiceCall() = default;

ServiceCall::~ServiceCall()
{
    onStateChange = nullptr;
    letGo();
}

void ServiceCall::letGo()
{
    if (worker == nullptr)
        return;

    // The stop request cancels the stream in flight; the socket's wait may still run out its time.
    worker->signalThreadShouldExit();
    LetGoWorkers::get().add (std::move (worker));
}

bool ServiceCall::start (Request request)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (running || request == nullptr)
        return false;

    // The previous run has handed over its reply step; its thread is ending or has ended.
    letGo();
    worker = std::make_unique<Worker> (std::move (request), *this);
    running = true;

    if (onStateChange)
        onStateChange();

    if (! worker->startThread())
    {
        finish ({});
        return false;
    }
    return true;
}

void ServiceCall::queue (Request request)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (request == nullptr)
        return;

    if (running)
        waiting.push_back (std::move (request));
    else
        start (std::move (request));
}

void ServiceCall::finish (const ReplyStep& step)
{
    running = false;
    juce::WeakReference<ServiceCall> weak (this);

    if (step)
        step();

    // The reply step may have closed the panel, and this with it.
    if (weak == nullptr)
        return;

    if (! waiting.empty())
    {
        auto next = std::move (waiting.front());
        waiting.erase (waiting.begin());
        start (std::move (next));
    }
    else if (onStateChange)
    {
        onStateChange();
    }
}
