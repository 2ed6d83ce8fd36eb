#include "dsp/queues/LockFreeQueue.h"

#include <algorithm>

LockFreeQueue::LockFreeQueue()
{
    setSize (1000);
}

void LockFreeQueue::setSize (int totalSize)
{
    totalSize = juce::jmax (1, totalSize);
    fifo.setTotalSize (totalSize);

    if (samples.size() == totalSize)
    {
        samples.zeroFirst (totalSize);
        return;
    }

    // New zeroed storage of exactly this size: the system's zeroed pages stay untouched (and not resident)
    // until the producer writes them, so a queue nobody feeds costs nothing but its address range.
    samples.allocateZeroed (totalSize, totalSize);
    if (samples.size() < totalSize)
        fifo.setTotalSize (juce::jmax (1, samples.size())); // out of memory: a queue that holds nothing
}

void LockFreeQueue::writeSamples (const float* block, int count) noexcept
{
    if (block == nullptr || count <= 0)
        return;

    // A block longer than the queue can ever hold keeps its newest values.
    const int limit = fifo.getTotalSize() - 1;

    if (count > limit)
    {
        block += count - limit;
        count = limit;
    }

    if (count <= 0)
        return;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (count, start1, size1, start2, size2);

    auto* storage = samples.getRawDataPointer();

    if (size1 > 0)
        std::copy_n (block, size1, storage + start1);

    if (size2 > 0)
        std::copy_n (block + size1, size2, storage + start2);

    fifo.finishedWrite (size1 + size2);
}

bool LockFreeQueue::writeSample (float value) noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 <= 0)
        return false;

    samples.getReference (start1) = value;
    fifo.finishedWrite (1);
    return true;
}

int LockFreeQueue::readSamples (float* destination, int count) noexcept
{
    if (destination == nullptr || count <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo.prepareToRead (count, start1, size1, start2, size2);

    const auto* storage = samples.getRawDataPointer();

    if (size1 > 0)
        std::copy_n (storage + start1, size1, destination);

    if (size2 > 0)
        std::copy_n (storage + start2, size2, destination + size1);

    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

int LockFreeQueue::readIntoRing (juce::Array<float>& ring, int position) noexcept
{
    const int ringSize = ring.size();

    if (position < 0 || position >= ringSize)
        return 0;

    int ready = fifo.getNumReady();

    if (ready <= 0)
        return 0;

    // A reader that fell behind only wants the newest ring-full.
    if (ready > ringSize)
    {
        fifo.finishedRead (ready - ringSize);
        ready = ringSize;
    }

    int start1, size1, start2, size2;
    fifo.prepareToRead (ready, start1, size1, start2, size2);

    auto* destination = ring.getRawDataPointer();
    const auto* storage = samples.getRawDataPointer();
    int writeIndex = position;

    auto copyWrapped = [&] (const float* source, int num)
    {
        while (num > 0)
        {
            const int chunk = juce::jmin (num, ringSize - writeIndex);
            std::copy_n (source, chunk, destination + writeIndex);
            source += chunk;
            num -= chunk;
            writeIndex = (writeIndex + chunk) % ringSize;
        }
    };

    copyWrapped (storage + start1, size1);
    copyWrapped (storage + start2, size2);

    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}
