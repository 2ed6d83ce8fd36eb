#pragma once

#include "core/modulation/AutoMod.h"
#include "core/shared/MySharedData.h"

#include <vector>

/** Drives one input-level modulator through its single state, block by block, at a live rate. */
template <typename Mod>
struct InputModRunner
{
    InputModRunner (float sampleRate, int blockSizeForRunFor) : runForBlock (blockSizeForRunFor)
    {
        shared->setLiveSampleRate (sampleRate);
        mod->addState (state.get());
    }

    /** Runs one block at a constant input level and returns the block's output. */
    std::vector<float> run (float level, int numSamples)
    {
        state->inputLevel = level;
        state->numSamples = numSamples;
        mod->process (state.get());
        return { state->outputBuffer.begin(), state->outputBuffer.end() };
    }

    /** Runs numSamples in blocks of the runner's block size and returns all of them. */
    std::vector<float> runFor (float level, int numSamples)
    {
        std::vector<float> all;
        while ((int) all.size() < numSamples)
        {
            const auto block = run (level, juce::jmin (runForBlock, numSamples - (int) all.size()));
            all.insert (all.end(), block.begin(), block.end());
        }
        return all;
    }

    const int runForBlock;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::ReferenceCountedObjectPtr<Mod> mod { new Mod() };
    AutoMod::ModState::Ptr state { new AutoMod::ModState() };
};
