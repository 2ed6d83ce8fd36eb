/*
 * Stands in for audio hardware with fixed answers: one stereo device at 48 kHz with blocks of 512
 * samples. The type creates the device, open stores the channel sets it is given, and the getters
 * report them back. Opening and starting just set flags, so code that asks about the device's
 * state gets consistent answers while no audio runs.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// Header-only.

/** A device that opens at once and plays nothing: enough for the manager to have a device running. The channels
    it was opened with are the ones it has on. */
class QuietDevice : public juce::AudioIODevice
{
public:
    QuietDevice() : juce::AudioIODevice ("Quiet", "Quiet Test") {}
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "L", "R" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    // The requested rate and block size are ignored, as there is one of each to offer. The empty
    // string returned means success to JUCE; any other text would be an error message.
    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
    {
        inputs = ins;
        outputs = outs;
        opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    // The callback is neither kept nor called, so a player attached to this device is never asked
    // for a block.
    void start (juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger inputs, outputs;
    bool opened = false, playing = false;
};

/** Its type, one device "Quiet". */
class QuietDeviceType : public juce::AudioIODeviceType
{
public:
    QuietDeviceType() : juce::AudioIODeviceType ("Quiet Test") {}
    // Nothing to scan, since the names below are fixed.
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Quiet" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    // Both names are ignored, and the caller owns the new device.
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new QuietDevice(); }
};
