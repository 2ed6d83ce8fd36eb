#include "core/shared/PolledTrigger.h"

/** Every live trigger, and the timer that polls them. The list and its lock live as long as the process;
    the timer is the framework's kind of singleton, deleted with the message manager (the last plug-in
    instance) and made again by the next trigger. */
struct PolledTriggers
{
    static constexpr int pollsPerSecond = 30;

    class Poller : public juce::Timer, public juce::DeletedAtShutdown
    {
    public:
        Poller() { startTimerHz (pollsPerSecond); }
        ~Poller() override
        {
            stopTimer();
            clearSingletonInstance();
        }

        void timerCallback() override { PolledTriggers::poll(); }

        JUCE_DECLARE_SINGLETON (Poller, false)
    };

    static juce::CriticalSection& lock()
    {
        static juce::CriticalSection listLock;
        return listLock;
    }

    static PolledTrigger*& first()
    {
        static PolledTrigger* head = nullptr;
        return head;
    }

    static void add (PolledTrigger& t)
    {
        const juce::ScopedLock sl (lock());
        t.next = first();
        if (t.next != nullptr)
            t.next->previous = &t;
        first() = &t;
        t.registered = true;
    }

    static void remove (PolledTrigger& t)
    {
        const juce::ScopedLock sl (lock());
        if (! t.registered)
            return;
        if (t.previous != nullptr)
            t.previous->next = t.next;
        else
            first() = t.next;
        if (t.next != nullptr)
            t.next->previous = t.previous;
        t.previous = t.next = nullptr;
        t.registered = false;
    }

    // Message thread: a post from here is allowed, and the lock keeps each trigger (and so its updater)
    // alive while it is read.
    static void poll()
    {
        const juce::ScopedLock sl (lock());
        for (auto* t = first(); t != nullptr; t = t->next)
            if (t->due.load (std::memory_order_relaxed) && t->due.exchange (false, std::memory_order_acquire))
                t->updater.triggerAsyncUpdate();
    }
};

JUCE_IMPLEMENT_SINGLETON (PolledTriggers::Poller)

PolledTrigger::PolledTrigger (juce::AsyncUpdater& updaterToTrigger) : updater (updaterToTrigger)
{
    PolledTriggers::add (*this);
    // Without a message manager there are no callbacks to come (a program that processes offline).
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        PolledTriggers::Poller::getInstance();
}

PolledTrigger::~PolledTrigger()
{
    stop();
}

void PolledTrigger::cancel()
{
    const juce::ScopedLock sl (PolledTriggers::lock());
    due.store (false);
}

void PolledTrigger::stop()
{
    PolledTriggers::remove (*this);
}
