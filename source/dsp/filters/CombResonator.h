#pragma once

#include "dsp/filters/CombSupport.h"

/**
    Comb resonator, type 9: a fractional delay line whose fundamental is the cutoff, fed back through a damping
    low-pass and a 20 Hz high-pass, with a soft saturator on the output. The mode has no effect. Filter set: cutoff
    (the pitch, Hz), resonance (0.1..20: feedback 0..0.999), drive (0..100 %: input gain 0.1..10, 1 at 50 %),
    brightness (0..100 %: damping cutoff 20 Hz..20 kHz). Shelf set: cutoff, "Boost" (-24..24 dB: the height of the
    comb's peaks; a cut feeds back inverted), "Shape" (as the drive), brightness.
*/
class CombResonator : public CombModel
{
public:
    CombResonator();

    /** Clears the line, the high-pass and the damping state. */
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;

    float getInputGain() const noexcept { return inputGain; }
    float getBrightnessHz() const noexcept { return brightnessHz; }

private:
    /** The delay the line is read at: the period less the damping's delay, at least one sample. */
    float readDelay() const noexcept;

    float brightnessHz = 20000.0f;
    float dampingCoefficient = 1.0f; ///< u of the one-pole: y += (x - y) u; its delay (1 - u) / u is delayCompensation
    float dampingState = 0.0f;
};
