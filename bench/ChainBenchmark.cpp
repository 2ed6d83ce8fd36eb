// Renders a fixed stereo signal through the processor the plug-in factory makes, at 44.1 and 96 kHz with
// host blocks of 64 and 512 samples, in three settings, and prints each real-time factor (seconds of audio
// per second of processing, higher is faster) beside that of a plain copy of the same blocks in the same
// run; then the share of the whole chain's time that each stage takes. "Every stage active" is Fatten,
// the four shapers, the crossover EQ's gains and the compressor with its detector EQ and lookahead.
//
// Usage: fervane_bench [seconds of audio per case, default 4]

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "processors/FervaneProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr int repeats = 3;

/** The fixed input: two detuned tones and a little noise, different on each side. */
juce::AudioBuffer<float> makeSignal (double rate, int numSamples)
{
    juce::AudioBuffer<float> signal (2, numSamples);
    juce::Random random (1234);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / rate;
            const double tones = 0.4 * std::sin (juce::MathConstants<double>::twoPi * (110.0 + ch) * t)
                                 + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 1375.0 * t);
            signal.setSample (ch, i, (float) tones + 0.05f * (random.nextFloat() - 0.5f));
        }
    return signal;
}

void setParameter (FervaneProcessor& p, const juce::String& name, float valueInUnits)
{
    for (auto* param : p.params)
        if (param->getName (100) == name)
        {
            param->setCurrentValue (valueInUnits);
            return;
        }
    std::fprintf (stderr, "no parameter %s\n", name.toRawUTF8());
}

using Setup = std::function<void (FervaneProcessor&)>;

/** The compressor working: a threshold the signal crosses, lookahead, and its detector EQ on with one band. */
void setUpCompressor (CompressorProcessor& c)
{
    c.params[CompressorProcessor::thresholdIndex]->setCurrentValue (-20.0f);
    c.params[CompressorProcessor::ratioIndex]->setCurrentValue (0.3f);
    c.params[CompressorProcessor::lookaheadIndex]->setCurrentValue (3.0f);
    c.params[CompressorProcessor::enableEQIndex]->setCurrentValue (1.0f);
    c.detectorEQ.selectBand (0);
}

/** Every stage doing work; `skip` names one stage to leave at rest (for its cost share). */
void everyStageActive (FervaneProcessor& p, const juce::String& skip)
{
    setParameter (p, "intPlugEnabled", 1.0f);
    setParameter (p, "Mix", 80.0f);
    setParameter (p, "Drive", 6.0f);
    for (auto name : { "Fatten", "Dist B", "Dist C", "Dist D", "Dist E" })
        setParameter (p, name, skip == name ? 0.0f : 30.0f);
    setParameter (p, "Low", -3.0f);
    setParameter (p, "Mid", 2.0f);
    setParameter (p, "MidHi", -2.0f);
    setParameter (p, "Hi", 3.0f);
    setUpCompressor (p.compressor);
}

/** Seconds of processing for the whole signal, the best of a few runs. */
double timeProcessor (const Setup& setup, double rate, int block, const juce::AudioBuffer<float>& signal)
{
    double best = 1.0e30;
    for (int r = 0; r < repeats; ++r)
    {
        std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
        auto& p = dynamic_cast<FervaneProcessor&> (*owner);
        setup (p);
        p.prepareToPlay (rate, block);

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto start = juce::Time::getHighResolutionTicks();
        for (int s = 0; s + block <= signal.getNumSamples(); s += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, signal, ch, s, block);
            p.processBlock (buffer, midi);
        }
        best = juce::jmin (best, juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start));
    }
    return best;
}

/** Seconds for copying the same blocks in and out, the baseline. */
double timeCopy (int block, const juce::AudioBuffer<float>& signal)
{
    double best = 1.0e30;
    juce::AudioBuffer<float> buffer (2, block), output (2, signal.getNumSamples());
    for (int r = 0; r < repeats; ++r)
    {
        const auto start = juce::Time::getHighResolutionTicks();
        for (int s = 0; s + block <= signal.getNumSamples(); s += block)
            for (int ch = 0; ch < 2; ++ch)
            {
                buffer.copyFrom (ch, 0, signal, ch, s, block);
                output.copyFrom (ch, s, buffer, ch, 0, block);
            }
        best = juce::jmin (best, juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start));
    }
    return best + 1.0e-12;
}

/** Seconds for `work` run over the signal in blocks of internalBlock at the internal rate, the best of a
    few runs; `work` gets a fresh copy of each block. */
