#include "dsp/filters/LadderFilter.h"

#include "dsp/filters/FilterControlMaps.h"
#include "dsp/filters/LadderCore.h"

#include <cmath>

void LadderFilter::computeCoefficients()
{
    LadderModel::computeCoefficients();

    const auto e = juce::jlimit (1.0f, 4.0f, order);
    for (size_t i = 0; i < tapWeights.size(); ++i)
        tapWeights[i] = (double) juce::jmax (0.0f, 1.0f - std::abs (e - (float) i));
}

float LadderFilter::processSample (float input)
{
    const auto k = LadderCore::feedbackFor (resonanceCopy, 3.75);
    const auto noise = (double) LadderCore::nextNoise (noiseSeed) * 4.65661287e-10 - 0.5;

    // The stages run at 0.75 x drive x the input for small signals; the filter modes undo the 0.75 (the drive
    // is heard as level into the clipper), the shelf modes undo both so Boost stays in dB.
    const auto shelf = FilterMode::isShelf (filterMode);
    const auto outputScale = shelf ? 1.0 / (0.75 * (double) drive) : 1.0 / 0.75;
    const auto o = LadderCore::processCore (stages, stageInputs, g, k, drive, input, noise, 4, false, outputScale);

    const auto taps = LadderCore::mixTaps<double> (filterMode, modeWeights, (double) shelfGain - 1.0, (double) order,
                                                   (double) input, (double) input, o.v, o.y1, o.y2, o.y3, o.y4);

    double out;
    if (shelf)
        out = taps.shelf;
    else
        out = tapWeights[1] * taps.t[1] + tapWeights[2] * taps.t[2] + tapWeights[3] * taps.t[3] + tapWeights[4] * taps.t[4];

    return FilterControlMaps::finiteSample (out);
}

float LadderFilter::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    double W;
    if (! LadderCore::relativeFrequency (frequencyHz, cutoff, rate, W))
        return 1.0f;

    const auto k = LadderCore::feedbackFor (resonance, 3.75);
    const auto a = LadderCore::analyse (W, k);
    if (! a.valid)
        return 1.0f;

    using Complex = std::complex<double>;
    const auto taps = LadderCore::mixTaps<Complex> (filterMode, modeWeights, (double) shelfGain - 1.0, (double) order,
                                                    Complex (1.0), a.u, a.u, a.y1, a.y2, a.y3, a.y4);

    if (FilterMode::isShelf (filterMode))
    {
        const auto magnitude = std::abs (taps.shelf);
        return std::isfinite (magnitude) ? (float) magnitude : 1.0f;
    }

    // The taps are blended as the samples are: as complex values.
    int index;
    double fraction;
    LadderCore::tapBlend (order, index, fraction);
    const auto magnitude = std::abs ((1.0 - fraction) * taps.t[(size_t) index] + fraction * taps.t[(size_t) index + 1]);
    return std::isfinite (magnitude) ? (float) magnitude : 0.0f;
}
