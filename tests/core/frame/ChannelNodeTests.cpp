/*
 * Checks the channel strip's gains, meters, scope feed, saved state and MIDI by feeding it buffers
 * of known content and comparing what comes out. The tests build a StripFixture, whose strip is
 * prepared at 44100 Hz, set parameters and often run constant 1.0 through it, so that an output
 * sample is the gain itself. A gain starts at unity and is limited in speed, so a test of a final
 * value first runs a long block, while a test of a fade reads samples inside it. Gains, meter
 * windows and the scope counter carry over between calls, so the order of the blocks in a test
 * matters.
 */
#include <gtest/gtest.h>

#include "core/frame/ChannelNode.h"
#include "core/shared/MySharedData.h"
#include "support/TestSupport.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
constexpr double rate = 44100.0; // the shared data's rate until a master is prepared
constexpr int rampSamples = 882; // 20 ms at 44100 Hz: a gain moves by 1 in this many samples

/** A strip prepared at the shared rate, with the shared data held for the test's length. */
struct StripFixture
{
    StripFixture() { strip.prepare (rate); }

    /** Runs a block of constant 1.0 on every channel and returns the buffer. */
    juce::AudioBuffer<float> runOnes (int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, numSamples);
        // The strip works in place: the buffer of ones becomes the buffer of gains.
        strip.process (buffer);
        return buffer;
    }

    // Declared before the strip, so it is built first and released last: the strip never outlives
    // this hold on the shared data.
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ChannelNode strip;
};
} // namespace

TEST (ChannelNode, VolumePanMuteTableAfterTheRamp)
{
    // The parameters in their own units, and the gain expected on each of the two channels once it
    // has settled.
    struct Row
    {
        float volumeDb, panPercent, mute;
        float gain0, gain1;
    };

    // Pan only lowers the channel it moves away from: at normalised 0.75, channel 0 gets 2 x (1 -
    // 0.75) = 0.5 and channel 1 stays at 1. Volume multiplies that: -6 dB is 0.5011872, so pan 50
    // % leaves 0.2505936 on channel 0. Mute overrides both.
    const Row rows[] = {
        { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f }, // centre: no pan-law attenuation
        { 0.0f, -100.0f, 0.0f, 1.0f, 0.0f },
        { 0.0f, 100.0f, 0.0f, 0.0f, 1.0f },
        { 0.0f, 50.0f, 0.0f, 0.5f, 1.0f }, // normalised 0.75
        { 0.0f, -50.0f, 0.0f, 1.0f, 0.5f },
        { -80.0f, 0.0f, 0.0f, 0.0001f, 0.0001f },
        { 6.0f, 0.0f, 0.0f, 1.9952623f, 1.9952623f },
        { -6.0f, 50.0f, 0.0f, 0.2505936f, 0.5011872f },
        { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f },
        { 6.0f, -100.0f, 1.0f, 0.0f, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ("volume ") + juce::String (row.volumeDb) + " dB, pan "
                      + juce::String (row.panPercent) + " %, mute " + juce::String (row.mute));
        // A new strip for each row, so every row starts from unity and not from the gains of the
        // row before.
        StripFixture f;
        f.strip.volume.setCurrentValue (row.volumeDb);
        f.strip.pan.setCurrentValue (row.panPercent);
        f.strip.mute.setCurrentValue (row.mute);

        // The longest move in the table is from 1 to 0, which takes 882 samples; 3528 leave ample
        // room.
        f.runOnes (2, 4 * rampSamples); // let the speed limit settle
        const auto out = f.runOnes (2, 64);

        EXPECT_NEAR (out.getSample (0, 63), row.gain0, 1.0e-5f);
        EXPECT_NEAR (out.getSample (1, 63), row.gain1, 1.0e-5f);
    }
}

TEST (ChannelNode, MuteFadesLinearlyOverTwentyMillisecondsBothWays)
{
    StripFixture f;
    // Settles the strip at unity first, so the fade below starts in a running strip and not in its
    // first block.
    f.runOnes (2, 256);

    f.strip.mute.setCurrentValue (1.0f);
    auto out = f.runOnes (2, 2 * rampSamples);

    for (int k : { 0, 100, 441, 881 })
    {
        SCOPED_TRACE ("sample " + std::to_string (k));
        // The first muted sample has already moved one step, hence k + 1: sample 441 is at 1 - 442
        // / 882, about 0.499, and sample 881 reaches 0.
        EXPECT_NEAR (out.getSample (0, k), 1.0f - (float) (k + 1) / rampSamples, 1.0e-4f);
        EXPECT_NEAR (out.getSample (1, k), out.getSample (0, k), 1.0e-7f);
    }

    // Exactly 0 from here on: the ramp must land on its target, not just come near it.
    EXPECT_EQ (out.getSample (0, rampSamples), 0.0f);
    EXPECT_EQ (out.getSample (1, 2 * rampSamples - 1), 0.0f);

    f.strip.mute.setCurrentValue (0.0f);
    out = f.runOnes (2, 2 * rampSamples);
    // The fade back starts from the 0 the last block ended on: sample 440 is at 441 / 882 = 0.5.
    EXPECT_NEAR (out.getSample (0, 440), 441.0f / rampSamples, 1.0e-4f);
    EXPECT_NEAR (out.getSample (0, rampSamples), 1.0f, 1.0e-6f);
}

