#pragma once

#include "core/modulation/AutoMod.h"

/** How the modulator types size a state's output buffer.

    The buffer is kept exactly one block long: its last element is then always the last value the
    type produced, which the envelope needs at the start of the next block (the state's sample count
    already names the new block by then), and no reader can take a sample that a longer, earlier
    block left behind. Resizing within the reserved length never allocates. */
struct ModOutputBuffer
{
    /** How many samples of a block a buffer stores: all of them up to the longest block, else the
        block's last AutoMod::maxBlockSamples. */
    static int storedLength (int numSamples) noexcept { return juce::jlimit (0, AutoMod::maxBlockSamples, numSamples); }

    /** Makes the state's output buffer exactly length samples long and returns its data; callers write
        every sample. Audio thread. */
    static float* prepareBlock (AutoMod::ModState& state, int length) noexcept
    {
        auto& buffer = state.outputBuffer;
        length = storedLength (length);

        if (buffer.size() > length)
            buffer.clearQuick();

        if (buffer.size() < length)
            buffer.insertMultiple (buffer.size(), 0.0f, length - buffer.size());

        return buffer.getRawDataPointer();
    }

    /** The last value the type wrote (0 when the buffer is empty). */
    static float lastValue (const AutoMod::ModState& state) noexcept
    {
        return state.outputBuffer.isEmpty() ? 0.0f : state.outputBuffer.getLast();
    }
};
