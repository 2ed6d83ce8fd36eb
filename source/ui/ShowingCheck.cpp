/*
 * Walks from a component up to its topmost ancestor, stopping at the first hidden one, then asks
 * that window's peer about its minimised state through one small cache shared by all callers.
 */
#include "ui/ShowingCheck.h"

#include <array>

namespace
{
/** The last answers of ComponentPeer::isMinimised, by the peer's unique id. */
struct MinimisedCache
{
    struct Entry
    {
        juce::uint32 peerId = 0;
        double askedAtMs = 0.0;
        bool minimised = false;
    };

    static constexpr double maxAgeMs = 250.0;

    bool isMinimised (juce::ComponentPeer& peer)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto id = peer.getUniqueID();

        Entry* slot = nullptr;
        for (auto& e : entries)
            if (e.peerId == id)
            {
                slot = &e;
                break;
            }
        // An answer from 1000 ms is reused at 1249 and asked again at 1250. The second test
        // discards an answer that appears to come from the future, should the clock step back.
        if (slot != nullptr && now - slot->askedAtMs < maxAgeMs && now >= slot->askedAtMs)
            return slot->minimised;

        if (slot == nullptr)
        {
            // The entry asked longest ago makes room (a peer that has gone is never asked again).
            slot = &entries[0];
            // Unused entries carry time 0, so they are taken before a real answer is dropped.
            for (auto& e : entries)
                if (e.askedAtMs < slot->askedAtMs)
                    slot = &e;
        }
        *slot = { id, now, peer.isMinimised() };
        return slot->minimised;
    }

    std::array<Entry, 8> entries {};
};
} // namespace

bool isShowingOnScreen (const juce::Component& component)
{
    const juce::Component* top = &component;
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;
        top = c;
    }

    auto* peer = top->getPeer();
    if (peer == nullptr)
        return false;

    static MinimisedCache cache;
    return ! cache.isMinimised (*peer);
}
