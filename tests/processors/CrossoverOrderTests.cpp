/*
 * Runs the crossover EQ and a reference model side by side on the same blocks and takes the
 * largest difference per stage. The reference starts as a copy of the prepared EQ's sections and
 * smoothers; from then on each side advances its own state, so both must see the same blocks in
 * the same order. Targets are set through the EQ's parameters, read back, and handed to the
 * reference, which keeps parameter rounding out of the comparison. State, programme position and
 * block counter run on from stage to stage, so a stage begins where the one before it ended.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "processors/MultiBandEQProcessor.h"
#include "support/ProgrammeSignal.h"

// The crossover EQ gives what its earlier sample-by-sample order gave (kept below, one section at a time:
// every section stepped through the tree for one sample before the next sample starts) within 1e-5, over a
// programme in blocks of several lengths down to one sample, while the band gains rest at 0 dB, start to
// move, glide back, and while the crossover frequencies glide.
namespace
{
// Takes a value in the parameter's own units and maps it to 0..1 through the range, because the
// setter works on normalised values. The range may round, so the value held afterwards can differ
// slightly from the one asked for.
void setInUnits (MidiParam& p, float value)
{
    p.setNormalisedValue (p.getMaxRange().convertTo0to1 (value), false);
}

/** The crossover as it ran before: the sections' tree for each sample in turn. */
struct EarlierCrossover
{
    // Three groups of three: 0 to 2 split at the middle frequency, 3 to 5 at the low one, 6 to 8
    // at the high one. Within a group the coefficients are equal but each section has its own
    // state.
    std::array<MultiBandEQProcessor::SVFSection, 9> sections;
    // Gain factors, not decibels, in the order low, mid, mid-high, high.
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, 4> gains;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> freqLo, freqHi;

    // Call this after the EQ's prepareToPlay and before its first block, so that both sides start
    // from equal filter states and smoother positions.
    void copyFrom (const MultiBandEQProcessor& eq)
    {
        sections = eq.sections;
        gains = eq.bandGainSmoothers;
        freqLo = eq.freqLoSmoother;
        freqHi = eq.freqHiSmoother;
    }

    // Keeps the two frequencies ordered and at least 10 Hz apart, then puts the first split at
    // their geometric mean. For 200 and 8000 Hz the middle is about 1265 Hz; for 5000 and 3000 Hz
    // the upper one becomes 5010.
    void setFrequencies (float f1, float f2)
    {
        const float lo = juce::jlimit (20.0f, 18000.0f, f1);
        const float hi = f2 < lo + 10.0f ? lo + 10.0f : juce::jmin (f2, 20000.0f);
        const float splitHz[3] = { std::sqrt (lo * hi), lo, hi };
        for (size_t split = 0; split < 3; ++split)
        {
            sections[3 * split].setFrequency (splitHz[split], MultiBandEQProcessor::crossoverQ);
            for (size_t k = 1; k < 3; ++k)
                sections[3 * split + k].copyCoefficients (sections[3 * split]);
        }
    }

    void process (juce::AudioBuffer<float>& buffer, const std::array<float, 4>& gainDb, float loHz, float hiHz)
    {
        for (size_t b = 0; b < 4; ++b)
            gains[b].setTargetValue (MultiBandEQProcessor::gainForDb (gainDb[b]));
        freqLo.setTargetValue (loHz);
        freqHi.setTargetValue (hiHz);
        // Decided once per block: if a glide ends inside the block, the remaining samples still
        // recompute the coefficients, at the target frequencies. Without a glide, the coefficients
        // set on the next line serve the whole block.
        const bool gliding = freqLo.isSmoothing() || freqHi.isSmoothing();
        setFrequencies (freqLo.getCurrentValue(), freqHi.getCurrentValue());

        auto& s = sections;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (gliding)
                setFrequencies (freqLo.getNextValue(), freqHi.getNextValue());
            // The smoothers advance once per sample, outside the channel loop, so both channels
            // get the same gain.
            const float gLow = gains[0].getNextValue(), gMid = gains[1].getNextValue();
            const float gMidHi = gains[2].getNextValue(), gHi = gains[3].getNextValue();
            for (int ch = 0; ch < 2; ++ch)
            {
                const float x = buffer.getSample (ch, i);
                // A parent section must be stepped before its children, which take its output of
                // this same sample. Sections 1 and 2 repeat the first split, then 3 and 6 open the
                // two outer splits and 4, 5, 7 and 8 complete them.
                const auto a = s[0].step (x, ch);
                const auto lowHalf = s[1].step (a.lp, ch);
                const auto highHalf = s[2].step (a.hp, ch);
                const auto lowSplit = s[3].step (lowHalf.lp, ch);
                const auto highSplit = s[6].step (highHalf.hp, ch);
                const auto low = s[4].step (lowSplit.lp, ch);
                const auto lowMid = s[5].step (lowSplit.hp, ch);
                const auto highMid = s[7].step (highSplit.lp, ch);
                const auto high = s[8].step (highSplit.hp, ch);
                buffer.setSample (ch, i, lowMid.hp * gMid + low.lp * gLow + highMid.lp * gMidHi + high.hp * gHi);
            }
        }
    }
};

