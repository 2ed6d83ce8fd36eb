// The audio callback handed the channels one device reports, out of the buffers another device hands over.

#include <gtest/gtest.h>

#include "standalone/ChannelMatcher.h"
#include "support/QuietDevice.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
// Checks how ChannelMatcher stands between a device that hands over buffers and a callback that
// expects the channels of another device. Matched opens both devices, starts the matcher with a
// Recorder as its target and pushes single blocks through it. The known values in the inputs and
// outputs then show which buffer ended up where. The first test goes through pairs of channel
// masks, the second through blocks whose shape does not fit the start, which must not reach the
// callback at all.
constexpr int blockSize = 512;

/** Reads each input's last sample, and writes output k full of k + 1. */
struct Recorder : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const* inputData, int numInputs, float* const* outputData,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        ++blocks;
        inputsRead.clear();
        // Reads through the pointer unchecked, so an input the handing device lacks still has to
        // arrive as a buffer of silence, not as null.
        for (int i = 0; i < numInputs; ++i)
            inputsRead.push_back (inputData[i][numSamples - 1]);
        outputsHanded = numOutputs;
        for (int k = 0; k < numOutputs; ++k)
            std::fill (outputData[k], outputData[k] + numSamples, (float) (k + 1));
        // Kept only to be compared as an address, never to be read after the block.
        lastOutputs = outputData;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { startedWith = device; }
    void audioDeviceStopped() override { ++stops; }

    int blocks = 0, stops = 0, outputsHanded = -1;
    std::vector<float> inputsRead;
    float* const* lastOutputs = nullptr;
    juce::AudioIODevice* startedWith = nullptr;
};

/** A handing device with these channels on, its inputs reading 10, 20, ... and its outputs full of 99, and a
    reporting device with those channels on. */
struct Matched
{
    Matched (int handedIns, int handedOuts, int shownIns, int shownOuts)
    {
        handing.open (handedIns, handedOuts, 48000.0, blockSize);
        reporting.open (shownIns, shownOuts, 48000.0, blockSize);
        // Buffers are packed: one for each bit set, not one for each channel up to the highest.
        // Mask 0b10 gives a single buffer, so channel 2 then reads 10, not 20.
        inputs.setSize (handing.getActiveInputChannels().countNumberOfSetBits(), blockSize);
        outputs.setSize (handing.getActiveOutputChannels().countNumberOfSetBits(), blockSize);
        for (int i = 0; i < inputs.getNumChannels(); ++i)
            juce::FloatVectorOperations::fill (inputs.getWritePointer (i), 10.0f * (float) (i + 1), blockSize);
        // The target has to be in place before the start, because the tests expect the recorder to
        // have been told of it.
        matcher.setTarget (&recorder);
        matcher.audioDeviceAboutToStart (&handing);
    }

    /** A block as the handing device hands it: its channels, unless told otherwise. */
    void handBlock (int numInputs = -1, int numOutputs = -1, int numSamples = blockSize)
    {
        // Refilled before each block, so an output the matcher leaves alone shows up as 99 instead
        // of passing for silence.
        for (int i = 0; i < outputs.getNumChannels(); ++i)
            juce::FloatVectorOperations::fill (outputs.getWritePointer (i), 99.0f, outputs.getNumSamples());
        // Only a negative count means the default, since 0 is a count a test hands over on
        // purpose.
        matcher.audioDeviceIOCallbackWithContext (
            inputs.getArrayOfReadPointers(), numInputs < 0 ? inputs.getNumChannels() : numInputs,
            outputs.getArrayOfWritePointers(), numOutputs < 0 ? outputs.getNumChannels() : numOutputs, numSamples, {});
    }

    /** Each handed output's first and last sample, when they agree; NaN when they do not. */
    std::vector<float> handedOutputs (int numSamples = blockSize) const
    {
        std::vector<float> values;
        for (int i = 0; i < outputs.getNumChannels(); ++i)
        {
            const auto first = outputs.getSample (i, 0), last = outputs.getSample (i, numSamples - 1);
            // NaN equals nothing, itself included, so an output filled only part of the way fails
            // whatever value is expected.
            values.push_back (first == last ? first : std::numeric_limits<float>::quiet_NaN());
        }
        return values;
    }

