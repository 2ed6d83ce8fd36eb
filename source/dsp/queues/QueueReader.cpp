#include "dsp/queues/QueueReader.h"

#include <algorithm>

void QueueReader::copyLatest (float* destination, int n)
{
    if (destination == nullptr || n <= 0)
        return;

    if (ring.size() != n)
    {
        ring.resize (n);
        std::fill_n (ring.getRawDataPointer(), n, 0.0f);
        position = 0;
    }

    const int placed = queue != nullptr ? queue->readIntoRing (ring, position) : 0;
    position = ((position + placed) % n + n) % n; // also brings a position set from outside back into the ring

    // From position to the end lies the older part of the window, from the start to position the newer.
    const auto* window = ring.getRawDataPointer();
    const int olderPart = n - position;
    std::copy_n (window + position, olderPart, destination);

    if (position > 0)
        std::copy_n (window, position, destination + olderPart);
}
