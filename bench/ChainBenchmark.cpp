// Measures the chain against a plain JUCE reference chain in the same run, at 48 and 96 kHz with
// 512-sample host blocks, stereo:
//
//   reference    2x half-band polyphase IIR oversampling around tanh, then 4x half-band polyphase IIR
//                oversampling around the Chebyshev shaper 0.75 T1 + 0.15 T3 + 0.07 T5 + 0.03 T7, a 4-band
//                Linkwitz-Riley crossover (200 Hz, 1 kHz, 5 kHz, all-pass compensated) with a gain per band,
//                juce::dsp::Compressor (-24 dB, 4:1, 5/100 ms) and juce::dsp::Limiter (-1 dB)
//   ours         the processor the plug-in factory makes: a new instance switched on; every stage active
//                (Drive +12 dB, Fatten and the four Dist at 50 %, crossover gains off unity, compressor
//                -24 dB 4:1 with its switches on: automatic make-up, automatic release and the detector
//                EQ); the same with the detector EQ off; switched off with every stage set; bypassed by the
//                host with every stage set (the host calls processBlockBypassed); and every stage active, and
//                bypassed, once more through the built VST3, loaded with the framework's hosting (the same
//                settings handed over as the host's state, the bypass as the host's parameter), which is what
//                users run
//
// The detector EQ on is what a musician sets to keep the bass from pumping the compressor and make it
// listen to the voice: the four bands of a fresh EQ, band 1 turned into a low cut (high-pass 100 Hz,
// Q 0.707, 24 dB/octave), band 3 into a presence bell (peak 3 kHz, +6 dB), bands 2 and 4 left as a fresh
// EQ has them (+2 dB bells at about 430 Hz and 4.9 kHz). The compressor's other settings are choices
// rather than stages (peak or RMS, stereo link, mid/side), need a side-chain input the benchmark does
// not feed, or are a time (lookahead, 0 as the product ships); they keep the product's values.
//
// Each figure is a real-time factor (seconds of audio per second of this thread's CPU time, higher is
// faster). The cases run interleaved: each of 3 passes runs every case 5 times and keeps its best; a
// ratio is the case's factor over the reference's in the same pass, and the table shows the medians
// over the passes, so load from other programs on the machine shifts both sides alike. Pin the
// program to one core for steadier figures (taskset -c 2 fervane_bench).
//
// Then the cost share per stage of "every stage active" at 48 kHz (the detector EQ a share of its own).
// What one more instance costs (create + prepare, memory) is fervane_instance_bench's.
//
// Side by side (--beside OTHER.vst3): the built VST3 and another build's VST3 bundle (say the same tree built
// by another compiler) loaded in this one process through the framework's hosting, each case given to both as
// the host's state. Each pass times every case on both, best of 3 runs, the order of the two flipped from pass
// to pass; a ratio is this build's real-time factor over the other's in the same pass (above 1: this build is
// faster). The table shows the median ratio over the passes and its range.
//
// The first line names the compiler that built this program (and the shared code in it) and whether its kernels
// are built per target.
//
// Usage: fervane_bench [seconds of audio per run, default 2]
//        fervane_bench --beside OTHER.vst3 [--bundle THIS.vst3] [--passes N] [--row N] [seconds]
//        (--row: that row of the side-by-side table alone, 1 to 5, for a profiler)

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "CpuClock.h"
#include "dsp/TargetBuilds.h"
#include "processors/FervaneProcessor.h"
#include "support/BuiltVst3.h"
#include "support/ChainSignal.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr int passes = 3;
constexpr int runsPerPass = 5;
constexpr int hostBlock = 512;

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

