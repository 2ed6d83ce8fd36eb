/*
 * Measures a filter model by running sines or an impulse through it, and compares the level heard
 * with the magnitude the model reports for drawing. Sine measurements drop a settling stretch and
 * then correlate the output with the wanted frequency under a Hann window. The comparison helpers
 * build on that, giving decibel values that expectHeardMatchesDrawn turns into test expectations.
 * The model keeps its state between samples, so each measurement resets it first.
 */
#include "support/FilterMeasure.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

// Amplitude of the component at a normalised frequency (cycles per sample), Hann-windowed.
double componentAmplitude (const std::vector<double>& y, double cyclesPerSample)
{
    const auto n = y.size();
    double re = 0.0, im = 0.0, windowSum = 0.0;

    for (size_t i = 0; i < n; ++i)
    {
        // The window falls to zero at both ends, so a stretch that is not a whole number of cycles
        // leaks little into the result. It divides by n - 1, so y needs at least two samples.
        const auto w = 0.5 - 0.5 * std::cos (twoPi * (double) i / (double) (n - 1));
        const auto phase = twoPi * cyclesPerSample * (double) i;
        re += w * y[i] * std::cos (phase);
        im -= w * y[i] * std::sin (phase);
        windowSum += w;
    }

    // A real sine splits its amplitude equally between the positive and negative frequency, and
    // the sum catches only one of them, hence the doubling. A constant has no such twin. Dividing
    // by windowSum takes out the window's own gain.
    const auto scale = cyclesPerSample == 0.0 ? 1.0 : 2.0;
    return scale * std::sqrt (re * re + im * im) / windowSum;
}

double dbOf (double linear)
{
    // The floor keeps the logarithm finite: zero comes out as -240 dB.
    return 20.0 * std::log10 (std::max (linear, 1.0e-12));
}
} // namespace

void setUpFilter (FilterTopology& model, double sampleRate, int mode, float cutoffHz, float second, float third,
                  float fourth, float channelSide)
{
    model.prepare ({ sampleRate, 512, 2 });
    model.reset();
    model.channelSide = channelSide;
    model.setFilterMode (mode);
    model.forceStageUpdate();
    model.setFilter (cutoffHz, second, third, fourth);
}

SineMeasurement measureSine (FilterTopology& model, double sampleRate, double frequencyHz, float amplitude,
                             double settleSeconds)
{
    const auto period = sampleRate / frequencyHz;
    // Low frequencies stretch both spans. At 48000 Hz a 20 Hz sine has a period of 2400 samples,
    // so at least 72000 are dropped and 48000 measured, where the fixed 0.1 s would give just
    // 4800, two cycles.
    const auto settle = (int) std::ceil (std::max (settleSeconds * sampleRate, 30.0 * period));
    const auto length = (int) std::ceil (std::max (0.1 * sampleRate, 20.0 * period));

    model.reset();

    SineMeasurement result;
    std::vector<double> output ((size_t) length);
    const auto step = twoPi * frequencyHz / sampleRate;

    for (int i = 0; i < settle + length; ++i)
    {
        const auto y = model.processSample (amplitude * (float) std::sin (step * (double) i));
        if (! std::isfinite (y))
            result.finite = false;
        // A NaN or infinity is recorded in finite and stored as zero, so it cannot spread through
        // the sums below. Check finite before relying on the levels.
        if (i >= settle)
            output[(size_t) (i - settle)] = std::isfinite (y) ? (double) y : 0.0;
    }

    const auto cycles = frequencyHz / sampleRate;
    const auto fundamental = componentAmplitude (output, cycles);
    result.gainDb = dbOf (fundamental / (double) amplitude);
    // Harmonics are relative to the fundamental, and those at or above half the sample rate are
    // reported as -240 dB. For 10 kHz at 48 kHz the second harmonic lies at 0.417 cycles per
    // sample and is measured, while the third at 0.625 is not.
    result.secondHarmonicDb = 2.0 * cycles < 0.5 ? dbOf (componentAmplitude (output, 2.0 * cycles) / fundamental)
                                                 : -240.0;
    result.thirdHarmonicDb = 3.0 * cycles < 0.5 ? dbOf (componentAmplitude (output, 3.0 * cycles) / fundamental)
                                                : -240.0;

    double sum = 0.0;
    for (auto v : output)
        sum += v;
    result.dc = sum / (double) output.size();
    return result;
}

