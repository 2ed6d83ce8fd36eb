#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

#include "dsp/oversampling/HalfBandOversampler.h"

/**
    Bends audio through one Chebyshev polynomial of order 2..5 (constant terms left out, so silence stays
    silence) at four times the sample rate, so the harmonics it creates alias less. A full-scale sine in gives
    its n-th harmonic out at full scale; the output is not limited.

    prepare and setOrder run on the thread that prepares or builds the owner; process runs on the audio thread
    and only tries the lock: a block that meets a prepare in progress passes through unshaped.
*/
class HarmonicShaper
{
public:
    HarmonicShaper();
    ~HarmonicShaper();

    /** Builds a fresh oversampler sized for blocks up to maxBlockLength samples. Not the audio thread. */
    void prepare (int sampleRate, int maxBlockLength);

    /** Clears the oversampler's filter memory. Not the audio thread. */
    void reset();

    /** Shapes the buffer in place on up to two channels; any length (longer blocks run in slices). Audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Sets the polynomial order; only 2..5 shape, anything else passes audio through. Not the audio thread. */
    void setOrder (int newOrder);

    /** The oversampler's delay in samples at the host rate (0 before prepare). Not the audio thread. */
    float getLatencyInSamples() const;

    int getOrder() const;

    /** The Chebyshev polynomial of order 2..5 at x, without the constant terms of T2 (-1) and T4 (+1);
        0 for other orders. */
    static inline float bend (float x, int order) noexcept
    {
        switch (order)
        {
            case 2: return x * x + x * x;
            case 3: return 4.0f * x * x * x - 3.0f * x;
            case 4:
            {
                const auto x2 = x * x;
                const auto t = 8.0f * x2;
                return t * x2 - t;
            }
            case 5:
            {
                const auto x2 = x * x;
                return x * (16.0f * x2 * x2 - 20.0f * x2 + 5.0f);
            }
            default: return 0.0f;
        }
    }

private:
    static void shape (float* samples, size_t numSamples, int order) noexcept;

    std::unique_ptr<HalfBandOversampler> oversampler;
    int order = 2;
    int numChannels = 2;
    juce::CriticalSection lock;
    int preparedBlockSize = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonicShaper)
};
