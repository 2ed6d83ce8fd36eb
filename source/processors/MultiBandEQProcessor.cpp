#include "processors/MultiBandEQProcessor.h"

#include <cmath>

#include "dsp/analysis/SpectrumRange.h"

//==============================================================================
void MultiBandEQProcessor::SVFSection::setFrequency (float frequencyHz, float q) noexcept
{
    const auto limit = juce::jmax (20.0, 0.45 * sampleRate);
    const auto f = juce::jlimit (20.0, limit, (double) frequencyHz);
    g = (float) std::tan (juce::MathConstants<double>::pi * f / sampleRate);
    R = 1.0f / (2.0f * juce::jmax (q, 0.05f));
}

MultiBandEQProcessor::SVFSection::Outputs MultiBandEQProcessor::SVFSection::step (float x, int channel) noexcept
{
    float& s1 = channel == 0 ? s1L : s1R;
    float& s2 = channel == 0 ? s2L : s2R;

    const float hp = (x - (2.0f * R + g) * s1 - s2) / (1.0f + 2.0f * R * g + g * g);
    const float u = g * hp;
    const float bp = s1 + u;
    s1 = bp + u;
    const float lp = s2 + g * bp;
    s2 = lp + g * bp;
    return { hp, lp };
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
        param->setNormalisedValue (param->getMaxRange().convertTo0to1 (hz), false);
        params.add (param);
    }

    registerParameters();
}

MultiBandEQProcessor::~MultiBandEQProcessor() = default;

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
        {
            sections[3 * split + k].g = first.g;
            sections[3 * split + k].R = first.R;
        }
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

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    auto& s = sections;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float f1 = freqLoSmoother.getNextValue();
        const float f2 = freqHiSmoother.getNextValue();
        setSectionFrequencies (f1, f2);

        const float gLow = bandGainSmoothers[0].getNextValue();
        const float gMid = bandGainSmoothers[1].getNextValue();
        const float gMidHi = bandGainSmoothers[2].getNextValue();
        const float gHi = bandGainSmoothers[3].getNextValue();

        for (int c = 0; c < 2; ++c)
        {
            float* samples = c == 0 ? left : right;
            const auto split = s[0].step (samples[i], c);
            const float lowBranch = s[1].step (split.lp, c).lp;
            const float highBranch = s[2].step (split.hp, c).hp;

            const auto lowSplit = s[3].step (lowBranch, c);
            const float low = s[4].step (lowSplit.lp, c).lp;
            const float lowMid = s[5].step (lowSplit.hp, c).hp;

            const auto highSplit = s[6].step (highBranch, c);
            const float highMid = s[7].step (highSplit.lp, c).lp;
            const float high = s[8].step (highSplit.hp, c).hp;

            samples[i] = lowMid * gMid + low * gLow + highMid * gMidHi + high * gHi;
        }
    }

    spectrumFeed.processBlock (buffer, midi);
}