double measureSineGainDb (FilterTopology& model, double sampleRate, double frequencyHz, float amplitude,
                          double settleSeconds)
{
    return measureSine (model, sampleRate, frequencyHz, amplitude, settleSeconds).gainDb;
}

// A negative numSamples gives an empty response. For a nonlinear model the height matters, as the
// response need not scale with it.
std::vector<float> measureImpulseResponse (FilterTopology& model, int numSamples, float height)
{
    model.reset();
    std::vector<float> response ((size_t) std::max (numSamples, 0));

    for (size_t i = 0; i < response.size(); ++i)
        response[i] = model.processSample (i == 0 ? height : 0.0f);

    return response;
}

// Evaluates the Fourier sum of the response at one frequency. The result is not divided by the
// impulse's height, so it is the gain only for a height of 1; a height of 0.5 reads about 6 dB
// low.
double impulseResponseGainDb (const std::vector<float>& impulse, double sampleRate, double frequencyHz)
{
    double re = 0.0, im = 0.0;
    const auto step = twoPi * frequencyHz / sampleRate;

    for (size_t i = 0; i < impulse.size(); ++i)
    {
        re += impulse[i] * std::cos (step * (double) i);
        im -= impulse[i] * std::sin (step * (double) i);
    }

    return dbOf (std::sqrt (re * re + im * im));
}

std::vector<HeardAndDrawn> compareHeardWithDrawn (FilterTopology& model, double sampleRate,
                                                  const std::vector<double>& frequenciesHz, float amplitude)
{
    std::vector<HeardAndDrawn> points;
    points.reserve (frequenciesHz.size());

    for (auto f : frequenciesHz)
    {
        HeardAndDrawn p;
        p.frequencyHz = f;
        // The magnitude is linear and may carry a sign, so its absolute value is taken before the
        // conversion to decibels.
        p.drawnDb = dbOf (std::abs ((double) model.getMagnitudeForFrequency ((float) f, (float) sampleRate)));
        p.heardDb = measureSineGainDb (model, sampleRate, f, amplitude);
        points.push_back (p);
    }

    return points;
}

std::vector<double> logSpacedFrequencies (double lowHz, double highHz, int count)
{
    std::vector<double> result;
    // Equal ratios between neighbours: 20 to 20000 Hz in 4 points gives 20, 200, 2000 and 20000. A
    // single point is the low end, which also avoids dividing by zero.
    for (int i = 0; i < count; ++i)
        result.push_back (count == 1 ? lowHz : lowHz * std::pow (highHz / lowHz, (double) i / (double) (count - 1)));
    return result;
}

double drawnPeakDb (FilterTopology& model, double sampleRate, int points)
{
    auto peak = 0.0;
    // The sweep stops at 0.49 of the sample rate, just short of the half. A peak narrower than the
    // point spacing can be underestimated.
    for (auto f : logSpacedFrequencies (20.0, 0.49 * sampleRate, points))
        peak = std::max (peak, std::abs ((double) model.getMagnitudeForFrequency ((float) f, (float) sampleRate)));
    return dbOf (peak);
}

void expectHeardMatchesDrawn (FilterTopology& model, double sampleRate, const std::vector<double>& frequenciesHz,
                              double toleranceDb, const std::string& label, float amplitude, double floorDb)
{
    for (const auto& p : compareHeardWithDrawn (model, sampleRate, frequenciesHz, amplitude))
    {
        // Below the floor the exact depth is not compared, only that the heard level is low too.
        // With a floor of -60 and a tolerance of 1, a drawn -80 dB accepts anything heard below
        // -59.
        if (p.drawnDb < floorDb)
            EXPECT_LT (p.heardDb, floorDb + toleranceDb)
                << label << " at " << p.frequencyHz << " Hz (drawn " << p.drawnDb << " dB)";
        else
            EXPECT_NEAR (p.heardDb, p.drawnDb, toleranceDb) << label << " at " << p.frequencyHz << " Hz";
    }
}
