#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <vector>

#include "processors/FervaneProcessor.h"
#include "support/FervaneChain.h"
#include "support/TestSupport.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using Index = FervaneProcessor::Param;

/** What follows the drive stage at neutral settings: the DC blocker, then a crossover EQ of its own at
    unity gains (not quite flat: its split is an all-pass), from rest. */
struct NeutralTail
{
    NeutralTail (double sampleRate, int blockSize) : rate (sampleRate), block (blockSize)
    {
        eq.prepareToPlay (rate, block);
        runSilence (rate, block, [this] (auto& b, auto& m) { eq.processBlock (b, m); });
        for (auto& f : filters)
            f.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 5.0));
    }

    void run (juce::AudioBuffer<float>& buffer)
    {
        inBlocks (buffer, block,
                  [this] (juce::AudioBuffer<float>& view, juce::MidiBuffer& midi)
                  {
                      for (int ch = 0; ch < 2; ++ch)
                          filters[ch].processSamples (view.getWritePointer (ch), view.getNumSamples());
                      eq.processBlock (view, midi);
                  });
    }

    double rate;
    int block;
    MultiBandEQProcessor eq;
    juce::IIRFilter filters[2];
};

/** Compressor settings that act on a signal around -10 dBFS, with lookahead. */
struct CompressorSettings
{
    float thresholdDb = -24.0f, ratio = 0.3f, attackMs = 4.0f, releaseMs = 80.0f, knee = 0.25f, lookaheadMs = 3.0f;

    void applyTo (CompressorProcessor& c) const
    {
        c.params[CompressorProcessor::enabledIndex]->setCurrentValue (1.0f);
        c.params[CompressorProcessor::thresholdIndex]->setCurrentValue (thresholdDb);
        c.params[CompressorProcessor::ratioIndex]->setCurrentValue (ratio);
        c.params[CompressorProcessor::attackIndex]->setCurrentValue (attackMs);
        c.params[CompressorProcessor::releaseIndex]->setCurrentValue (releaseMs);
        c.params[CompressorProcessor::kneeIndex]->setCurrentValue (knee);
        c.params[CompressorProcessor::lookaheadIndex]->setCurrentValue (lookaheadMs);
    }
};

/** A lone compressor from rest, fed in blocks, after its fade-in. */
struct LoneCompressor
{
    LoneCompressor (double rate, int blockSize, const CompressorSettings& settings) : block (blockSize)
    {
        settings.applyTo (compressor);
        compressor.prepareToPlay (rate, block);
        runSilence (rate, block, [this] (auto& b, auto& m) { compressor.processBlock (b, m); });
    }

    void run (juce::AudioBuffer<float>& buffer)
    {
        inBlocks (buffer, block, [this] (auto& b, auto& m) { compressor.processBlock (b, m); });
    }

    int block;
    CompressorProcessor compressor;
};

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start = 0)
{
    float worst = 0.0f;
    for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = start; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}

/** Amplitude of the cosine component of the given bin over [start, start + length). */
double harmonicAmplitude (const juce::AudioBuffer<float>& buffer, int start, int length, int bin)
{
    std::complex<double> sum;
    for (int n = 0; n < length; ++n)
        sum += (double) buffer.getSample (0, start + n)
               * std::polar (1.0, -juce::MathConstants<double>::twoPi * bin * n / length);
    return 2.0 * std::abs (sum) / length;
}
} // namespace

