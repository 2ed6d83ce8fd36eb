#pragma once

#include <atomic>
#include <juce_events/juce_events.h>

#include "core/shared/MessageThreadCheck.h"

/** Asks for an async updater's callback from a thread that must not post (the audio thread): trigger only
    sets a flag, and one message-thread timer shared by every trigger posts the callback, within a thirtieth
    of a second, for the flags it finds set. A post takes the message queue's lock (on Linux it also writes
    to a pipe).

    Built and destroyed on any thread but the audio thread (it registers with the shared timer under a
    lock); trigger from any thread. The updater outlives the trigger (a member declared after it, or the
    owner's base); the owner calls stop in its destructor before it cancels the updater's pending update, so
    nothing is posted after that.
*/
class PolledTrigger
{
public:
    explicit PolledTrigger (juce::AsyncUpdater& updaterToTrigger);
    ~PolledTrigger();

    /** The updater's callback comes on the message thread: posted at once from there (or from a thread
        holding the message manager's lock), else at the shared timer's next tick. Any thread. */
    void trigger() noexcept
    {
        if (isMessageThread())
            updater.triggerAsyncUpdate();
        else
            due.store (true, std::memory_order_release);
    }

    /** Drops a trigger not yet posted: the updater's own pending update is the caller's to cancel after
        this. Not the audio thread. */
    void cancel();

    /** No post after this returns (also done by the destructor). Not the audio thread. */
    void stop();

private:
    friend struct PolledTriggers;

    juce::AsyncUpdater& updater;
    std::atomic<bool> due { false };
    bool registered = false;
    PolledTrigger* previous = nullptr;
    PolledTrigger* next = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PolledTrigger)
};
