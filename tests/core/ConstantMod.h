#pragma once

#include <algorithm>
#include <atomic>

#include "core/modulation/AutoMod.h"

/** A block-rate test modulator of a given type whose output is a constant; it counts the blocks it ran. */
class ConstantMod : public AutoMod
{
public:
    explicit ConstantMod (float v, int typeId = waveGenType) : value (v) { type.store (typeId); }

    void process (ModState* state) override
    {
        if (state == nullptr)
            return;
        auto* out = state->prepareOutput (state->numSamples);
        std::fill (out, out + state->numSamples, value.load());
        ++blocks;
        publish (state);
    }

    /** The output; any thread may change it. */
    std::atomic<float> value;
    std::atomic<int> blocks { 0 };
};
