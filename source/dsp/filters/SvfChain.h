#pragma once

#include "dsp/FloatLanes.h"
#include "dsp/filters/SvfCascade.h"

#include <array>

/**
    Several stereo bands of linear state-variable cascades run one after the other over a block (the EQ's bands
    in series), each band's output clipped at a ceiling as the band does. Every sample comes out exactly as from
    the bands run one at a time over the block (SvfCascade::process on each channel, then the clip).

    The stages of all bands form one pipeline, two stages of both channels to a register (left and right of a
    stage side by side). In each step stage s works on the sample two steps older than stage s - 1's, so a stage
    takes what the stage before it gave two steps earlier: the stages of a step do not wait for each other, and a
    step waits only for its own integrators, not for a whole stage's output. The pipeline fills and drains within
    the block, so nothing is delayed.

    The chain is built per block from the bands' cascades and writes their state back only when every band's output
    stayed finite; otherwise it leaves the cascades untouched, so the caller can run the block again the ordinary
    way (which handles a non-finite sample). Audio thread; no allocation.
*/
class SvfChain
{
public:
    static constexpr int maxBands = 10;
    static constexpr int maxStages = maxBands * 8;

    /** Empties the chain. */
    void clear() noexcept;

    /** Appends a band: the left and right channel's cascades, their dry weights and the output ceiling. False
        (nothing added) when the chain is full or the two cascades run different numbers of stages. */
    bool add (SvfCascade& left, SvfCascade& right, float dryLeft, float dryRight, float ceiling) noexcept;

    int getNumBands() const noexcept { return numBands; }

    /** Runs the bands over the two channels in place. True when every band's output was finite, with the cascades'
        state advanced; false leaves the cascades as they were and the channels undefined. */
    bool process (float* channel0, float* channel1, int numSamples) noexcept;

    /** process from two input channels into two output channels (each output may be its input). On false the
        outputs are undefined and the inputs, when apart from them, as they were. */
    bool process (const float* input0, const float* input1, float* output0, float* output1, int numSamples) noexcept;

private:
    /** Stages a stage waits for the one before it: a stage works on the sample this many steps behind it. */
    static constexpr int skew = 2;
    static constexpr int maxGroups = maxStages / 2;

    /** Two consecutive stages, both channels: lanes {stage 2i left, right, stage 2i + 1 left, right}. */
    struct Group
    {
        floatlanes::Lanes k, h, g, lowPassMix, bandPassMix, highPassMix, share, dry, floor, ceiling;
        floatlanes::Lanes s1, s2, lastHighPass, lastBandPass;
        /** The group's clipped outputs one and two steps ago. */
        floatlanes::Lanes previous, beforePrevious;
    };

    /** A stage of the pipeline: its cascade per channel and its index there. */
    struct StageSource
    {
        SvfCascade* cascade[2] = { nullptr, nullptr };
        int index = 0;
    };

    /** Per step, what the chain's pointers and counts are. */
    struct Run
    {
        const float* inputs[2];
        float* outputs[2];
        int numSamples, numGroups, lastStage;
    };

    void load (int numGroups) noexcept;
    void storeBack (int numGroups) noexcept;
    /** A step where some stage is outside the block (filling or draining): those lanes keep their state. */
    void edgeStep (int t, const Run& run) noexcept;
    /** Steps from..to - 1, every stage inside the block; fixedGroups > 0 is numGroups known at compile time. */
    template <int fixedGroups>
    void fullSteps (int from, int to, const Run& run) noexcept;

    std::array<StageSource, maxStages> sources;
    std::array<float, maxStages> stageFloor {}, stageCeiling {}, stageDry[2] {};
    std::array<Group, maxGroups> groups;
    /** The sum of every stage output of the block: not finite when any was not (or, harmlessly, on overflow). */
    floatlanes::Lanes outputSum {};
    int numBands = 0, numStages = 0;
};
