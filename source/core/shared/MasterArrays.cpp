/*
 * Keeps one walk function and a change counter for the process; a visit runs a copy of the walk,
 * outside this lock.
 */
#include "core/shared/MasterArrays.h"

#include <atomic>
#include <juce_core/juce_core.h>

namespace
{
struct MasterArrayRegistry
{
    juce::CriticalSection lock;
    MasterArrays::Source source;
    std::atomic<int> generation { 0 };
};

MasterArrayRegistry& registry()
{
    static MasterArrayRegistry r;
    return r;
}
} // namespace

namespace MasterArrays
{
void setSource (Source source)
{
    {
        const juce::ScopedLock sl (registry().lock);
        registry().source = std::move (source);
    }
    // Counted only once the new source is in place, so a thread that sees the new number also
    // finds the new walk.
    changed();
}

void visit (const ArrayVisitor& visitor)
{
    Source source;
    {
        const juce::ScopedLock sl (registry().lock);
        source = registry().source;
    }

    if (source && visitor)
        source (visitor);
}

void changed() noexcept
{
    registry().generation.fetch_add (1);
}

int getGeneration() noexcept
{
    return registry().generation.load();
}
} // namespace MasterArrays
