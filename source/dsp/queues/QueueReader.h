#pragma once

#include "dsp/queues/LockFreeQueue.h"

/*  The consumer's side of a LockFreeQueue: drains the queue into a ring of its own and hands out the
    newest n values in time order, the sliding window an analyser needs. Used on one consumer thread.
*/
class QueueReader
{
public:
    /** Drains the queue and writes the newest n values to destination, oldest first; values not yet
        delivered are zeros. A call with another n than before restarts with a zeroed window (and
        allocates). Nothing happens for n <= 0. Consumer thread. */
    void copyLatest (float* destination, int n);

    /** The queue drained; set once by the owner. */
    LockFreeQueue::Ptr queue;
    /** The window of the newest values. */
    juce::Array<float> ring;
    /** Ring index for the next drained value; the oldest value of the window sits there. */
    int position = 0;
};
