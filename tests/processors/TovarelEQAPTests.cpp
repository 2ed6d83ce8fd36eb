#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

#include "support/AllocationProbe.h"
#include "dsp/analysis/SpectrumRange.h"
#include "processors/TovarelEQAP.h"
#include "support/ProgrammeSignal.h"
#include "support/TestSupport.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
/** The spectrum feeds run the sub-processor frame on the block, whose 50 ms fade-in after prepare (wet and dry
    of the same samples) rounds the signal by about -100 dB; after it the feeds leave the samples untouched. */
constexpr float analyserFadeTolerance = 5.0e-5f;

void setInUnits (MidiParam& p, float value)
{
    p.setNormalisedValue (p.getMaxRange().convertTo0to1 (value), false);
}

/** A prepared EQ with every band out of use and its limiter off, so tests switch on what they look at. */
struct QuietEQ
{
    QuietEQ()
    {
        for (auto* band : eq.bands)
        {
            band->inUse = false;
            band->enabled = false;
        }
        eq.limiter.setEnabled (false);
        eq.prepareToPlay (rate, blockSize);
    }

    /** Runs the block hook once. */
    void run (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        eq.process (buffer, midi);
    }

    TovarelEQAP eq;
};

/** The EQ's block as it ran before settled bands were chained, kept as the reference: every band on its own over
    the whole block, in band order, between the spectrum feeds, the post gain and the limiter. */
void processBandByBand (TovarelEQAP& eq, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    eq.inputAnalyser.processBlock (buffer, midi);
    for (int ch = 0; ch < numChannels; ++ch)
        eq.dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    for (int i = 0; i < TovarelEQAP::numBands; ++i)
    {
        auto& band = *eq.bands.getUnchecked (i);
        if (! (band.inUse.load() && band.enabled.load()))
            continue;

        band.setCutoff (eq.getBandParameter (i, 0)->getCurrentValue());
        band.setResonance (eq.getBandParameter (i, 1)->getCurrentValue());
        band.setDrive (eq.getBandParameter (i, 2)->getCurrentValue());
        band.setOrder (eq.getBandParameter (i, 3)->getCurrentValue());

        const bool left = band.useLeft.load(), right = band.useRight.load();
        if (left && right)
        {
            juce::dsp::AudioBlock<float> block (buffer);
            band.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
        else
        {
            if (left)
                band.processMono (buffer.getWritePointer (0), numSamples);
            if (right)
                band.processMono (buffer.getWritePointer (1), numSamples);
        }
    }

    eq.outputAnalyser.processBlock (buffer, midi);
    eq.differenceAnalyser.pushInputAndOutput (eq.dryBuffer, buffer);

    const float postGainDb = eq.params[1]->getCurrentValue();
    const float gain = postGainDb <= -100.0f ? 0.0f : std::pow (2.0f, postGainDb / 6.0206f);
    for (int ch = 0; ch < numChannels; ++ch)
        buffer.applyGainRamp (ch, 0, numSamples, eq.lastPostGain, gain);
    eq.lastPostGain = gain;

    eq.limiter.process (buffer);
}

int countLines (const juce::Path& path)
{
    int lines = 0;
    juce::Path::Iterator it (path);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo)
            ++lines;
    return lines;
}

double toDbOrFloor (double magnitude)
{
    return magnitude > 0.0 ? 20.0 * std::log10 (magnitude) : -100.0;
}
} // namespace

