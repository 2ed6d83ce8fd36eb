#include "dsp/filters/LadderModel.h"

#include "dsp/filters/FilterControlMaps.h"

#include <cmath>
#include <complex>

LadderModel::LadderModel (int typeId, float maxDriveGainToUse, const LadderLaw& lawToUse)
    : maxDriveGain (maxDriveGainToUse), law (lawToUse)
{
    applyParameterRows (typeId);
    modeWeights = getPlainModeWeights (filterMode);
}

void LadderModel::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
    computeCoefficients();
}

void LadderModel::reset()
{
    stages.fill (0.0);
    stageInputs.fill (0.0);
}

void LadderModel::setFilterMode (int mode)
{
    filterMode = mode;
    modeWeights = getPlainModeWeights (mode);
    computeCoefficients();
}

void LadderModel::setFilter (float cutoffHz, float second, float third, float fourth)
{
    cutoff = cutoffHz;
    secondArgument = second;
    thirdArgument = third;
    fourthArgument = fourth;
    computeCoefficients();
}

void LadderModel::computeCoefficients()
{
    const auto targets = LadderCore::readControls (filterMode, cutoff, secondArgument, thirdArgument, fourthArgument,
                                                   maxDriveGain);

    // The shelf modes hear the stages divided by the drive they run at: a new drive rescales what the stages hold,
    // or a drive turned down would bring out a level that only the higher drive put into them.
    if (FilterMode::isShelf (filterMode) && targets.drive != drive && drive > 0.0f)
    {
        const auto ratio = (double) targets.drive / (double) drive;
        for (size_t i = 0; i < 4; ++i)
        {
            stages[i] *= ratio;
            stageInputs[i] *= ratio;
        }
    }

    cutoff = targets.cutoff;
    order = targets.order;
    resonance = targets.resonance;
    drive = targets.drive;
    shelfGain = targets.shelfGain;

    if (sampleRate <= 0.0)
        return;

    const auto newG = prewarpCutoff (juce::jlimit (20.0f, (float) (0.48 * sampleRate), cutoff) / (float) sampleRate);
    for (size_t i = 0; i < 4; ++i)
        retuneIntegrator (stages[i], stageInputs[i], (double) g, (double) newG);
    g = newG;
    resonanceCopy = resonance;
}

float LadderModel::processSample (float input)
{
    if (law.guardsState)
    {
        for (auto state : stages)
        {
            if (! std::isfinite (state))
            {
                reset();
                break;
            }
        }
    }

    const auto k = LadderCore::feedbackFor (resonanceCopy, law.feedbackScale);
    const auto noise = scaleNoise (LadderCore::nextNoise (noiseSeed));

    // The stages run at 0.75 x drive x the input for small signals; the filter modes undo the 0.75 (the drive
    // is heard as level into the clipper), the shelf modes undo both so Boost stays in dB.
    const auto shelf = FilterMode::isShelf (filterMode);
    const auto outputScale = shelf ? 1.0 / (0.75 * (double) drive) : 1.0 / 0.75;
    const auto o = LadderCore::processCore (stages, stageInputs, g, k, drive, input, noise, law.newtonSteps,
                                            law.stopWhenConverged, outputScale);

    const auto taps = LadderCore::mixTaps<double> (filterMode, modeWeights, (double) shelfGain - 1.0, (double) order,
                                                   (double) input, (double) input, o.v, o.y1, o.y2, o.y3, o.y4);

    const auto out = (shelf ? taps.shelf : blendTaps (taps)) * outputGain (k);
    return FilterControlMaps::finiteSample (out);
}

float LadderModel::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    double W;
    if (! LadderCore::relativeFrequency (frequencyHz, cutoff, rate, W))
        return 1.0f;

    const auto k = LadderCore::feedbackFor (resonance, law.feedbackScale);
    const auto a = LadderCore::analyse (W, k);
    if (! a.valid)
        return 1.0f;

    using Complex = std::complex<double>;
    const auto taps = LadderCore::mixTaps<Complex> (filterMode, modeWeights, (double) shelfGain - 1.0, (double) order,
                                                    Complex (1.0), a.u, a.u, a.y1, a.y2, a.y3, a.y4);

    if (FilterMode::isShelf (filterMode))
        return shelfMagnitude (std::abs (taps.shelf), k);

    // The taps are drawn blended as complex values, between the slope's two neighbouring taps.
    int index;
    double fraction;
    LadderCore::tapBlend (order, index, fraction);
    const auto magnitude = std::abs ((1.0 - fraction) * taps.t[(size_t) index] + fraction * taps.t[(size_t) index + 1])
                           * outputGain (k);
    return std::isfinite (magnitude) ? (float) magnitude : 0.0f;
}