//==============================================================================
/** The plain JUCE chain the product is measured against. */
class ReferenceChain
{
public:
    void prepare (double rate, int block)
    {
        using OS = juce::dsp::Oversampling<float>;
        tanhStage = std::make_unique<OS> (2, 1, OS::filterHalfBandPolyphaseIIR, true, false);
        chebyshevStage = std::make_unique<OS> (2, 2, OS::filterHalfBandPolyphaseIIR, true, false);
        tanhStage->initProcessing ((size_t) block);
        chebyshevStage->initProcessing ((size_t) block);

        const juce::dsp::ProcessSpec spec { rate, (juce::uint32) block, 2 };
        const float splits[] = { 200.0f, 1000.0f, 5000.0f };
        for (int s = 0; s < 3; ++s)
        {
            for (auto* f : { &lowPass[s], &highPass[s] })
            {
                f->prepare (spec);
                f->setCutoffFrequency (splits[s]);
            }
            lowPass[s].setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
            highPass[s].setType (juce::dsp::LinkwitzRileyFilterType::highpass);
        }
        for (int a = 0; a < 3; ++a)
        {
            allPass[a].prepare (spec);
            allPass[a].setType (juce::dsp::LinkwitzRileyFilterType::allpass);
            allPass[a].setCutoffFrequency (a < 2 ? splits[a + 1] : splits[2]);
        }
        compressor.prepare (spec);
        compressor.setThreshold (-24.0f);
        compressor.setRatio (4.0f);
        compressor.setAttack (5.0f);
        compressor.setRelease (100.0f);
        limiter.prepare (spec);
        limiter.setThreshold (-1.0f);
        limiter.setRelease (100.0f);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        {
            auto up = tanhStage->processSamplesUp (block);
            for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
            {
                auto* x = up.getChannelPointer (ch);
                for (size_t i = 0; i < up.getNumSamples(); ++i)
                    x[i] = std::tanh (x[i]);
            }
            tanhStage->processSamplesDown (block);
        }
        {
            auto up = chebyshevStage->processSamplesUp (block);
            for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
            {
                auto* x = up.getChannelPointer (ch);
                for (size_t i = 0; i < up.getNumSamples(); ++i)
                {
                    // 0.75 T1 + 0.15 T3 + 0.07 T5 + 0.03 T7 in powers of x.
                    const float v = x[i], v2 = v * v;
                    x[i] = v * (0.44f + v2 * (0.88f + v2 * (-2.24f + v2 * 1.92f)));
                }
            }
            chebyshevStage->processSamplesDown (block);
        }
        crossover (buffer);
        juce::dsp::ProcessContextReplacing<float> context (block);
        compressor.process (context);
        limiter.process (context);
    }

private:
    void crossover (juce::AudioBuffer<float>& buffer)
    {
        const int n = buffer.getNumSamples();
        const float gains[] = { 0.7f, 1.26f, 0.8f, 1.41f };
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = buffer.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
            {
                const float s = x[i];
                float low = lowPass[0].processSample (ch, s);
                const float rest = highPass[0].processSample (ch, s);
                float lowMid = lowPass[1].processSample (ch, rest);
                const float rest2 = highPass[1].processSample (ch, rest);
                const float highMid = lowPass[2].processSample (ch, rest2);
                const float high = highPass[2].processSample (ch, rest2);
                // The lower bands pass the all-passes of the splits above them, so the bands sum flat.
                low = allPass[1].processSample (ch, allPass[0].processSample (ch, low));
                lowMid = allPass[2].processSample (ch, lowMid);
                x[i] = gains[0] * low + gains[1] * lowMid + gains[2] * highMid + gains[3] * high;
            }
        }
    }

    std::unique_ptr<juce::dsp::Oversampling<float>> tanhStage, chebyshevStage;
    juce::dsp::LinkwitzRileyFilter<float> lowPass[3], highPass[3], allPass[3];
    juce::dsp::Compressor<float> compressor;
    juce::dsp::Limiter<float> limiter;
};