//==============================================================================
TEST (FervaneProcessor, ParametersInIndexOrder)
{
    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    auto* p = dynamic_cast<FervaneProcessor*> (owner.get());
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->processorTypeId, 18);
    EXPECT_EQ (p->getName(), "Fervane 5");

    struct Row
    {
        const char* id;
        const char* name;
        const char* units;
        float min, max, value;
    };
    const Row rows[] = {
        { "intPlugEnabled", "intPlugEnabled", "", 0.0f, 1.0f, 0.0f },
        { "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f },
        { "PreGain", "Drive", "dB", -100.0f, 24.0f, 0.0f },
        { "Fatten", "Fatten", "%", 0.0f, 100.0f, 0.0f },
        { "DistB", "Dist B", "%", 0.0f, 100.0f, 0.0f },
        { "DistC", "Dist C", "%", 0.0f, 100.0f, 0.0f },
        { "DistD", "Dist D", "%", 0.0f, 100.0f, 0.0f },
        { "DistE", "Dist E", "%", 0.0f, 100.0f, 0.0f },
        { "Low", "Low", "dB", -80.0f, 6.0f, 0.0f },
        { "Mid", "Mid", "dB", -80.0f, 6.0f, 0.0f },
        { "MidHi", "MidHi", "dB", -80.0f, 6.0f, 0.0f },
        { "Hi", "Hi", "dB", -80.0f, 6.0f, 0.0f },
        { "Threshold", "Threshold", "dB", -60.0f, 0.0f, -15.0f },
        { "Ratio", "Ratio", "", 0.1f, 1.0f, 0.5f },
        { "Attack", "Attack", "ms", 0.01f, 400.0f, 15.0f },
        { "Release", "Release", "ms", 0.1f, 5000.0f, 350.0f },
        { "Gain", "Post Gain", "dB", 0.0f, 24.0f, 0.0f },
    };
    ASSERT_EQ (p->params.size(), (int) std::size (rows));
    ASSERT_EQ (p->getParameters().size(), (int) std::size (rows));

    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (juce::String (i) + " " + row.name);
        auto* param = p->params[i];
        EXPECT_EQ (param, p->getParameters()[i]);
        EXPECT_EQ (param->getParameterID(), row.id);
        EXPECT_EQ (param->getName (100), row.name);
        EXPECT_EQ (param->getUnits(), row.units);
        EXPECT_FLOAT_EQ (param->getCurrentRange().start, row.min);
        EXPECT_FLOAT_EQ (param->getCurrentRange().end, row.max);
        EXPECT_NEAR (param->getCurrentValue(), row.value, 1.0e-4);
    }

    // The sub-processors' knobs move with them and carry the main panel's names.
    const char* shownNames[] = { "Lo", "Mid", "Mid-Hi", "Hi" };
    for (int band = 0; band < 4; ++band)
    {
        auto* shown = p->params[Index::loIndex + band];
        EXPECT_EQ (shown->getValueObject(), p->crossoverEQ.params[1 + band]->getValueObject()) << band;
        EXPECT_EQ (shown->getDisplayName(), shownNames[band]);
    }
    const int compressorSources[] = { CompressorProcessor::thresholdIndex, CompressorProcessor::ratioIndex,
                                      CompressorProcessor::attackIndex, CompressorProcessor::releaseIndex };
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (p->params[Index::thresholdIndex + k]->getValueObject(),
                   p->compressor.params[compressorSources[k]]->getValueObject())
            << k;

    // The compressor's knobs return to this product's settings on a double-click.
    struct Default
    {
        int index;
        float units;
    };
    const Default defaults[] = {
        { CompressorProcessor::autoReleaseIndex, 0.0f }, { CompressorProcessor::attackIndex, 15.0f },
        { CompressorProcessor::releaseIndex, 350.0f },   { CompressorProcessor::softClipIndex, 0.0f },
        { CompressorProcessor::lookaheadIndex, 0.0f },   { CompressorProcessor::kneeIndex, 0.5f },
    };
    for (const auto& d : defaults)
    {
        auto* param = p->compressor.params[d.index];
        EXPECT_NEAR (param->convertFrom0to1 (param->getDefaultValue()), d.units, 1.0e-3f * (1.0f + d.units)) << d.index;
    }

    // The strip volumes are the strips' own parameters; Drive's skew puts 0 dB at the middle.
    EXPECT_EQ (p->params[Index::driveIndex]->getValueObject(), p->in.volume.getValueObject());
    EXPECT_EQ (p->params[Index::postGainIndex]->getValueObject(), p->out.volume.getValueObject());
    EXPECT_NEAR (p->params[Index::driveIndex]->getValue(), 0.5f, 1.0e-4);
    EXPECT_NEAR (p->params[Index::driveIndex]->getDefaultValue(), 0.5f, 1.0e-4);
    // Fatten's skew centres the knob on 25 %.
    p->params[Index::fattenIndex]->setCurrentValue (25.0f);
    EXPECT_NEAR (p->params[Index::fattenIndex]->getCurrentValueNormalised(), 0.5f, 1.0e-4);
}

TEST (FervaneProcessor, StateRestorePutsDriveRangeBack)
{
    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    auto* p = dynamic_cast<FervaneProcessor*> (owner.get());
    ASSERT_NE (p, nullptr);

    auto* drive = p->params[Index::driveIndex];
    drive->setRange (-20.0f, 6.0f);
    p->restoreHostVisibleState (juce::ValueTree ("Fervane5"), true);
    EXPECT_FLOAT_EQ (drive->getCurrentRange().start, -100.0f);
    EXPECT_FLOAT_EQ (drive->getCurrentRange().end, 24.0f);
    EXPECT_FLOAT_EQ (drive->getMaxRange().start, -100.0f);
    EXPECT_FLOAT_EQ (drive->getMaxRange().end, 24.0f);
    EXPECT_EQ (drive->getUnits(), "dB");
}

/** True once the processor and both sub-processors have applied every restore asked of them. */
bool restored (FervaneProcessor& p)
{
    return ! p.isRestorePending() && ! p.compressor.isRestorePending() && ! p.crossoverEQ.isRestorePending();
}

/** Every parameter's normalised value of the processor and its sub-processors, with a label. */
std::vector<std::pair<juce::String, float>> allValues (FervaneProcessor& p)
{
    std::vector<std::pair<juce::String, float>> values;
    auto add = [&] (const juce::String& owner, InternalPlugin& processor)
    {
        for (int i = 0; i < processor.params.size(); ++i)
            values.emplace_back (owner + " " + juce::String (i) + " " + processor.params[i]->getParameterID(),
                                 processor.params[i]->getValue());
    };
    add ("main", p);
    // The power switch is a per-plug-in setting, not part of a state.
    values.erase (values.begin());
    add ("crossover", p.crossoverEQ);
    add ("compressor", p.compressor);
    add ("detector EQ", p.compressor.detectorEQ);
    values.emplace_back ("compressorMode", (float) toInt (p.compressor.compressorMode.load()));
    values.emplace_back ("useMidSideMode", p.compressor.useMidSideMode.load() ? 1.0f : 0.0f);
    values.emplace_back ("midCompBy", (float) p.compressor.midCompBy.load());
    values.emplace_back ("sideCompBy", (float) p.compressor.sideCompBy.load());
    return values;
}

