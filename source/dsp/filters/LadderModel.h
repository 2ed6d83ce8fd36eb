#pragma once

#include "dsp/filters/FilterTopology.h"

#include <array>
#include <cstdint>

/**
    The control and state handling that the two ladder models share: they differ only in their resonance law,
    Newton solve and output mixing (processSample, getMagnitudeForFrequency). Drive % maps to 1..1 + maxDriveGain.
*/
class LadderModel : public FilterTopology
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    /** Stores the mode and the plain-mode weights, then re-reads the controls for that mode. */
    void setFilterMode (int mode) override;

protected:
    LadderModel (int typeId, float maxDriveGainToUse);

    const float maxDriveGain;
    double sampleRate = 44100.0;

    float cutoff = 1000.0f, resonance = 0.707f, drive = 1.0f, order = 1.0f, shelfGain = 1.0f;
    std::array<double, 4> stages {};
    std::array<double, 4> stageInputs {}; ///< each one-pole integrator's last input, for retuning

    float g = 0.0f;
    float resonanceCopy = 0.707f; ///< the resonance processSample uses, refreshed by computeCoefficients
    uint32_t noiseSeed = 987654321u;

    float secondArgument = 0.707f, thirdArgument = 0.0f, fourthArgument = 12.0f;
};
