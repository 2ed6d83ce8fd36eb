#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

/**
    Up- and down-sampling by 2, 4, 8 or 16 through cascaded half-band polyphase all-pass IIR stages: the filters,
    the arithmetic and the output of juce::dsp::Oversampling with filterHalfBandPolyphaseIIR at maximum quality
    and without integer latency, computed faster: the two channels of a pair and the two polyphase paths run
    side by side in one four-lane vector, with the filter state kept in registers for a whole block; at 4x
    the two down-sampling stages run in one pass without the buffer between them.

    initProcessing sizes everything (allocates; not the audio thread); the process calls never allocate.
    The filter designs are made once per process and shared by every instance.
*/
class HalfBandOversampler
{
public:
    /** numStages 1..4 (factor 2 to 16) for numChannels channels (at least 1). */
    HalfBandOversampler (int numChannels, int numStages);
    ~HalfBandOversampler();

    /** Sizes the buffers for blocks of up to maxInputSamples and clears the filter memory. */
    void initProcessing (size_t maxInputSamples);

    /** Clears the filter memory. */
    void reset() noexcept;

    /** Up-samples the block (at most the prepared length, at most the channels given at construction); the
        returned block, factor times longer, stays valid until the next call. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;

    /** Down-samples the last up-sampled block, as changed in place, into output (its length and channels
        as the input of processSamplesUp). */
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

    /** The filters' group delay near DC, in samples at the input rate. */
    float getLatencyInSamples() const noexcept { return latency; }

    int getOversamplingFactor() const noexcept { return 1 << (int) stages.size(); }
    int getNumChannels() const noexcept { return numChannels; }

    /** The all-pass coefficients of one direction of stage s (0 = the first, at the input rate): the direct
        path's, then the delayed path's. */
    struct Design
    {
        std::vector<float> up, down;
    };
    static const Design& getDesign (int stage);

    static constexpr int maxStages = 4;

private:
    struct Stage
    {
        const Design* design = nullptr;
        juce::AudioBuffer<float> buffer;       // the stage's up-sampled output
        std::vector<float> stateUp, stateDown; // per channel pair: 4 lanes per coefficient
        std::vector<float> delayDown;          // per channel
    };

    std::vector<Stage> stages;
    int numChannels = 1;
    float latency = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalfBandOversampler)
};