/** Sets a hidden crossover and compressor setting of each kind to something other than new. */
void changeSubProcessors (FervaneProcessor& p, float amount)
{
    p.crossoverEQ.params[5]->setCurrentValue (300.0f * amount);  // Freq Lo
    p.crossoverEQ.params[6]->setCurrentValue (5000.0f * amount); // Freq Hi
    p.params[Index::loIndex]->setCurrentValue (-3.0f * amount);
    p.params[Index::thresholdIndex]->setCurrentValue (-30.0f * amount);
    p.params[Index::releaseIndex]->setCurrentValue (120.0f * amount);
    p.compressor.params[CompressorProcessor::kneeIndex]->setCurrentValue (0.8f * amount);
    p.compressor.params[CompressorProcessor::lookaheadIndex]->setCurrentValue (4.0f * amount);
    p.compressor.params[CompressorProcessor::stereoLinkIndex]->setCurrentValue (0.4f * amount);
    // Switches: on for the full amount, off otherwise (a new compressor is on, its detector EQ off).
    p.compressor.params[CompressorProcessor::enabledIndex]->setCurrentValue (amount >= 1.0f ? 0.0f : 1.0f);
    p.compressor.params[CompressorProcessor::enableEQIndex]->setCurrentValue (amount >= 1.0f ? 1.0f : 0.0f);
    p.compressor.detectorEQ.params[p.compressor.detectorEQ.params.size() - 1]->setNormalisedValue (0.3f * amount,
                                                                                                   false);
    p.compressor.compressorMode = amount >= 1.0f ? CompressorMode::expandDown : CompressorMode::compressUp;
    p.compressor.useMidSideMode = amount >= 1.0f;
    p.compressor.midCompBy = amount >= 1.0f ? 1 : 0;
    p.compressor.sideCompBy = amount >= 1.0f ? 0 : 1;
}

// The host saves the whole effect and gets it back in a new instance made by the factory: the main
// parameters and every crossover, compressor and detector EQ setting, including those no main knob shows.
// A state from before the compressor was saved loads its own values and leaves the compressor as new.
TEST (FervaneProcessor, StateRoundTripThroughTheFactory)
{
    std::unique_ptr<juce::AudioProcessor> ownerA (createPluginFilter()), ownerB (createPluginFilter()),
        ownerC (createPluginFilter()), fresh (createPluginFilter());
    auto* a = dynamic_cast<FervaneProcessor*> (ownerA.get());
    auto* b = dynamic_cast<FervaneProcessor*> (ownerB.get());
    auto* c = dynamic_cast<FervaneProcessor*> (ownerC.get());
    auto* n = dynamic_cast<FervaneProcessor*> (fresh.get());
    ASSERT_TRUE (a != nullptr && b != nullptr && c != nullptr && n != nullptr);

    a->params[Index::enabledIndex]->setCurrentValue (1.0f);
    a->params[Index::fattenIndex]->setCurrentValue (30.0f);
    a->params[Index::distCIndex]->setCurrentValue (20.0f);
    changeSubProcessors (*a, 1.0f);
    const auto saved = allValues (*a);

    juce::MemoryBlock blob;
    a->getStateInformation (blob);
    changeSubProcessors (*b, 0.5f);
    b->setStateInformation (blob.getData(), (int) blob.getSize());
    // The main restore ends once its sub-processors' restores have run.
    ASSERT_TRUE (pumpMessageLoopUntil ([b] { return ! b->isRestorePending(); }));
    EXPECT_TRUE (restored (*b));
    ASSERT_TRUE (pumpMessageLoopUntil ([b] { return restored (*b); }));
    const auto loaded = allValues (*b);
    ASSERT_EQ (loaded.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_NEAR (loaded[i].second, saved[i].second, 1.0e-5f) << saved[i].first;

    // The same state without the compressor's node: the main keys (Threshold, Release) still load.
    auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    auto mainNode = tree.getChildWithName (a->getStateIdentifier());
    ASSERT_TRUE (mainNode.getChildWithName (a->compressor.getStateIdentifier()).isValid());
    mainNode.removeChild (mainNode.getChildWithName (a->compressor.getStateIdentifier()), nullptr);
    juce::MemoryOutputStream older;
    tree.writeToStream (older);

    changeSubProcessors (*c, 0.5f);
    c->setStateInformation (older.getData(), (int) older.getDataSize());
    ASSERT_TRUE (pumpMessageLoopUntil ([c] { return restored (*c); }));
    const auto oldLoaded = allValues (*c);
    const auto asNew = allValues (*n);
    for (size_t i = 0; i < saved.size(); ++i)
    {
        const auto& label = saved[i].first;
        const bool compressorShown = label.startsWith ("compressor 3 ") || label.startsWith ("compressor 4 ")
                                     || label.startsWith ("compressor 5 ") || label.startsWith ("compressor 6 ");
        const bool compressorOwn = ! compressorShown
                                   && (label.startsWith ("compressor") || label.startsWith ("detector EQ")
                                       || label == "useMidSideMode" || label == "midCompBy" || label == "sideCompBy");
        EXPECT_NEAR (oldLoaded[i].second, compressorOwn ? asNew[i].second : saved[i].second, 1.0e-5f) << label;
    }
}

// A new instance is switched off: the block comes back as it went in.
TEST (FervaneProcessor, NewInstancePassesTheDrySignal)
{
    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    auto* p = dynamic_cast<FervaneProcessor*> (owner.get());
    ASSERT_NE (p, nullptr);
    p->params[Index::fattenIndex]->setCurrentValue (100.0f);
    p->prepareToPlay (96000.0, 256);

    auto input = makeNoise (2, 256, 0.5f, 1);
    for (int b = 0; b < 20; ++b)
    {
        auto buffer = input;
        juce::MidiBuffer midi;
        p->processBlock (buffer, midi);
        ASSERT_LT (maxDifference (buffer, input), 1.0e-5f) << "block " << b;
    }
}

// With Fatten and every Dist at 0 and the EQ and compressor neutral, the chain is the 5 Hz high-pass.
TEST (FervaneProcessor, NeutralChainIsTheDcBlocker)
{
    {
        SCOPED_TRACE ("96 kHz, no oversampling");
        Chain chain (96000.0, 512);
        ASSERT_NE (chain.p, nullptr);
        auto input = makeNoise (2, 48000, 0.5f, 2);
        auto output = input;
        chain.run (output);
        NeutralTail tail (96000.0, 512);
        tail.run (input);
        EXPECT_LT (maxDifference (output, input), 1.0e-6f);
    }
    {
        SCOPED_TRACE ("44.1 kHz, the frame oversamples twice");
        Chain chain (44100.0, 512);
        ASSERT_NE (chain.p, nullptr);
        ASSERT_EQ (chain.p->getOversamplingFactor(), 2);
        auto input = makeNoise (2, 44100, 0.5f, 3);
        auto output = input;
        chain.run (output);

        // The same up-sampler, the tail at the internal rate, the same down-sampler.
        juce::dsp::Oversampling<float> oversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                    true, false);
        oversampler.initProcessing (512);
        NeutralTail tail (88200.0, 1024);
        for (int start = 0; start < input.getNumSamples(); start += 512)
        {
            const auto n = (size_t) juce::jmin (512, input.getNumSamples() - start);
            juce::dsp::AudioBlock<float> block (input.getArrayOfWritePointers(), 2, (size_t) start, n);
            auto up = oversampler.processSamplesUp (block);
            float* channels[] = { up.getChannelPointer (0), up.getChannelPointer (1) };
            juce::AudioBuffer<float> upBuffer (channels, 2, (int) up.getNumSamples());
            tail.run (upBuffer);
            oversampler.processSamplesDown (block);
        }
        EXPECT_LT (maxDifference (output, input), 1.0e-5f);
    }
}

