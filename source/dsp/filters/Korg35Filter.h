#pragma once

#include "dsp/filters/FilterTopology.h"

/**
    Korg-35-style model (type 5): a soft-clipped input into a two-section low-pass (a one-pole section and an
    integrator) whose resonance feedback is solved without delay, giving 1 / ((k + 1) s^2 + s + 1): the
    resonance raises the peak and lowers its frequency. A low-pass in every mode.

    Controls (base rows): Res (k = 2 x Res, at most 1.98) and Drive % (input gain 1..10 into the clipper, with a
    make-up gain that keeps a full-scale input at its level). The fourth control is ignored.
*/
class Korg35Filter final : public FilterTopology
{
public:
    Korg35Filter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;

private:
    double sampleRate = 44100.0;
    double s1 = 0.0, s2 = 0.0; ///< one-pole state, integrator state
    double k = 0.0;

    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float drive = 1.0f;
    double driveMakeUp = 1.0; ///< output gain that undoes the clipper's level change (see driveMakeUpGain)

    float g = 0.0f;
};
