#include "processors/MultiBandEQProcessor.h"

#include <algorithm>
#include <cmath>

#include "dsp/analysis/SpectrumRange.h"
#include "dsp/FloatLanes.h"
#include "dsp/TargetBuilds.h"

namespace
{
using floatlanes::Lanes;
using floatlanes::make;

/** One level of the crossover tree: both channels of two sections side by side, each lane computing what
    SVFSection::step computes. */
struct Level
{
    Lanes g, k, h, s1, s2;

    void step (Lanes x, Lanes& hp, Lanes& lp) noexcept
    {
        hp = (x - k * s1 - s2) * h;
        const Lanes u = g * hp;
        const Lanes bp = s1 + u;
        s1 = bp + u;
        lp = s2 + g * bp;
        s2 = lp + g * bp;
    }
};

// On x86-64 the skewed run is also built for AVX2 and AVX-512 (three-operand forms: fewer copies between
// registers and spills; see dsp/TargetBuilds.h). The file is compiled without contraction (see CMakeLists.txt),
// so every build does the same float operations in the same order and gives the same values.

/** The tree over numSamples samples with fixed coefficients, the levels run skewed: one pass takes level A
    to sample i, B to i - 1, C to i - 2 and D, E to i - 3, so the steps of a pass do not wait for each other.
    Each section still steps through the samples in order, so every value is the one the level-by-level
    order gives. With unityGains the band gains are all exactly 1 and the products by them are left out
    (a product by 1 is the value itself). */
template <bool unityGains, typename NextGains>
FERVANE_KERNEL_BODY void runSkewed (Level (&levels)[5], float* left, float* right, int numSamples,
                                    NextGains nextGains) noexcept
{
    Level a = levels[0], b = levels[1], c = levels[2], d = levels[3], e = levels[4];

    // The steps are inlined whole, so that each build runs them with its own instructions.
    // The outputs of levels A, B and C that the next level takes in.
    Lanes hpA {}, lpA {}, hpB {}, lpB {}, hpC {}, lpC {};
    auto stepA = [&] (int i) FERVANE_KERNEL_LAMBDA { a.step (make (left[i], right[i], left[i], right[i]), hpA, lpA); };
    auto stepB = [&]() FERVANE_KERNEL_LAMBDA
    { b.step (make (lpA[0], lpA[1], hpA[0], hpA[1]), hpB, lpB); }; // low and high branch
    auto stepC = [&]() FERVANE_KERNEL_LAMBDA
    { c.step (make (lpB[0], lpB[1], hpB[2], hpB[3]), hpC, lpC); }; // low and high split
    auto stepDE = [&] (int i) FERVANE_KERNEL_LAMBDA
    {
        Lanes hpD, lpD, hpE, lpE;
        d.step (make (lpC[0], lpC[1], hpC[0], hpC[1]), hpD, lpD); // low, low mid
        e.step (make (lpC[2], lpC[3], hpC[2], hpC[3]), hpE, lpE); // high mid, high

        if constexpr (unityGains)
        {
            left[i] = hpD[2] + lpD[0] + lpE[0] + hpE[2];
            right[i] = hpD[3] + lpD[1] + lpE[1] + hpE[3];
        }
        else
        {
            const std::array<float, 4> gain = nextGains();
            left[i] = hpD[2] * gain[1] + lpD[0] * gain[0] + lpE[0] * gain[2] + hpE[2] * gain[3];
            right[i] = hpD[3] * gain[1] + lpD[1] * gain[0] + lpE[1] * gain[2] + hpE[3] * gain[3];
        }
    };
    // A pass at the run's start or end, where some levels have no sample yet or any more.
    auto edgePass = [&] (int i) FERVANE_KERNEL_LAMBDA
    {
        if (i >= 3)
            stepDE (i - 3);
        if (i >= 2 && i < numSamples + 2)
            stepC();
        if (i >= 1 && i < numSamples + 1)
            stepB();
        if (i < numSamples)
            stepA (i);
    };

    int i = 0;
    for (; i < 3; ++i)
        edgePass (i);
    for (; i < numSamples; ++i)
    {
        stepDE (i - 3);
        stepC();
        stepB();
        stepA (i);
    }
    for (; i < numSamples + 3; ++i)
        edgePass (i);

    levels[0] = a;
    levels[1] = b;
    levels[2] = c;
    levels[3] = d;
    levels[4] = e;
}
} // namespace

//==============================================================================
void MultiBandEQProcessor::SVFSection::setFrequency (float frequencyHz, float q) noexcept
{
    const auto limit = juce::jmax (20.0, 0.45 * sampleRate);
    const auto f = juce::jlimit (20.0, limit, (double) frequencyHz);
    g = (float) std::tan (juce::MathConstants<double>::pi * f / sampleRate);
    R = 1.0f / (2.0f * juce::jmax (q, 0.05f));
    k = 2.0f * R + g;
    h = 1.0f / (1.0f + 2.0f * R * g + g * g);
}