//==============================================================================
TEST (TovarelEQAP, FreshProcessor)
{
    TovarelEQAP eq;
    EXPECT_EQ (eq.getName(), "Tovarel EQ");
    EXPECT_EQ (eq.processorTypeId, 6);
    EXPECT_EQ (eq.selectedBand, 0);
    EXPECT_EQ (eq.enabledParam.getCurrentValue(), 1.0f);
    EXPECT_EQ (eq.lastPostGain, 0.0f);
    ASSERT_EQ (eq.params.size(), 42);
    ASSERT_EQ (eq.bands.size(), 10);

    EXPECT_EQ (eq.params[0]->getValueObject(), eq.mixParam.getValueObject());
    EXPECT_EQ (eq.params[0]->getName (100), "Mix");
    EXPECT_EQ (eq.params[1]->getName (100), "Post Gain");
    EXPECT_EQ (eq.params[1]->getMaxRange().start, -12.0f);
    EXPECT_EQ (eq.params[1]->getMaxRange().end, 12.0f);
    EXPECT_NEAR (eq.params[1]->getCurrentValue(), 0.0f, 1.0e-5f);

    EXPECT_TRUE (eq.limiter.isEnabled());
    EXPECT_EQ (eq.limiter.getThreshold(), -6.0f);
    EXPECT_EQ (eq.limiter.getAttack(), 100.0f);
    EXPECT_EQ (eq.limiter.getRelease(), 10000.0f);

    const float expectedHz[] = { 94.0f, 429.0f, 1452.0f, 4940.0f, 800.0f, 800.0f, 800.0f, 800.0f, 800.0f, 800.0f };
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE ("band " + std::to_string (i));
        const auto n = juce::String (i + 1);
        auto& band = *eq.bands[i];
        EXPECT_EQ (band.inUse.load(), i < 4);
        EXPECT_EQ (band.enabled.load(), i < 4);
        EXPECT_TRUE (band.useLeft.load());
        EXPECT_TRUE (band.useRight.load());
        EXPECT_EQ (band.getFilterMode(), 7);
        EXPECT_EQ (toInt (band.getEffectiveType()), 13);
        EXPECT_EQ (band.colour, juce::Colour (0xffff0000).withRotatedHue ((float) i / 10.0f));

        EXPECT_EQ (eq.getBandParameter (i, 0)->getName (100), "Freq " + n);
        EXPECT_EQ (eq.getBandParameter (i, 1)->getName (100), "Res " + n);
        EXPECT_EQ (eq.getBandParameter (i, 2)->getName (100), "Drive " + n);
        EXPECT_EQ (eq.getBandParameter (i, 3)->getName (100), "Slope " + n);
        EXPECT_NEAR (eq.getBandParameter (i, 0)->getCurrentValue(), expectedHz[i], expectedHz[i] * 0.005f);
        EXPECT_EQ (eq.getBandParameter (i, 0)->getUnits(), "Hz");
        EXPECT_NEAR (eq.getBandParameter (i, 1)->getCurrentValue(), 2.0f, 1.0e-4f);
        EXPECT_NEAR (eq.getBandParameter (i, 1)->getDefaultValue(),
                     eq.getBandParameter (i, 1)->getMaxRange().convertTo0to1 (0.70710677f), 1.0e-3f);
        EXPECT_NEAR (eq.getBandParameter (i, 2)->getCurrentValue(), 0.5f, 1.0e-5f);
        EXPECT_NEAR (eq.getBandParameter (i, 3)->getCurrentValue(), 12.0f, 1.0e-4f);
        EXPECT_EQ (eq.getBandParameter (i, 3)->getUnits(), "dB/Oct");
    }
}

TEST (TovarelEQAP, PostGainFadesInFromSilenceAndRampsAcrossOneBlock)
{
    QuietEQ q;
    juce::AudioBuffer<float> block (2, blockSize);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.25f, blockSize);
    q.run (block);
    for (const int k : { 0, 1, 256, 511 })
        EXPECT_NEAR (block.getSample (1, k), 0.25f * (float) k / blockSize, analyserFadeTolerance) << "sample " << k;
    EXPECT_FLOAT_EQ (q.eq.lastPostGain, 1.0f);

    setInUnits (*q.eq.params[1], 6.0206f); // twice the level
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.25f, blockSize);
    q.run (block);
    const float target = q.eq.lastPostGain;
    EXPECT_NEAR (target, 2.0f, 1.0e-3f);
    for (const int k : { 0, 128, 511 })
        EXPECT_NEAR (block.getSample (0, k), 0.25f * (1.0f + (float) k * (target - 1.0f) / blockSize),
                     analyserFadeTolerance)
            << "sample " << k;
}

