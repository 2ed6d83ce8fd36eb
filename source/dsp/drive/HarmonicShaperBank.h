#pragma once

#include <array>
#include <memory>

#include "dsp/oversampling/HalfBandOversampler.h"

/**
    The Chebyshev shapers of orders 2..5 (as HarmonicShaper bends, constant terms left out) added with their
    weights, at four times the sample rate, in one pass: the input is up-sampled once, the weighted shapes
    are summed at the high rate and the sum is down-sampled once. The shapes are memoryless and the filters
    linear, so with weights that stand still this gives the sum of four separately oversampled shapers
    weighted alike, for the cost of one. A moving weight moves at the high rate, holding each input sample's
    value over its four high-rate samples.

    prepare runs where the owner prepares (not the audio thread; the owner keeps process out meanwhile);
    process runs on the audio thread and never allocates.
*/
class HarmonicShaperBank
{
public:
    static constexpr int numOrders = 4; ///< orders 2, 3, 4, 5
    static constexpr int factor = 4;

    HarmonicShaperBank();
    ~HarmonicShaperBank();

    /** Sizes the oversampler for blocks up to maxBlockLength samples of up to two channels; clears it. */
    void prepare (int maxBlockLength);

    /** Clears the filter memory. */
    void reset() noexcept;

    /** Writes into output (numChannels of 1..2, numSamples at most the prepared length) the weighted sum of
        the shaped input: weights[u] points to numSamples weights of order u + 2, or is nullptr for an order
        that adds nothing. input and output may not overlap. Audio thread. */
    void process (const float* const* input, float* const* output, int numChannels, int numSamples,
                  const std::array<const float*, numOrders>& weights) noexcept;

    /** The oversampler's delay in samples at the input rate. */
    float getLatencyInSamples() const noexcept;

private:
    std::unique_ptr<HalfBandOversampler> oversampler;
    int preparedLength = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonicShaperBank)
};
