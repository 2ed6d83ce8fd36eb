#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dsp/queues/LockFreeQueue.h"
#include "dsp/queues/ZeroedFloats.h"
#include "support/AllocationProbe.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace
{
bool allZero (const ZeroedFloats& values, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (values[i] != 0.0f)
            return false;
    return true;
}

#ifdef __linux__
/** Resident pages of a block the system mapped (page aligned). */
int residentPages (const float* data, int count)
{
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    const auto bytes = (size_t) count * sizeof (float);
    std::vector<unsigned char> flags ((bytes + page - 1) / page);
    if (mincore (const_cast<float*> (data), bytes, flags.data()) != 0)
        return -1;
    return (int) std::count_if (flags.begin(), flags.end(), [] (unsigned char f) { return (f & 1) != 0; });
}
#endif
} // namespace

// Small blocks come from calloc, large ones are mapped: both read as zeros, keep their place while the size
// moves within the capacity, and keep their values when they grow past it.
TEST (ZeroedFloats, SizeChangesKeepTheBlockAndGrowingKeepsTheValues)
{
    for (const int capacity : { 64, 1 << 17 })
    {
        SCOPED_TRACE ("capacity " + std::to_string (capacity));
        ZeroedFloats values;
        values.allocateZeroed (10, capacity);
        ASSERT_EQ (values.size(), 10);
        ASSERT_EQ (values.capacity(), capacity);
        EXPECT_TRUE (allZero (values, 0, capacity));

        for (int i = 0; i < 10; ++i)
            values.getReference (i) = (float) (i + 1);
        const float* before = values.getRawDataPointer();

        values.setSize (capacity);
        values.setSize (3);
        EXPECT_EQ (values.getRawDataPointer(), before);
        EXPECT_EQ (values.size(), 3);

        values.setSize (10);
        values.setSize (capacity + 5); // past the capacity: moves, keeps the first 10, zeros after
        EXPECT_EQ (values.capacity(), capacity + 5);
        EXPECT_EQ (values[9], 10.0f);
        EXPECT_TRUE (allZero (values, 10, capacity + 5));

        values.zeroFirst (4);
        EXPECT_TRUE (allZero (values, 0, 4));
        EXPECT_EQ (values[4], 5.0f);
    }
}

#ifdef __linux__
// What makes an instance cheap: a large block costs no resident memory until it is written, and then only
// the pages written.
TEST (ZeroedFloats, ALargeBlockBecomesResidentOnlyWhereWritten)
{
    ZeroedFloats values;
    values.allocateZeroed (1 << 17, 1 << 17);
    ASSERT_EQ (residentPages (values.getRawDataPointer(), 1 << 17), 0);

    std::fill_n (values.getRawDataPointer(), 100, 1.0f);
    EXPECT_EQ (residentPages (values.getRawDataPointer(), 1 << 17), 1);
}

// A large queue: its storage is resident only once the audio thread writes it, the writes allocate nothing,
// and the values read back in order after the storage was first touched by audio.
TEST (ZeroedFloats, ALargeQueueWorksWhenAudioFirstTouchesIt)
{
    LockFreeQueue queue;
    queue.setSize (32768);
    ASSERT_EQ (residentPages (queue.samples.getRawDataPointer(), 32768), 0);

    std::vector<float> block (512);
    {
        AllocationProbe probe;
        for (int b = 0; b < 8; ++b)
        {
            for (int i = 0; i < 512; ++i)
                block[(size_t) i] = (float) (b * 512 + i);
            queue.writeSamples (block.data(), 512);
        }
        EXPECT_EQ (probe.count(), 0);
    }
    EXPECT_GT (residentPages (queue.samples.getRawDataPointer(), 32768), 0);

    std::vector<float> out (4096);
    ASSERT_EQ (queue.readSamples (out.data(), 4096), 4096);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (out[(size_t) i], (float) i);

    queue.setSize (32768); // the same size zeroes the storage and empties the queue
    EXPECT_EQ (queue.getNumReady(), 0);
    EXPECT_TRUE (std::all_of (queue.samples.begin(), queue.samples.end(), [] (float v) { return v == 0.0f; }));
}
#endif