TEST (TovarelEQAP, ABandOnOneChannelFiltersOnlyThatChannelAndStaysOutOfTheSum)
{
    QuietEQ q;
    auto& eq = q.eq;
    eq.bands[0]->inUse = true;
    eq.bands[0]->enabled = true;
    eq.bands[0]->useLeft = false;
    eq.setFilterMode (0, FilterMode::LP); // low-pass at about 94 Hz

    juce::AudioBuffer<float> block (2, blockSize);
    for (int b = 0; b < 20; ++b)
    {
        fillSine (block, rate, 4000.0,
                  0.1f); // the same block every time: the left channel must come back as it went in (to rounding)
        const auto input = block;
        q.run (block);
        if (b == 0)
            continue; // the post gain's fade-in
        for (int i = 0; i < blockSize; ++i)
            ASSERT_NEAR (block.getSample (0, i), input.getSample (0, i), analyserFadeTolerance)
                << "block " << b << " sample " << i;
        if (b == 19)
        {
            EXPECT_LT (rmsOf (block, 1), 0.1 * rmsOf (input, 1));
        }
    }

    eq.refreshResponseCurve (300);
    EXPECT_FALSE (eq.getBandPath (0).isEmpty());
    ASSERT_EQ (eq.summedMagnitudes.size(), 300);
    for (auto m : eq.summedMagnitudes)
        ASSERT_EQ (m, 1.0);

    // Back on both channels the band joins the sum.
    eq.bands[0]->useLeft = true;
    eq.bands[0]->responseDirty = true;
    eq.refreshResponseCurve (300);
    EXPECT_LT (eq.summedMagnitudes.getLast(), 0.01);
}

TEST (TovarelEQAP, ResponseCurvePointCountsAndNoNeedlessRecompute)
{
    struct Row
    {
        int requested, expected;
    };
    TovarelEQAP eq;
    eq.prepareToPlay (rate, blockSize);

    for (const auto row : { Row { 100, 250 }, Row { 250, 250 }, Row { 600, 600 }, Row { 5000, 1000 } })
    {
        SCOPED_TRACE ("requested " + std::to_string (row.requested));
        eq.refreshResponseCurve (row.requested);
        ASSERT_EQ (eq.responseFrequencies.size(), row.expected);
        EXPECT_NEAR (eq.responseFrequencies.getFirst(),
                     convertSpectrumFullRange_Mel (20.0f, 20000.0f, 1.0f / (float) row.expected), 1.0e-3);
        EXPECT_NEAR (eq.responseFrequencies.getLast(), 20000.0, 0.01);
        EXPECT_EQ (eq.summedMagnitudes.size(), row.expected);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (eq.bands[i]->responseMagnitudes.size(), row.expected) << "band " << i;
        EXPECT_FALSE (eq.getBandPath (0).isEmpty());
        EXPECT_TRUE (eq.getBandPath (7).isEmpty()); // not in use
        EXPECT_FALSE (eq.getBandPath (-1).isEmpty());
    }

    // Nothing changed since: a marker left in a band's curve survives the second call.
    eq.bands[2]->responseMagnitudes.set (10, 123.0);
    eq.refreshResponseCurve (5000);
    EXPECT_EQ (eq.bands[2]->responseMagnitudes[10], 123.0);

    // A control change marks the band, and only that band is recomputed.
    eq.bands[1]->responseMagnitudes.set (10, 456.0);
    eq.bands[2]->setOrder (24.0f);
    eq.refreshResponseCurve (5000);
    EXPECT_NE (eq.bands[2]->responseMagnitudes[10], 123.0);
    EXPECT_EQ (eq.bands[1]->responseMagnitudes[10], 456.0);
}