//==============================================================================
void setParameter (juce::AudioProcessor& processor, const juce::String& name, float valueInUnits)
{
    if (auto* p = dynamic_cast<FervaneProcessor*> (&processor))
        for (auto* param : p->params)
            if (param->getName (100) == name)
            {
                param->setCurrentValue (valueInUnits);
                return;
            }
    std::fprintf (stderr, "no parameter %s\n", name.toRawUTF8());
}

using Setup = std::function<void (juce::AudioProcessor&)>;

void switchedOn (juce::AudioProcessor& p)
{
    setParameter (p, "intPlugEnabled", 1.0f);
}

/** The detector EQ's bands as a musician sets them (see the header): a low cut and a presence bell. */
void setMusiciansDetectorEQ (TovarelEQAP& eq)
{
    eq.setFilterMode (0, FilterMode::HP);
    eq.getBandParameter (0, 0)->setCurrentValue (100.0f);
    eq.getBandParameter (0, 1)->setCurrentValue (0.707f);
    eq.getBandParameter (0, 2)->setCurrentValue (0.0f);
    eq.getBandParameter (0, 3)->setCurrentValue (24.0f);
    eq.setFilterMode (2, FilterMode::Peak);
    eq.getBandParameter (2, 0)->setCurrentValue (3000.0f);
    eq.getBandParameter (2, 1)->setCurrentValue (6.0f);
    eq.getBandParameter (2, 2)->setCurrentValue (0.0f);
    eq.getBandParameter (2, 3)->setCurrentValue (12.0f);
}

/** The compressor's switches that add work: automatic make-up and release, and the detector EQ if asked. */
void setCompressorSwitches (CompressorProcessor& compressor, bool detectorEQ)
{
    compressor.params[CompressorProcessor::autoMakeupIndex]->setCurrentValue (1.0f);
    compressor.params[CompressorProcessor::autoReleaseIndex]->setCurrentValue (1.0f);
    compressor.params[CompressorProcessor::enableEQIndex]->setCurrentValue (detectorEQ ? 1.0f : 0.0f);
    if (detectorEQ)
        setMusiciansDetectorEQ (compressor.detectorEQ);
}

/** Every stage doing work: the main knobs through host parameters, the compressor's switches on its own. */
void everyStageSet (juce::AudioProcessor& p, bool detectorEQ)
{
    switchedOn (p);
    setParameter (p, "Drive", 12.0f);
    for (auto name : { "Fatten", "Dist B", "Dist C", "Dist D", "Dist E" })
        setParameter (p, name, 50.0f);
    setParameter (p, "Low", -3.0f);
    setParameter (p, "Mid", 2.0f);
    setParameter (p, "MidHi", -2.0f);
    setParameter (p, "Hi", 3.0f);
    setParameter (p, "Threshold", -24.0f);
    setParameter (p, "Ratio", 0.75f); // 4:1 takes away three quarters of the level above the threshold
    if (auto* fervane = dynamic_cast<FervaneProcessor*> (&p))
        setCompressorSwitches (fervane->compressor, detectorEQ);
}

void everyStageActive (juce::AudioProcessor& p)
{
    everyStageSet (p, true);
}

void everyStageButDetectorEQ (juce::AudioProcessor& p)
{
    everyStageSet (p, false);
}

void switchedOff (juce::AudioProcessor& p)
{
    everyStageActive (p);
    setParameter (p, "intPlugEnabled", 0.0f);
}

/** One row of the table: something that processes host blocks. */
struct Case
{
    const char* name;
    std::function<void (juce::AudioBuffer<float>&)> process;
};

/** Runs signal through process in host blocks; returns this thread's CPU seconds. */
double timeRun (const Case& c, const juce::AudioBuffer<float>& signal, juce::AudioBuffer<float>& buffer)
{
    const int block = buffer.getNumSamples();
    const auto start = threadSeconds();
    for (int s = 0; s + block <= signal.getNumSamples(); s += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, signal, ch, s, block);
        c.process (buffer);
    }
    return threadSeconds() - start;
}

