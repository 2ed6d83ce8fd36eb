/*
 * Renders a set of audio workloads into flat float vectors and compares them byte for byte between
 * kernel levels. A scoped cap selects the level through state shared by the whole process, and
 * each render builds its own processors and signal inside that scope, so runs differ in level
 * alone. The plain render comes first and is the yardstick for the higher ones. A second test
 * checks that the cap lowers the chosen level and that lifting it brings the highest back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "ChainReferenceRender.h"
#include "dsp/TargetBuilds.h"
#include "dsp/drive/HarmonicShaperBank.h"
#include "dsp/dynamics/GainCurve.h"
#include "dsp/oversampling/HalfBandOversampler.h"
#include "processors/MultiBandEQProcessor.h"
#include "support/ChainSignal.h"

// Every kernel built per processor level gives, bit for bit, the samples of its plain build: each workload runs
// at the plain level and at every higher level this processor runs, and the outputs are compared whole.

namespace
{
using targetbuilds::Level;

/** Lowers the kernels' level for its lifetime. */
struct LevelCap
{
    explicit LevelCap (Level level) { targetbuilds::setCap (level); }
    // The cap goes to the top level, not back to its earlier value, so a LevelCap nested in
    // another would lift the outer one when it ends.
    ~LevelCap() { targetbuilds::setCap (Level::avx512); }
};

void append (std::vector<float>& out, const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
}

std::vector<float> gainCurveGains()
{
    std::vector<double> envelope;
    // 3001 points, 0.0025 decades or 0.05 dB apart; i = 2400 gives 10^-1, which is -20 dB.
    for (int i = 0; i <= 3000; ++i)
        envelope.push_back (std::pow (10.0, -7.0 + 7.5 * i / 3000.0)); // -140 dB .. +10 dB
    std::vector<float> out;
    for (int mode = 0; mode < 4; ++mode)
        for (float knee : { 0.0f, 0.5f })
        {
            const auto curve = GainCurve::make (compressorModeFromInt (mode), -20.0f, 0.75f, knee);
            std::vector<float> gains (envelope.size());
            // Odd lengths and offsets leave tails that the vector loops finish one by one.
            for (int start : { 0, 1, 7 })
            {
                // The counts are 3001, 2999 and 2987 for starts 0, 1 and 7. Only the input is
                // offset; the gains are written from the front each time.
                curve.linearGains (envelope.data() + start, gains.data(), (int) envelope.size() - 2 * start, 0.0);
                // The whole vector is kept, so elements past the count still hold an earlier
                // pass's gains, and a build that wrote beyond its count could show up here.
                out.insert (out.end(), gains.begin(), gains.end());
            }
        }
    return out;
}

std::vector<float> oversampledNoise()
{
    std::vector<float> out;
    for (int stages = 1; stages <= HalfBandOversampler::maxStages; ++stages)
        for (int channels : { 1, 2 })
        {
            HalfBandOversampler oversampler (channels, stages);
            oversampler.initProcessing (512);
            // Made anew for each setup because the loop below overwrites it in place.
            auto signal = makeChainSignal (48000.0, 4000);
            for (int start = 0; start < signal.getNumSamples();)
            {
                // Block lengths alternate: 512 leaves remainder 2, so 37 follows and brings start
                // to 549, a multiple of 3 again. The last block, from 3843, is cut to 157.
                const int n = juce::jmin (start % 3 == 0 ? 512 : 37, signal.getNumSamples() - start);
                juce::dsp::AudioBlock<float> block (signal.getArrayOfWritePointers(), (size_t) channels, (size_t) start,
                                                    (size_t) n);
                auto up = oversampler.processSamplesUp (block);
                for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
                    for (size_t i = 0; i < up.getNumSamples(); ++i)
                        up.setSample ((int) ch, (int) i, std::tanh (2.0f * up.getSample ((int) ch, (int) i)));
                oversampler.processSamplesDown (block);
                start += n;
            }
            append (out, signal);
        }
    return out;
}

std::vector<float> shapedOrders()
{
    HarmonicShaperBank bank;
    bank.prepare (512);
    const auto input = makeChainSignal (48000.0, 8192);
    juce::AudioBuffer<float> output (2, input.getNumSamples()), weights (HarmonicShaperBank::numOrders, 512);
    // Weights change with every sample and differ between orders at the same sample, so a mixed-up
    // order or a shifted read alters the output. Order 1 at sample 100 gets 0.6.
    for (int u = 0; u < HarmonicShaperBank::numOrders; ++u)
        for (int i = 0; i < 512; ++i)
            weights.setSample (u, i, 0.3f + 0.2f * (float) u + 0.001f * (float) i);
    // Every mix of orders present, one block each.
    for (int present = 0, start = 0; present < 16; ++present, start += 512)
    {
        // Starts all null, and null marks an order as absent: present = 5 sets pointers 0 and 2
        // only.
        std::array<const float*, HarmonicShaperBank::numOrders> pointers {};
        for (int u = 0; u < HarmonicShaperBank::numOrders; ++u)
            if ((present & (1 << u)) != 0)
                pointers[(size_t) u] = weights.getReadPointer (u);
        const float* in[2] = { input.getReadPointer (0, start), input.getReadPointer (1, start) };
        float* out[2] = { output.getWritePointer (0, start), output.getWritePointer (1, start) };
        bank.process (in, out, 2, 512, pointers);
    }
    std::vector<float> out;
    append (out, output);
    return out;
}

