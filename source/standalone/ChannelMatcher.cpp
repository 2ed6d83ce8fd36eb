/*
 * Remaps channel pointers between two views of a device's channels. At the start the two channel
 * masks are compared and, where they differ, turned into index tables and scratch memory. Each
 * block then only fills pointer arrays from those tables, calls the target and clears the outputs
 * it was not handed. The masks are read nowhere else, so a change in either takes effect at the
 * next start.
 */
#include "standalone/ChannelMatcher.h"

#include <algorithm>

namespace
{
/** For each channel on in wanted, its index among the channels on in from, or -1 when it is off there. */
std::vector<int> sourcesOf (const juce::BigInteger& from, const juce::BigInteger& wanted)
{
    std::vector<int> sources;
    for (int channel = 0, index = 0; channel <= std::max (from.getHighestBit(), wanted.getHighestBit()); ++channel)
    {
        // The index counts the channels of from below this one, so it is read before it advances.
        // With from {0, 2} and wanted {0, 1, 2} the result is 0, -1, 1.
        if (wanted[channel])
            sources.push_back (from[channel] ? index : -1);
        if (from[channel])
            ++index;
    }
    return sources;
}

void silence (float* const* channels, int numChannels, int numSamples)
{
    for (int i = 0; i < numChannels; ++i)
        std::fill (channels[i], channels[i] + numSamples, 0.0f);
}
} // namespace

ChannelMatcher::ChannelMatcher (juce::AudioIODevice& reportingDevice) : reporting (reportingDevice) {}

void ChannelMatcher::audioDeviceAboutToStart (juce::AudioIODevice* handingDevice)
{
    const auto handedIn = handingDevice->getActiveInputChannels();
    const auto handedOut = handingDevice->getActiveOutputChannels();
    const auto shownIn = reporting.getActiveInputChannels();
    const auto shownOut = reporting.getActiveOutputChannels();

    same = handedIn == shownIn && handedOut == shownOut;
    if (! same)
    {
        handedInputs = handedIn.countNumberOfSetBits();
        handedOutputs = handedOut.countNumberOfSetBits();
        inputSources = sourcesOf (handedIn, shownIn);
        outputTargets = sourcesOf (handedOut, shownOut);

        unshownOutputs.clear();
        for (int index = 0; index < handedOutputs; ++index)
            if (std::find (outputTargets.begin(), outputTargets.end(), index) == outputTargets.end())
                unshownOutputs.push_back (index);

        // Never empty: a callback may take the first pointer's address even with no channel.
        inputs.resize (std::max<size_t> (1, inputSources.size()));
        outputs.resize (std::max<size_t> (1, outputTargets.size()));
        spareSamples = std::max (handingDevice->getCurrentBufferSizeSamples(), 8192);
        // One stretch of silence shared by the missing inputs, plus one per reported output,
        // reserved even where a real buffer exists: two outputs at 8192 samples take 24576 floats.
        const auto spareSize = spareSamples * (1 + (int) outputTargets.size());
        spare.allocateZeroed (spareSize, spareSize);
        if (spare.size() < spareSize)
            spareSamples = 0; // out of memory: every block left silent
    }

    // Comes last, so the tables are complete before the target hears of the start.
    if (target != nullptr)
        target->audioDeviceAboutToStart (&reporting);
}

void ChannelMatcher::audioDeviceIOCallbackWithContext (const float* const* inputData, int numInputs,
                                                       float* const* outputData, int numOutputs, int numSamples,
                                                       const juce::AudioIODeviceCallbackContext& context)
{
    if (target == nullptr)
        return;

    if (same)
        return target->audioDeviceIOCallbackWithContext (inputData, numInputs, outputData, numOutputs, numSamples,
                                                         context);

    // The tables index the handed arrays, so other counts could lead past their ends, and a longer
    // block would overrun the spare stretches.
    if (numInputs != handedInputs || numOutputs != handedOutputs || numSamples > spareSamples)
        return silence (outputData, numOutputs, numSamples);

    // The silence, and a place for each output that goes nowhere, each spareSamples long.
    auto* const spareChannel = spare.getRawDataPointer();
    std::fill_n (spareChannel, numSamples, 0.0f);
    for (size_t i = 0; i < inputSources.size(); ++i)
        inputs[i] = inputSources[i] >= 0 ? inputData[inputSources[i]] : spareChannel;
    for (size_t i = 0; i < outputTargets.size(); ++i)
    {
        // Skips the silence at the front: with spareSamples 8192, output 0 starts at 8192 and
        // output 1 at 16384.
        auto* const nowhere = spareChannel + (i + 1) * (size_t) spareSamples;
        // Cleared so the target does not find what it wrote here in the previous block.
        if (outputTargets[i] < 0)
            std::fill_n (nowhere, numSamples, 0.0f);
        outputs[i] = outputTargets[i] >= 0 ? outputData[outputTargets[i]] : nowhere;
    }

    target->audioDeviceIOCallbackWithContext (inputs.data(), (int) inputSources.size(), outputs.data(),
                                              (int) outputTargets.size(), numSamples, context);

    // The target got no pointer to these, so without this they would keep whatever the buffers
    // held.
    for (const auto index : unshownOutputs)
        std::fill (outputData[index], outputData[index] + numSamples, 0.0f);
}

void ChannelMatcher::audioDeviceStopped()
{
    if (target != nullptr)
        target->audioDeviceStopped();
}

void ChannelMatcher::audioDeviceError (const juce::String& message)
{
    if (target != nullptr)
        target->audioDeviceError (message);
}
