/*
 * Marking replaces the reference node under markedLock; checking writes a fresh node and compares
 * it with that reference. Requests collapse into the due flag and pass through the trigger to
 * handleAsyncUpdate, which either runs check or leaves it to the timer. setChanged then announces
 * a result only when it turns.
 */
#include "core/state/PresetMark.h"

PresetMark::PresetMark (std::function<juce::ValueTree()> nodeWriter, std::function<bool()> isBusy)
    : writeNode (std::move (nodeWriter)), busy (std::move (isBusy))
{
}

PresetMark::~PresetMark()
{
    trigger.stop();
    cancelPendingUpdate();
    stopTimer();
}

void PresetMark::requestCheck() noexcept
{
    due.store (true);
    trigger.trigger();
}

void PresetMark::markLoaded()
{
    auto node = writeNode();
    {
        const juce::ScopedLock sl (markedLock);
        marked = node;
    }
    due.store (false);
    setChanged (false);
}

void PresetMark::markIfUnchanged()
{
    if (changed.load())
        requestCheck();
    else
        markLoaded();
}

void PresetMark::markSaved (const juce::ValueTree& savedNode)
{
    {
        const juce::ScopedLock sl (markedLock);
        marked = savedNode;
    }
    requestCheck();
}

void PresetMark::handleAsyncUpdate()
{
    const auto sinceLast = juce::Time::getMillisecondCounter() - lastCheckMs;
    if (sinceLast < minGapMs)
    {
        // A running timer is left alone, so steady requests cannot push the check back. With the
        // last check 20 ms ago, it fires in 30.
        if (! isTimerRunning())
            startTimer ((int) (minGapMs - sinceLast));
        return;
    }
    check();
}

void PresetMark::timerCallback()
{
    stopTimer();
    check();
}

void PresetMark::check()
{
    lastCheckMs = juce::Time::getMillisecondCounter();
    // A restore under way marks the state when it ends; until then the live values are half old, half new.
    if (! due.load() || busy())
        return;
    // Cleared before the node is written, so a request that arrives during the comparison sets it
    // again.
    due.store (false);

    juce::ValueTree reference;
    {
        const juce::ScopedLock sl (markedLock);
        reference = marked;
    }
    setChanged (reference.isValid() && ! writeNode().isEquivalentTo (reference));
}

void PresetMark::setChanged (bool isNowChanged)
{
    if (changed.exchange (isNowChanged) != isNowChanged)
        broadcaster.sendChangeMessage();
}
