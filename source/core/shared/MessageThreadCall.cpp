#include "core/shared/MessageThreadCall.h"
#include "core/shared/MessageThreadCheck.h"

#include <juce_events/juce_events.h>

void MessageThreadCall::run (std::function<void()> call)
{
    // A thread holding the message manager's lock stands in for the message thread.
    if (isMessageThread())
    {
        call();
        return;
    }

    disarm();
    slot = std::make_shared<Slot>();
    slot->call = std::move (call);
    juce::MessageManager::callAsync (
        [pending = slot]
        {
            // Held while the call runs, so a disarming destructor waits for it.
            const std::lock_guard<std::mutex> sl (pending->lock);
            if (auto call = std::exchange (pending->call, nullptr))
                call();
        });
}

void MessageThreadCall::disarm()
{
    if (slot == nullptr)
        return;
    const std::lock_guard<std::mutex> sl (slot->lock);
    slot->call = nullptr;
}

bool callOnMessageThreadAndWait (std::function<void()> call, int timeoutMs)
{
    // Posting from a thread holding the message manager's lock would wait for a parked message thread.
    if (isMessageThread())
    {
        call();
        return true;
    }

    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;

    auto done = std::make_shared<juce::WaitableEvent> (true);
    if (! juce::MessageManager::callAsync (
            [done, call = std::move (call)]
            {
                call();
                done->signal();
            }))
        return false;

    auto* thread = juce::Thread::getCurrentThread();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    while (! done->wait (10))
        if ((thread != nullptr && thread->threadShouldExit())
            || (int) (deadline - juce::Time::getMillisecondCounter()) <= 0)
            return false;

    return true;
}