// Fatten bends x into (k + 1) x / (k |x| + 1) with k = 12 sqrt (Fatten / 100); a held input shows it
// through the DC blocker.
TEST (FervaneProcessor, FattenTable)
{
    struct Row
    {
        float fattenPercent, x, y;
    };
    const Row rows[] = {
        { 0.0f, 0.5f, 0.5f },
        { 25.0f, 0.5f, 0.875f },
        { 25.0f, 1.0f, 1.0f },
        { 25.0f, -0.5f, -0.875f },
        { 6.25f, 0.5f, 0.8f },
        { 100.0f, 0.5f, 6.5f / 7.0f },
        { 100.0f, 2.0f, 26.0f / 25.0f },
        { 100.0f, 0.0f, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("Fatten " + juce::String (row.fattenPercent) + " %, x = " + juce::String (row.x));
        Chain chain (96000.0, 256,
                     [&] (FervaneProcessor& p) { p.params[Index::fattenIndex]->setCurrentValue (row.fattenPercent); });
        ASSERT_NE (chain.p, nullptr);

        juce::AudioBuffer<float> output (2, 2048), expected (2, 2048);
        for (int ch = 0; ch < 2; ++ch)
        {
            juce::FloatVectorOperations::fill (output.getWritePointer (ch), row.x, 2048);
            juce::FloatVectorOperations::fill (expected.getWritePointer (ch), row.y, 2048);
        }
        chain.run (output);
        NeutralTail tail (96000.0, 256);
        tail.run (expected);
        EXPECT_LT (maxDifference (output, expected), 1.0e-5f);
    }
}

// Each Dist adds its Chebyshev polynomial of the soft-clipped signal by its amount: a cosine of
// amplitude A gives amount x A^n at the n-th harmonic; odd orders keep their linear terms, so they
// also move the fundamental (Dist C at a third partly cancels it).
TEST (FervaneProcessor, DistTable)
{
    constexpr double rate = 96000.0;
    constexpr int length = 8192, bin = 16; // 187.5 Hz
    constexpr float a = 0.5f;
    struct Row
    {
        int index, order;
        float percent;
        double fundamental;
    };
    const Row rows[] = {
        { Index::distBIndex, 2, 100.0f, 0.5 },
        { Index::distCIndex, 3, 100.0f, 0.5 - 1.125 },
        { Index::distCIndex, 3, 100.0f / 3.0f, 0.5 - 0.375 },
        { Index::distDIndex, 4, 100.0f, 0.5 },
        { Index::distEIndex, 5, 100.0f, 0.5 + 0.9375 },
        { Index::distEIndex, 5, 50.0f, 0.5 + 0.46875 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("order " + juce::String (row.order) + " at " + juce::String (row.percent) + " %");
        Chain chain (rate, 512, [&] (FervaneProcessor& p) { p.params[row.index]->setCurrentValue (row.percent); });
        ASSERT_NE (chain.p, nullptr);

        juce::AudioBuffer<float> buffer (2, 3 * length);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, a * (float) std::cos (juce::MathConstants<double>::twoPi * bin * i / length));
        chain.run (buffer);

        // The crossover EQ after the drive stage is not quite flat: scale by its gain at each frequency.
        auto tailGain = [&] (int harmonic)
        {
            juce::AudioBuffer<float> tone (2, 3 * length);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < tone.getNumSamples(); ++i)
                    tone.setSample (
                        ch, i, (float) std::cos (juce::MathConstants<double>::twoPi * harmonic * bin * i / length));
            NeutralTail tail (rate, 512);
            tail.run (tone);
            return harmonicAmplitude (tone, 2 * length, length, harmonic * bin);
        };
        const double g = row.percent / 100.0;
        const double harmonic = g * std::pow (a, row.order) * tailGain (row.order);
        EXPECT_NEAR (harmonicAmplitude (buffer, 2 * length, length, row.order * bin), harmonic,
                     0.01 * harmonic + 1.0e-4);
        const double fundamental = std::abs (row.fundamental) * tailGain (1);
        EXPECT_NEAR (harmonicAmplitude (buffer, 2 * length, length, bin), fundamental, 0.03 * fundamental);
        for (int other = 2; other <= 6; ++other)
        {
            if (other != row.order && (other > row.order || (row.order - other) % 2 != 0))
            {
                EXPECT_LT (harmonicAmplitude (buffer, 2 * length, length, other * bin), 1.0e-3) << "harmonic " << other;
            }
        }
    }
}

