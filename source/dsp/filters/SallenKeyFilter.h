#pragma once

#include "dsp/filters/FilterTopology.h"

/**
    Sallen-Key model (type 7): a two-pole Sallen-Key section in trapezoidal form behind a soft-clipping input
    shaper, whose feedback gain rises with the level of the shaped input and saturates in the feedback path.

    Controls: filter modes read Res (the section's Q), Drive % (how far the level raises the feedback, 1..10)
    and Saturation %; the shelf modes read Boost dB, Shape % (shelf Q 0.707..2) and Saturation %. Saturation
    sets the shaper's drive from 0.1 (clean) through 1 at the default 50 % to 10, with a make-up gain, so the
    small-signal level stays neutral up to the default.
*/
class SallenKeyFilter final : public FilterTopology
{
public:
    SallenKeyFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override;
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    /** Stores the mode and its weights in the model's own fields, then re-reads the controls for that mode. */
    void setFilterMode (int mode) override;

private:
    /** The loop's feedback at the present level: the base feedback plus what the drive lets the envelope add. */
    double levelFeedback (double baseFeedback, float driveAmount) const noexcept;

    double sampleRate = 44100.0;
    double s1 = 0.0, s2 = 0.0;
    double lastInput1 = 0.0, lastInput2 = 0.0; ///< the integrators' last inputs, for retuning
    double k = 0.0;

    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float drive = 1.0f;
    float saturation = 1.0f;
    float shelfGain = 1.0f; ///< linear shelf gain of the shelf modes (1 elsewhere)
    float saturationMakeUp = 1.0f;

    double envelope = 0.0; ///< follower of the shaped input level

    int ownMode = FilterMode::LP;
    ModeWeights ownWeights { 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0 };

    float g = 0.0f;

    float secondArgument = 0.707f, thirdArgument = 0.0f, fourthArgument = 50.0f;
};
