#pragma once

#include "dsp/filters/MirrorCascade.h"

/**
    Mirror model, type 16: two state-variable cascades on one input, one at the cutoff and one at the cutoff
    mirrored about the "Center" point on the mel scale (a low-pass paired with a high-pass, a low shelf with a high
    shelf), summed with a mode-dependent compensation. Parameters: cutoff (Hz), resonance (or "Boost" in dB in the
    shelf modes), centre (25..75 %), slope (12..96 dB per octave). The drawn response is the audio path's own.
*/
class MirrorSVF : public FilterTopology
{
public:
    MirrorSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    /** Stores the mode and both sides' weights; the compensation follows at the next setFilter. */
    void setFilterMode (int mode) override;

private:
    MirrorCascade cascade;
    double dryLevel = 0.0; ///< the larger of the two sides' dry weights (1 in the notch modes)
};
