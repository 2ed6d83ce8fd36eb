#include <gtest/gtest.h>

#include <vector>

#include "core/frame/AudioFrame.h"
#include "core/parameters/MidiParam.h"
#include "support/ProgrammeSignal.h"
#include "support/TestSupport.h"

namespace
{
/** A master frame at 96 kHz (no oversampling) around an effect that delays its input by `latency`
    samples and scales it by `gain`, without a processor around it. */
struct Framed : AudioFrame::Client
{
    explicit Framed (int effectLatency, float effectGain = 1.0f) : latency (effectLatency), gain (effectGain)
    {
        enabled.setNormalisedValue (1.0f, false);
        mix.setNormalisedValue (1.0f, false);
        frame.limiter->setEnabled (false);
        const int block = 64;
        frame.prepareBuffers (96000.0, block, 2);
        frame.prepareEffect (96000.0, 2);
    }

    bool isMaster() const override { return true; }
    void prepareEffect (double, int) override { line.assign ((size_t) latency + 1, 0.0f); }
    void processEffect (juce::AudioBuffer<float>& work, juce::MidiBuffer&) override
    {
        ++effectCalls;
        lastWork = work.getReadPointer (0);
        auto* samples = work.getWritePointer (0);
        for (int i = 0; i < work.getNumSamples(); ++i)
        {
            line[(size_t) writePosition] = samples[i];
            writePosition = (writePosition + 1) % (int) line.size();
            samples[i] = gain * line[(size_t) writePosition];
        }
        work.copyFrom (1, 0, work, 0, 0, work.getNumSamples());
    }
    int getEffectLatency() const override { return latency; }
    int getMaxEffectLatency() const override { return latency; }
    double getEnableWarmUpSeconds() const override { return warmUpSeconds; }
    bool isLoading() override { return loading; }
    bool isSaving() override { return false; }
    void beginSlice (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void modulate (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void commitModulation() override {}
    void setHeardLevel (float levelDb) override { heardLevel = levelDb; }

    /** Runs a ramp 1, 2, 3, ... through the frame in blocks of 64; returns channel 0's output. */
    std::vector<float> run (int numSamples)
    {
        std::vector<float> output;
        for (int start = 0; start < numSamples; start += 64)
        {
            juce::AudioBuffer<float> block (2, 64);
            for (int i = 0; i < 64; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, (float) (next + i + 1) * 1.0e-4f);
            next += 64;
            juce::MidiBuffer midi;
            frame.process (block, midi);
            output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + 64);
        }
        return output;
    }
    /** What the input ramp was numSamples ago at output position i (the delayed input). */
    float delayedInput (int i) const
    {
        const int index = (int) (next - (int) lastRun) + i - latency;
        return index < 0 ? 0.0f : (float) (index + 1) * 1.0e-4f;
    }

    int latency;
    float gain;
    bool loading = false;
    double warmUpSeconds = 0.0;
    int effectCalls = 0;
    const float* lastWork = nullptr;
    float heardLevel = 0.0f;
    std::vector<float> line;
    int writePosition = 0;
    int next = 0;
    size_t lastRun = 0;

    ChannelNode in { "in" }, out { "out" };
    MidiParam enabled { "intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam mix { "Mix", juce::NormalisableRange<float> (0.0f, 100.0f) };
    AudioFrame frame { *this, in, out, enabled, mix, [] {} };
};
} // namespace

// The frame fades its effect in after a prepare, reports the effect's delay and lines the dry signal up
// with it: a half-wet mix of an effect that only delays gives the delayed input, with no comb; Enabled off
// gives that same delayed dry signal, so switching does not jump in time.
TEST (AudioFrame, DryDelayFollowsTheEffectsLatencyThroughMixAndEnabled)
{
    struct Row
    {
        const char* name;
        float mixPercent, enabled;
    };
    const Row rows[] = { { "fully wet", 100.0f, 1.0f }, { "half wet", 50.0f, 1.0f }, { "switched off", 100.0f, 0.0f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Framed f (37);
        EXPECT_EQ (f.frame.getLatencyInHostSamples(), 37);
        f.run (96000 / 5); // the fade-in after prepare (50 ms) is over
        ASSERT_EQ (f.heardLevel, 0.0f);

        f.mix.setCurrentValue (row.mixPercent);
        f.enabled.setCurrentValue (row.enabled);
        f.run (96000 / 20); // the Mix ramp (5 ms) has settled
        const auto output = f.run (640);
        f.lastRun = output.size();
        for (int i = 0; i < (int) output.size(); i += 61)
            EXPECT_NEAR (output[(size_t) i], f.delayedInput (i), 1.0e-6f) << i;
    }
}

// While a state loads, the frame skips the effect and fades its output over to the dry signal; once the
// load is over the effect fades back in. The level heard is reported after every slice.
TEST (AudioFrame, OutputRampFadesToTheDrySignalWhileLoading)
{
    Framed f (0, 3.0f);
    f.run (96000 / 5);
    ASSERT_EQ (f.heardLevel, 0.0f);
    const int callsBefore = f.effectCalls;

    f.loading = true;
    f.run (96000 / 5);
    EXPECT_EQ (f.effectCalls, callsBefore) << "no effect while loading";
    EXPECT_EQ (f.heardLevel, AudioFrame::silenceDb);
    auto output = f.run (128);
    f.lastRun = output.size();
    EXPECT_NEAR (output[100], f.delayedInput (100), 1.0e-6f) << "the input, not the effect's x 3";

    f.loading = false;
    output = f.run (64);
    EXPECT_GT (f.effectCalls, callsBefore);
    EXPECT_LT (f.heardLevel, 0.0f) << "fading back in";
    f.run (96000 / 10);
    EXPECT_EQ (f.heardLevel, 0.0f);
    output = f.run (64);
    f.lastRun = output.size();
    EXPECT_NEAR (output[10], 3.0f * f.delayedInput (10), 1.0e-5f);
}

// A block of one or two channels is the work buffer itself; more channels go through a copy. Both give the
// same samples on the first two channels (more repeat them), through the fade-in, a load's fade out and in,
// and Mix moves, over programme material.
TEST (AudioFrame, ABlockOfTwoChannelsRunsInPlaceAndGivesWhatACopyGives)
{
    Framed inPlace (11, 0.5f), copied (11, 0.5f);
    const auto signal = ProgrammeSignal::make (96000.0, -12.0f);
    const int block = 64, numSamples = juce::jmin (signal.getNumSamples(), 96000 / 2);
    float worst = 0.0f;
    for (int start = 0, n = 0; start + block <= numSamples; start += block, ++n)
    {
        for (auto* f : { &inPlace, &copied })
        {
            f->loading = n >= 300 && n < 330;
            f->mix.setCurrentValue (n < 400 ? 100.0f : 30.0f + (float) (n % 50));
        }
        juce::AudioBuffer<float> two (2, block), three (3, block);
        for (int ch = 0; ch < 3; ++ch)
        {
            if (ch < 2)
                two.copyFrom (ch, 0, signal, ch, start, block);
            three.copyFrom (ch, 0, signal, ch % 2, start, block);
        }
        juce::MidiBuffer midi;
        inPlace.frame.process (two, midi);
        copied.frame.process (three, midi);
        if (n == 10)
        {
            EXPECT_EQ (inPlace.lastWork, two.getReadPointer (0));
            EXPECT_NE (copied.lastWork, three.getReadPointer (0));
        }
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < block; ++i)
                worst = juce::jmax (worst, std::abs (two.getSample (ch % 2, i) - three.getSample (ch, i)));
    }
    EXPECT_EQ (worst, 0.0f);
}

// Bypassed by the host, the frame gives its input delayed by the latency it reports, and nothing of the chain
// acts on it (here the input strip at +6 dB, the effect's x 3); once the 10 ms crossfade is over the effect
// rests. Switched back, the effect first runs unheard for its warm-up (its old state is not heard), then fades
// in. The first block after a prepare starts bypassed at once.
TEST (AudioFrame, HostBypassGivesTheDelayedInputAndTheEffectRests)
{
    Framed f (37, 3.0f);
    f.in.volume.setCurrentValue (6.0f);
    f.warmUpSeconds = 0.02;
    f.run (96000 / 5);
    const float strip = juce::Decibels::decibelsToGain (6.0f);

    f.frame.setHostBypassed (true);
    f.run (96000 / 50); // 20 ms: the crossfade is over
    const int callsWhenBypassed = f.effectCalls;
    auto output = f.run (640);
    f.lastRun = output.size();
    EXPECT_EQ (f.effectCalls, callsWhenBypassed) << "the effect rests";
    EXPECT_EQ (f.heardLevel, AudioFrame::silenceDb);
    EXPECT_EQ (f.frame.getLatencyInHostSamples(), 37);
    for (int i = 0; i < (int) output.size(); ++i)
        ASSERT_EQ (output[(size_t) i], f.delayedInput (i)) << i;

    // Back: 20 ms of warm-up (1920 samples) run unheard, then the fade in.
    f.frame.setHostBypassed (false);
    output = f.run (1920);
    f.lastRun = output.size();
    EXPECT_EQ (f.effectCalls, callsWhenBypassed + 1920 / 64) << "the effect warms up";
    for (int i = 0; i < (int) output.size(); ++i)
        ASSERT_EQ (output[(size_t) i], f.delayedInput (i)) << i;
    output = f.run (960 + 64);
    f.lastRun = output.size();
    EXPECT_NEAR (output[480], 0.5f * (1.0f + 3.0f * strip) * f.delayedInput (480), 1.0e-3f) << "half way";
    output = f.run (640);
    f.lastRun = output.size();
    for (int i = 0; i < (int) output.size(); i += 61)
        EXPECT_NEAR (output[(size_t) i], 3.0f * strip * f.delayedInput (i), 1.0e-5f) << i;

    // Prepared while the host bypasses: the first block is bypassed already.
    Framed fresh (37, 3.0f);
    fresh.frame.setHostBypassed (true);
    output = fresh.run (640);
    fresh.lastRun = output.size();
    EXPECT_EQ (fresh.effectCalls, 0);
    for (int i = 0; i < (int) output.size(); ++i)
        ASSERT_EQ (output[(size_t) i], fresh.delayedInput (i)) << i;
}
