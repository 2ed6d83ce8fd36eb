/*
 * Checks a four-band crossover EQ against an analytical model of its filters, and checks its
 * parameter layout, frequency limits, smoothing and buffer handling. Each test builds its own EQ,
 * and those that set parameters do so through the normalised range and then read the stored values
 * back for their expectations. Order matters: values set before prepareToPlay are in force from
 * the first sample, while values set after it glide. The response test feeds an impulse through
 * process block by block, measures the gain at chosen frequencies and compares it with the model
 * evaluated at the same frequencies.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <iostream>
#include <vector>

#include "support/AllocationProbe.h"
#include "processors/MultiBandEQProcessor.h"
#include "support/FilterMeasure.h"
#include "support/TestSupport.h"

namespace
{
// Used both to prepare the EQ and inside the model's pre-warping, so the two must stay the same
// value for the curves to match.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The value goes through the parameter's 0 to 1 range, so what is stored can differ slightly from
// what was asked. Tests needing exact agreement read getCurrentValue() afterwards.
void setInUnits (MidiParam& p, float value)
{
    p.setNormalisedValue (p.getMaxRange().convertTo0to1 (value), false);
}

/** The EQ's impulse response on channel 0 (channel 1 carries the same impulse). */
std::vector<float> impulseResponse (MultiBandEQProcessor& eq, int length)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> response;
    // Whole blocks are processed, so the result is rounded up: a length of 48000 takes 94 blocks
    // of 512 and returns 48128 samples.
    for (int start = 0; start < length; start += blockSize)
    {
        // process works in place, so without this the previous block's output would be fed back in
        // as input.
        block.clear();
        if (start == 0)
        {
            block.setSample (0, 0, 1.0f);
            block.setSample (1, 0, 1.0f);
        }
        eq.process (block, midi);
        for (int i = 0; i < blockSize; ++i)
            response.push_back (block.getSample (0, i));
    }
    return response;
}

using Complex = std::complex<double>;

/** Second-order low- and high-pass of a trapezoidal SVF at fc with Q 0.7071, evaluated at f: the bilinear
    transform with pre-warping, which the trapezoidal form realises exactly. */
std::pair<Complex, Complex> svfPair (double f, double fc)
{
    // The ratio is 1 when f equals fc. Then s is j, d is j times the square root of 2, and both
    // outputs have magnitude 0.707, about -3 dB. Squared by the caller, each is -6 dB, and their
    // sum has magnitude 1.
    const double w = std::tan (juce::MathConstants<double>::pi * f / rate)
                     / std::tan (juce::MathConstants<double>::pi * fc / rate);
    const Complex s (0.0, w);
    const Complex d = s * s + std::sqrt (2.0) * s + 1.0;
    return { 1.0 / d, s * s / d };
}

/** The response the crossover's structure gives: LR4 halves at mid, each split again at lo or hi. */
double expectedDb (double f, double lo, double hi, const std::array<double, 4>& gains)
{
    // The middle split is not a parameter but the geometric mean of the outer two: 200 Hz and 8
    // kHz give about 1265 Hz.
    const double mid = std::sqrt (lo * hi);
    const auto [lpM, hpM] = svfPair (f, mid);
    const auto [lpL, hpL] = svfPair (f, lo);
    const auto [lpH, hpH] = svfPair (f, hi);
    // Squaring a second-order response stands for two identical sections in series, which makes
    // each slope fourth-order. The gains here are linear factors, not decibels.
    const Complex out = lpM * lpM * (gains[0] * lpL * lpL + gains[1] * hpL * hpL)
                        + hpM * hpM * (gains[2] * lpH * lpH + gains[3] * hpH * hpH);
    return 20.0 * std::log10 (std::abs (out));
}
} // namespace