// The compressor runs last, on what the crossover EQ gives it: the chain at neutral drive equals the
// DC blocker, the crossover EQ and a lone compressor with the same settings, one after the other.
TEST (FervaneProcessor, CompressorRunsAfterTheCrossover)
{
    constexpr double rate = 96000.0;
    CompressorSettings settings;
    Chain chain (rate, 512, [&] (FervaneProcessor& p) { settings.applyTo (p.compressor); });
    ASSERT_NE (chain.p, nullptr);

    // Bursts: loud, quiet, loud, so attack and release both show.
    auto input = makeSine (2, 48000, rate, 330.0, 0.6f);
    for (int i = 12000; i < 30000; ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, 0.05f * input.getSample (ch, i));

    auto output = input;
    chain.run (output);
    NeutralTail tail (rate, 512);
    tail.run (input);
    LoneCompressor lone (rate, 512, settings);
    lone.run (input);

    EXPECT_LT (maxDifference (output, input), 1.0e-5f);
    // And the compressor did act: the loud part comes out well below the input's 0.6.
    EXPECT_LT (peakOf (output, 0, 40000, 8000), 0.45f);
}

// Silence stays silence with every drive stage at full.
TEST (FervaneProcessor, SilenceStaysSilent)
{
    Chain chain (44100.0, 512,
                 [] (FervaneProcessor& p)
                 {
                     for (int i = Index::fattenIndex; i <= Index::distEIndex; ++i)
                         p.params[i]->setCurrentValue (100.0f);
                 });
    ASSERT_NE (chain.p, nullptr);
    juce::AudioBuffer<float> buffer (2, 8192);
    buffer.clear();
    chain.run (buffer);
    EXPECT_EQ (peakOf (buffer, 0), 0.0f);
    EXPECT_EQ (peakOf (buffer, 1), 0.0f);
}

// An amount glides over 5 ms: in when raised, out when lowered. With a held 0.5 in, Dist B adds
// 2 x 0.25 = 0.5 times its amount, which the DC blocker then slowly takes away again.
TEST (FervaneProcessor, AmountRamps)
{
    constexpr double rate = 96000.0;
    constexpr int block = 96, rampSamples = 480, segment = 4 * rampSamples;
    Chain ramped (rate, block), plain (rate, block);
    ASSERT_NE (ramped.p, nullptr);

    std::vector<float> difference;
    auto runBoth = [&] (int numSamples)
    {
        juce::AudioBuffer<float> a (2, numSamples), b (2, numSamples);
        for (int ch = 0; ch < 2; ++ch)
        {
            juce::FloatVectorOperations::fill (a.getWritePointer (ch), 0.5f, numSamples);
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 0.5f, numSamples);
        }
        ramped.run (a);
        plain.run (b);
        for (int i = 0; i < numSamples; ++i)
            difference.push_back (a.getSample (0, i) - b.getSample (0, i));
    };

    runBoth (4800);
    difference.clear();
    ramped.set (Index::distBIndex, 100.0f);
    runBoth (segment);
    ramped.set (Index::distBIndex, 0.0f);
    runBoth (segment);

    // The expected difference: the linear 5 ms ramps through the DC blocker and the crossover EQ; the
    // ramp in is late by the shaper's delay, as the shaper starts from rest.
    const double delay = 4.43;
    juce::AudioBuffer<float> expected (2, 2 * segment);
    for (int i = 0; i < 2 * segment; ++i)
    {
        const double t = i < segment ? i - delay : i - segment;
        const double g = juce::jlimit (0.0, 1.0, t / rampSamples);
        for (int ch = 0; ch < 2; ++ch)
            expected.setSample (ch, i, (float) (0.5 * (i < segment ? g : 1.0 - g)));
    }
    NeutralTail tail (rate, block);
    tail.run (expected);

    for (int i = 0; i < 2 * segment; ++i)
        ASSERT_NEAR (difference[(size_t) i], expected.getSample (0, i), 0.01f) << "sample " << i;
}