TEST (CrossoverOrder, OutputEqualsTheSampleBySampleTreeWhileGainsAndFrequenciesMove)
{
    const double rate = 48000.0;
    const auto programme = ProgrammeSignal::make (rate, -14.0f);

    MultiBandEQProcessor eq;
    eq.prepareToPlay (rate, 512);
    EarlierCrossover earlier;
    earlier.copyFrom (eq);

    struct Stage
    {
        const char* name;
        std::array<float, 4> gainDb;
        float loHz, hiHz;
    };
    const Stage stages[] = {
        { "all bands at 0 dB", { 0.0f, 0.0f, 0.0f, 0.0f }, 200.0f, 8000.0f },
        { "one gain starts to move", { 0.0f, -6.0f, 0.0f, 0.0f }, 200.0f, 8000.0f },
        { "every gain moves", { -3.0f, 2.0f, -2.0f, 3.0f }, 200.0f, 8000.0f },
        { "frequencies glide", { -3.0f, 2.0f, -2.0f, 3.0f }, 350.0f, 5000.0f },
        { "back at 0 dB", { 0.0f, 0.0f, 0.0f, 0.0f }, 350.0f, 5000.0f },
        { "frequencies and gains together", { 6.0f, -80.0f, 0.0f, -12.0f }, 90.0f, 12000.0f },
    };
    const int blockLengths[] = { 512, 1, 2, 3, 4, 5, 127, 300, 64 };

    int position = 0, block = 0;
    juce::MidiBuffer midi;
    for (const auto& stage : stages)
    {
        SCOPED_TRACE (stage.name);
        setInUnits (eq.lowGain, stage.gainDb[0]);
        setInUnits (eq.midGain, stage.gainDb[1]);
        setInUnits (eq.midHiGain, stage.gainDb[2]);
        setInUnits (eq.hiGain, stage.gainDb[3]);
        setInUnits (eq.freqLo, stage.loHz);
        setInUnits (eq.freqHi, stage.hiHz);
        // The values the parameters hold (the ranges' rounding), for the earlier order too.
        const std::array<float, 4> heldDb { eq.lowGain.getCurrentValue(), eq.midGain.getCurrentValue(),
                                            eq.midHiGain.getCurrentValue(), eq.hiGain.getCurrentValue() };

        double worst = 0.0;
        // The block counter is not reset per stage, so stages meet the lengths at different points
        // of the cycle. The first stage takes 44 blocks (5026 samples), and the second therefore
        // begins with the length 64.
        for (int done = 0; done < 4800; ++block)
        {
            const int n = blockLengths[block % (int) std::size (blockLengths)];
            juce::AudioBuffer<float> ours (2, n), theirs (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ours.setSample (ch, i, programme.getSample (ch, (position + i) % programme.getNumSamples()));
            // Copied before the EQ runs, since both sides overwrite their buffer in place.
            theirs.makeCopyOf (ours);

            eq.process (ours, midi);
            earlier.process (theirs, heldDb, eq.freqLo.getCurrentValue(), eq.freqHi.getCurrentValue());
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    worst = std::max (worst, (double) std::abs (ours.getSample (ch, i) - theirs.getSample (ch, i)));
            position += n;
            done += n;
        }
        EXPECT_LE (worst, 1.0e-5);
    }
}
} // namespace