TEST (TovarelEQAP, SteepSegmentsAreRefinedAndDrawn)
{
    TovarelEQAP eq;
    eq.prepareToPlay (rate, blockSize);
    for (int i = 1; i < 10; ++i)
        eq.bands[i]->inUse = false;

    // A narrow, tall peak: neighbouring points of the grid differ by far more than 3 dB around it.
    auto* gain = eq.getBandParameter (0, 1);
    auto* slope = eq.getBandParameter (0, 3);
    eq.refreshBandParameters (0);
    setInUnits (*gain, gain->getMaxRange().end);
    setInUnits (*slope, slope->getMaxRange().end);
    setInUnits (*eq.getBandParameter (0, 0), 2000.0f);
    eq.refreshBandParameters (0);
    eq.refreshResponseCurve (250);

    const auto& band = *eq.bands[0];
    const auto& magnitudes = band.responseMagnitudes;
    ASSERT_FALSE (band.responseExtrema.isEmpty());
    int steep = 0;
    for (int j = 1; j < 250; ++j)
        if (std::abs (toDbOrFloor (magnitudes[j]) - toDbOrFloor (magnitudes[j - 1])) > 3.0)
            ++steep;
    EXPECT_EQ (band.responseExtrema.size(), steep);

    for (const auto& e : band.responseExtrema)
    {
        SCOPED_TRACE ("segment " + std::to_string (e.pointIndex));
        const double f0 = eq.responseFrequencies[e.pointIndex - 1], f1 = eq.responseFrequencies[e.pointIndex];
        EXPECT_GE (e.minFrequencyHz, f0 - 0.01);
        EXPECT_LT (e.maxFrequencyHz, f1);
        EXPECT_LE (e.minMagnitude, juce::jmin (1.0, magnitudes[e.pointIndex - 1]) + 1.0e-6);
        EXPECT_GE (e.maxMagnitude, magnitudes[e.pointIndex - 1] - 1.0e-6);
    }

    // One line per point, two per refined segment, and the closing line back to the base.
    EXPECT_EQ (countLines (eq.getBandPath (0)), 250 + 2 * band.responseExtrema.size() + 1);
    EXPECT_EQ (countLines (eq.getBandPath (-1)), 249);
}

TEST (TovarelEQAP, SelectBand)
{
    TovarelEQAP eq;
    eq.selectBand (6);
    EXPECT_EQ (eq.selectedBand, 6);
    EXPECT_TRUE (eq.bands[6]->inUse.load());
    EXPECT_TRUE (eq.bands[6]->enabled.load());
    // The new band's peak sits at 1000 Hz, not at its parameter's 800 Hz.
    const float atPeak = eq.bands[6]->getMagnitudeForFrequency (1000.0f, 48000.0f);
    EXPECT_GT (atPeak, eq.bands[6]->getMagnitudeForFrequency (800.0f, 48000.0f));
    EXPECT_GT (atPeak, eq.bands[6]->getMagnitudeForFrequency (1250.0f, 48000.0f));

    eq.bands[6]->enabled = false; // switched off in the editor: selecting it again changes nothing
    eq.selectBand (6);
    EXPECT_FALSE (eq.bands[6]->enabled.load());

    eq.selectBand (-1);
    EXPECT_EQ (eq.selectedBand, -1);
    eq.selectBand (10); // not a band
    EXPECT_EQ (eq.selectedBand, -1);
}

