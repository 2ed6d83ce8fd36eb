#pragma once

#include <functional>

class ObjectWithParamArray;

/** The process-wide view of the live master processors' parameter arrays, which parameters search to find
    the host-registered parameter sharing their value store. The shared data installs the source (a walk
    over its live list under its lock) and reports when that list or a master's array changes; the
    parameters reach it through ObjectWithParamArray's statics, which forward here. Any thread. */
namespace MasterArrays
{
/** Called for each master array in list order; return true to stop. */
using ArrayVisitor = std::function<bool (const ObjectWithParamArray&)>;
/** Walks the live master processors' arrays (under the owner's lock) with the visitor. */
using Source = std::function<void (const ArrayVisitor&)>;

/** Installs the walk over the live master processors, then reports a change. */
void setSource (Source source);
/** Walks the live master arrays; nothing without a source. Not for the audio thread. */
void visit (const ArrayVisitor& visitor);
/** Tells parameters that the set of master arrays or their contents changed, so master links are looked
    up again on their next change on the message thread. */
void changed() noexcept;
int getGeneration() noexcept;
} // namespace MasterArrays
