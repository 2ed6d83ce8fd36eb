#pragma once

#include "dsp/filters/FilterTopology.h"
#include "dsp/filters/LadderCore.h"

#include <array>
#include <cstdint>

/**
    What the two ladder models share: the control and state handling, the run of one sample through the
    zero-delay-feedback core and the drawing of its small-signal response. A model gives its resonance law
    (LadderLaw) and the three steps that differ: how the noise generator's value is scaled, how the slope blends
    the taps, and how a shelf is drawn. Drive % maps to 1..1 + maxDriveGain.
*/
class LadderModel : public FilterTopology
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    /** Stores the mode and the plain-mode weights, then re-reads the controls for that mode. */
    void setFilterMode (int mode) override;

protected:
    /** The resonance law and the core's solve. */
    struct LadderLaw
    {
        double feedbackScale = 3.75; ///< k = feedbackScale x (Res / 10)^2
        int newtonSteps = 4;         ///< at most this many per sample
        bool stopWhenConverged = false;
        bool compensatesLoss = false; ///< the output is raised by 1 + k, the passband loss of the resonance
        bool guardsState = false;     ///< a non-finite stage state resets the stages before the sample
    };

    LadderModel (int typeId, float maxDriveGainToUse, const LadderLaw& lawToUse);

    /** The noise added at the core's input, from the generator's 31-bit value. */
    virtual double scaleNoise (uint32_t raw) const noexcept = 0;
    /** The filter modes' output: the taps blended by the slope. */
    virtual double blendTaps (const LadderCore::Taps<double>& taps) const noexcept = 0;
    /** The drawn magnitude of a shelf mode from |shelf tap| and the feedback k. */
    virtual float shelfMagnitude (double magnitude, double k) const noexcept = 0;

    /** The law's output gain for feedback k: 1 + k where it compensates the loss, else 1. */
    double outputGain (double k) const noexcept { return law.compensatesLoss ? 1.0 + k : 1.0; }

    const float maxDriveGain;
    const LadderLaw law;
    double sampleRate = 44100.0;

    float cutoff = 1000.0f, resonance = 0.707f, drive = 1.0f, order = 1.0f, shelfGain = 1.0f;
    std::array<double, 4> stages {};
    std::array<double, 4> stageInputs {}; ///< each one-pole integrator's last input, for retuning

    float g = 0.0f;
    float resonanceCopy = 0.707f; ///< the resonance processSample uses, refreshed by computeCoefficients
    uint32_t noiseSeed = 987654321u;

    float secondArgument = 0.707f, thirdArgument = 0.0f, fourthArgument = 12.0f;
};
