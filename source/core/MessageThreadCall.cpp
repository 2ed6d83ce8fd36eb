/*
 * Runs a callable at once on the message thread, or posts it in a shared slot that disarm can
 * empty before it fires.
 */
#include "core/MessageThreadCall.h"

#include <juce_events/juce_events.h>

void MessageThreadCall::run (std::function<void()> call)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        call();
        return;
    }

    // Empties the slot of an earlier call that is still waiting, so at most the latest posted call
    // remains to fire.
    disarm();
    slot = std::make_shared<Slot>();
    slot->call = std::move (call);
    juce::MessageManager::callAsync ([pending = slot]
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