TEST (TovarelEQAP, SetBandTopologyAppliesTheModelsDescriptions)
{
    TovarelEQAP eq;
    eq.prepareToPlay (rate, blockSize);

    const int type = 11; // LadderFilter
    eq.setFilterMode (1, FilterMode::LP);
    eq.setBandTopology (1, type, true);
    EXPECT_TRUE (eq.bands[1]->typeChangePending.load());
    EXPECT_EQ (toInt (eq.bands[1]->getEffectiveType()), type);

    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE ("slot " + std::to_string (k));
        const auto info = CreativeFilter::getParameterInfoForType (k, type, FilterMode::LP);
        auto* p = eq.getBandParameter (1, k);
        if (info.name.isEmpty())
            continue;
        EXPECT_EQ (p->getDisplayName(), info.name);
        EXPECT_TRUE (p->getName (100).startsWith (juce::StringArray { "Freq", "Res", "Drive", "Slope" }[k]));
        EXPECT_EQ (p->getUnits(), info.unit);
        if (info.max > info.min)
        {
            EXPECT_EQ (p->getMaxRange().start, info.min);
            EXPECT_EQ (p->getMaxRange().end, info.max);
        }
        EXPECT_NEAR (p->getCurrentValue(), info.defaultValue, 0.01f * (1.0f + std::abs (info.defaultValue)));
    }

    // Saving while the switch is pending stores the new type; the next block takes it.
    juce::ValueTree tree ("state");
    eq.saveExtraState (tree);
    EXPECT_EQ ((int) tree["topology1"], type);
    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    juce::MidiBuffer midi;
    eq.process (block, midi);
    EXPECT_FALSE (eq.bands[1]->typeChangePending.load());
    EXPECT_EQ (toInt (eq.bands[1]->getCurrentType()), type);

    // Without reset (a state load) a stored value stays, within the new model's range.
    auto* res = eq.getBandParameter (2, 1);
    setInUnits (*res, 3.0f);
    eq.setFilterMode (2, FilterMode::LP);
    const float before = res->getCurrentValue();
    eq.setBandTopology (2, 0, false);
    const auto range = res->getMaxRange();
    EXPECT_NEAR (res->getCurrentValue(), juce::jlimit (range.start, range.end, before), 1.0e-3f);

    eq.setBandTopology (10, 3, true); // not a band: ignored
    eq.setBandTopology (-1, 3, true);
}

//==============================================================================
TEST (TovarelEQAP, BandKeysRoundTripThroughTheState)
{
    TovarelEQAP source;
    source.bands[0]->useLeft = false;
    source.bands[2]->enabled = false;
    source.bands[5]->inUse = true;
    source.bands[5]->enabled = true;
    source.bands[5]->useRight = false;
    source.setFilterMode (5, FilterMode::BP);
    source.setBandTopology (5, 16, true);
    source.setFilterMode (9, FilterMode::LSPeakHS);
    source.setBandTopology (9, 18, true);
    source.limiter.setThreshold (-3.0f);

    juce::ValueTree tree ("state");
    source.saveExtraState (tree);

    // Keys are the word and the band index, no separator, written band by band.
    const char* words[] = { "enabled", "set", "filterType", "topology", "use_L", "use_R" };
    for (int w = 0; w < 6; ++w)
        EXPECT_EQ (tree.getPropertyName (w).toString(), juce::String (words[w]) + "0");
    EXPECT_EQ (tree.getPropertyName (6).toString(), "enabled1");
    EXPECT_TRUE (tree.hasProperty ("use_R9"));
    EXPECT_TRUE (tree.hasProperty ("limThreshold"));
    EXPECT_EQ ((int) tree["filterType5"], FilterMode::BP);
    EXPECT_EQ ((int) tree["topology5"], 16);

    TovarelEQAP restored;
    restored.loadExtraState (tree);
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE ("band " + std::to_string (i));
        const auto& a = *source.bands[i];
        const auto& b = *restored.bands[i];
        EXPECT_EQ (b.enabled.load(), a.enabled.load());
        EXPECT_EQ (b.inUse.load(), a.inUse.load());
        EXPECT_EQ (b.useLeft.load(), a.useLeft.load());
        EXPECT_EQ (b.useRight.load(), a.useRight.load());
        EXPECT_EQ (b.getFilterMode(), a.getFilterMode());
        EXPECT_EQ (toInt (b.getEffectiveType()), toInt (a.getEffectiveType()));
    }
    EXPECT_EQ (restored.limiter.getThreshold(), -3.0f);
}

