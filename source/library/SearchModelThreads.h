#pragma once

#include "core/shared/ThreadStop.h"
#include "library/SearchModel.h"

/*  The search model's two worker threads. Each runs while it has work and ends when it has none; a request
    that arrives as it ends is never lost: whoever finds the thread idle (the requester, or the ending thread
    itself on a second look) claims it and runs the work.
*/

/** "Preset Search": runs local searches while requests are pending; several in a row cost one search. */
class SearchModel::SearchThread : public juce::Thread
{
public:
    explicit SearchThread (SearchModel& owner) : juce::Thread ("Preset Search"), model (owner) {}
    ~SearchThread() override { stopThreadWithoutKilling (*this, 1000); }

    /** Starts the thread unless it runs (it then sees the pending request). Message thread. */
    void wake()
    {
        if (active.exchange (true))
            return;

        waitForThreadToExit (1000);
        startThread();
    }

    void run() override
    {
        for (;;)
        {
            while (! threadShouldExit() && model.searchPending.exchange (false))
                model.runLocalSearch();

            active = false;

            if (threadShouldExit() || ! model.searchPending.load() || active.exchange (true))
                return;
        }
    }

private:
    SearchModel& model;
    std::atomic<bool> active { false };
};

/** "Online Results Parser": files the queued replies, oldest first, and ends when the queue is empty. */
class SearchModel::OnlineResultsParser : public juce::Thread
{
public:
    explicit OnlineResultsParser (SearchModel& owner) : juce::Thread ("Online Results Parser"), model (owner) {}
    ~OnlineResultsParser() override { stopThreadWithoutKilling (*this, 1000); }

    /** Appends a reply and starts the thread when it is idle. Message thread. */
    void queue (const API_Adaptor::Response& reply)
    {
        bool start = false;
        {
            const juce::ScopedLock sl (queueLock);
            replies.add (reply.deepCopy());
            start = ! active;
            active = true;
        }

        if (start)
        {
            waitForThreadToExit (1000);
            startThread();
        }
    }

    /** Forgets the replies not yet taken (a clearing refresh). Any thread. */
    void dropQueued()
    {
        const juce::ScopedLock sl (queueLock);
        replies.clear();
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            API_Adaptor::Response next;
            {
                const juce::ScopedLock sl (queueLock);

                if (replies.isEmpty())
                {
                    active = false;
                    return;
                }

                next = replies.removeAndReturn (0);
            }

            model.parseResponseBackground (next);
        }

        const juce::ScopedLock sl (queueLock);
        active = false;
    }

private:
    SearchModel& model;
    juce::CriticalSection queueLock;
    juce::Array<API_Adaptor::Response> replies;
    bool active = false;
};