std::unique_ptr<juce::AudioProcessor> makeOurs (const Setup& setup, double rate)
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    setup (*p);
    p->prepareToPlay (rate, hostBlock);
    return p;
}

#ifdef FERVANE_VST3_BUNDLE
/** The state of an instance with setup applied: the host values and what the host parameters do not
    carry (the compressor's switches and detector EQ). */
juce::MemoryBlock stateOf (const Setup& setup)
{
    std::unique_ptr<juce::AudioProcessor> local (createPluginFilter());
    setup (*local);
    juce::MemoryBlock state;
    local->getStateInformation (state);
    return state;
}

/** A new instance of ours given the state as a host gives it; the restore finishes on the message
    thread, which this runs for a second (and with it the other instances' settings loads). */
std::unique_ptr<juce::AudioProcessor> makeRestored (const juce::MemoryBlock& state, double rate)
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    p->setStateInformation (state.getData(), (int) state.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
    p->prepareToPlay (rate, hostBlock);
    return p;
}

/** The built VST3 through the framework's hosting, given the state of setup as a host restores a session
    (and the message thread run for a second, as for makeRestored). */
std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (const juce::MemoryBlock& state, double rate)
{
    juce::String error;
    auto plugin = BuiltVst3::load (FERVANE_VST3_BUNDLE, rate, hostBlock, error);
    if (plugin == nullptr)
        return nullptr;

    // The framework's VST3 hosting takes a state wrapped as it writes one: the component's in base 64.
    const auto hostState = BuiltVst3::wrapAsSession (state);
    plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
    plugin->prepareToPlay (rate, hostBlock);
    return plugin;
}

/** The largest difference between the outputs of two processors over the third second of the same signal. */
float largestDifference (juce::AudioProcessor& a, juce::AudioProcessor& b, double rate)
{
    const auto signal = makeChainSignal (rate, 3 * (int) rate);
    juce::AudioBuffer<float> x (2, hostBlock), y (2, hostBlock);
    juce::MidiBuffer midi;
    float largest = 0.0f;
    for (int s = 0; s + hostBlock <= signal.getNumSamples(); s += hostBlock)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            x.copyFrom (ch, 0, signal, ch, s, hostBlock);
            y.copyFrom (ch, 0, signal, ch, s, hostBlock);
        }
        a.processBlock (x, midi);
        b.processBlock (y, midi);
        if (s >= 2 * (int) rate)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < hostBlock; ++i)
                    largest = std::max (largest, std::abs (x.getSample (ch, i) - y.getSample (ch, i)));
    }
    return largest;
}
#endif

struct Row
{
    std::vector<double> factors, ratios;
};