TEST (TovarelEQAP, ATreeWithoutBandKeysGivesUnusedDefaultBands)
{
    TovarelEQAP eq;
    eq.loadExtraState (juce::ValueTree ("state"));
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE ("band " + std::to_string (i));
        const auto& band = *eq.bands[i];
        EXPECT_FALSE (band.inUse.load());
        EXPECT_FALSE (band.enabled.load());
        EXPECT_TRUE (band.useLeft.load());
        EXPECT_TRUE (band.useRight.load());
        EXPECT_EQ (band.getFilterMode(), 7);
        EXPECT_EQ (toInt (band.getEffectiveType()), 13);
    }
}

TEST (TovarelEQAP, OutOfRangeModesAndModelsFromAStateAreClamped)
{
    struct Row
    {
        juce::var mode, type;
        int expectedMode, expectedType;
    };
    const Row rows[] = {
        { 8, 13, 7, 13 },      { 0, 0, 1, 0 }, { -3, -1, 1, 0 },         { 12, 19, 11, 18 },
        { 999, 1000, 11, 18 }, { 3, 7, 3, 7 }, { "junk", "junk", 1, 0 }, { 11, 18, 11, 18 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("filterType " + row.mode.toString().toStdString() + ", topology "
                      + row.type.toString().toStdString());
        TovarelEQAP eq;
        eq.prepareToPlay (rate, blockSize);
        juce::ValueTree tree ("state");
        tree.setProperty ("enabled4", true, nullptr);
        tree.setProperty ("set4", true, nullptr);
        tree.setProperty ("filterType4", row.mode, nullptr);
        tree.setProperty ("topology4", row.type, nullptr);
        eq.loadExtraState (tree);

        EXPECT_EQ (eq.bands[4]->getFilterMode(), row.expectedMode);
        EXPECT_EQ (toInt (eq.bands[4]->getEffectiveType()), row.expectedType);

        // The band runs and draws.
        auto block = makeSine (2, blockSize, rate, 1000.0, 0.1f);
        juce::MidiBuffer midi;
        eq.process (block, midi);
        EXPECT_TRUE (allFinite (block));
        eq.refreshResponseCurve (250);
        EXPECT_FALSE (eq.getBandPath (4).isEmpty());
    }
}

//==============================================================================
TEST (TovarelEQAP, TheBlockAllocatesNothingAndTheDryCopyGrowsOnlyForLongerBlocks)
{
    TovarelEQAP eq;
    eq.prepareToPlay (rate, blockSize);
    juce::MidiBuffer midi;
    auto block = makeSine (2, blockSize, rate, 440.0, 0.1f);
    eq.process (block, midi); // first block: the fresh bands' start-up

    const float* dryStorage = eq.dryBuffer.getReadPointer (0);
    {
        AllocationProbe probe;
        for (const int length : { blockSize, 100, 1, blockSize })
        {
            auto* view = block.getArrayOfWritePointers();
            juce::AudioBuffer<float> slice (view, 2, length);
            eq.process (slice, midi);
        }
        EXPECT_EQ (probe.count(), 0);
    }
    EXPECT_EQ (eq.dryBuffer.getReadPointer (0), dryStorage);

    // The three feeds see the input, the filtered output and the pair.
    EXPECT_GT (eq.inputAnalyser.getNumQueuedSamples(), 0);
    EXPECT_GT (eq.outputAnalyser.getNumQueuedSamples(), 0);
    EXPECT_GT (eq.differenceAnalyser.referenceReader.queue->getNumReady(), 0);

    auto longBlock = makeSine (2, 4 * blockSize, rate, 440.0, 0.1f);
    eq.process (longBlock, midi);
    EXPECT_EQ (eq.dryBuffer.getNumSamples(), 4 * blockSize);
    EXPECT_TRUE (allFinite (longBlock));
}

TEST (TovarelEQAP, TheBandsAreHeardAsTheCurveDrawsThem)
{
    struct Row
    {
        const char* name;
        int mode, type;
        float cutoffHz, second, slope;
        double probeHz;
        double roughDb; ///< what the settings should roughly give, so a band that ignores them fails
    };
    const Row rows[] = {
        { "peak +12 dB at its centre", FilterMode::Peak, 13, 1000.0f, 12.0f, 12.0f, 1000.0, 12.0 },
        { "peak +12 dB an octave off", FilterMode::Peak, 13, 1000.0f, 12.0f, 12.0f, 2000.0, 5.7 },
        { "low-pass 24 dB/oct above cutoff", FilterMode::LP, 13, 500.0f, 0.707f, 24.0f, 1500.0, -38.0 },
        { "high shelf -6 dB on the clean SVF", FilterMode::HS, 0, 3000.0f, -6.0f, 12.0f, 10000.0, -6.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        QuietEQ q;
        auto& eq = q.eq;
        eq.bands[3]->inUse = true;
        eq.bands[3]->enabled = true;
        eq.setFilterMode (3, row.mode);
        eq.setBandTopology (3, row.type, true);
        setInUnits (*eq.getBandParameter (3, 0), row.cutoffHz);
        setInUnits (*eq.getBandParameter (3, 1), row.second);
        setInUnits (*eq.getBandParameter (3, 3), row.slope);

        // Half a second of sine; the level is measured over the last 100 ms.
        const int total = (int) rate / 2, tail = (int) rate / 10;
        juce::AudioBuffer<float> block (2, blockSize), output (2, total);
        double phase = 0.0;
        const double step = juce::MathConstants<double>::twoPi * row.probeHz / rate;
        for (int start = 0; start < total; start += blockSize)
        {
            const int n = juce::jmin (blockSize, total - start);
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
            for (int i = 0; i < n; ++i, phase += step)
                for (int ch = 0; ch < 2; ++ch)
                    view.setSample (ch, i, 0.01f * (float) std::sin (phase));
            q.run (view);
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, view, ch, 0, n);
        }

        const double heardDb = toDb (rmsOf (output, 0, total - tail, tail) / (0.01 / std::sqrt (2.0)));
        const double drawnDb = toDb (eq.bands[3]->getMagnitudeForFrequency ((float) row.probeHz, (float) rate));
        EXPECT_NEAR (heardDb, drawnDb, 0.5);
        EXPECT_NEAR (heardDb, row.roughDb, 3.0);
        std::cout << "[heard] " << row.name << ": " << heardDb << " dB, drawn " << drawnDb << " dB\n";
        EXPECT_NEAR (rmsOf (output, 1, total - tail, tail), rmsOf (output, 0, total - tail, tail), 1.0e-6);
    }
}

// The settled stereo bands run chained, sample by sample through all of them; the bands that cannot (moving,
// crossfading to another model, on one channel) run on their own between them. Against the block run band by band:
// a detector EQ of a low cut and bells, over programme, through cutoff, gain and slope moves (a move every block,
// as a modulation does, then settled), a model switch and a band on one channel.
TEST (TovarelEQAP, ChainedBandsGiveWhatTheBandsGaveOneAtATime)
{
    constexpr int block = 64;
    TovarelEQAP chained, reference;
    for (auto* eq : { &chained, &reference })
    {
        eq->setFilterMode (0, FilterMode::HP);
        setInUnits (*eq->getBandParameter (0, 0), 100.0f);
        setInUnits (*eq->getBandParameter (0, 1), 0.707f);
        setInUnits (*eq->getBandParameter (0, 3), 24.0f);
        setInUnits (*eq->getBandParameter (2, 0), 3000.0f);
        setInUnits (*eq->getBandParameter (2, 1), 6.0f);
        eq->prepareToPlay (rate, block);
    }

    const auto programme = ProgrammeSignal::make (rate, -18.0f);
    const int length = (int) (1.5 * rate);
    juce::AudioBuffer<float> a (2, block), b (2, block);
    juce::MidiBuffer midi;
    float largest = 0.0f;

    for (int start = 0, n = 0; start + block <= length; start += block, ++n)
    {
        for (auto* eq : { &chained, &reference })
        {
            if (n >= 100 && n < 200) // modulated: the bell's cutoff and gain move every block
            {
                const float phase = (float) (n - 100) * 0.2f;
                setInUnits (*eq->getBandParameter (2, 0), 3000.0f + 1500.0f * std::sin (phase));
                setInUnits (*eq->getBandParameter (2, 1), 6.0f + 4.0f * std::cos (phase));
            }
            if (n == 300) // the low cut steeper: a 50 ms slope ramp, the cascade's layout re-derived
                setInUnits (*eq->getBandParameter (0, 3), 48.0f);
            if (n == 500) // another model for band 2: a 10 ms crossfade
                eq->setBandTopology (1, 0, false);
            if (n == 700) // band 4 on the left channel only: it splits the chain
                eq->bands[3]->useRight = false;
            if (n == 900)
                eq->bands[3]->useRight = true;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            a.copyFrom (ch, 0, programme, ch, start, block);
            b.copyFrom (ch, 0, programme, ch, start, block);
        }
        chained.process (a, midi);
        processBandByBand (reference, b, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    }

    EXPECT_LE (largest, 1.0e-5f);
    EXPECT_EQ (largest, 0.0f) << "the same arithmetic in the same order";
}

// A chain that starts the block reads the block from the dry copy; a sample that is not finite sends the block
// back to the bands, one at a time, from that copy. Against the block run band by band: a non-finite sample at the
// start, inside and at the end of a block, with the chain first and with a band on one channel ahead of it.
TEST (TovarelEQAP, ANonFiniteSampleReachesTheBandsAsWhenTheyRanOneAtATime)
{
    constexpr int block = 128;
    TovarelEQAP chained, reference;
    for (auto* eq : { &chained, &reference })
    {
        eq->setFilterMode (0, FilterMode::HP);
        setInUnits (*eq->getBandParameter (0, 0), 100.0f);
        setInUnits (*eq->getBandParameter (0, 3), 24.0f);
        setInUnits (*eq->getBandParameter (2, 1), 6.0f);
        eq->prepareToPlay (rate, block);
    }

    const auto programme = ProgrammeSignal::make (rate, -18.0f);
    juce::AudioBuffer<float> a (2, block), b (2, block);
    juce::MidiBuffer midi;
    float largest = 0.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    for (int n = 0; n < 120; ++n)
    {
        for (auto* eq : { &chained, &reference })
        {
            if (n == 60) // band 1 on the left only: it runs ahead of the chain
                eq->bands[0]->useRight = false;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            a.copyFrom (ch, 0, programme, ch, n * block, block);
            if (n == 20)
                a.setSample (1, 0, nan);
            if (n == 40)
                a.setSample (0, 77, inf);
            if (n == 50 || n == 80)
                a.setSample (1, block - 1, -inf);
            if (n == 90)
                a.setSample (1, 5, nan);
            b.copyFrom (ch, 0, a, ch, 0, block);
        }
        chained.process (a, midi);
        processBandByBand (reference, b, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const float x = a.getSample (ch, i), y = b.getSample (ch, i);
                ASSERT_EQ (std::isfinite (x), std::isfinite (y)) << "block " << n << ", sample " << i;
                if (std::isfinite (x))
                    largest = std::max (largest, std::abs (x - y));
            }
    }

    EXPECT_EQ (largest, 0.0f) << "the same arithmetic in the same order";
}
