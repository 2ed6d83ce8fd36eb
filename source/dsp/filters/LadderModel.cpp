#include "dsp/filters/LadderModel.h"

#include "dsp/filters/LadderCore.h"

LadderModel::LadderModel (int typeId, float maxDriveGainToUse) : maxDriveGain (maxDriveGainToUse)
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
