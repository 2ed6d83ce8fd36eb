#pragma once

#include "core/InternalPlugin.h"

/*  The main processor. This first version passes the audio through unchanged: the drive chain, the
    crossover EQ and the compressor arrive as its sub-processors. The frame around it (Mix, Enabled,
    level ramps, oversampling, limiter) already runs.
*/
class FervaneProcessor : public InternalPlugin
{
public:
    /** Stereo "In" and "Out"; the host sees proxies of "intPlugEnabled" and "Mix". Enabled starts at 0. */
    FervaneProcessor();

    const juce::String getName() const override { return "Fervane 5"; }

    void prepare (double sampleRate, int blockSize) override;
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createUIComponent() override;

    static constexpr int typeId = 18;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FervaneProcessor)
};