double timeStage (double internalRate, int internalBlock, int numSamples,
                  const std::function<void (juce::AudioBuffer<float>&)>& work)
{
    const juce::ScopedNoDenormals noDenormals; // as on the audio thread
    juce::AudioBuffer<float> buffer (2, internalBlock);
    const auto signal = makeSignal (internalRate, numSamples);
    double best = 1.0e30;
    for (int r = 0; r < repeats; ++r)
    {
        double total = 0.0;
        for (int s = 0; s + internalBlock <= numSamples; s += internalBlock)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, signal, ch, s, internalBlock);
            const auto start = juce::Time::getHighResolutionTicks();
            work (buffer);
            total += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        }
        best = juce::jmin (best, total);
    }
    return best;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const double seconds = argc > 1 ? juce::jlimit (0.1, 600.0, juce::String (argv[1]).getDoubleValue()) : 4.0;

    struct Setting { const char* name; Setup setup; };
    const Setting settings[] = {
        { "new instance", [] (FervaneProcessor&) {} },
        { "every stage active", [] (FervaneProcessor& p) { everyStageActive (p, {}); } },
        { "bypassed (every stage set, intPlugEnabled off)",
          [] (FervaneProcessor& p)
          {
              everyStageActive (p, {});
              setParameter (p, "intPlugEnabled", 0.0f);
          } },
    };

    std::printf ("Fervane 5 chain benchmark: %.1f s of stereo audio per case, best of %d runs.\n", seconds, repeats);
    std::printf ("Real-time factor = seconds of audio per second of processing (higher is faster).\n\n");
    std::printf ("%-8s %-6s %-48s %14s %14s\n", "rate", "block", "setting", "chain x RT", "copy x RT");

    for (double rate : { 44100.0, 96000.0 })
    {
        const auto signal = makeSignal (rate, (int) (seconds * rate));
        for (int block : { 64, 512 })
        {
            const double copy = timeCopy (block, signal);
            for (const auto& setting : settings)
            {
                const double t = timeProcessor (setting.setup, rate, block, signal);
                std::printf ("%-8.0f %-6d %-48s %14.1f %14.1f\n", rate, block, setting.name, seconds / t, seconds / copy);
                std::fflush (stdout);
            }
        }
    }

    // Cost shares in the every-stage-active setting at 44.1 kHz, 512-sample blocks, as parts of the chain.s time:
    // the stages are timed on their own at the chain's internal rate over the same signal (Fatten, which
    // has no unit of its own, as the time the chain saves with it at rest); the frame (strips,
    // oversampling, Mix, limiter) and the rest take what remains.
    {
        const double rate = 44100.0;
        const int block = 512;
        const auto signal = makeSignal (rate, (int) (seconds * rate));
        const double all = timeProcessor ([] (FervaneProcessor& p) { everyStageActive (p, {}); }, rate, block, signal);

        std::printf ("\nCost share per stage, every stage active, %.0f Hz, %d-sample blocks (chain %.1f x RT):\n", rate,
                     block, seconds / all);
        auto print = [all] (const char* stage, double t) { std::printf ("  %-40s %5.1f %%\n", stage, 100.0 * t / all); };
        const double withoutFatten = timeProcessor ([] (FervaneProcessor& p) { everyStageActive (p, "Fatten"); }, rate,
                                                    block, signal);
        double accounted = juce::jmax (0.0, all - withoutFatten);
        print ("Fatten (chain minus chain without it: noisy)", accounted);

        std::unique_ptr<juce::AudioProcessor> probe (createPluginFilter());
        probe->prepareToPlay (rate, block);
        const int factor = dynamic_cast<InternalPlugin&> (*probe).getOversamplingFactor();
        const double internalRate = rate * factor;
        const int internalBlock = block * factor, internalSamples = signal.getNumSamples() * factor;

        for (int order = 2; order <= 5; ++order)
        {
            HarmonicShaper shaper;
            shaper.setOrder (order);
            shaper.prepare ((int) internalRate, internalBlock);
            const double t = timeStage (internalRate, internalBlock, internalSamples,
                                        [&] (juce::AudioBuffer<float>& b) { shaper.process (b); });
            accounted += t;
            const juce::String name = "Dist " + juce::String::charToString ((juce::juce_wchar) ('A' + order - 1));
            print (name.toRawUTF8(), t);
        }

        juce::IIRFilter filters[2];
        for (auto& f : filters)
            f.setCoefficients (juce::IIRCoefficients::makeHighPass (internalRate, 5.0));
        const double dc = timeStage (internalRate, internalBlock, internalSamples, [&] (juce::AudioBuffer<float>& b)
                                     {
                                         for (int ch = 0; ch < 2; ++ch)
                                             filters[ch].processSamples (b.getWritePointer (ch), b.getNumSamples());
                                     });
        accounted += dc;
        print ("DC blocker", dc);

        // The sub-processors run their whole frame, as in the chain.
        MultiBandEQProcessor crossover;
        crossover.loadDefaultPresetOnPrepare = false;
        crossover.params[1]->setCurrentValue (-3.0f);
        crossover.params[2]->setCurrentValue (2.0f);
        crossover.params[3]->setCurrentValue (-2.0f);
        crossover.params[4]->setCurrentValue (3.0f);
        crossover.prepareToPlay (internalRate, internalBlock);
        juce::MidiBuffer midi;
        const double eq = timeStage (internalRate, internalBlock, internalSamples,
                                     [&] (juce::AudioBuffer<float>& b) { crossover.processBlock (b, midi); });
        accounted += eq;
        print ("crossover EQ", eq);

        CompressorProcessor compressor;
        compressor.loadDefaultPresetOnPrepare = false;
        setUpCompressor (compressor);
        compressor.prepareToPlay (internalRate, internalBlock);
        const double comp = timeStage (internalRate, internalBlock, internalSamples,
                                       [&] (juce::AudioBuffer<float>& b) { compressor.processBlock (b, midi); });
        accounted += comp;
        print ("compressor (detector EQ, lookahead)", comp);
        print ("frame (strips, 2x oversampling, Mix) and rest", juce::jmax (0.0, all - accounted));
    }
    return 0;
}
