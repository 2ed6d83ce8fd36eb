#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "dsp/queues/LockFreeQueue.h"
#include "dsp/queues/QueueReader.h"

namespace
{
std::vector<float> ramp (int count, float first)
{
    std::vector<float> values ((size_t) count);
    for (int i = 0; i < count; ++i)
        values[(size_t) i] = first + (float) i;
    return values;
}

std::vector<float> drain (LockFreeQueue& queue)
{
    std::vector<float> values ((size_t) queue.getNumReady());
    const int read = queue.readSamples (values.data(), (int) values.size());
    values.resize ((size_t) read);
    return values;
}

std::vector<float> concat (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

// Block writes: a block keeps at most size - 1 of its newest values, then stores what fits in the
// free space (the oldest of what is left), dropping the rest.
TEST (LockFreeQueue, BlockWritesFollowTheOverflowRule)
{
    const struct
    {
        int size, alreadyReady, blockLength;
    } cases[] = {
        { 1000, 0, 1500 },  // longer than the queue: the newest 999
        { 1000, 900, 512 }, // partly full: the first 99 of the block
        { 1000, 0, 999 },    { 1000, 0, 1000 }, { 1000, 998, 1 }, { 1000, 999, 10 },
        { 1000, 500, 2000 }, { 16, 5, 3 },      { 2, 0, 5 },      { 1, 0, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("size " + juce::String (c.size) + ", ready " + juce::String (c.alreadyReady) + ", block "
                      + juce::String (c.blockLength));

        LockFreeQueue queue;
        queue.setSize (c.size);
        const auto old = ramp (c.alreadyReady, -10000.0f);
        queue.writeSamples (old.data(), (int) old.size());
        ASSERT_EQ (queue.getNumReady(), c.alreadyReady);

        const auto block = ramp (c.blockLength, 0.0f);
        queue.writeSamples (block.data(), c.blockLength);

        const int capacity = c.size - 1;
        const int skipped = std::max (0, c.blockLength - capacity);
        const int stored = std::min (c.blockLength - skipped, capacity - c.alreadyReady);
        const auto kept = std::vector<float> (block.begin() + skipped, block.begin() + skipped + stored);

        EXPECT_EQ (queue.getNumReady(), c.alreadyReady + stored);
        EXPECT_EQ (drain (queue), concat (old, kept));
    }
}

TEST (LockFreeQueue, KeepsOrderAcrossTheWrapOfItsStorage)
{
    LockFreeQueue queue;
    queue.setSize (10);
    float next = 0.0f, expected = 0.0f;

    // Writes of 4 and reads of 3 walk the positions round the ring several times.
    for (int round = 0; round < 20; ++round)
    {
        const auto block = ramp (4, next);
        queue.writeSamples (block.data(), 4);
        next += 4.0f;

        float out[3] = {};
        const int read = queue.readSamples (out, 3);
        ASSERT_EQ (read, 3) << "round " << round;
        for (int i = 0; i < read; ++i)
            ASSERT_EQ (out[i], expected++) << "round " << round;

        if (queue.getNumReady() >= 6) // keep the queue from overflowing: drain the backlog
        {
            for (float v : drain (queue))
                ASSERT_EQ (v, expected++) << "round " << round;
        }
    }
}

TEST (LockFreeQueue, SingleValuesAreDroppedWhenFull)
{
    LockFreeQueue queue;
    queue.setSize (4);

    EXPECT_TRUE (queue.writeSample (1.0f));
    EXPECT_TRUE (queue.writeSample (2.0f));
    EXPECT_TRUE (queue.writeSample (3.0f));
    EXPECT_FALSE (queue.writeSample (4.0f));
    EXPECT_EQ (drain (queue), (std::vector<float> { 1.0f, 2.0f, 3.0f }));

    EXPECT_TRUE (queue.writeSample (5.0f));
    EXPECT_EQ (drain (queue), (std::vector<float> { 5.0f }));
}

TEST (LockFreeQueue, ReadSamplesGivesWhatIsReadyAndLeavesTheRestAlone)
{
    LockFreeQueue queue;
    const auto block = ramp (3, 1.0f);
    queue.writeSamples (block.data(), 3);

    float out[5] = { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };

    for (int count : { 0, -4 })
    {
        SCOPED_TRACE ("count " + juce::String (count));
        EXPECT_EQ (queue.readSamples (out, count), 0);
        EXPECT_EQ (queue.getNumReady(), 3);
        EXPECT_EQ (out[0], -1.0f);
    }

    EXPECT_EQ (queue.readSamples (out, 5), 3);
    EXPECT_EQ (std::vector<float> (out, out + 5), (std::vector<float> { 1.0f, 2.0f, 3.0f, -1.0f, -1.0f }));
    EXPECT_EQ (queue.getNumReady(), 0);
}

TEST (LockFreeQueue, SetSizeEmptiesAndZeroes)
{
    LockFreeQueue queue;
    EXPECT_EQ (queue.getTotalSize(), 1000);
    EXPECT_EQ (queue.samples.size(), 1000);

    const auto block = ramp (50, 1.0f);
    queue.writeSamples (block.data(), 50);
    queue.setSize (64);

    EXPECT_EQ (queue.getNumReady(), 0);
    EXPECT_EQ (queue.getTotalSize(), 64);
    ASSERT_EQ (queue.samples.size(), 64);
    EXPECT_TRUE (std::all_of (queue.samples.begin(), queue.samples.end(), [] (float v) { return v == 0.0f; }));

    queue.setSize (0); // clamped: the fifo needs a size of at least 1
    EXPECT_EQ (queue.getTotalSize(), 1);
    queue.writeSamples (block.data(), 50);
    EXPECT_FALSE (queue.writeSample (1.0f));
    EXPECT_EQ (queue.getNumReady(), 0);
}

TEST (LockFreeQueue, ReadIntoRingKeepsTheNewestRingFull)
{
    const struct
    {
        int ready, ringSize, position;
        int expectedPlaced;
    } cases[] = {
        { 700, 512, 0, 512 },                    // the oldest 188 are discarded
        { 700, 512, 100, 512 },                  // ... and the rest wraps from the end of the ring to its start
        { 10, 16, 12, 10 },                      // wraps: 4 at the end, 6 at the start
        { 10, 16, 0, 10 },      { 0, 16, 0, 0 }, // nothing ready
        { 10, 0, 0, 0 },                         // empty ring
        { 10, 16, -1, 0 },                       // negative position
        { 10, 16, 16, 0 },                       // position past the ring
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("ready " + juce::String (c.ready) + ", ring " + juce::String (c.ringSize) + ", position "
                      + juce::String (c.position));

        LockFreeQueue queue;
        const auto values = ramp (c.ready, 1.0f);
        queue.writeSamples (values.data(), c.ready);

        juce::Array<float> ring;
        ring.insertMultiple (0, -1.0f, c.ringSize);

        EXPECT_EQ (queue.readIntoRing (ring, c.position), c.expectedPlaced);

        if (c.expectedPlaced == 0)
        {
            EXPECT_EQ (queue.getNumReady(), c.ready);
            continue;
        }

        EXPECT_EQ (queue.getNumReady(), 0);

        // The placed values are the newest ones, in order, from position on (wrapping).
        for (int i = 0; i < c.expectedPlaced; ++i)
        {
            const float expected = values[(size_t) (c.ready - c.expectedPlaced + i)];
            ASSERT_EQ (ring[(c.position + i) % c.ringSize], expected) << "placed value " << i;
        }

        // Slots beyond the placed run are untouched.
        for (int i = c.expectedPlaced; i < c.ringSize; ++i)
            ASSERT_EQ (ring[(c.position + i) % c.ringSize], -1.0f) << "slot after " << i;
    }
}

TEST (QueueReader, GivesTheNewestValuesOldestFirstPaddedWithZeros)
{
    QueueReader reader;
    reader.queue = new LockFreeQueue();
    std::vector<float> window (8, -1.0f);

    reader.copyLatest (window.data(), 8);
    EXPECT_EQ (window, std::vector<float> (8, 0.0f));

    const float abc[] = { 1.0f, 2.0f, 3.0f };
    reader.queue->writeSamples (abc, 3);
    reader.copyLatest (window.data(), 8);
    EXPECT_EQ (window, (std::vector<float> { 0, 0, 0, 0, 0, 1, 2, 3 }));

    // The window slides: 7 more values push the first two out.
    const auto more = ramp (7, 4.0f);
    reader.queue->writeSamples (more.data(), 7);
    reader.copyLatest (window.data(), 8);
    EXPECT_EQ (window, (std::vector<float> { 3, 4, 5, 6, 7, 8, 9, 10 }));

    // Nothing new: the same window again.
    reader.copyLatest (window.data(), 8);
    EXPECT_EQ (window, (std::vector<float> { 3, 4, 5, 6, 7, 8, 9, 10 }));

    // A reader that fell far behind keeps only the newest window.
    const auto flood = ramp (500, 100.0f);
    reader.queue->writeSamples (flood.data(), 500);
    reader.copyLatest (window.data(), 8);
    EXPECT_EQ (window, ramp (8, 592.0f));
}

TEST (QueueReader, AnotherWindowSizeRestartsWithZeros)
{
    QueueReader reader;
    reader.queue = new LockFreeQueue();
    const auto values = ramp (6, 1.0f);
    reader.queue->writeSamples (values.data(), 6);

    std::vector<float> window (4);
    reader.copyLatest (window.data(), 4);
    EXPECT_EQ (window, (std::vector<float> { 3, 4, 5, 6 }));

    const float seven = 7.0f;
    reader.queue->writeSamples (&seven, 1);
    std::vector<float> wider (6, -1.0f);
    reader.copyLatest (wider.data(), 6);
    EXPECT_EQ (wider, (std::vector<float> { 0, 0, 0, 0, 0, 7 }));
}

TEST (QueueReader, WithoutAQueueOrSizeGivesZerosOrNothing)
{
    QueueReader reader;
    std::vector<float> window (4, -1.0f);
    reader.copyLatest (window.data(), 4);
    EXPECT_EQ (window, std::vector<float> (4, 0.0f));

    std::vector<float> untouched (4, -1.0f);
    reader.copyLatest (untouched.data(), 0);
    reader.copyLatest (untouched.data(), -3);
    EXPECT_EQ (untouched, std::vector<float> (4, -1.0f));
}

// One producer and one consumer on their own threads: values may be dropped when the queue is full,
// but what arrives is never torn, repeated or out of order, and the last value always arrives.
TEST (LockFreeQueue, ProducerAndConsumerThreadsNeverSeeTornOrReorderedValues)
{
    LockFreeQueue::Ptr queue (new LockFreeQueue());
    queue->setSize (257);
    constexpr int numBlocks = 20000;
    constexpr int blockLength = 37;
    constexpr float lastValue = (float) (numBlocks * blockLength - 1);
    std::atomic<bool> producerDone { false };

    std::thread producer (
        [&]
        {
            std::vector<float> block (blockLength);
            for (int b = 0; b < numBlocks; ++b)
            {
                for (int i = 0; i < blockLength; ++i)
                    block[(size_t) i] = (float) (b * blockLength + i);

                // Retry the very last block until it fits, so the consumer can count on the last value.
                if (b == numBlocks - 1)
                    while (queue->getTotalSize() - 1 - queue->getNumReady() < blockLength)
                        std::this_thread::yield();

                queue->writeSamples (block.data(), blockLength);
            }
            producerDone = true;
        });

    float previous = -1.0f, last = -1.0f;
    bool ordered = true;
    std::vector<float> out (100);

    while (last != lastValue)
    {
        const int read = queue->readSamples (out.data(), (int) out.size());
        for (int i = 0; i < read; ++i)
        {
            ordered = ordered && out[(size_t) i] > previous && out[(size_t) i] == std::floor (out[(size_t) i]);
            previous = last = out[(size_t) i];
        }

        if (read == 0 && producerDone && queue->getNumReady() == 0)
            break;
    }

    producer.join();
    EXPECT_TRUE (ordered);
    EXPECT_EQ (last, lastValue);
}
