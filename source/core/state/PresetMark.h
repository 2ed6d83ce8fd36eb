#pragma once

#include <atomic>
#include <functional>

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

#include "core/shared/PolledTrigger.h"

/*  Whether the processor's state still matches its last preset load or save. The node as it stood then is
    kept and compared with the node as it stands after something may have changed it: a value the user or
    the host set, a modulator's link, the modulator list, or anything else an editor asks to look at. A value
    turned back to the preset's is no change. A host's save of its session leaves the mark alone: hosts ask
    for their state often, and the mark is about the preset.

    Threads: requestCheck from any thread (the audio thread's only sets a flag the shared poll reads); the
    check and the listeners on the message thread; the marks on the thread that loaded or saved (the load/save
    thread, the message thread, the content rescanner's).
*/
class PresetMark : private juce::AsyncUpdater, private juce::Timer
{
public:
    /** writeNode: the processor node as a preset would hold it, without what no preset sets; busy: a
        restore or a settings load is under way (its end marks the state anew). */
    PresetMark (std::function<juce::ValueTree()> writeNode, std::function<bool()> busy);
    ~PresetMark() override;

    /** Something may have changed the state: the check runs on the message thread. Any thread. */
    void requestCheck() noexcept;
    /** The state as it is now is the preset's (a restore has put it in place). Not the audio thread. */
    void markLoaded();
    /** The state as it is now is the preset's, unless it has changed since its load (the user's
        settings, applied after a load, are not the user's edit). Message thread. */
    void markIfUnchanged();
    /** savedNode (as writeNode writes it) is what a save has just written. Any thread but the audio thread. */
    void markSaved (const juce::ValueTree& savedNode);

    /** True while the state differs from the last preset load or save. */
    bool isChanged() const noexcept { return changed.load(); }
    /** Sends a change message when isChanged turns. */
    juce::ChangeBroadcaster& getBroadcaster() noexcept { return broadcaster; }

private:
    void handleAsyncUpdate() override;
    /** A check asked for within minGapMs of the last one waits for the gap: a knob's drag asks at every step. */
    void timerCallback() override;
    void check();
    void setChanged (bool isNowChanged);

    std::function<juce::ValueTree()> writeNode;
    std::function<bool()> busy;
    /** The node of the last load or save; invalid before the first, when nothing is marked. */
    juce::ValueTree marked;
    juce::CriticalSection markedLock;
    std::atomic<bool> due { false }, changed { false };
    static constexpr juce::uint32 minGapMs = 50;
    juce::uint32 lastCheckMs = 0;
    juce::ChangeBroadcaster broadcaster;
    PolledTrigger trigger { *this };

    JUCE_DECLARE_NON_COPYABLE (PresetMark)
};