void runTable (double rate, double seconds)
{
    const auto signal = makeChainSignal (rate, (int) (seconds * rate));
    juce::MidiBuffer midi;

#ifdef FERVANE_VST3_BUNDLE
    // First, as it runs the message thread: the instances timed below are then left as a host that
    // never runs its message thread leaves them (no settings load, no default preset).
    const auto activeState = stateOf (everyStageActive);
    auto hosted = loadBuiltPlugin (activeState, rate);
    auto hostedBypassed = hosted != nullptr ? loadBuiltPlugin (activeState, rate) : nullptr;
    if (hosted != nullptr)
    {
        // The hosted instance runs what ours runs from the same state, and the detector EQ is part of it.
        auto hostedCheck = loadBuiltPlugin (activeState, rate);
        auto mine = makeRestored (activeState, rate);
        auto mineWithoutEQ = makeRestored (stateOf (everyStageButDetectorEQ), rate);
        const auto fromOurs = largestDifference (*hostedCheck, *mine, rate);
        const auto fromOursWithoutEQ = largestDifference (*makeRestored (activeState, rate), *mineWithoutEQ, rate);
        std::printf ("(%.0f kHz: the hosted VST3's output differs from our instance's by %.2g; ours with and "
                     "without the detector EQ differ by %.2g)\n",
                     rate / 1000.0, (double) fromOurs, (double) fromOursWithoutEQ);
    }
#endif

    ReferenceChain reference;
    reference.prepare (rate, hostBlock);
    auto newInstance = makeOurs (switchedOn, rate);
    auto active = makeOurs (everyStageActive, rate);
    auto activeWithoutEQ = makeOurs (everyStageButDetectorEQ, rate);
    auto off = makeOurs (switchedOff, rate);
    auto bypassed = makeOurs (everyStageActive, rate);

    std::vector<Case> cases;
    cases.push_back ({ "plain JUCE reference chain", [&] (juce::AudioBuffer<float>& b) { reference.process (b); } });
    cases.push_back ({ "new instance, defaults (Enabled on)",
                       [&] (juce::AudioBuffer<float>& b) { newInstance->processBlock (b, midi); } });
    cases.push_back ({ "every stage active", [&] (juce::AudioBuffer<float>& b) { active->processBlock (b, midi); } });
    cases.push_back ({ "every stage active, detector EQ off",
                       [&] (juce::AudioBuffer<float>& b) { activeWithoutEQ->processBlock (b, midi); } });
    cases.push_back (
        { "Enabled off (every stage set)", [&] (juce::AudioBuffer<float>& b) { off->processBlock (b, midi); } });
    cases.push_back ({ "host-bypassed (every stage set)",
                       [&] (juce::AudioBuffer<float>& b) { bypassed->processBlockBypassed (b, midi); } });
#ifdef FERVANE_VST3_BUNDLE
    if (hosted != nullptr)
    {
        cases.push_back ({ "every stage active, built VST3 hosted",
                           [&] (juce::AudioBuffer<float>& b) { hosted->processBlock (b, midi); } });
        // The host's bypass parameter reaches the plug-in with the next block, as in a session.
        hostedBypassed->getBypassParameter()->setValueNotifyingHost (1.0f);
        cases.push_back ({ "host-bypassed, built VST3 hosted",
                           [&] (juce::AudioBuffer<float>& b) { hostedBypassed->processBlock (b, midi); } });
    }
    else
        std::printf ("(the built VST3 did not load: %s)\n", FERVANE_VST3_BUNDLE);
#endif

    juce::AudioBuffer<float> buffer (2, hostBlock);
    // Past every fade-in and into the steady state.
    const auto warmUp = makeChainSignal (rate, (int) rate / 2);
    for (auto& c : cases)
        timeRun (c, warmUp, buffer);

    std::vector<Row> rows (cases.size());
    for (int pass = 0; pass < passes; ++pass)
    {
        std::vector<double> best (cases.size(), 1.0e30);
        for (int run = 0; run < runsPerPass; ++run)
            for (size_t k = 0; k < cases.size(); ++k)
            {
                // A different case first in each run, so none always follows the same neighbour.
                const size_t c = (k + (size_t) run) % cases.size();
                best[c] = std::min (best[c], timeRun (cases[c], signal, buffer));
            }
        for (size_t c = 0; c < cases.size(); ++c)
        {
            rows[c].factors.push_back (seconds / best[c]);
            rows[c].ratios.push_back (best[0] / best[c]);
        }
    }

    std::printf ("\n%.0f kHz, %d-sample blocks, stereo\n", rate / 1000.0, hostBlock);
    std::printf ("| %-40s | %16s | %15s |\n", "case", "real-time factor", "÷ reference");
    std::printf ("|%s|%s|%s|\n", std::string (42, '-').c_str(), std::string (18, '-').c_str(),
                 std::string (17, '-').c_str());
    for (size_t c = 0; c < cases.size(); ++c)
        std::printf ("| %-40s | %16.1f | %15.2f |\n", cases[c].name, median (rows[c].factors), median (rows[c].ratios));
    std::fflush (stdout);
}

