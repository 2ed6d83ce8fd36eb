#pragma once

#include <vector>

#include "core/modulation/AutoMod.h"
#include "core/shared/MySharedData.h"

/** The shared clock and sample rate as a test sets them, and block-wise running of a modulator. */
struct TempoModFixture
{
    struct HostPosition : juce::AudioPlayHead
    {
        PositionInfo info;
        juce::Optional<PositionInfo> getPosition() const override { return info; }
    };

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();

    TempoModFixture (float sampleRate = 48000.0f, double bpm = 120.0, int numerator = 4, double ppq = 0.0)
    {
        shared->setLiveSampleRate (sampleRate);
        setClock (bpm, numerator, ppq);
    }

    void setClock (double bpm, int numerator, double ppq)
    {
        HostPosition host;
        host.info.setBpm (bpm);
        host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        host.info.setPpqPosition (ppq);
        shared->playHead.copyFrom (&host);
    }

    /** Runs one block of n samples and returns what the modulator wrote for it. */
    static std::vector<float> runBlock (AutoMod& mod, AutoMod::ModState& state, int n)
    {
        state.numSamples = n;
        mod.process (&state);
        std::vector<float> out;
        for (int i = 0; i < n && i < state.outputBuffer.size(); ++i)
            out.push_back (state.outputBuffer.getUnchecked (i));
        return out;
    }

    /** Runs numSamples samples in blocks of blockSize and returns them all. */
    static std::vector<float> run (AutoMod& mod, AutoMod::ModState& state, int numSamples, int blockSize = 480)
    {
        std::vector<float> all;
        all.reserve ((size_t) numSamples);
        for (int done = 0; done < numSamples; done += blockSize)
        {
            const auto block = runBlock (mod, state, juce::jmin (blockSize, numSamples - done));
            all.insert (all.end(), block.begin(), block.end());
        }
        return all;
    }
};

/** Sets a parameter to a value in its units. */
inline void setUnits (MidiParam& p, float value, bool notify = false)
{
    p.setNormalisedValue (p.convertTo0to1 (value), notify);
}
