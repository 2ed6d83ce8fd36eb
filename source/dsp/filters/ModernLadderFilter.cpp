#include "dsp/filters/ModernLadderFilter.h"

#include "dsp/filters/FilterControlMaps.h"
#include "dsp/filters/LadderCore.h"

#include <cmath>

float ModernLadderFilter::processSample (float input)
{
    for (auto state : stages)
    {
        if (! std::isfinite (state))
        {
            reset();
            break;
        }
    }

    const auto k = LadderCore::feedbackFor (resonanceCopy, 3.0);
    const auto noise = (double) LadderCore::nextNoise (noiseSeed) / 2147483647.0 - 0.5;

    const auto shelf = FilterMode::isShelf (filterMode);
    const auto outputScale = shelf ? 1.0 / (0.75 * (double) drive) : 1.0 / 0.75;
    const auto o = LadderCore::processCore (stages, stageInputs, g, k, drive, input, noise, 16, true, outputScale);

    const auto taps = LadderCore::mixTaps<double> (filterMode, modeWeights, (double) shelfGain - 1.0, (double) order,
                                                   (double) input, (double) input, o.v, o.y1, o.y2, o.y3, o.y4);

    double out;
    if (shelf)
    {
        out = taps.shelf;
    }
    else
    {
        int index;
        double fraction;
        LadderCore::tapBlend (order, index, fraction);
        out = (1.0 - fraction) * taps.t[(size_t) index] + fraction * taps.t[(size_t) index + 1];
    }

    out *= 1.0 + k; // compensates the passband loss of the resonance
    return FilterControlMaps::finiteSample (out);
}

float ModernLadderFilter::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    double W;
    if (! LadderCore::relativeFrequency (frequencyHz, cutoff, rate, W))
        return 1.0f;

    const auto k = LadderCore::feedbackFor (resonance, 3.0);
    const auto a = LadderCore::analyse (W, k);
    if (! a.valid)
        return 1.0f;

    using Complex = std::complex<double>;
    const auto taps = LadderCore::mixTaps<Complex> (filterMode, modeWeights, (double) shelfGain - 1.0, (double) order,
                                                    Complex (1.0), a.u, a.u, a.y1, a.y2, a.y3, a.y4);

    if (FilterMode::isShelf (filterMode))
    {
        const auto magnitude = juce::jmin (std::abs (taps.shelf) * (1.0 + k), 16.0);
        return std::isfinite (magnitude) ? (float) magnitude : 0.0f;
    }

    int index;
    double fraction;
    LadderCore::tapBlend (order, index, fraction);
    const auto magnitude = std::abs ((1.0 - fraction) * taps.t[(size_t) index] + fraction * taps.t[(size_t) index + 1])
                         * (1.0 + k);
    return std::isfinite (magnitude) ? (float) magnitude : 0.0f;
}