//==============================================================================
/** This thread's CPU seconds for work over numSamples samples in blocks, median of passes of best of runs. */
double timeStage (double rate, int block, int numSamples, const std::function<void (juce::AudioBuffer<float>&)>& work)
{
    const juce::ScopedNoDenormals noDenormals; // as on the audio thread
    const auto signal = makeChainSignal (rate, numSamples);
    juce::AudioBuffer<float> buffer (2, block);
    const Case c { "", work };
    std::vector<double> perPass;
    for (int pass = 0; pass < passes; ++pass)
    {
        double best = 1.0e30;
        for (int run = 0; run < runsPerPass; ++run)
            best = std::min (best, timeRun (c, signal, buffer));
        perPass.push_back (best);
    }
    return median (perPass);
}

void printCostShares (double seconds)
{
    const double rate = 48000.0;
    const int hostSamples = (int) (seconds * rate);
    juce::MidiBuffer midi;

    auto chain = makeOurs (everyStageActive, rate);
    const double all = timeStage (rate, hostBlock, hostSamples,
                                  [&] (juce::AudioBuffer<float>& b) { chain->processBlock (b, midi); });

    // The stages on their own at the chain's internal rate, set as in the chain; the frame (strips,
    // 2x oversampling, Mix, limiter, meters) and the rest take what remains.
    auto& fervane = dynamic_cast<FervaneProcessor&> (*chain);
    const int factor = fervane.getOversamplingFactor();
    const double internalRate = rate * factor;
    const int internalBlock = hostBlock * factor, internalSamples = hostSamples * factor;

    std::printf ("\nCost share per stage, every stage active, %.0f kHz, %d-sample blocks (chain %.1f x real time):\n",
                 rate / 1000.0, hostBlock, seconds / all);
    double accounted = 0.0;
    auto print = [all, &accounted] (const char* stage, double t)
    {
        accounted += t;
        std::printf ("  %-44s %5.1f %%\n", stage, 100.0 * t / all);
    };

    {
        HarmonicShaperBank shapers;
        shapers.prepare (internalBlock);
        juce::AudioBuffer<float> sum (2, internalBlock), amounts (HarmonicShaperBank::numOrders, internalBlock);
        std::array<const float*, HarmonicShaperBank::numOrders> weights {};
        for (int u = 0; u < HarmonicShaperBank::numOrders; ++u)
        {
            juce::FloatVectorOperations::fill (amounts.getWritePointer (u), 0.5f, internalBlock);
            weights[(size_t) u] = amounts.getReadPointer (u);
        }
        print ("shapers (Dist B..E, 4x oversampled)", timeStage (internalRate, internalBlock, internalSamples,
                                                                 [&] (juce::AudioBuffer<float>& b) {
                                                                     shapers.process (b.getArrayOfReadPointers(),
                                                                                      sum.getArrayOfWritePointers(), 2,
                                                                                      b.getNumSamples(), weights);
                                                                 }));
    }

    // The sub-processors run their whole frame, as in the chain.
    {
        MultiBandEQProcessor crossover;
        crossover.loadDefaultPresetOnPrepare = false;
        crossover.params[1]->setCurrentValue (-3.0f);
        crossover.params[2]->setCurrentValue (2.0f);
        crossover.params[3]->setCurrentValue (-2.0f);
        crossover.params[4]->setCurrentValue (3.0f);
        crossover.prepareToPlay (internalRate, internalBlock);
        print ("crossover EQ", timeStage (internalRate, internalBlock, internalSamples,
                                          [&] (juce::AudioBuffer<float>& b) { crossover.processBlock (b, midi); }));
    }
    {
        CompressorProcessor compressor;
        compressor.loadDefaultPresetOnPrepare = false;
        compressor.params[CompressorProcessor::thresholdIndex]->setCurrentValue (-24.0f);
        compressor.params[CompressorProcessor::ratioIndex]->setCurrentValue (0.75f);
        setCompressorSwitches (compressor, false);
        compressor.prepareToPlay (internalRate, internalBlock);
        print ("compressor (without its detector EQ)",
               timeStage (internalRate, internalBlock, internalSamples,
                          [&] (juce::AudioBuffer<float>& b) { compressor.processBlock (b, midi); }));
    }
    {
        // What the compressor runs on its detector signal (with stereo link at 0 %, the input itself).
        TovarelEQAP detectorEQ;
        setMusiciansDetectorEQ (detectorEQ);
        detectorEQ.prepareToPlay (internalRate, internalBlock);
        print ("compressor's detector EQ (4 bands)",
               timeStage (internalRate, internalBlock, internalSamples,
                          [&] (juce::AudioBuffer<float>& b) { detectorEQ.processBlock (b, midi); }));
    }
    const double rest = juce::jmax (0.0, all - accounted);
    print ("frame (strips, 2x oversampling, Fatten, Mix, limiter) and rest", rest);
}
#ifdef FERVANE_VST3_BUNDLE
//==============================================================================
/** One build's instance of a side-by-side case. */
struct Hosted
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    bool bypassed = false;
};