    QuietDevice handing, reporting;
    Recorder recorder;
    // Holds a reference to the reporting device, so it must stay declared after it.
    ChannelMatcher matcher { reporting };
    juce::AudioBuffer<float> inputs, outputs;
};
} // namespace

TEST (ChannelMatcher, HandsTheCallbackTheReportedChannels)
{
    // Channel masks: bit 0 is channel 1.
    struct Case
    {
        const char* what;
        int handedIns, handedOuts, shownIns, shownOuts;
        std::vector<float> inputsRead;    // by the callback: 10 for the handing device's first input, 0 silence
        std::vector<float> outputsHanded; // afterwards, per handed output: callback output k wrote k + 1
    };
    // In "more handed than reported" the inputs read 10 and 20 and only channel 2 is reported, so
    // the callback reads 20. Its single output writes 1, which belongs to handed output 2, and
    // output 1 is silenced: { 0, 1 }.
    const Case cases[] = {
        { "the same channels", 0b01, 0b11, 0b01, 0b11, { 10 }, { 1, 2 } },
        { "none handed yet", 0b00, 0b00, 0b01, 0b11, { 0 }, {} },
        { "output 2 not handed yet", 0b01, 0b01, 0b01, 0b11, { 10 }, { 1 } },
        { "only output 2 handed", 0b00, 0b10, 0b01, 0b11, { 0 }, { 2 } },
        { "input 2 handed alone, input 1 not", 0b10, 0b11, 0b11, 0b11, { 0, 10 }, { 1, 2 } },
        { "more handed than reported", 0b11, 0b11, 0b10, 0b10, { 20 }, { 0, 1 } },
        { "nothing reported", 0b01, 0b01, 0b00, 0b00, {}, { 0 } },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        Matched matched (test.handedIns, test.handedOuts, test.shownIns, test.shownOuts);
        EXPECT_EQ (matched.recorder.startedWith, &matched.reporting);

        matched.handBlock();
        ASSERT_EQ (matched.recorder.blocks, 1);
        EXPECT_EQ (matched.recorder.inputsRead, test.inputsRead);
        EXPECT_EQ (matched.recorder.outputsHanded, matched.reporting.getActiveOutputChannels().countNumberOfSetBits());
        EXPECT_EQ (matched.handedOutputs(), test.outputsHanded);
        if (test.handedIns == test.shownIns && test.handedOuts == test.shownOuts)
        {
            // With equal masks the handed pointer array itself must be passed on, not a copy of
            // it.
            EXPECT_EQ (matched.recorder.lastOutputs, matched.outputs.getArrayOfWritePointers());
        }

        matched.matcher.audioDeviceStopped();
        EXPECT_EQ (matched.recorder.stops, 1);
    }
}

TEST (ChannelMatcher, ABlockItCannotMatchIsLeftSilent)
{
    struct Case
    {
        const char* what;
        int numInputs, numOutputs, numSamples;
    };
    const Case cases[] = {
        { "an input fewer than at the start", 0, 1, blockSize },
        { "an output more than at the start", 1, 2, blockSize },
        { "longer than any buffer size", 1, 1, 8193 },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        // The masks differ in output 2, so these blocks cannot take the path for equal channels.
        Matched matched (0b01, 0b01, 0b01, 0b11);
        // Two buffers in every case, so that the case handing one output too many has real memory
        // behind it.
        matched.outputs.setSize (2, test.numSamples);
        matched.inputs.setSize (1, test.numSamples, true);
        matched.handBlock (test.numInputs, test.numOutputs, test.numSamples);
        EXPECT_EQ (matched.recorder.blocks, 0);
        const auto outputs = matched.handedOutputs (test.numSamples);
        // Only outputs that were handed over count; a second buffer that was not still holds 99.
        for (int i = 0; i < test.numOutputs; ++i)
            EXPECT_EQ (outputs[(size_t) i], 0.0f) << "output " << i + 1;
    }
}
