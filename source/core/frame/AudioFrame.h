#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "core/frame/ChannelNode.h"
#include "core/frame/DryDelayLine.h"
#include "core/frame/HostBypass.h"
#include "core/frame/SimpleLimiter.h"
#include "dsp/oversampling/HalfBandOversampler.h"

class MidiParam;

/*  The audio frame around a processor's DSP: the work buffer (the host block copied, or up-sampled on a
    master below 96 kHz), the slicing of host blocks longer than prepared, the input and output strips,
    the dry signal (delayed by the effect's latency), the Mix and Enabled crossfade with the warm-up of
    an effect that idled, the output level ramp that fades the effect out while a state loads, the
    master's limiter and the host's bypass. The effect itself and what the processor does around it (MIDI, clock,
    modulation, load state) come from its Client.

    Only a master oversamples, delays its dry signal, applies Mix and Enabled and runs the limiter; a
    sub-processor runs the rest, called from its parent's effect.

    Threads: prepare under the processor's callback lock (the framework's prepare); process on the
    audio thread, where nothing allocates, blocks or waits; the getters from any thread.
*/
class AudioFrame
{
public:
    /** What the frame calls on the processor it frames. Audio thread, but for prepareEffect and the
        latency figures (also read by prepare). */
    class Client
    {
    public:
        virtual ~Client() = default;

        virtual bool isMaster() const = 0;
        /** The effect's preparation at the internal rate (Hz) and block size (samples). */
        virtual void prepareEffect (double internalRate, int internalBlock) = 0;
        /** The effect on the work buffer with the block's MIDI as the effect sees it. */
        virtual void processEffect (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi) = 0;
        /** The effect's delay in whole samples at the internal rate, now / at most. */
        virtual int getEffectLatency() const = 0;
        virtual int getMaxEffectLatency() const = 0;
        /** How long an effect that idled while Enabled was off runs unheard before it fades in. */
        virtual double getEnableWarmUpSeconds() const = 0;
        /** A state loads: the effect is faded out and skipped. Asked once per slice. */
        virtual bool isLoading() = 0;
        /** A preset is saved: the master leaves out the Mix and Enabled crossfade. */
        virtual bool isSaving() = 0;

        /** Before the effect, on the input strip's output: the host clock and the MIDI step. */
        virtual void beginSlice (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi) = 0;
        /** Right before the effect (not while loading): the modulators' passes. */
        virtual void modulate (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi) = 0;
        /** Master, after the output level: the commit and publication of the modulation. */
        virtual void commitModulation() = 0;
        /** The output level ramp's value after a slice (dB), for the load fades. */
        virtual void setHeardLevel (float levelDb) = 0;
    };

    static constexpr int oversamplingThresholdHz = 96000;
    static constexpr float silenceDb = -100.0f;
    /** Longest block (samples at the internal rate) that per-sample buffers hold. */
    static constexpr int maxInternalBlock = 8192;
    /** Most channels the up-sampled view carries. */
    static constexpr int maxViewChannels = 64;

    /** The strips and the Enabled and Mix parameters belong to the processor and outlive the frame;
        they are not touched here. onDryDelayChanged: on the message thread when the effect's latency
        changed while playing. */
    AudioFrame (Client& client, ChannelNode& in, ChannelNode& out, MidiParam& enabled, MidiParam& mix,
                std::function<void()> onDryDelayChanged);

    /** First half of a prepare: takes the rates and sizes the buffers for numChannels and host blocks
        of up to hostBlock samples, resets the ramps (a switched-off effect starts dry) and makes the
        master's oversampler (factor 2 below 96 kHz). */
    void prepareBuffers (double sampleRate, int hostBlock, int numChannels);
    /** The rate (Hz) and block size (samples) the effect runs at, from the last prepareBuffers. */
    double getInternalRate() const noexcept { return internalSampleRate; }
    int getInternalBlock() const noexcept { return internalBlock; }
    /** Second half, once the processor has set the shared rate: prepares the strips at stripRate and the
        effect, and sizes the dry delay (a master's only) for the effect's latency. */
    void prepareEffect (double stripRate, int numChannels);

    /** Makes the oversampler for numChannels and blocks of up to blockSize host samples; raises the
        factor to 2 when it is below. Message thread at prepare, audio thread on a channel change. */
    void createOversampler (int numChannels, int blockSize);

    /** Runs the frame over a host block, in slices of at most the prepared length, each with its
        MIDI; midi becomes the MIDI the slices return. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** While the host bypasses the plug-in (a master's frame): the output fades to the host's input delayed by
        the reported latency, and the chain rests once the fade is over (HostBypass). Audio thread, around
        process. */
    void setHostBypassed (bool bypassed) noexcept { hostBypassed = bypassed; }

