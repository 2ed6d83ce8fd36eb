#pragma once

#include "dsp/filters/CombSupport.h"

/**
    Advanced comb, type 10: a fractional delay line whose loop runs through a resonant state-variable filter set by the
    cutoff and the filter mode; the output is the resonating loop alone. Filter set: cutoff (Hz), "Tone" (0..100 %:
    feedback, cubed), "Shape" (0.01..10, the loop filter's Q), "Tuning" (0..10: the pitch over MIDI notes 24..108).
    Shelf set: cutoff, "Tone", "Boost" (-24..24 dB, the loop filter's shelf or peak gain at Q 0.707), "Tuning".
    The feedback is capped so the loop stays below 0.99 through the loop filter's peak.
*/
class AdvancedComb : public CombModel
{
public:
    AdvancedComb();

    /** Clears the line, the high-pass and the loop filter. */
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    /** Stores the mode and the plain-mode weights. */
    void setFilterMode (int mode) override;

    float getLoopGain() const noexcept { return loopGain; }
    float getDamping() const noexcept { return k; }

private:
    /** An upper bound of the loop filter's gain over frequency in the current mode. */
    float loopFilterPeak() const noexcept;
    /** The delay the line is read at: the period less the loop filter's delay, at least three samples. */
    float readDelay() const noexcept;

    float loopGain = 0.5f; ///< the feedback actually applied, capped by the loop filter's peak
    double s1 = 0.0, s2 = 0.0;
    float g = 0.0f;
    float k = 0.707f;
};
