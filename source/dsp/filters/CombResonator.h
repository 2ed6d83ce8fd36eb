#pragma once

#include "dsp/filters/CombSupport.h"

/**
    Comb resonator, type 9: a fractional delay line whose fundamental is the cutoff, fed back through a damping
    low-pass and a 20 Hz high-pass, with a soft saturator on the output. The mode has no effect. Filter set: cutoff
    (the pitch, Hz), resonance (0.1..20: feedback 0..0.999), drive (0..100 %: input gain 0.1..10, 1 at 50 %),
    brightness (0..100 %: damping cutoff 20 Hz..20 kHz). Shelf set: cutoff, "Boost" (-24..24 dB: the height of the
    comb's peaks; a cut feeds back inverted), "Shape" (as the drive), brightness.
*/
class CombResonator : public FilterTopology
{
public:
    CombResonator();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    void computeCoefficients() override {}
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate) override;
    /**
        Tunes the comb: pitch clamped to 20 Hz..0.45 x the sample rate, delay = rate / pitch samples. A change of
        the delay by more than 6 % clears the line and the damping state first. Audio thread.
    */
    void setTargetPitch (float frequencyHz) override;

    float getPitch() const noexcept { return pitchHz; }
    float getDelaySamples() const noexcept { return delaySamples; }
    float getFeedback() const noexcept { return feedback; }
    float getInputGain() const noexcept { return inputGain; }
    float getBrightnessHz() const noexcept { return brightnessHz; }

private:
    /** The delay the line is read at: the period less the damping's delay, at least one sample. */
    float readDelay() const noexcept;

    double sampleRate = 44100.0;
    int maximumDelay = 44100;
    CombDelayLine delayLine{ 44100 };
    juce::dsp::IIR::Filter<float> loopHighPass;

    float inputGain = 1.0f;
    float pitchHz = 440.0f;
    float delaySamples = 100.0f;
    float feedback = 0.5f;
    float brightnessHz = 20000.0f;
    float dampingCoefficient = 1.0f; ///< u of the one-pole: y += (x - y) u
    float delayCompensation = 0.0f;  ///< the one-pole's delay in samples, (1 - u) / u
    float dampingState = 0.0f;
};