/** Largest second difference of channel 0: a click or a gain step stands out against a smooth signal. */
float peakCurvature (const juce::AudioBuffer<float>& buffer)
{
    float worst = 0.0f;
    const auto* x = buffer.getReadPointer (0);
    for (int i = 2; i < buffer.getNumSamples(); ++i)
        worst = juce::jmax (worst, std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]));
    return worst;
}

// The host may change its block length at any call, up to blocks longer than prepared. The drive
// stage and the crossover give exactly what steady blocks give; the compressor measures its detector
// level over stretches that start with each block, so its gain may differ slightly, but it never steps.
TEST (FervaneProcessor, ChangingBlockSizesDoNotClick)
{
    for (bool compressing : { false, true })
    {
        SCOPED_TRACE (compressing ? "compressor on" : "compressor off");
        auto setup = [compressing] (FervaneProcessor& p)
        {
            p.params[Index::fattenIndex]->setCurrentValue (40.0f);
            for (int i = Index::distBIndex; i <= Index::distEIndex; ++i)
                p.params[i]->setCurrentValue (30.0f);
            if (compressing)
                CompressorSettings {}.applyTo (p.compressor);
        };
        Chain steady (44100.0, 512, setup), varying (44100.0, 512, setup);
        ASSERT_NE (steady.p, nullptr);

        // Loud and quiet stretches, so the compressor attacks and releases.
        auto input = makeSine (2, 44100, 44100.0, 220.0, 0.7f);
        for (int i = 11025; i < 22050; ++i)
            for (int ch = 0; ch < 2; ++ch)
                input.setSample (ch, i, 0.1f * input.getSample (ch, i));
        auto expected = input;
        steady.run (expected);

        auto output = input;
        juce::Random random (7);
        for (int start = 0; start < output.getNumSamples();)
        {
            const int n = juce::jmin (output.getNumSamples() - start, 1 + random.nextInt (2048));
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, n);
            juce::MidiBuffer midi;
            varying.p->processBlock (view, midi);
            start += n;
        }
        EXPECT_TRUE (allFinite (output));
        if (! compressing)
        {
            EXPECT_LT (maxDifference (output, expected), 1.0e-5f);
            continue;
        }
        // The two outputs differ by a gain that moves smoothly: the difference signal is as smooth as
        // the output scaled to its size (a step of the same size would stand out many times over).
        auto differenceSignal = output;
        for (int ch = 0; ch < 2; ++ch)
            differenceSignal.addFrom (ch, 0, expected, ch, 0, expected.getNumSamples(), -1.0f);
        const float difference = maxDifference (output, expected);
        const float smoothBound = 2.0f * difference / peakOf (expected, 0) * peakCurvature (expected);
        EXPECT_LT (difference, 0.01f);
        EXPECT_LT (peakCurvature (differenceSignal), smoothBound) << "difference " << difference;
    }
}

// The host is told the chain's delay: the impulse response lines up with that of the neutral chain's
// own filters (DC blocker and crossover EQ, whose phase is no delay) that many samples later. The
// compressor's lookahead counts at the internal rate, the frame's oversampler at the host's; a
// lookahead changed while playing is reported from the next block on.
TEST (FervaneProcessor, ReportedLatencyMatchesTheImpulseDelay)
{
    struct Row
    {
        double rate;
        float lookaheadMs;
    };
    const Row rows[] = { { 44100.0, 0.0f }, { 96000.0, 0.0f }, { 44100.0, 2.0f }, { 96000.0, 2.0f }, { 48000.0, 7.5f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.rate) + " Hz, lookahead " + juce::String (row.lookaheadMs) + " ms");
        Chain chain (row.rate, 512);
        ASSERT_NE (chain.p, nullptr);
        // Switched on, with no gain change below 0 dBFS: only its delay is left.
        CompressorSettings neutral;
        neutral.thresholdDb = 0.0f;
        neutral.knee = 0.0f;
        neutral.lookaheadMs = row.lookaheadMs;
        neutral.applyTo (chain.p->compressor);

        juce::AudioBuffer<float> response (2, 8192), reference (2, 8192);
        response.clear();
        reference.clear();
        for (int ch = 0; ch < 2; ++ch)
        {
            response.setSample (ch, 1000, 0.25f);
            reference.setSample (ch, 1000, 0.25f);
        }
        chain.run (response);
        NeutralTail tail (row.rate, 512);
        tail.run (reference);
        // The host hears of a new latency on the message thread.
        const double lookaheadAtHostRate = std::floor (row.lookaheadMs * row.rate * chain.p->getOversamplingFactor()
                                                       / 1000.0)
                                           / chain.p->getOversamplingFactor();
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return chain.p->getLatencySamples() >= (int) lookaheadAtHostRate; }));

        int bestDelay = 0;
        double bestCorrelation = -1.0;
        for (int delay = 0; delay < 1000; ++delay)
        {
            double sum = 0.0;
            for (int i = 1000; i + delay < 8192; ++i)
                sum += (double) response.getSample (0, i + delay) * reference.getSample (0, i);
            if (sum > bestCorrelation)
            {
                bestCorrelation = sum;
                bestDelay = delay;
            }
        }
        EXPECT_NEAR (bestDelay, chain.p->getLatencySamples(), 1);
        EXPECT_GE (chain.p->getLatencySamples(), (int) lookaheadAtHostRate);
        EXPECT_LE (chain.p->getLatencySamples(), (int) lookaheadAtHostRate + 4);
    }
}

