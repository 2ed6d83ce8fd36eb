/*
 * Puts a fresh processor through one of several named parameter setups and boils its output down
 * to a short list of numbers. A Setting carries a function that settings() composes from
 * setParameter() and everyStageActive(). render() applies that function before prepareToPlay, then
 * lets the processor overwrite the signal block by block. The digest holds the picks of channel 0,
 * those of channel 1, then the two RMS values.
 */
#pragma once

// Renders a fixed stereo signal through the factory's processor in a few settings, and picks a digest of
// the output (samples spread over it and each channel's RMS): the chain reference test compares the
// digests with those the chain gave before its processing was made faster.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <vector>

#include "processors/FervaneProcessor.h"
#include "support/ChainSignal.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace chainreference
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int length = 72000; // 1.5 s
// 997 is prime, so the picks fall at changing offsets within the 512-sample blocks: 0, 485, 458
// and so on.
constexpr int digestStep = 997;

// A name that matches no parameter changes nothing and raises no error, so renaming a parameter
// would silently alter the setting that is rendered.
inline void setParameter (FervaneProcessor& p, const juce::String& name, float valueInUnits)
{
    for (auto* param : p.params)
        if (param->getName (100) == name)
            param->setCurrentValue (valueInUnits);
}

inline void everyStageActive (FervaneProcessor& p)
{
    setParameter (p, "intPlugEnabled", 1.0f);
    setParameter (p, "Drive", 12.0f);
    for (auto name : { "Fatten", "Dist B", "Dist C", "Dist D", "Dist E" })
        setParameter (p, name, 50.0f);
    setParameter (p, "Low", -3.0f);
    setParameter (p, "Mid", 2.0f);
    setParameter (p, "MidHi", -2.0f);
    setParameter (p, "Hi", 3.0f);
    setParameter (p, "Threshold", -24.0f);
    setParameter (p, "Ratio", 0.25f);
}

struct Setting
{
    const char* name;
    std::function<void (FervaneProcessor&)> setup;
    bool amountsRampAtStart = false;
};

inline std::vector<Setting> settings()
{
    return {
        { "new instance switched on", [] (FervaneProcessor& p) { setParameter (p, "intPlugEnabled", 1.0f); } },
        { "every stage active", everyStageActive, true },
        { "every stage set, switched off",
          [] (FervaneProcessor& p)
          {
              // everyStageActive() switches the effect on, so switching it off has to come after
              // it.
              everyStageActive (p);
              setParameter (p, "intPlugEnabled", 0.0f);
          },
          false },
        { "every stage, part mix, post gain, lookahead, detector EQ, uneven amounts",
          [] (FervaneProcessor& p)
          {
              // Has to run first, as later lines replace some of its amounts: Dist C goes from 50
              // to 10 and Dist E from 50 to 0.
              everyStageActive (p);
              setParameter (p, "Mix", 80.0f);
              setParameter (p, "Post Gain", 3.0f);
              setParameter (p, "Dist C", 10.0f);
              setParameter (p, "Dist E", 0.0f);
              auto& c = p.compressor;
              c.params[CompressorProcessor::lookaheadIndex]->setCurrentValue (3.0f);
              c.params[CompressorProcessor::enableEQIndex]->setCurrentValue (1.0f);
              c.detectorEQ.selectBand (0);
          },
          true },
    };
}

/** Samples every digestStep of both channels, then the RMS of each channel. */
inline std::vector<double> render (const Setting& setting)
{
    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    // The cast to a reference throws std::bad_cast if the factory makes another type.
    auto& p = dynamic_cast<FervaneProcessor&> (*owner);
    setting.setup (p);
    p.prepareToPlay (rate, block);

    auto signal = makeChainSignal (rate, length);
    juce::MidiBuffer midi;
    for (int start = 0; start + block <= length; start += block)
    {
        // The view refers to the signal's own samples, so each processed block lands where the
        // digest reads it.
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start, block);
        midi.clear();
        p.processBlock (view, midi);
    }

    std::vector<double> digest;
    // Only whole blocks are processed: 72000 / 512 gives 140 blocks, or 71680 samples. The last
    // 320 samples are still raw input and must stay out of the picks and the RMS. With 72 picks a
    // channel the digest has 146 values.
    const int rendered = length / block * block;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < rendered; i += digestStep)
            digest.push_back (signal.getSample (ch, i));
    for (int ch = 0; ch < 2; ++ch)
    {
        double sum = 0.0;
        for (int i = 0; i < rendered; ++i)
            sum += (double) signal.getSample (ch, i) * signal.getSample (ch, i);
        digest.push_back (std::sqrt (sum / rendered));
    }
    return digest;
}
} // namespace chainreference
