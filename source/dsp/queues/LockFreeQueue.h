#pragma once

#include <juce_core/juce_core.h>

#include "dsp/queues/ZeroedFloats.h"

/*  Single-producer, single-consumer queue of floats that carries audio-rate or block-rate values
    from the audio thread to a display. Neither side locks: the AbstractFifo's two positions are the
    only shared state. The producer is the audio thread; the consumer is one view thread (the
    spectrum render thread, or the message thread for scopes and graphs).

    Overflow: a block keeps at most getTotalSize() - 1 of its newest values and stores what fits in
    the free space; a single value is dropped when the queue is full. Nothing is reported.
*/
class LockFreeQueue : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LockFreeQueue>;

    /** Makes a queue of total size 1000 (999 values). */
    LockFreeQueue();
    ~LockFreeQueue() override = default;

    /** Sets the total size (at least 1; the queue holds n - 1 values), empties the queue and zeroes
        the storage. A new size takes fresh zeroed storage that becomes resident only as values are
        written. Allocates. Not safe while either side uses the queue: call it at set-up. */
    void setSize (int totalSize);

    /** Producer: stores a block, keeping the newest values of a block longer than the queue and
        dropping what does not fit in the free space. Never allocates. Audio thread. */
    void writeSamples (const float* block, int count) noexcept;

    /** Producer: stores one value when there is room, else drops it; returns whether it was stored.
        Audio thread. */
    bool writeSample (float value) noexcept;

    /** Consumer: copies up to count ready values (oldest first) to the start of destination and
        returns how many were copied; the rest of destination is left alone. */
    int readSamples (float* destination, int count) noexcept;

    /** Consumer: drains the ready values into ring starting at position, wrapping to its start.
        When more are ready than the ring holds, the oldest are discarded. Returns the number placed
        (0 for a position outside the ring, an empty ring or an empty queue); the caller advances its
        own position. */
    int readIntoRing (juce::Array<float>& ring, int position) noexcept;

    /** Values ready for the consumer. Either side. */
    int getNumReady() const noexcept { return fifo.getNumReady(); }
    /** Values a write could store now (the consumer may free more at any time). Producer. */
    int getFreeSpace() const noexcept { return fifo.getFreeSpace(); }

    /** Total size of the queue (it holds one value less). */
    int getTotalSize() const noexcept { return fifo.getTotalSize(); }

    /** Positions of the ring. Single-value writers may use it directly with samples. */
    juce::AbstractFifo fifo { 1000 };
    /** Storage indexed by the fifo's positions; as long as the fifo's total size. */
    ZeroedFloats samples;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockFreeQueue)
};
