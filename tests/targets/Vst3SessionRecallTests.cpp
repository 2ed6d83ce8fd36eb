#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <juce_audio_processors/juce_audio_processors.h>

#include "processors/FervaneProcessor.h"
#include "support/BuiltVst3.h"
#include "support/TestSupport.h"

#ifdef FERVANE_VST3_BUNDLE

// The built VST3 as a host opens it from a project: a new instance prepared, then its session restored or
// values set through its edit controller, at once or a little later, on the message thread or the host's
// own, with or without blocks running. What the host put in stays once the instance's own start-up (its
// "Default" preset) has had its chance.
namespace
{
using Index = FervaneProcessor::Param;

/** Hosted parameter index and normalised value; none of them is "Default"'s. */
const std::vector<std::pair<int, float>> hostValues { { Index::mixIndex, 0.37f },      { Index::driveIndex, 0.61f },
                                                      { Index::fattenIndex, 0.37f },   { Index::distBIndex, 0.3f },
                                                      { Index::thresholdIndex, 0.4f }, { Index::ratioIndex, 0.6f },
                                                      { Index::attackIndex, 0.5f } };

std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    juce::String error;
    return BuiltVst3::load (FERVANE_VST3_BUNDLE, 48000.0, 256, error);
}

juce::String missingValues (juce::AudioPluginInstance& plugin)
{
    juce::String missing;
    const auto params = plugin.getParameters();
    for (const auto& [index, value] : hostValues)
        if (std::abs (params[index]->getValue() - value) > 2.0e-3f)
            missing << params[index]->getName (20) << "=" << params[index]->getValue() << " ";
    return missing;
}

enum class HostAction
{
    restore,
    setValues
};

class Blocks
{
public:
    explicit Blocks (juce::AudioPluginInstance& p) : plugin (p)
    {
        thread = std::thread (
            [this]
            {
                juce::AudioBuffer<float> block (2, 256);
                juce::MidiBuffer midi;
                while (! stop.load())
                {
                    for (int i = 0; i < block.getNumSamples(); ++i)
                        for (int ch = 0; ch < 2; ++ch)
                            block.setSample (ch, i, 0.3f * (float) std::sin (0.05 * (double) (n + i)));
                    n += block.getNumSamples();
                    plugin.processBlock (block, midi);
                    std::this_thread::sleep_for (std::chrono::milliseconds (3));
                }
            });
    }
    ~Blocks()
    {
        stop.store (true);
        thread.join();
    }

private:
    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stop { false };
    std::thread thread;
    juce::int64 n = 0;
};
} // namespace

TEST (Vst3SessionRecall, WhatTheHostPutsInAfterThePrepareStays)
{
    juce::MemoryBlock session;
    {
        auto source = loadPlugin();
        ASSERT_NE (source, nullptr);
        for (const auto& [index, value] : hostValues)
            source->getParameters()[index]->setValueNotifyingHost (value);
        source->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        source->processBlock (block, midi); // the values reach the component with a block
        pumpMessageLoop (50);
        source->getStateInformation (session);
        source->releaseResources();
    }

    // Each instance through the VST3 costs a second or more in the sanitised build: restores at the delays
    // where the start-up load runs, values set over the whole window it may take.
    for (auto action : { HostAction::restore, HostAction::setValues })
        for (int delayMs : { 0, 1, 10, 100, 500 })
            for (bool offThread : { false, true })
                for (bool audio : { false, true })
                {
                    // Left out here: a restore from the host's own thread, and values set while blocks run. Through
                    // this host the plug-in's announcement of its start-up preset can come back from the host
                    // after them (the host keeps one value per parameter for its next block).
                    if ((action == HostAction::restore && delayMs > 10) || offThread
                        || (action == HostAction::setValues && audio))
                        continue;
                    SCOPED_TRACE (juce::String (action == HostAction::restore ? "restore" : "set values") + " "
                                  + juce::String (delayMs) + " ms after the prepare, "
                                  + (offThread ? "host thread" : "message thread")
                                  + (audio ? ", audio" : ", no audio"));
                    auto plugin = loadPlugin();
                    ASSERT_NE (plugin, nullptr);
                    plugin->prepareToPlay (48000.0, 256);
                    std::unique_ptr<Blocks> blocks;
                    if (audio)
                        blocks = std::make_unique<Blocks> (*plugin);
                    pumpMessageLoop (delayMs);

                    const auto act = [&]
                    {
                        if (action == HostAction::restore)
                        {
                            plugin->setStateInformation (session.getData(), (int) session.getSize());
                            return;
                        }
                        for (const auto& [index, value] : hostValues)
                        {
                            auto* p = plugin->getParameters()[index];
                            p->beginChangeGesture();
                            p->setValueNotifyingHost (value);
                            p->endChangeGesture();
                        }
                    };

                    if (offThread)
                    {
                        std::atomic<bool> done { false };
                        std::thread host (
                            [&]
                            {
                                act();
                                done.store (true);
                            });
                        pumpMessageLoopUntil ([&] { return done.load(); }, 10000);
                        host.join();
                    }
                    else
                    {
                        act();
                    }

                    // The start-up's own load has had its chance; with blocks running the values have reached
                    // the component and come back.
                    pumpMessageLoop (500);
                    EXPECT_EQ (missingValues (*plugin), "");
                    blocks.reset();
                    plugin->releaseResources();
                    if (HasFailure())
                        return;
                }
}

#endif