// Mix below 100 % adds the dry signal in step with the wet one (delayed by the chain's own latency), so
// it does not comb-filter: at half Mix the output is half the fully wet output plus half the input that
// many samples late.
TEST (FervaneProcessor, HalfMixAddsTheDelayedDrySignal)
{
    auto setup = [] (FervaneProcessor& p)
    {
        p.params[Index::fattenIndex]->setCurrentValue (50.0f);
        p.params[Index::distCIndex]->setCurrentValue (50.0f);
        p.params[Index::hiIndex]->setCurrentValue (-6.0f);
        CompressorSettings compressing;
        compressing.lookaheadMs = 1.5f;
        compressing.applyTo (p.compressor);
    };
    Chain wet (96000.0, 256, setup), half (96000.0, 256,
                                           [&] (FervaneProcessor&p)
                                           {
                                               setup (p);
                                               p.params[Index::mixIndex]->setCurrentValue (50.0f);
                                           });
    ASSERT_NE (wet.p, nullptr);
    const int latency = half.p->getLatencySamples();
    ASSERT_EQ (latency, 144);

    auto input = makeNoise (2, 9600, 0.5f, 11);
    auto wetOut = input, halfOut = input;
    wet.run (wetOut);
    half.run (halfOut);
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = latency; i < input.getNumSamples(); ++i)
        {
            const float expected = 0.5f * wetOut.getSample (ch, i) + 0.5f * input.getSample (ch, i - latency);
            worst = juce::jmax (worst, std::abs (halfOut.getSample (ch, i) - expected));
        }
    EXPECT_LT (worst, 1.0e-5f) << "latency " << latency;
}

namespace
{
/** The factory's setup as a host gets it (output limiter on), switched on, with Drive at 0 dB and every
    other stage neutral, or with every stage working. */
void neutralStages (FervaneProcessor& p)
{
    p.params[Index::enabledIndex]->setCurrentValue (1.0f);
}

void everyStageWorking (FervaneProcessor& p)
{
    neutralStages (p);
    p.params[Index::driveIndex]->setCurrentValue (12.0f);
    for (int i = Index::fattenIndex; i <= Index::distEIndex; ++i)
        p.params[i]->setCurrentValue (80.0f);
    p.params[Index::loIndex]->setCurrentValue (-4.0f);
    p.params[Index::hiIndex]->setCurrentValue (3.0f);
    p.params[Index::mixIndex]->setCurrentValue (70.0f);
    CompressorSettings().applyTo (p.compressor);
}

/** One host block of a 220 Hz sine at the given amplitude, continuing the phase. */
void nextSineBlock (juce::AudioBuffer<float>& block, double& phase, float amplitude)
{
    for (int i = 0; i < block.getNumSamples(); ++i, phase += 220.0 / 44100.0)
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * phase));
}
} // namespace

// A NaN or an infinity in the input costs at most the block it arrives in: from the next block on the
// output is finite again, with Drive at 0 dB and with every stage working.
TEST (FervaneProcessor, ANonFiniteInputSampleCostsAtMostItsBlock)
{
    const struct
    {
        const char* name;
        std::function<void (FervaneProcessor&)> setup;
    } setups[] = { { "neutral", neutralStages }, { "every stage", everyStageWorking } };

    for (const auto& setup : setups)
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (juce::String (setup.name) + ", " + juce::String (bad));
            std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
            auto* p = dynamic_cast<FervaneProcessor*> (owner.get());
            ASSERT_NE (p, nullptr);
            setup.setup (*p);
            p->prepareToPlay (44100.0, 512);
            runSilence (44100.0, 512, [p] (auto& b, auto& m) { p->processBlock (b, m); });

            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            double phase = 0.0;
            for (int b = 0; b < 60; ++b)
            {
                nextSineBlock (block, phase, 0.5f);
                if (b == 10)
                    block.setSample (b % 2, 100, bad);
                p->processBlock (block, midi);
                if (b > 10)
                {
                    ASSERT_TRUE (allFinite (block)) << "block " << b;
                }
            }
            EXPECT_GT (peakOf (block, 0), 0.05f); // it still plays
        }
}

// However loud a finite input, the output limiter holds the output at its 0 dBFS ceiling from the first
// sample on, and the chain plays on after. The limiter runs on the up-sampled signal: the down-sampler's
// filter after it rings up to about 3.5 dB above the ceiling on a signal held flat against it.
TEST (FervaneProcessor, AbsurdlyLoudInputIsHeldAtTheCeilingFromTheFirstSample)
{
    for (float amplitude : { 4.0f, 1.0e10f, 1.0e30f, std::numeric_limits<float>::max() })
        for (bool working : { false, true })
        {
            SCOPED_TRACE (juce::String (amplitude) + (working ? ", every stage" : ", neutral"));
            std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
            auto* p = dynamic_cast<FervaneProcessor*> (owner.get());
            ASSERT_NE (p, nullptr);
            working ? everyStageWorking (*p) : neutralStages (*p);
            p->prepareToPlay (44100.0, 512);
            runSilence (44100.0, 512, [p] (auto& b, auto& m) { p->processBlock (b, m); });

            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            double phase = 0.0;
            float loudest = 0.0f;
            for (int b = 0; b < 20; ++b)
            {
                nextSineBlock (block, phase, amplitude);
                p->processBlock (block, midi);
                ASSERT_TRUE (allFinite (block)) << "block " << b;
                loudest = juce::jmax (loudest, peakOf (block, 0), peakOf (block, 1));
            }
            EXPECT_LT (loudest, 1.5f);

            for (int b = 0; b < 40; ++b)
            {
                nextSineBlock (block, phase, 0.5f);
                p->processBlock (block, midi);
                ASSERT_TRUE (allFinite (block)) << "clean block " << b;
            }
            EXPECT_GT (peakOf (block, 0), 0.001f); // the compressor may still be releasing
        }
}