TEST (ChannelNode, AFreshStripStartsAtUnityAndFadesIntoAnInitialMute)
{
    StripFixture f;
    f.strip.mute.setCurrentValue (1.0f);
    const auto out = f.runOnes (2, rampSamples + 10);
    // One step below unity. A strip that took the mute as its starting gain would give 0 here.
    EXPECT_NEAR (out.getSample (0, 0), 1.0f - 1.0f / rampSamples, 1.0e-5f);
    EXPECT_EQ (out.getSample (0, rampSamples + 5), 0.0f);
}

TEST (ChannelNode, MonoUsesTheChannelZeroPanGainAndExtraChannelsAreUntouched)
{
    StripFixture f;
    f.strip.pan.setCurrentValue (50.0f);
    f.runOnes (1, 4 * rampSamples);
    auto mono = f.runOnes (1, 16);
    // Pan 50 % gives 0.5 on channel 0 and 1 on channel 1, so this value shows which of the two
    // gains a single channel gets.
    EXPECT_NEAR (mono.getSample (0, 15), 0.5f, 1.0e-5f);

    StripFixture g;
    g.strip.volume.setCurrentValue (-6.0f);
    g.runOnes (4, 4 * rampSamples);
    auto quad = g.runOnes (4, 16);
    EXPECT_NEAR (quad.getSample (1, 15), 0.5011872f, 1.0e-5f);
    EXPECT_EQ (quad.getSample (2, 15), 1.0f);
    EXPECT_EQ (quad.getSample (3, 15), 1.0f);
}

TEST (ChannelNode, BlocksLongerThanTheGainBufferMatchShortBlocks)
{
    // At 441 kHz the mute fade lasts 8820 samples, so it runs across the first slice boundary.
    const int total = 3 * ChannelNode::gainBufferSize + 123;
    const auto input = makeSine (2, total, 441000.0, 440.0, 0.8f);

    // Both fixtures hold the shared data, so the rate is set through one of them only.
    StripFixture longBlocks, shortBlocks;
    longBlocks.shared->setLiveSampleRate (441000.0f);

    for (auto* f : { &longBlocks, &shortBlocks })
    {
        f->strip.prepare (441000.0);
        f->strip.mute.setCurrentValue (1.0f);
        // Panned left, channel 0 keeps a pan gain of 1 while channel 1 is lowered. The channels
        // thus differ, and channel 0 still shows the plain mute fade to the checks at the
        // boundary.
        f->strip.pan.setCurrentValue (-30.0f);
    }

    auto whole = input;
    longBlocks.strip.process (whole);

    auto pieces = input;
    for (int start = 0; start < total; start += 1000)
    {
        // Refers to the samples of pieces without copying them, so the strip writes its result
        // straight back. The last piece is shorter.
        juce::AudioBuffer<float> view (pieces.getArrayOfWritePointers(), 2, start, juce::jmin (1000, total - start));
        shortBlocks.strip.process (view);
    }

    // Compared exactly: the gain at a sample must not depend on how the signal was cut into
    // blocks.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < total; ++k)
            ASSERT_EQ (whole.getSample (c, k), pieces.getSample (c, k)) << "channel " << c << ", sample " << k;

    const auto boundary = ChannelNode::gainBufferSize;
    const auto gainAt = [&] (int k) { return whole.getSample (0, k) / input.getSample (0, k); };
    // These two need the boundary to fall inside the 8820-sample fade, and the silent last sample
    // needs the whole signal to outlast it. A change of gainBufferSize must keep both true.
    EXPECT_NEAR (gainAt (boundary - 3), 1.0f - (float) (boundary - 2) / 8820.0f, 1.0e-4f);
    EXPECT_NEAR (gainAt (boundary + 3), 1.0f - (float) (boundary + 4) / 8820.0f, 1.0e-4f);
    EXPECT_EQ (whole.getSample (0, total - 1), 0.0f);
    EXPECT_TRUE (allFinite (whole));
}

