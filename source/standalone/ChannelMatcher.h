#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "dsp/queues/ZeroedFloats.h"

#include <vector>

/** Stands between a device that hands over buffers (the one that calls this) and an audio callback, and hands the
    callback the channels another device reports, the one the callback is told about: an input the handing device
    does not hand reads silence, an output it does not take goes nowhere, and an output it hands that is not
    reported is left silent. Where the two agree the callback gets the handing device's buffers as they are. A
    block whose channels are not the ones the handing device had on when it started, or longer than the buffer
    size then (or 8192 samples), is left silent. Audio thread for the audio calls; the rest on the thread that
    starts and stops the handing device. */
class ChannelMatcher final : public juce::AudioIODeviceCallback
{
public:
    explicit ChannelMatcher (juce::AudioIODevice& reportingDevice);

    /** The callback handed the blocks; nullptr for none. Only while the handing device does not call this. */
    void setTarget (juce::AudioIODeviceCallback* callback) noexcept { target = callback; }
    juce::AudioIODeviceCallback* getTarget() const noexcept { return target; }

    /** Takes the channels the handing device has on and those the reporting device reports, then tells the
        target the reporting device starts. */
    void audioDeviceAboutToStart (juce::AudioIODevice* handingDevice) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputData, int numInputs, float* const* outputData,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& message) override;

private:
    juce::AudioIODevice& reporting;
    juce::AudioIODeviceCallback* target = nullptr;
    bool same = true;
    int handedInputs = 0, handedOutputs = 0, spareSamples = 0;
    std::vector<int> inputSources, outputTargets; // per channel handed on: the handing device's index, or -1
    std::vector<int> unshownOutputs;              // the handing device's outputs the callback is not handed
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    ZeroedFloats spare; // silence for inputs, then a place for each output that goes nowhere
};
