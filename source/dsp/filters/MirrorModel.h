#pragma once

#include "dsp/filters/MirrorCascade.h"

/**
    What the two mirror models share: the cascade pair, its set-up and the per-stage mix
    ((side1 w1 + side2 w2 - notch) x compensation + dry) that both process and draw. The models differ only in
    computeCoefficients (compensation, side weights, dry level) and in whether the notch modes subtract the
    low-pass weights.
*/
class MirrorModel : public FilterTopology
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    /** Stores the mode and both sides' weights; the compensation follows at the next setFilter. */
    void setFilterMode (int mode) override;

protected:
    MirrorModel (int typeId, bool notchModesSubtractLowPass);

    static bool isNotchMode (int mode) noexcept { return mode == FilterMode::Notch || mode == FilterMode::LPNotchHP; }

    MirrorCascade cascade;
    double dryLevel = 0.0;
    float side1Weight = 1.0f, side2Weight = 1.0f;

private:
    const bool notchSubtracts;
};