//==============================================================================
juce::NormalisableRange<float> MultiBandEQProcessor::SpectrumFrequencyRangeCopy()
{
    return SpectrumFrequencyRange();
}

float MultiBandEQProcessor::gainForDb (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

MultiBandEQProcessor::MultiBandEQProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    processorTypeId = typeId;
    loadDefaultPresetOnPrepare = false;

    params.add (createProxy (mixParam));

    for (auto* gain : gainParams())
    {
        gain->setRange (-80.0f, 6.0f);
        gain->setUnits ("dB");
        gain->setSkewForCentre (0.0f);
        gain->setDefaultValue (0.0f, false);
        gain->setNormalisedValue (gain->getMaxRange().convertTo0to1 (0.0f), false);
        params.add (gain);
    }

    for (auto [param, hz] : { std::pair<MidiParam*, float> { &freqLo, 200.0f }, { &freqHi, 8000.0f } })
    {
        param->setUnits ("Hz");
        param->setSkew (0.3f);
        param->setDefaultValue (hz, false);
        param->setNormalisedValue (param->getMaxRange().convertTo0to1 (hz), false);
        params.add (param);
    }

    registerParameters();
}

MultiBandEQProcessor::~MultiBandEQProcessor()
{
    // No reply, rescan or restore may call into it once its own part starts to go.
    stopBackgroundWork();
}

void MultiBandEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    spectrumFeed.setPlayHead (newPlayHead);
}

//==============================================================================
void MultiBandEQProcessor::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);

    const int rampSteps = (int) std::floor (sampleRate * 0.02);
    auto gains = gainParams();
    for (size_t b = 0; b < bandGainSmoothers.size(); ++b)
    {
        bandGainSmoothers[b].reset (rampSteps);
        bandGainSmoothers[b].setCurrentAndTargetValue (gainForDb (gains[b]->getCurrentValue()));
    }
    freqLoSmoother.reset (rampSteps);
    freqLoSmoother.setCurrentAndTargetValue (freqLo.getCurrentValue());
    freqHiSmoother.reset (rampSteps);
    freqHiSmoother.setCurrentAndTargetValue (freqHi.getCurrentValue());

    for (auto& section : sections)
    {
        section.sampleRate = sampleRate;
        section.reset();
    }

    sectionsLoHz = sectionsHiHz = -1.0f;
    if (getSampleRate() > 0.0)
        setSectionFrequencies (freqLoSmoother.getCurrentValue(), freqHiSmoother.getCurrentValue());

    spectrumFeed.prepareToPlay (sampleRate, blockSize);
}

void MultiBandEQProcessor::setSectionFrequencies (float f1, float f2) noexcept
{
    // Identical inputs give identical coefficients: skip the nine tangents while nothing glides.
    if (f1 == sectionsLoHz && f2 == sectionsHiHz)
        return;
    sectionsLoHz = f1;
    sectionsHiHz = f2;

    const float lo = juce::jlimit (20.0f, 18000.0f, f1);
    const float hi = f2 < lo + 10.0f ? lo + 10.0f : juce::jmin (f2, 20000.0f);
    const float mid = std::sqrt (lo * hi);

    // The three sections of a split share one coefficient set: one tangent per split (this runs per
    // sample while a crossover glides).
    const float splitHz[3] = { mid, lo, hi };
    for (size_t split = 0; split < 3; ++split)
    {
        auto& first = sections[3 * split];
        first.setFrequency (splitHz[split], crossoverQ);
        for (size_t k = 1; k < 3; ++k)
            sections[3 * split + k].copyCoefficients (first);
    }
}

void MultiBandEQProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (buffer.getNumChannels() < 2)
        return;

    auto gains = gainParams();
    for (size_t b = 0; b < bandGainSmoothers.size(); ++b)
        bandGainSmoothers[b].setTargetValue (gainForDb (gains[b]->getCurrentValue()));

    freqLoSmoother.setTargetValue (freqLo.getCurrentValue());
    freqHiSmoother.setTargetValue (freqHi.getCurrentValue());

    // The sections' coefficients change only while a crossover glides.
    const bool gliding = freqLoSmoother.isSmoothing() || freqHiSmoother.isSmoothing();
    setSectionFrequencies (freqLoSmoother.getCurrentValue(), freqHiSmoother.getCurrentValue());

    // The tree runs level by level with both channels and the sections of one level side by side in four
    // lanes; each lane computes what SVFSection::step computes. Levels (lanes):
    //   A: section 0 (L, R, L, R)   B: 1, 2 (L, R each)   C: 3, 6   D: 4, 5 and 7, 8
    auto& s = sections;
    auto laneSections = [&s] (size_t a, size_t b) { return std::array<SVFSection*, 2> { &s[a], &s[b] }; };
    const std::array<SVFSection*, 2> levelSections[5] = { laneSections (0, 0), laneSections (1, 2), laneSections (3, 6),
                                                          laneSections (4, 5), laneSections (7, 8) };
    Level levels[5];
    auto loadCoefficients = [&]
    {
        for (size_t l = 0; l < 5; ++l)
        {
            const auto& p = levelSections[l];
            levels[l].g = make (p[0]->g, p[0]->g, p[1]->g, p[1]->g);
            levels[l].k = make (p[0]->k, p[0]->k, p[1]->k, p[1]->k);
            levels[l].h = make (p[0]->h, p[0]->h, p[1]->h, p[1]->h);
        }
    };
    loadCoefficients();
    for (size_t l = 0; l < 5; ++l)
    {
        const auto& p = levelSections[l];
        levels[l].s1 = make (p[0]->s1L, p[0]->s1R, p[1]->s1L, p[1]->s1R);
        levels[l].s2 = make (p[0]->s2L, p[0]->s2R, p[1]->s2L, p[1]->s2R);
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    const int numSamples = buffer.getNumSamples();

    // The outputs of levels A, B and C that the next level takes in.
    Lanes hpA {}, lpA {}, hpB {}, lpB {}, hpC {}, lpC {};
    auto stepA = [&] (int i) { levels[0].step (make (left[i], right[i], left[i], right[i]), hpA, lpA); };
    auto stepB = [&] { levels[1].step (make (lpA[0], lpA[1], hpA[0], hpA[1]), hpB, lpB); }; // low and high branch
    auto stepC = [&] { levels[2].step (make (lpB[0], lpB[1], hpB[2], hpB[3]), hpC, lpC); }; // low and high split
    auto stepDE = [&] (int i, const std::array<float, 4>& gain)
    {
        Lanes hpD, lpD, hpE, lpE;
        levels[3].step (make (lpC[0], lpC[1], hpC[0], hpC[1]), hpD, lpD); // low, low mid
        levels[4].step (make (lpC[2], lpC[3], hpC[2], hpC[3]), hpE, lpE); // high mid, high

        left[i] = hpD[2] * gain[1] + lpD[0] * gain[0] + lpE[0] * gain[2] + hpE[2] * gain[3];
        right[i] = hpD[3] * gain[1] + lpD[1] * gain[0] + lpE[1] * gain[2] + hpE[3] * gain[3];
    };

    // The band gains of the next sample: Low, Mid, Mid Hi, Hi. While none glides they are the targets,
    // read once for the block.
    auto& bg = bandGainSmoothers;
    const bool gainsGlide = std::any_of (bg.begin(), bg.end(), [] (const auto& sm) { return sm.isSmoothing(); });
    const std::array<float, 4> restingGains { bg[0].getTargetValue(), bg[1].getTargetValue(), bg[2].getTargetValue(),
                                              bg[3].getTargetValue() };

    auto nextGains = [&]() FERVANE_KERNEL_LAMBDA
    {
        if (! gainsGlide)
            return restingGains;
        return std::array<float, 4> { bg[0].getNextValue(), bg[1].getNextValue(), bg[2].getNextValue(),
                                      bg[3].getNextValue() };
    };

    if (gliding)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            setSectionFrequencies (freqLoSmoother.getNextValue(), freqHiSmoother.getNextValue());
            loadCoefficients();
            stepA (i);
            stepB();
            stepC();
            stepDE (i, nextGains());
        }
    }
    else if (! gainsGlide && restingGains == std::array<float, 4> { 1.0f, 1.0f, 1.0f, 1.0f })
    {
        targetbuilds::run<targetbuilds::Level::avx512> (
            [&]() FERVANE_KERNEL_LAMBDA { runSkewed<true> (levels, left, right, numSamples, nextGains); });
    }
    else
    {
        targetbuilds::run<targetbuilds::Level::avx512> (
            [&]() FERVANE_KERNEL_LAMBDA { runSkewed<false> (levels, left, right, numSamples, nextGains); });
    }

    // Level A's upper lanes repeat its lower ones.
    for (size_t l = 0; l < 5; ++l)
    {
        const auto& p = levelSections[l];
        const size_t upper = l == 0 ? 0 : 2;
        p[0]->s1L = levels[l].s1[0];
        p[0]->s1R = levels[l].s1[1];
        p[0]->s2L = levels[l].s2[0];
        p[0]->s2R = levels[l].s2[1];
        if (l > 0)
        {
            p[1]->s1L = levels[l].s1[upper];
            p[1]->s1R = levels[l].s1[upper + 1];
            p[1]->s2L = levels[l].s2[upper];
            p[1]->s2R = levels[l].s2[upper + 1];
        }
    }

    spectrumFeed.processBlock (buffer, midi);
}
