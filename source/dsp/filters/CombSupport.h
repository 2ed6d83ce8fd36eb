#pragma once

#include "dsp/filters/FilterTopology.h"

#include <complex>

/** The fractional delay line of the comb models: third-order Lagrange interpolation, channel 0 only. */
using CombDelayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

/** Pieces the two comb models share: the loop's set-up, their tuning and the response of the loop's parts. */
namespace combsupport
{
/** Sizes the line for maximumDelay samples and clears it; gives the loop high-pass 20 Hz at the rate. Not audio thread.
 */
void prepareLoop (CombDelayLine& line, juce::dsp::IIR::Filter<float>& highPass, double sampleRate, int maximumDelay,
                  juce::uint32 blockSize);

/**
    The comb tuning: pitch = frequencyHz clamped to 20 Hz..0.45 x the rate, delay = rate / pitch samples. Returns true
    when the caller must clear its line and loop state first: the old delay was above 0 and the new one differs
    by more than 6 % (ratio above 1.06 or below 0.94).
*/
bool retune (double sampleRate, float frequencyHz, float& pitchHz, float& delaySamples) noexcept;

/** The drive percentage (0..100) as an input gain: 0.1 at 0 %, 1 at 50 %, 10 at 100 %. */
float inputGainForPercent (float percent) noexcept;

/**
    The rational saturator v (v^2 + 27) / (v^4 + 9 v^2 + 27), evaluated in double precision so that any finite
    input, however large, gives a finite result (in single precision v^4 overflows from about 4e9 on).
*/
float saturate (float v) noexcept;

/** Complex response of a second-order framework biquad at z^-1 = z1. */
std::complex<double> biquadResponse (const juce::dsp::IIR::Filter<float>& filter, std::complex<double> z1) noexcept;

/** Complex response of the line read at a fractional delay (Lagrange interpolation included) at w radians per sample.
 */
std::complex<double> lagrangeDelayResponse (float delaySamples, double w) noexcept;
} // namespace combsupport

//==============================================================================
/**
    What the two comb models share: the fractional delay loop (the line and its 20 Hz high-pass), its tuning and
    their read-outs. A model adds its loop filter and clears that filter's state in reset. Audio thread after
    prepare, as every model.
*/
class CombModel : public FilterTopology
{
public:
    /** Sizes the line for one second at the rate and clears the whole loop (through reset). */
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void computeCoefficients() override {}
    /**
        Tunes the comb: pitch clamped to 20 Hz..0.45 x the sample rate, delay = rate / pitch samples. A change of
        the delay by more than 6 % clears the loop first (through reset). Audio thread.
    */
    void setTargetPitch (float frequencyHz) override;

    float getPitch() const noexcept { return pitchHz; }
    float getDelaySamples() const noexcept { return delaySamples; }
    float getFeedback() const noexcept { return feedback; }

protected:
    /** Prepares the loop for the default rate and a 512-sample block. */
    CombModel();

    double sampleRate = 44100.0;
    int maximumDelay = 44100;
    CombDelayLine delayLine { 44100 };
    juce::dsp::IIR::Filter<float> loopHighPass;

    float inputGain = 1.0f;
    float pitchHz = 440.0f;
    float delaySamples = 100.0f;
    float feedback = 0.5f;
    float delayCompensation = 0.0f; ///< the loop filter's delay in samples, taken off the line's
};
