#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "processors/FervaneProcessor.h"
#include "support/AllocationProbe.h"
#include "support/ConstantAudioMod.h"
#include "support/TestSupport.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using Index = FervaneProcessor::Param;

/** A block of a loud two-tone signal, continuing the phase. */
void fill (juce::AudioBuffer<float>& buffer, double& phase, double rate)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 1.0 / rate)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i,
                              0.6f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * phase + ch)
                                  + 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 3100.0 * phase));
}
} // namespace

// The probe sees allocations made through malloc (the framework's buffers) as well as operator new.
TEST (AllocationProbe, CountsEveryKindOfHeapAllocationOnItsThread)
{
    ASSERT_TRUE (AllocationProbe::countsMalloc()) << "the program was linked without the allocation wrapping";

    AllocationProbe probe;
    {
        auto viaNew = std::make_unique<int> (3);
        juce::HeapBlock<float> viaMalloc (100);
        juce::AudioBuffer<float> buffer (2, 1000);
        buffer.setSize (2, 4000);
        AllocationProbe::keep (viaNew.get());
        AllocationProbe::keep (viaMalloc.get());
        AllocationProbe::keep (buffer.getReadPointer (0));
    }
    const int counted = probe.count();
    EXPECT_GE (counted, 4);

    // Another thread's allocations are not this probe's (the thread is started before the probe: starting
    // one allocates on the starting thread).
    std::atomic<bool> go { false };
    std::thread other (
        [&go]
        {
            while (! go.load())
                std::this_thread::yield();
            juce::AudioBuffer<float> elsewhere (2, 512);
            auto viaNew = std::make_unique<int> (4);
            juce::ignoreUnused (elsewhere, viaNew);
        });
    AllocationProbe quiet;
    go = true;
    other.join();
    EXPECT_EQ (quiet.count(), 0);
}

// The audio path of the whole chain, every stage active and the effect switching on and off, allocates
// nothing once prepared and run: at the prepared block size, in shorter blocks and in host blocks longer
// than prepared, with the transport playing or stopped.
TEST (ChainAllocation, AudioPathOfTheWholeChainDoesNotAllocate)
{
    ASSERT_TRUE (AllocationProbe::countsMalloc());

    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    auto* p = dynamic_cast<FervaneProcessor*> (owner.get());
    ASSERT_NE (p, nullptr);

    p->params[Index::enabledIndex]->setCurrentValue (1.0f);
    p->params[Index::driveIndex]->setCurrentValue (9.0f);
    p->params[Index::fattenIndex]->setCurrentValue (40.0f);
    for (int i = Index::distBIndex; i < Index::distBIndex + FervaneProcessor::numShapers; ++i)
        p->params[i]->setCurrentValue (30.0f);
    p->params[Index::loIndex]->setCurrentValue (3.0f);
    p->params[Index::mixIndex]->setCurrentValue (70.0f);
    p->params[Index::postGainIndex]->setCurrentValue (3.0f);
    p->compressor.params[CompressorProcessor::lookaheadIndex]->setCurrentValue (3.0f);
    p->compressor.params[CompressorProcessor::autoReleaseIndex]->setCurrentValue (1.0f);
    p->compressor.detectorEQ.enabledParam.setNormalisedValue (1.0f, false);

    constexpr double rate = 44100.0; // below the threshold: the chain runs oversampled
    constexpr int prepared = 512;
    p->prepareToPlay (rate, prepared);
    pumpMessageLoop (50);

    juce::AudioBuffer<float> full (2, prepared), shorter (2, 100), longer (2, 3 * prepared + 17);
    juce::MidiBuffer midi;
    double phase = 0.0;
    auto run = [&] (int rounds)
    {
        for (int r = 0; r < rounds; ++r)
            for (auto* b : { &full, &shorter, &longer })
            {
                fill (*b, phase, rate);
                midi.clear();
                p->processBlock (*b, midi);
            }
    };

    // Every kind of block once, for the working buffers to settle on their sizes.
    run (40);

    int allocations = 0;
    for (const bool enabled : { true, false, true })
    {
        p->params[Index::enabledIndex]->setCurrentValue (enabled ? 1.0f : 0.0f);
        AllocationProbe probe;
        run (30);
        allocations += probe.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (allFinite (full));
    p->releaseResources();
}

namespace
{
float rms (const juce::AudioBuffer<float>& b)
{
    return 0.5f * (b.getRMSLevel (0, 0, b.getNumSamples()) + b.getRMSLevel (1, 0, b.getNumSamples()));
}
} // namespace

// An instance does not carry the per-sample arrays of its strips' volumes until something modulates one at
// audio rate: the first link makes them on the editing side. Linked after a second of audio, Drive (the input
// strip's volume) follows the modulator, and the audio thread still allocates nothing.
TEST (ChainAllocation, AudioRateArraysAreMadeByTheFirstLinkAfterAudioHasRun)
{
    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    auto* p = dynamic_cast<FervaneProcessor*> (owner.get());
    ASSERT_NE (p, nullptr);
    p->loadDefaultPresetOnPrepare = false; // no preset load may replace the modulator below
    p->params[Index::enabledIndex]->setCurrentValue (1.0f);
    p->params[Index::driveIndex]->setCurrentValue (6.0f);

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    p->prepareToPlay (rate, block);
    // The settings load that a new instance starts applies its values on the message thread; the frame
    // holds the effect back until it is done.
    ASSERT_TRUE (pumpMessageLoopUntil ([p] { return ! p->isBusy(); }));

    auto* store = p->in.volume.getValueObject();
    ASSERT_TRUE (store->audioRateCapable);
    for (auto* strip : { &p->in, &p->out, &p->compressor.in, &p->crossoverEQ.out })
        EXPECT_EQ (strip->volume.getValueObject()->getAudioRateBuffer(), nullptr) << "nothing modulates it yet";

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double phase = 0.0;
    auto run = [&] (int blocks)
    {
        float level = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            fill (buffer, phase, rate);
            midi.clear();
            p->processBlock (buffer, midi);
            level = rms (buffer);
        }
        return level;
    };

    const float before = run ((int) rate / block); // a second of audio

    AutoMod::Ptr mod (new ConstantAudioMod (-1.0f));
    p->getModulation().replaceMod (0, mod);
    mod->addLink (p->params[Index::driveIndex], 0.5f);
    ASSERT_NE (store->getAudioRateBuffer(), nullptr) << "the link makes the arrays";

    float after = 0.0f;
    {
        AllocationProbe probe;
        after = run (40);
        EXPECT_EQ (probe.count(), 0);
    }
    EXPECT_TRUE (store->isRendered());
    ASSERT_NE (store->getAudioRateValues(), nullptr);
    EXPECT_LT (store->getAudioRateValues()[100], p->params[Index::driveIndex]->getCurrentValue() - 30.0f)
        << "half the range down from +6 dB";
    EXPECT_LT (after, 0.25f * before) << "the modulated Drive lowers the level";
    p->releaseResources();
}