    /** The delay of the whole chain in host samples (the oversampler's and the effect's). */
    int getLatencyInHostSamples() const;

    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    /** Longest slice of a host block that one pass of the frame takes (host samples). */
    int getMaxSliceLength() const noexcept { return maxSliceLength; }
    /** True while the master's Enabled crossfade still lets the processed signal be heard. */
    bool isEnabledFadeAudible() const noexcept { return mixRamp.isSmoothing() || mixRamp.getCurrentValue() != 0.0f; }
    const juce::SmoothedValue<float>& getOutputLevelRamp() const noexcept { return outputLevelRamp; }
    const juce::SmoothedValue<float>& getMixRamp() const noexcept { return mixRamp; }

    /** The master's output limiter (the processor's state keeps its settings). */
    std::unique_ptr<SimpleLimiter> limiter;

    /** Non-finite input samples become silence and absurd ones are held at +60 dBFS, so that nothing
        after the frame's entry (the oversampler's filters, the effect's own state) takes in a value
        that could stay in it. */
    static void sanitiseInput (juce::AudioBuffer<float>& buffer) noexcept;

    // The steps of a slice, in order (processSlice). Audio thread.

    /** The work buffer: the up-sampled block in place (master), the host block itself when it has one or
        two channels, else a copy of it. */
    juce::AudioBuffer<float>& enterWorkBuffer (juce::AudioBuffer<float>& host, bool oversampling);
    /** Copies the work buffer into the dry buffer and, on a master, delays it by the effect's latency. */
    void takeDrySignal (const juce::AudioBuffer<float>& work, int numSamples);
    /** The modulators and the effect, then (master, not while saving) the Mix and Enabled crossfade. */
    void runEffect (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi, int numSamples);
    /** Crossfades the effect with the dry signal along the Mix ramp; Enabled off ramps to dry, and an
        effect that idled runs unheard for its warm-up before it fades in. Master only. */
    void applyMixAndEnabled (juce::AudioBuffer<float>& work, int numSamples);
    /** The output level ramp (0 dB, or silence while loading); what it takes away is made up with the
        dry signal when that is valid, so a fade ends on the input. */
    void applyOutputLevel (juce::AudioBuffer<float>& work, int numSamples, bool dryIsValid);
    /** Master: the modulation's commit, the limiter and the effect's MIDI as the slice's output. */
    void finishMasterSlice (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi, int numSamples);
    /** Down-samples into the host block, or copies the work buffer back when it is a copy (more than two
        host channels repeat the first two). */
    void leaveWorkBuffer (juce::AudioBuffer<float>& work, juce::AudioBuffer<float>& host, bool oversampling);
    /** Master: the limiter's ceiling once more on the block the host receives. The limiter runs before the
        down-sampler, whose filter rings above a limited peak, and before the output strip's volume; a
        sample either lifts above the ceiling is brought back here. Under the ceiling it changes nothing. */
    void holdCeilingAtHostRate (juce::AudioBuffer<float>& host) noexcept;

private:
    void processSlice (juce::AudioBuffer<float>& host, juce::MidiBuffer& midi);

    Client& client;
    ChannelNode& in;
    ChannelNode& out;
    MidiParam& enabledParam;
    MidiParam& mixParam;

    juce::SmoothedValue<float> outputLevelRamp { 0.0f };
    int oversamplingFactor = 1;
    std::unique_ptr<HalfBandOversampler> oversampler;
    int oversamplerChannels = 0;
    int maxSliceLength = 0;
    int internalBlock = 0;
    juce::AudioBuffer<float> workBuffer;
    /** View of the oversampler's up-sampled block (owns nothing). */
    juce::AudioBuffer<float> upsampledView;
    juce::dsp::AudioBlock<float> upsampledBlock;
    /** View of one slice of a long host block (owns nothing). */
    juce::AudioBuffer<float> sliceView;
    juce::AudioBuffer<float> dryBuffer;
    DryDelayLine dryDelay;
    /** The host's bypass at the host's rate (master only). */
    HostBypass hostBypass;
    /** The limiter's ceiling at the host's rate (holdCeilingAtHostRate), with the limiter's settings. */
    SimpleLimiter outputCeiling;
    /** The oversampler's delay in host samples. */
    std::atomic<float> oversamplerLatency { 0.0f };
    juce::SmoothedValue<float> mixRamp { 0.0f };
    /** Internal samples the hook still runs unheard after Enabled came on from idle; whether the hook was
        idle (Enabled off and the crossfade over) at the end of the last block; the internal rate. */
    int enableWarmUpLeft = 0;
    bool enabledIdle = false;
    bool hostBypassed = false;
    double internalSampleRate = 44100.0;
    double hostSampleRate = 44100.0;
    /** The block's MIDI as the effect sees it (M'), a slice's MIDI and the MIDI of all slices. */
    juce::MidiBuffer effectMidi, sliceMidi, slicedOutputMidi;

    JUCE_DECLARE_NON_COPYABLE (AudioFrame)
};
