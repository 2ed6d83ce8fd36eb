#pragma once

// The plain parts a host state works over, for tests that run the room without a processor: Enabled,
// Live, two strips, the modulation engine and the levels the audio thread reports.

#include <atomic>
#include <memory>

#include "core/frame/ChannelNode.h"
#include "core/modulation/ModulationEngine.h"
#include "core/parameters/MidiParam.h"
#include "core/parameters/ObjectWithParamArray.h"
#include "core/shared/MySharedData.h"
#include "core/state/HostState.h"

struct HostStateTestParts
{
    HostState::Parts parts() { return { array.params, enabled, live, in, out, armToRecord, *shared }; }

    ObjectWithParamArray array;
    MidiParam enabled { "intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam live { "Live", juce::NormalisableRange<float> (0.0f, 1.0f) };
    ChannelNode in { "in" }, out { "out" };
    std::atomic<bool> armToRecord { false };
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ModulationEngine engine { array, [] { return false; } };
    std::atomic<float> heardLevelDb { -100.0f };
    std::atomic<juce::uint32> processedBlocks { 0 };
};