/** The rows of the side-by-side table: the cases users meet, each as the host's state (a new instance takes
    no state: it loads the default preset, as in a host). */
struct SideCase
{
    const char* name;
    Setup setup; // nothing for a new instance
    bool hostBypass;
};

std::vector<SideCase> sideCases()
{
    return { { "every stage on, detector EQ on", everyStageActive, false },
             { "every stage on, detector EQ off", everyStageButDetectorEQ, false },
             { "a new instance (its default preset)", nullptr, false },
             { "Enabled off (every stage set)", switchedOff, false },
             { "host bypass (every stage set)", everyStageActive, true } };
}

/** Loads both bundles' instances of every case, restores their states (the message thread runs once for all of
    them), prepares them and runs them past their fade-ins. Empty when a bundle does not load. */
std::vector<std::array<Hosted, 2>> loadSideBySide (const std::array<juce::String, 2>& bundles, double rate)
{
    std::vector<std::array<Hosted, 2>> loaded;
    for (const auto& c : sideCases())
    {
        std::array<Hosted, 2> pair;
        const auto state = c.setup != nullptr ? stateOf (c.setup) : juce::MemoryBlock();
        for (size_t b = 0; b < 2; ++b)
        {
            juce::String error;
            pair[b].plugin = BuiltVst3::load (bundles[b], rate, hostBlock, error);
            if (pair[b].plugin == nullptr)
            {
                std::printf ("%s did not load: %s\n", bundles[b].toRawUTF8(), error.toRawUTF8());
                return {};
            }
            if (c.setup != nullptr)
            {
                const auto hostState = BuiltVst3::wrapAsSession (state);
                pair[b].plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
            }
            pair[b].bypassed = c.hostBypass;
        }
        loaded.push_back (std::move (pair));
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);

    juce::MidiBuffer midi;
    const auto warmUp = makeChainSignal (rate, (int) rate / 2);
    juce::AudioBuffer<float> buffer (2, hostBlock);
    for (auto& pair : loaded)
        for (auto& h : pair)
        {
            h.plugin->prepareToPlay (rate, hostBlock);
            if (h.bypassed)
                h.plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
            timeRun ({ "", [&] (juce::AudioBuffer<float>& b) { h.plugin->processBlock (b, midi); } }, warmUp, buffer);
        }
    return loaded;
}