//==============================================================================
TEST (MultiBandEQProcessor, ParametersInIndexOrder)
{
    MultiBandEQProcessor eq;
    EXPECT_EQ (eq.getName(), "MultiBand EQ");
    EXPECT_EQ (eq.processorTypeId, 5);
    EXPECT_FALSE (eq.loadDefaultPresetOnPrepare);
    ASSERT_EQ (eq.params.size(), 7);

    EXPECT_EQ (eq.params[0]->getValueObject(), eq.mixParam.getValueObject());
    const char* gainNames[] = { "Low", "Mid", "Mid Hi", "Hi" };
    for (int b = 0; b < 4; ++b)
    {
        SCOPED_TRACE (gainNames[b]);
        // Entry 0 is the mix, so band b sits at index b + 1.
        auto* p = eq.params[b + 1];
        EXPECT_EQ (p->getName (100), gainNames[b]);
        EXPECT_EQ (p->getUnits(), "dB");
        EXPECT_EQ (p->getMaxRange().start, -80.0f);
        EXPECT_EQ (p->getMaxRange().end, 6.0f);
        EXPECT_NEAR (p->getCurrentValue(), 0.0f, 1.0e-4f);
        EXPECT_NEAR (p->getMaxRange().convertFrom0to1 (0.5f), 0.0f, 1.0e-3f); // skewed around 0 dB
    }

    EXPECT_EQ (eq.params[5]->getName (100), "Freq Lo");
    EXPECT_EQ (eq.params[6]->getName (100), "Freq Hi");
    EXPECT_EQ (eq.params[5]->getUnits(), "Hz");
    EXPECT_NEAR (eq.params[5]->getCurrentValue(), 200.0f, 0.2f);
    EXPECT_NEAR (eq.params[6]->getCurrentValue(), 8000.0f, 1.0f);
    // The Mel mapping of the shared spectrum range: 800 Hz at the middle.
    EXPECT_NEAR (eq.params[5]->getMaxRange().convertFrom0to1 (0.5f), 800.0f, 1.0f);
}

TEST (MultiBandEQProcessor, ResponseFollowsTheCrossoverStructureForEveryGainSetting)
{
    struct Row
    {
        const char* name;
        std::array<float, 4> gainsDb;
        float loHz, hiHz;
    };
    const Row rows[] = {
        { "unity, default crossovers", { 0.0f, 0.0f, 0.0f, 0.0f }, 200.0f, 8000.0f },
        { "unity, close crossovers", { 0.0f, 0.0f, 0.0f, 0.0f }, 500.0f, 1500.0f },
        { "low at -80 dB", { -80.0f, 0.0f, 0.0f, 0.0f }, 200.0f, 8000.0f },
        { "mid cut, mid hi boost", { 0.0f, -12.0f, 6.0f, 0.0f }, 300.0f, 5000.0f },
        { "hi at -24 dB", { 0.0f, 0.0f, 0.0f, -24.0f }, 200.0f, 8000.0f },
    };
    const auto frequencies = logSpacedFrequencies (20.0, 20000.0, 41);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MultiBandEQProcessor eq;
        MidiParam* gainParams[] = { &eq.lowGain, &eq.midGain, &eq.midHiGain, &eq.hiGain };
        std::array<double, 4> linear {};
        for (int b = 0; b < 4; ++b)
        {
            setInUnits (*gainParams[b], row.gainsDb[(size_t) b]);
            // Taken from the stored parameter through the processor's own conversion, so rounding
            // in the range does not count as a filter error.
            linear[(size_t) b] = MultiBandEQProcessor::gainForDb (gainParams[b]->getCurrentValue());
        }
        setInUnits (eq.freqLo, row.loHz);
        setInUnits (eq.freqHi, row.hiHz);
        // Preparing after the parameters are set makes the smoothers start at their targets.
        // Otherwise the impulse would be measured while gains and crossovers were still moving.
        eq.prepareToPlay (rate, blockSize);

        const double lo = eq.freqLo.getCurrentValue(), hi = eq.freqHi.getCurrentValue();
        // One second of output at this rate, which leaves room for the low-frequency tail to
        // decay.
        const auto response = impulseResponse (eq, 48000);

        double worstDeviation = 0.0, lowest = 0.0, highest = -1000.0;
        for (const double f : frequencies)
        {
            const double measured = impulseResponseGainDb (response, rate, f);
            const double expected = expectedDb (f, lo, hi, linear);
            worstDeviation = std::max (worstDeviation, std::abs (measured - expected));
            lowest = std::min (lowest, measured);
            highest = std::max (highest, measured);
            // Deep in a cut, tiny absolute errors become large decibel errors, so only an upper
            // limit is checked there. With the low band at -80 dB, the 200 Hz high-pass itself
            // passes only about -80 dB at 20 Hz.
            if (expected > -70.0)
                EXPECT_NEAR (measured, expected, 0.05) << "at " << f << " Hz";
            else
                EXPECT_LT (measured, -65.0) << "at " << f << " Hz";
        }

        // The comparison is with an all-zero array, so this applies only to the rows with every
        // band at 0 dB.
        if (row.gainsDb == std::array<float, 4> {})
        {
            // Unity gains: the two uncompensated all-passes leave a shallow dip around the middle split,
            // nothing else. The structure puts it at cos of half their phase difference (about -0.9 dB
            // for 200 Hz / 8 kHz); the measured response must stay inside that and never rise above 0 dB.
            double boundDb = 0.0;
            // A finer grid than the 41 measured points, so the bottom of the model's dip is not
            // missed between them.
            for (const double f : logSpacedFrequencies (20.0, 20000.0, 400))
                boundDb = std::min (boundDb, expectedDb (f, lo, hi, linear));
            EXPECT_GE (lowest, boundDb - 0.05);
            EXPECT_LE (highest, 0.05);
            std::cout << "[flatness] " << row.name << ": " << lowest << " .. " << highest << " dB (structure's bound "
                      << boundDb << " dB)\n";
        }
        std::cout << "[crossover] " << row.name << ": worst deviation from the structure " << worstDeviation << " dB\n";
    }
}