namespace
{
/** The factory's processor with Drive at +6 dB and the crossover's bands raised by 6 dB, which the
    compressor takes back down, fed a continuous sine in host blocks; Enabled changes at chosen samples,
    where a host that automates sample by sample splits its block. */
struct EnabledSwitchRun
{
    static constexpr double rate = 44100.0;
    static constexpr int block = 512;

    EnabledSwitchRun() : owner (createPluginFilter()), p (dynamic_cast<FervaneProcessor*> (owner.get()))
    {
        p->params[Index::driveIndex]->setCurrentValue (6.0f);
        for (int band = 0; band < 4; ++band)
            p->params[Index::loIndex + band]->setCurrentValue (6.0f);
        p->params[Index::thresholdIndex]->setCurrentValue (-30.0f);
        p->params[Index::ratioIndex]->setCurrentValue (0.2f);
        p->compressor.params[CompressorProcessor::lookaheadIndex]->setCurrentValue (5.0f);
        p->prepareToPlay (rate, block);
    }

    /** Processes numBlocks blocks; switches maps a sample index (from the start of this call) to the
        Enabled value set just before it. Returns the output's peak from sample `from` on. */
    float run (int numBlocks, const std::vector<std::pair<int, float>>& switches = {}, int from = 0)
    {
        float peak = 0.0f;
        for (int b = 0; b < numBlocks; ++b)
        {
            const int blockStart = b * block;
            std::vector<int> cuts { 0 };
            for (const auto& s : switches)
                if (s.first > blockStart && s.first < blockStart + block)
                    cuts.push_back (s.first - blockStart);
            cuts.push_back (block);

            for (size_t c = 0; c + 1 < cuts.size(); ++c)
            {
                for (const auto& s : switches)
                    if (s.first == blockStart + cuts[c])
                        p->params[Index::enabledIndex]->setValue (s.second);

                const int length = cuts[c + 1] - cuts[c];
                juce::AudioBuffer<float> part (2, length);
                for (int i = 0; i < length; ++i, phase += 220.0 / rate)
                    for (int ch = 0; ch < 2; ++ch)
                        part.setSample (ch, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * phase));
                juce::MidiBuffer midi;
                p->processBlock (part, midi);
                if (blockStart + cuts[c] >= from)
                    peak = juce::jmax (peak, peakOf (part, 0), peakOf (part, 1));
            }
        }
        return peak;
    }

    std::unique_ptr<juce::AudioProcessor> owner;
    FervaneProcessor* p;
    double phase = 0.0;
};
} // namespace

// Switching Enabled off or on while audio runs crossfades between the dry and the processed signal: no
// sample rises above the louder of the two (+0.5 dB), wherever in a block the switch falls, from a new
// instance that never processed, after a settled period, and back and forth within the fade.
TEST (FervaneProcessor, EnabledSwitchesWithoutOvershoot)
{
    // Steady levels: the dry output of a switched-off instance, the processed output of a switched-on one.
    float dryPeak, processedPeak;
    {
        EnabledSwitchRun off;
        dryPeak = off.run (130, {}, 100 * EnabledSwitchRun::block);
        EnabledSwitchRun on;
        on.p->params[Index::enabledIndex]->setValue (1.0f);
        processedPeak = on.run (130, {}, 100 * EnabledSwitchRun::block);
    }
    ASSERT_GT (dryPeak, 0.4f);
    ASSERT_LT (processedPeak, dryPeak * 2.0f * 0.9f) << "the compressor is meant to take the raised bands down";
    ASSERT_LT (juce::jmax (dryPeak, processedPeak), 0.8f) << "the output limiter must not hide an overshoot";
    const float bound = juce::jmax (dryPeak, processedPeak) * juce::Decibels::decibelsToGain (0.5f);

    struct Case
    {
        const char* name;
        std::vector<std::pair<int, float>> switches; // at samples after 20 blocks of dry signal
    };
    const int b = EnabledSwitchRun::block;
    const Case cases[] = {
        { "on at a block start", { { 0, 1.0f } } },
        { "on one sample in", { { 1, 1.0f } } },
        { "on mid-block", { { 300, 1.0f } } },
        { "on at the last sample", { { b - 1, 1.0f } } },
        { "on, then off mid-block", { { 0, 1.0f }, { 80 * b + 300, 0.0f } } },
        { "on, then off at the last sample", { { 0, 1.0f }, { 80 * b + b - 1, 0.0f } } },
        { "on, off, on within the fade", { { 0, 1.0f }, { 80 * b + 100, 0.0f }, { 80 * b + 200, 1.0f } } },
        { "on, off, then on again after a rest", { { 0, 1.0f }, { 80 * b + 7, 0.0f }, { 120 * b + 450, 1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EnabledSwitchRun run;
        run.run (20);
        const float peak = run.run (200, c.switches);
        EXPECT_LE (peak, bound) << juce::Decibels::gainToDecibels (peak / juce::jmax (dryPeak, processedPeak))
                                << " dB over the louder of dry (" << dryPeak << ") and processed (" << processedPeak
                                << ")";
    }
}