/** The side-by-side table at one rate: this build's real-time factor over the other's, per case. */
void runSideBySide (const std::array<juce::String, 2>& bundles, double rate, double seconds, int sidePasses,
                    int onlyRow)
{
    auto loaded = loadSideBySide (bundles, rate);
    if (loaded.empty())
        return;
    const auto cases = sideCases();
    const auto signal = makeChainSignal (rate, (int) (seconds * rate));
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;

    std::vector<std::array<std::vector<double>, 2>> factors (cases.size());
    std::vector<std::vector<double>> ratios (cases.size());
    const auto shown = [onlyRow] (size_t c) { return onlyRow < 1 || (int) c + 1 == onlyRow; };
    for (int pass = 0; pass < sidePasses; ++pass)
        for (size_t c = 0; c < cases.size(); ++c)
        {
            if (! shown (c))
                continue;
            std::array<double, 2> best { 1.0e30, 1.0e30 };
            for (int run = 0; run < 3; ++run)
                for (size_t k = 0; k < 2; ++k)
                {
                    // This build first in even passes, the other first in odd ones.
                    const size_t b = (k + (size_t) pass) % 2;
                    auto& plugin = *loaded[c][b].plugin;
                    best[b] = std::min (
                        best[b], timeRun ({ "", [&] (juce::AudioBuffer<float>& x) { plugin.processBlock (x, midi); } },
                                          signal, buffer));
                }
            for (size_t b = 0; b < 2; ++b)
                factors[c][b].push_back (seconds / best[b]);
            ratios[c].push_back (best[1] / best[0]);
        }

    std::printf ("\n%.0f kHz, %d-sample blocks, stereo, %d passes side by side\n", rate / 1000.0, hostBlock,
                 sidePasses);
    std::printf ("| %-38s | %12s | %12s | %22s |\n", "case", "this build", "other build", "this / other (range)");
    std::printf ("|%s|%s|%s|%s|\n", std::string (40, '-').c_str(), std::string (14, '-').c_str(),
                 std::string (14, '-').c_str(), std::string (24, '-').c_str());
    for (size_t c = 0; c < cases.size(); ++c)
    {
        if (! shown (c))
            continue;
        const auto& r = ratios[c];
        std::printf ("| %-38s | %12.1f | %12.1f | %9.2f (%.2f-%.2f) |\n", cases[c].name, median (factors[c][0]),
                     median (factors[c][1]), median (r), *std::min_element (r.begin(), r.end()),
                     *std::max_element (r.begin(), r.end()));
    }
    std::fflush (stdout);
}
#endif
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    double seconds = 2.0;
    juce::String beside, bundle;
    int sidePasses = 9, onlyRow = 0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--beside" && hasValue)
            beside = argv[++i];
        else if (arg == "--bundle" && hasValue)
            bundle = argv[++i];
        else if (arg == "--row" && hasValue)
            onlyRow = juce::String (argv[++i]).getIntValue();
        else if (arg == "--passes" && hasValue)
            sidePasses = juce::jlimit (1, 99, juce::String (argv[++i]).getIntValue());
        else
            seconds = juce::jlimit (0.1, 600.0, arg.getDoubleValue());
    }

    std::printf ("%s\n", targetbuilds::describeBuild().toRawUTF8());
    if (beside.isNotEmpty())
    {
#ifdef FERVANE_VST3_BUNDLE
        const bool ownBundle = bundle.isEmpty();
        if (ownBundle)
            bundle = FERVANE_VST3_BUNDLE;
        std::printf ("Side by side, %.1f s of stereo audio per run, through the framework's VST3 hosting:\n  this "
                     "build:  %s%s\n  other build: %s\n",
                     seconds, bundle.toRawUTF8(), ownBundle ? " (the one named above)" : "", beside.toRawUTF8());
        for (double rate : { 48000.0, 96000.0 })
            runSideBySide ({ bundle, beside }, rate, seconds, sidePasses, onlyRow);
        return 0;
#else
        std::printf ("This build has no VST3 to set beside another.\n");
        return 1;
#endif
    }

    std::printf (
        "Fervane 5 chain benchmark: %.1f s of stereo audio per run; medians of %d passes of the best of %d runs.\n",
        seconds, passes, runsPerPass);
    std::printf ("Real-time factor = seconds of audio per second of thread CPU time (higher is faster).\n");

    for (double rate : { 48000.0, 96000.0 })
        runTable (rate, seconds);
    printCostShares (seconds);
    return 0;
}
