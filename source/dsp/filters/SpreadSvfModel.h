#pragma once

#include "dsp/filters/CascadeModel.h"
#include "dsp/filters/SvfCascade.h"

/**
    The linear state-variable cascade of CleanSVF and LinearSVF: up to eight trapezoidal stages with a fractional
    last stage, Butterworth stage Qs scaled by the resonance, shelf and peak modes, and a stereo spread that moves
    the left channel's cutoff down and the right one's up. Parameters: cutoff (Hz), resonance (0.01..10, or the
    shelf gain in dB in the shelf modes), spread (%), slope (12..96 dB per octave). The layout (order, spread,
    shelf gain, per-stage mixes) is re-derived on every 64th setFilter; the drawn response uses each stage's own
    cutoff. Audio thread after preparation.
*/
class SpreadSvfModel : public CascadeModel
{
public:
    void reset() override;
    float processSample (float input) override;
    void processBlock (float* samples, int numSamples) override;
    /** The cascade, for the EQ's bands run together (SvfChain). */
    SvfCascade* getSvfCascade (float& dryWeight) noexcept override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    void updateStageGains() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    /** Stores the mode and its weights; the per-stage mixes follow at the next layout update. */
    void setFilterMode (int mode) override;

protected:
    explicit SpreadSvfModel (int typeId) : CascadeModel (typeId) {}

    /** Product of the stage magnitudes with W = prewarp(f) / reference, reference < 0 meaning each stage's g. */
    float cascadeMagnitude (float frequencyHz, float rate, float referenceG) const noexcept;

    float spreadFactor = 1.0f;

    float cutoffHz = 1000.0f, resonance = 0.707f, order = 1.0f, spread = 0.0f, gainDb = 0.0f, peakQ = 0.707f;
    SvfCascade stages;
};
