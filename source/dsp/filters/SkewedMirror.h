#pragma once

#include "dsp/filters/MirrorCascade.h"

/**
    Skewed mirror model, type 17: the two cascades of the mirror model (cutoff and mel-mirrored cutoff), cross-faded
    by where the cutoff sits in the frequency range (a low cutoff favours the cutoff side). Parameters as MirrorSVF:
    cutoff (Hz), resonance (or "Boost" in dB in the shelf modes), centre (25..75 %), slope (12..96 dB per octave).
*/
class SkewedMirror : public FilterTopology
{
public:
    SkewedMirror();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    /** Stores the mode and both sides' weights. */
    void setFilterMode (int mode) override;

private:
    MirrorCascade cascade;
    float side1Weight = 1.0f, side2Weight = 0.0f;
};
