// The host-state room through its own interface: a blob it refuses changes neither the node the next
// restore applies, nor the saved reference, nor whether a host restored the instance (so the default
// preset still loads after a prepare); a blob it takes does all three.

#include <gtest/gtest.h>

#include "core/StateTestProcessor.h"
#include "core/state/HostState.h"

TEST (HostStateRoom, ARefusedBlobLeavesTheTreesAndTheDefaultPresetsTurn)
{
    StateTestProcessor source;
    source.drive.setNormalisedValue (0.2f, false);
    juce::MemoryBlock good;
    source.getHostState().getStateInformation (good);
    auto truncated = good;
    truncated.setSize (good.getSize() - 1);

    const struct
    {
        const char* label;
        juce::MemoryBlock blob;
        bool taken;
    } cases[] = { { "empty", {}, false },
                  { "truncated", truncated, false },
                  { "garbage", juce::MemoryBlock ("\x05state\x00", 7), false },
                  { "whole", good, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        StateTestProcessor p;
        auto& state = p.getHostState();
        const juce::ValueTree before ("Before"), reference ("Reference");
        state.setStateTree (before);
        state.setReferenceState (reference);

        const float driveBefore = p.drive.getCurrentValue();
        state.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        ASSERT_TRUE (p.settle());

        EXPECT_EQ (state.wasRestoredByHost(), c.taken);
        EXPECT_EQ (state.getStateTree() == before, ! c.taken);
        EXPECT_EQ (state.getReferenceState() == reference, ! c.taken);
        EXPECT_FLOAT_EQ (p.drive.getCurrentValue(), c.taken ? source.drive.getCurrentValue() : driveBefore);
    }
}
