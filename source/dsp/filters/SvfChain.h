#pragma once

#include "dsp/FloatLanes.h"
#include "dsp/filters/SvfCascade.h"

#include <array>

/**
    Several stereo bands of linear state-variable cascades run one after the other over a block (the EQ's bands
    in series), each band's output clipped at a ceiling as the band does. Every sample comes out exactly as from
    the bands run one at a time over the block (SvfCascade::process on each channel, then the clip).

    The stages of all bands form one pipeline, four stages to a register: in each step stage s works on the sample
    s steps older than stage 0's, so the stages of a step do not wait for each other and the processor overlaps
    them. The pipeline fills and drains within the block, so nothing is delayed.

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

private:
    static constexpr int maxGroups = maxStages / 4;

    /** Four consecutive stages of one channel, one per lane. */
    struct Group
    {
        floatlanes::Lanes k, h, g, lowPassMix, bandPassMix, highPassMix, share, dry, floor, ceiling;
        floatlanes::Lanes s1, s2, lastHighPass, lastBandPass, input;
    };

    /** A stage of the pipeline: its cascade per channel and its index there. */
    struct StageSource
    {
        SvfCascade* cascade[2] = { nullptr, nullptr };
        int index = 0;
    };

    void load (int numGroups) noexcept;
    void storeBack (int numGroups) noexcept;
    template <bool edge>
    void step (int t, const float* const* channels, float* const* outputs, int numSamples, int numGroups) noexcept;

    std::array<StageSource, maxStages> sources;
    std::array<float, maxStages> stageFloor {}, stageCeiling {}, stageDry[2] {};
    std::array<std::array<Group, maxGroups>, 2> groups;
    floatlanes::Lanes poison {};
    int numBands = 0, numStages = 0;
};