TEST (ChannelNode, VolumeFollowsPerSampleValuesWithinTheSpeedLimit)
{
    StripFixture f;
    auto* store = f.strip.volume.getValueObject();
    ASSERT_TRUE (store->audioRateCapable);

    const int n = 1024;
    // The order is fixed: prepare the buffer, write the offsets, render, and only then process the
    // strip, which reads the rendered values.
    store->prepareAudioRateBuffer (n);
    for (int k = 0; k < n; ++k)
        store->getAudioRateBuffer()[k] = -0.05f * (float) k / n; // a gentle fade
    store->renderAudioRateValues (n);
    ASSERT_TRUE (store->isRendered());

    const auto out = f.runOnes (2, n);
    const auto* db = store->getAudioRateValues();

    for (int k : { 0, 300, 700, 1023 })
    {
        SCOPED_TRACE ("sample " + std::to_string (k));
        // Holds only while the fade is slower than the limit of 1 / 882, about 0.00113 per sample;
        // a steeper one would lag behind the dB values.
        EXPECT_NEAR (out.getSample (0, k), std::pow (10.0f, db[k] / 20.0f), 1.0e-5f);
        EXPECT_LT (out.getSample (0, k), k == 0 ? 1.0001f : out.getSample (0, k - 1) + 1.0e-7f);
    }

    // A jump to the bottom of the range is still limited to 1 per 20 ms.
    store->prepareAudioRateBuffer (n);
    for (int k = 0; k < n; ++k)
        store->getAudioRateBuffer()[k] = -1.0f;
    store->renderAudioRateValues (n);
    // Two blocks of one sample each, so the difference is a single step of the limiter. The
    // offsets are all alike, so it does not matter which of them a block reads.
    const auto start = f.runOnes (2, 1).getSample (0, 0);
    const auto next = f.runOnes (2, 1).getSample (0, 0);
    EXPECT_NEAR (start - next, 1.0f / rampSamples, 1.0e-5f);
}

TEST (ChannelNode, MetersStartOffAndReportWindowRmsAndPeak)
{
    StripFixture f;

    // 8820 samples are 200 ms, twice the meter window, so older content has left it by the end of
    // a block.
    juce::AudioBuffer<float> dc (2, 8820);
    juce::FloatVectorOperations::fill (dc.getWritePointer (0), 0.2f, 8820);
    juce::FloatVectorOperations::fill (dc.getWritePointer (1), -0.4f, 8820);
    f.strip.process (dc);
    EXPECT_EQ (f.strip.getLevel (0), 0.0f); // not fed until asked: this call switches them on

    juce::FloatVectorOperations::fill (dc.getWritePointer (0), 0.2f, 8820);
    juce::FloatVectorOperations::fill (dc.getWritePointer (1), -0.4f, 8820);
    f.strip.process (dc);

    EXPECT_NEAR (f.strip.getLevel (0), 0.2f, 1.0e-5f);
    EXPECT_NEAR (f.strip.getLevel (1), 0.4f, 1.0e-5f);
    // Channel -1 is the mean of the two channels' readings, (0.2 + 0.4) / 2 = 0.3; an RMS over
    // both would give 0.316. Other channels outside 0 and 1 read 0.
    EXPECT_NEAR (f.strip.getLevel (-1), 0.3f, 1.0e-5f);
    EXPECT_NEAR (f.strip.getPeak (1), 0.4f, 1.0e-6f);
    EXPECT_NEAR (f.strip.getPeak (-1), 0.3f, 1.0e-6f);
    EXPECT_EQ (f.strip.getLevel (2), 0.0f);
    EXPECT_EQ (f.strip.getPeak (-2), 0.0f);

    // The window is 100 ms: a short burst leaves the peak until it has passed out of it.
    juce::AudioBuffer<float> burst (2, 4410);
    burst.clear();
    burst.setSample (0, 0, 0.9f);
    // The block is exactly one window long, so its first sample is still inside at the end; the
    // next block pushes it out.
    f.strip.process (burst);
    EXPECT_NEAR (f.strip.getPeak (0), 0.9f, 1.0e-6f);
    burst.clear();
    f.strip.process (burst);
    EXPECT_EQ (f.strip.getPeak (0), 0.0f);
}