std::vector<float> crossover (std::array<float, 4> gainsDb)
{
    MultiBandEQProcessor eq;
    for (int b = 0; b < 4; ++b)
        eq.params[b + 1]->setCurrentValue (gainsDb[(size_t) b]);
    eq.prepareToPlay (96000.0, 512);
    auto signal = makeChainSignal (96000.0, 96000 / 4);
    juce::MidiBuffer midi;
    // Only full blocks run: 46 of them cover 23552 of the 24000 samples, and the last 448 stay as
    // input in every render.
    for (int start = 0; start + 512 <= signal.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start, 512);
        eq.processBlock (view, midi);
    }
    std::vector<float> out;
    append (out, signal);
    return out;
}

std::vector<float> wholeChain (const chainreference::Setting& setting)
{
    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    // The reference cast throws std::bad_cast if the factory returns another type.
    auto& p = dynamic_cast<FervaneProcessor&> (*owner);
    setting.setup (p);
    p.prepareToPlay (chainreference::rate, chainreference::block);
    auto signal = makeChainSignal (chainreference::rate, 24000);
    juce::MidiBuffer midi;
    for (int start = 0; start + chainreference::block <= signal.getNumSamples(); start += chainreference::block)
    {
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start, chainreference::block);
        // processBlock may write to the MIDI buffer, so it is emptied to keep one block's events
        // out of the next.
        midi.clear();
        p.processBlock (view, midi);
    }
    std::vector<float> out;
    append (out, signal);
    return out;
}

struct Workload
{
    std::string name;
    // Called once per level, so it must start from fresh state each time; anything carried over
    // would look like a difference between builds.
    std::function<std::vector<float>()> render;
};

std::vector<Workload> workloads()
{
    std::vector<Workload> list = {
        { "compressor gain curve, every mode", gainCurveGains },
        { "half-band oversampler, 2x..16x", oversampledNoise },
        { "harmonic shaper bank, every mix of orders", shapedOrders },
        { "crossover at unity",
          [] {
              return crossover ({ 0.0f, 0.0f, 0.0f, 0.0f });
          } },
        { "crossover with band gains",
          [] {
              return crossover ({ -3.0f, 2.0f, -2.0f, 3.0f });
          } },
    };
    for (const auto& setting : chainreference::settings())
        list.push_back ({ std::string ("whole chain: ") + setting.name, [setting] { return wholeChain (setting); } });
    return list;
}
} // namespace

TEST (TargetBuilds, EveryBuildGivesThePlainBuildsSamples)
{
    const auto highest = targetbuilds::highest();
    if (highest == Level::plain)
        GTEST_SKIP() << "this processor runs only the plain build";

    for (const auto& workload : workloads())
    {
        SCOPED_TRACE (workload.name);
        std::vector<float> plain;
        {
            const LevelCap cap (Level::plain);
            // Without this check a cap that had no effect would compare a build with itself and
            // pass.
            ASSERT_EQ (targetbuilds::chosen(), Level::plain);
            plain = workload.render();
        }
        // Two empty renders would compare equal, and size() - 1 in the message below would wrap
        // round.
        ASSERT_FALSE (plain.empty());

        for (auto level : { Level::avx2, Level::avx512 })
        {
            // Relies on Level being ordered from plain upwards; a level the processor lacks is
            // passed over.
            if (level > highest)
                continue;
            SCOPED_TRACE (targetbuilds::nameOf (level));
            const LevelCap cap (level);
            ASSERT_EQ (targetbuilds::chosen(), level);
            const auto built = workload.render();
            ASSERT_EQ (built.size(), plain.size());
            size_t differing = 0, first = built.size();
            // Bytes are compared because == would take -0.0 for 0.0 and would call identical NaNs
            // different.
            for (size_t i = 0; i < built.size(); ++i)
                if (std::memcmp (&built[i], &plain[i], sizeof (float)) != 0)
                {
                    first = std::min (first, i);
                    ++differing;
                }
            EXPECT_EQ (differing, 0u) << "first at " << first << ": " << built[std::min (first, built.size() - 1)]
                                      << " against " << plain[std::min (first, plain.size() - 1)];
        }
    }
}

// Every build of ours on x86-64 (GCC or clang, sanitized or not) carries the per-target kernels and runs the
// highest level the processor has, unless a cap lowers it.
TEST (TargetBuilds, TheHighestLevelIsTakenUnlessCapped)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    EXPECT_TRUE (targetbuilds::areBuilt);
    if (__builtin_cpu_supports ("avx2"))
    {
        // At least, not equal: a processor with AVX-512 also reports avx2.
        EXPECT_GE (targetbuilds::highest(), Level::avx2);
    }
#endif
    EXPECT_EQ (targetbuilds::chosen(), targetbuilds::highest());
    {
        const LevelCap cap (Level::plain);
        EXPECT_EQ (targetbuilds::chosen(), Level::plain);
    }
    EXPECT_EQ (targetbuilds::chosen(), targetbuilds::highest());
}
