#pragma once

#include <algorithm>

#include <juce_core/juce_core.h>

/*  A block of floats that starts as zeros taken from the system's zeroed memory (calloc for small blocks,
    a mapping of their own for large ones) instead of being written with zeros: fresh pages the system hands out zeroed stay untouched, and so are not
    resident, until something writes them. A queue or spectrum that is sized large but written only in
    part (or only once a view looks) costs only what is written.

    The size is logical: values up to the capacity keep their storage, so shrinking and growing within it
    never moves the block. Growing past the capacity moves it (the values are kept, the new ones are
    zero). Not thread safe: the owner guards size changes.
*/
class ZeroedFloats
{
public:
    ZeroedFloats() = default;
    ~ZeroedFloats() { release (block, allocated); }

    /** Drops the old values and takes a zeroed block of capacity values holding size of them. Allocates. */
    void allocateZeroed (int size, int capacity)
    {
        size = juce::jmax (0, size);
        capacity = juce::jmax (size, capacity);
        release (block, allocated);
        block = take (capacity);
        allocated = block != nullptr ? capacity : 0;
        size = juce::jmin (size, allocated);
        used = size;
    }

    /** Sets the logical size; values from the old size on read as whatever they were last set to within
        the capacity, and as zero beyond it (allocates when growing past the capacity). */
    void setSize (int newSize)
    {
        newSize = juce::jmax (0, newSize);
        if (newSize > allocated)
        {
            auto* grown = take (newSize);
            if (grown == nullptr)
                return; // out of memory: keeps the old size
            if (used > 0)
                std::copy_n (block, used, grown);
            release (block, allocated);
            block = grown;
            allocated = newSize;
        }
        used = newSize;
    }

    /** Writes zeros over the first count values (clamped to the capacity). */
    void zeroFirst (int count) noexcept
    {
        count = juce::jlimit (0, allocated, count);
        if (count > 0)
            std::fill_n (block, count, 0.0f);
    }

    int size() const noexcept { return used; }
    int capacity() const noexcept { return allocated; }

    float* getRawDataPointer() noexcept { return block; }
    const float* getRawDataPointer() const noexcept { return block; }
    float& getReference (int index) noexcept { return block[index]; }
    float operator[] (int index) const noexcept { return block[index]; }

    float* begin() noexcept { return block; }
    float* end() noexcept { return block + used; }
    const float* begin() const noexcept { return block; }
    const float* end() const noexcept { return block + used; }

private:
    /** Blocks from this many bytes on are mapped from the system. */
    static constexpr size_t mappedFrom = 64 * 1024;

    static size_t bytesOf (int count) noexcept { return (size_t) juce::jmax (0, count) * sizeof (float); }

    /** A zeroed block of count floats, or null. */
    static float* take (int count);
    static void release (float* data, int count) noexcept;

    float* block = nullptr;
    int allocated = 0, used = 0;

    JUCE_DECLARE_NON_COPYABLE (ZeroedFloats)
};