TEST (ChannelNode, ScopeGetsEveryNthSampleWithOneCounterForBothChannels)
{
    StripFixture f;
    auto q0 = f.strip.getScopeQueue (0);
    auto q1 = f.strip.getScopeQueue (1);
    ASSERT_NE (q0, nullptr);
    EXPECT_EQ (f.strip.getScopeQueue (0), q0); // kept for the strip's life
    EXPECT_EQ (q0->getTotalSize(), 256);
    EXPECT_EQ (f.strip.getScopeQueue (2), nullptr);

    f.strip.setScopeDecimation (5);
    juce::AudioBuffer<float> ramp (2, 12);
    for (int k = 0; k < 12; ++k)
    {
        ramp.setSample (0, k, (float) k / 100.0f);
        ramp.setSample (1, k, -(float) k / 100.0f);
    }
    // Channel 0 is counted through before channel 1. Its samples 10 and 11 leave the counter at 2,
    // so the third sample of channel 1 completes the next five.
    f.strip.process (ramp);

    float values[8] {};
    ASSERT_EQ (q0->readSamples (values, 8), 2);
    EXPECT_FLOAT_EQ (values[0], 0.04f); // samples 4 and 9 of channel 0
    EXPECT_FLOAT_EQ (values[1], 0.09f);
    ASSERT_EQ (q1->readSamples (values, 8), 2); // the counter ran on: samples 2 and 7 of channel 1
    EXPECT_FLOAT_EQ (values[0], -0.02f);
    EXPECT_FLOAT_EQ (values[1], -0.07f);

    // A full queue drops values.
    f.strip.setScopeDecimation (1);
    juce::AudioBuffer<float> many (1, 1000);
    many.clear();
    f.strip.process (many);
    // One of the 256 places stays free, so 255 values are ready and the rest of the 1000 are lost.
    EXPECT_EQ (q0->getNumReady(), 255);
}

TEST (ChannelNode, ParametersStateAndLook)
{
    StripFixture f;
    EXPECT_EQ (f.strip.solo.getParameterID(), "Solo");
    EXPECT_EQ (f.strip.solo.getName (100), "S");
    EXPECT_EQ (f.strip.volume.getUnits(), "dB");
    EXPECT_EQ (f.strip.pan.getUnits(), "%");
    EXPECT_EQ (f.strip.mute.midiMode, (int) MidiParam::toggleMode);
    EXPECT_EQ (f.strip.solo.midiMode, (int) MidiParam::toggleMode);
    // The range is skewed: the middle of the control's travel is -12 dB, not the middle of the dB
    // range.
    EXPECT_NEAR (f.strip.volume.getNormalisableRange().convertFrom0to1 (0.5f), -12.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (f.strip.pan.getDefaultValue(), 0.5f);

    // The checks of the look need an installed style sheet; without one the test ends here, before
    // the state checks too.
    ASSERT_NE (StyleSheet::getInstalled(), nullptr);
    EXPECT_EQ (f.strip.mute.getValueObject()->getColour(), juce::Colour (0xffffff00));
    EXPECT_EQ (f.strip.solo.getValueObject()->getColour(), juce::Colour (0xffadd8e6));
    EXPECT_FALSE (f.strip.mute.getValueObject()->mainIcon.path.isEmpty());

    // None of these is the value a new strip has, so a parameter that loadState missed would show.
    f.strip.volume.setCurrentValue (-20.0f);
    f.strip.pan.setCurrentValue (40.0f);
    f.strip.mute.setCurrentValue (1.0f);
    f.strip.solo.setCurrentValue (1.0f);

    juce::ValueTree inNode ("inNode");
    f.strip.saveState (inNode);
    // The child is named by the parameter's ID, "Solo", not by the name it displays, "S".
    EXPECT_TRUE (inNode.getChildWithName ("Solo").isValid());

    StripFixture restored;
    restored.strip.loadState (inNode);
    EXPECT_NEAR (restored.strip.volume.getCurrentValue(), -20.0f, 1.0e-3f);
    EXPECT_NEAR (restored.strip.pan.getCurrentValue(), 40.0f, 1.0e-3f);
    EXPECT_EQ (restored.strip.mute.getCurrentValue(), 1.0f);
    EXPECT_EQ (restored.strip.solo.getCurrentValue(), 1.0f);

    // Solo changes no gain.
    StripFixture soloed;
    soloed.strip.solo.setCurrentValue (1.0f);
    // Compared exactly, so even the start of a fade would show: sample 7 would be at 1 - 8 / 882.
    EXPECT_EQ (soloed.runOnes (2, 8).getSample (1, 7), 1.0f);
}

TEST (ChannelNode, MidiReachesTheLearnOfTheStripParameters)
{
    StripFixture f;
    // Learns controller 10 on channel 1. The event below matches both, and its 127 is the top of
    // the pan range, 100 %.
    f.strip.pan.addMidiMapping (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 10, 0), juce::String()));

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 10, 127), 0);
    f.strip.processMidi (midi);

    EXPECT_NEAR (f.strip.pan.getCurrentValue(), 100.0f, 1.0e-3f);
}
