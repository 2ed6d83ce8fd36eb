#include "online/ServiceCall.h"

ServiceCall::ServiceCall() : juce::Thread ("Service call") {}

ServiceCall::~ServiceCall()
{
    // The stop request cancels the stream in flight, so this returns as soon as the socket closes.
    onStateChange = nullptr;
    stopThread (stopTimeoutMs);
}

bool ServiceCall::start (Request request)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (running || request == nullptr)
        return false;

    // The previous run has handed over its reply step; its thread is ending or has ended.
    stopThread (stopTimeoutMs);
    pending = std::move (request);
    running = true;

    if (onStateChange)
        onStateChange();

    if (! startThread())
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

void ServiceCall::run()
{
    const auto step = pending();

    if (threadShouldExit())
        return;

    juce::WeakReference<ServiceCall> weak (this);
    juce::MessageManager::callAsync (
        [weak, step]
        {
            if (auto* call = weak.get())
                call->finish (step);
        });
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
