/*
 * Backs a float block with zeroed system memory, choosing between the C heap and a page mapping by
 * byte size, and hands it back by the same choice.
 */
#include "dsp/queues/ZeroedFloats.h"

#include <cstdlib>

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <sys/mman.h>
#endif

float* ZeroedFloats::take (int count)
{
    const auto bytes = bytesOf (count);
    if (bytes == 0)
        return nullptr;
    if (bytes < mappedFrom)
        return static_cast<float*> (std::calloc ((size_t) count, sizeof (float)));
#if JUCE_WINDOWS
    return static_cast<float*> (VirtualAlloc (nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    void* mapped = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped != MAP_FAILED ? static_cast<float*> (mapped) : nullptr;
#endif
}

void ZeroedFloats::release (float* data, int count) noexcept
{
    if (data == nullptr)
        return;
    // The count has to be the one given to take, as it picks the matching way to free: 16383
    // floats came from calloc, 16384 from a mapping.
    const auto bytes = bytesOf (count);
    if (bytes < mappedFrom)
    {
        std::free (data);
        return;
    }
#if JUCE_WINDOWS
    VirtualFree (data, 0, MEM_RELEASE);
#else
    munmap (data, bytes);
#endif
}
