#pragma once

#include "dsp/filters/FilterTopology.h"

#include <string>
#include <vector>

/** Runs the filter band's calling order on a model: prepare, reset, channel side, mode, forceStageUpdate, setFilter. */
void setUpFilter (FilterTopology& model, double sampleRate, int mode, float cutoffHz, float second, float third,
                  float fourth, float channelSide = 0.0f);

/** Steady-state response of a model to a sine, measured offline after the model's state is reset. */
struct SineMeasurement
{
    double gainDb = 0.0;           ///< output fundamental relative to the input amplitude
    double secondHarmonicDb = 0.0; ///< 2nd harmonic relative to the output fundamental
    double thirdHarmonicDb = 0.0;  ///< 3rd harmonic relative to the output fundamental
    double dc = 0.0;               ///< mean of the output
    bool finite = true;            ///< every output sample was finite
};

/**
    Feeds a sine of the given frequency and linear amplitude through the model (after reset), lets it settle
    (at least settleSeconds and 30 periods) and measures the fundamental and its harmonics over a Hann-windowed
    stretch of at least 0.1 s and 20 periods.
*/
SineMeasurement measureSine (FilterTopology& model, double sampleRate, double frequencyHz, float amplitude,
                             double settleSeconds = 0.3);

/** Gain of the fundamental in dB (see measureSine). */
double measureSineGainDb (FilterTopology& model, double sampleRate, double frequencyHz, float amplitude = 0.01f,
                          double settleSeconds = 0.3);

/** Response to a single sample of the given height at time 0, after reset. */
std::vector<float> measureImpulseResponse (FilterTopology& model, int numSamples, float height = 1.0f);

/** Magnitude in dB of an impulse response at a frequency (its discrete-time Fourier transform). */
double impulseResponseGainDb (const std::vector<float>& impulse, double sampleRate, double frequencyHz);

/** What a model lets through at one frequency against what it draws there. */
struct HeardAndDrawn
{
    double frequencyHz = 0.0;
    double heardDb = 0.0; ///< measured with a steady sine
    double drawnDb = 0.0; ///< 20 log10 of getMagnitudeForFrequency
};

/** Measures heard and drawn response of a set-up model at each frequency. */
std::vector<HeardAndDrawn> compareHeardWithDrawn (FilterTopology& model, double sampleRate,
                                                  const std::vector<double>& frequenciesHz, float amplitude = 0.01f);

/**
    The highest magnitude a set-up model draws, in dB: the largest getMagnitudeForFrequency over a dense log grid
    from 20 Hz to 0.49 x the sample rate (the whole band a model can let through, not only the graph's range).
*/
double drawnPeakDb (FilterTopology& model, double sampleRate, int points = 800);

/** count frequencies spaced evenly on a log scale from lowHz to highHz inclusive. */
std::vector<double> logSpacedFrequencies (double lowHz, double highHz, int count);

/**
    Expects the heard response (a steady sine of the given amplitude) to match the drawn one within toleranceDb
    at every frequency; where the drawn response lies below floorDb the heard one only has to stay below
    floorDb + toleranceDb. A failure names the label and the frequency.
*/
void expectHeardMatchesDrawn (FilterTopology& model, double sampleRate, const std::vector<double>& frequenciesHz,
                              double toleranceDb, const std::string& label, float amplitude = 0.1f,
                              double floorDb = -60.0);
