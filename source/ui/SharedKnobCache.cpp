/*
 * Hands out the live knob cache while holding only a weak pointer to it, so the last user to let
 * go frees it.
 */
#include "ui/SharedKnobCache.h"

std::shared_ptr<SharedKnobCache> SharedKnobCache::getShared()
{
    struct Holder
    {
        juce::SpinLock lock;
        std::weak_ptr<SharedKnobCache> cache;
    };

    static Holder holder;
    const juce::SpinLock::ScopedLockType sl (holder.lock);

    if (auto live = holder.cache.lock())
        return live;

    auto made = std::make_shared<SharedKnobCache>();
    holder.cache = made;
    return made;
}