TEST (MultiBandEQProcessor, CrossoverFrequenciesAreClamped)
{
    struct Row
    {
        const char* name;
        float freqLo, freqHi;
        float lo, hi;
    };
    const Row rows[] = {
        { "defaults", 200.0f, 8000.0f, 200.0f, 8000.0f },
        { "hi below lo follows 10 Hz above", 1000.0f, 500.0f, 1000.0f, 1010.0f },
        { "lo at the top stops at 18 kHz", 20000.0f, 8000.0f, 18000.0f, 18010.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MultiBandEQProcessor eq;
        setInUnits (eq.freqLo, row.freqLo);
        setInUnits (eq.freqHi, row.freqHi);
        eq.prepareToPlay (rate, blockSize);

        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();
        juce::MidiBuffer midi;
        // One silent block is run first, so the coefficients read below are those in force after
        // processing.
        eq.process (block, midi);

        // The pre-warped coefficient for a frequency. Dividing a section's g by it gives 1 when
        // the section is tuned there.
        const auto gFor = [] (double hz) { return (float) std::tan (juce::MathConstants<double>::pi * hz / rate); };
        const double lo = row.lo, hi = row.hi;
        // The parameters hold Mel-rounded values: compare on the frequency scale, within 0.05 %.
        EXPECT_NEAR (eq.sections[3].g / gFor (lo), 1.0f, 5.0e-4f);
        EXPECT_NEAR (eq.sections[6].g / gFor (hi), 1.0f, 5.0e-4f);
        // Section 0 belongs to the middle split, so it must follow the clamped frequencies: 1000
        // and 1010 Hz give about 1005 Hz.
        EXPECT_NEAR (eq.sections[0].g / gFor (std::sqrt (lo * hi)), 1.0f, 5.0e-4f);
        EXPECT_FLOAT_EQ (eq.sections[4].g, eq.sections[3].g);
        EXPECT_FLOAT_EQ (eq.sections[8].g, eq.sections[6].g);
        // R is 1 / (2Q), so a Q of 0.7071 gives the same number back.
        EXPECT_NEAR (eq.sections[0].R, 0.70710677f, 1.0e-6f);
    }

    // Every section stops at 0.45 of the sample rate.
    MultiBandEQProcessor::SVFSection section;
    section.sampleRate = 32000.0;
    // 0.45 of 32 kHz is 14.4 kHz, so the requested 18 kHz is cut to that.
    section.setFrequency (18000.0f, 0.7071f);
    EXPECT_FLOAT_EQ (section.g, (float) std::tan (juce::MathConstants<double>::pi * 0.45));
    // Both arguments are below their floors: 5 Hz is raised to 20 Hz, and Q 0.01 to 0.05, which
    // makes R 1 / 0.1 = 10.
    section.setFrequency (5.0f, 0.01f);
    EXPECT_FLOAT_EQ (section.g, (float) std::tan (juce::MathConstants<double>::pi * 20.0 / 32000.0));
    EXPECT_FLOAT_EQ (section.R, 10.0f); // Q floored at 0.05
}

TEST (MultiBandEQProcessor, GainsGlideLinearlyAndCrossoversExponentiallyOver20Ms)
{
    MultiBandEQProcessor eq;
    eq.prepareToPlay (rate, blockSize); // 960-step ramps
    // Half of the 960-step ramp, so two calls to process cover it exactly.
    juce::AudioBuffer<float> block (2, 480);
    block.clear();
    juce::MidiBuffer midi;

    // Set after the prepare, so these become targets to glide to instead of starting values.
    setInUnits (eq.lowGain, -80.0f);
    setInUnits (eq.freqLo, 2000.0f);
    const float lowTarget = MultiBandEQProcessor::gainForDb (eq.lowGain.getCurrentValue());
    const float freqTarget = eq.freqLo.getCurrentValue();
    const float freqStart = 200.0f;

    eq.process (block, midi); // halfway
    EXPECT_NEAR (eq.bandGainSmoothers[0].getCurrentValue(), 0.5f * (1.0f + lowTarget), 1.0e-4f);
    // An exponential glide is halfway at the geometric mean. A linear one would be at 1100 Hz
    // here, far outside the tolerance.
    EXPECT_NEAR (eq.freqLoSmoother.getCurrentValue(), std::sqrt (freqStart * freqTarget), 1.0f); // about 632.5 Hz
    // The filter has to be tuned to the gliding frequency, not to its target, when the block ends.
    EXPECT_NEAR (eq.sections[3].g,
                 (float) std::tan (juce::MathConstants<double>::pi * eq.freqLoSmoother.getCurrentValue() / rate),
                 1.0e-6f);
    EXPECT_FLOAT_EQ (eq.bandGainSmoothers[1].getCurrentValue(), 1.0f); // untouched bands stay

    eq.process (block, midi); // the end of the ramp
    EXPECT_FLOAT_EQ (eq.bandGainSmoothers[0].getCurrentValue(), lowTarget);
    EXPECT_FLOAT_EQ (eq.freqLoSmoother.getCurrentValue(), freqTarget);
    EXPECT_FALSE (eq.freqLoSmoother.isSmoothing());

    // A prepare snaps every glide to the current values.
    setInUnits (eq.midGain, -12.0f);
    // No block runs between the change and this call, so only the prepare can have moved the
    // smoother from 1.0 to about 0.251.
    eq.prepareToPlay (rate, blockSize);
    EXPECT_FALSE (eq.bandGainSmoothers[1].isSmoothing());
    EXPECT_NEAR (eq.bandGainSmoothers[1].getCurrentValue(), std::pow (10.0f, -12.0f / 20.0f), 1.0e-3f);
}

TEST (MultiBandEQProcessor, MonoBuffersPassUntouchedAndStereoReachesTheSpectrumFeed)
{
    MultiBandEQProcessor eq;
    // A 100 Hz sine lies below the 200 Hz split, so this cut would clearly alter it if the mono
    // buffer were filtered.
    setInUnits (eq.lowGain, -80.0f);
    eq.prepareToPlay (rate, blockSize);
    juce::MidiBuffer midi;

    auto mono = makeSine (1, blockSize, rate, 100.0, 0.5f);
    // process writes into its argument, so the comparison needs a separate copy of the input.
    const auto before = mono;
    eq.process (mono, midi);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (mono.getSample (0, i), before.getSample (0, i)) << "sample " << i;
    EXPECT_EQ (eq.spectrumFeed.getNumQueuedSamples(), 0);

    auto stereo = makeSine (2, blockSize, rate, 100.0, 0.5f);
    {
        // The probe lives only in this scope and starts after the sine buffer is built, so that
        // buffer's own allocation is not counted.
        AllocationProbe probe;
        eq.process (stereo, midi);
        EXPECT_EQ (probe.count(), 0);
    }
    // Exactly one block is queued: the mono call added nothing, and the stereo call counts frames,
    // not samples per channel.
    EXPECT_EQ (eq.spectrumFeed.getNumQueuedSamples(), blockSize);
    EXPECT_EQ (eq.spectrumFeed.fftSize.load(), 8192); // prepared with the EQ
}
