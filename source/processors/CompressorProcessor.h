#pragma once

#include <cmath>

#include <array>
#include <atomic>
#include <vector>

#include "core/InternalPlugin.h"
#include "core/frame/SlidingWindowAnalyser.h"
#include "processors/TovarelEQAP.h"
#include "dsp/dynamics/GainCurve.h"
#include "dsp/queues/LockFreeQueue.h"

/*  Feed-forward compressor and expander ("Compressor"): four modes with a quadratic soft knee, an
    optional external side-chain pair, stereo link or a mid/side routing matrix, lookahead, automatic
    release and make-up, and a detector signal that can pass through an embedded equaliser before it
    reaches the level detector. It runs as a sub-processor inside the main processor, which calls its
    whole processBlock frame.

    Threads: construction, state and the panel's routing writes on the message thread (state also on
    the load/save thread); prepare under the framework's callback lock; process and computeGains on
    the audio thread, which never allocates in steady state (working storage is sized in prepare and
    longer blocks are processed in slices). The routing fields are atomics read once per block; the
    five level feeds are single-producer queues drained by the panels.
*/
class CompressorProcessor : public InternalPlugin
{
public:
    /** Builds the processor with "In", "Out" and a "Sidechain" input, the detector EQ (off) and the
        20 parameters in their panel order. Message thread. */
    CompressorProcessor();
    ~CompressorProcessor() override;

    const juce::String getName() const override { return "Compressor"; }
    /** Stores the play head and forwards it to the detector EQ. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** Sizes the lookahead ring (half a second), the working storage, the detector and meter
        windows, prepares the detector EQ, resets the make-up ramp and sets the latency. */
    void prepare (double sampleRate, int blockSize) override;
    /** One block: pre gain, detection, gain computer, lookahead, gain, feeds, make-up, audition.
        Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Writes "compressorMode", "midCompBy", "sideCompBy", "useMidSideMode", the detector EQ's band
        keys and (child "DetectorEQ") its parameters into the processor node. */
    void saveExtraState (juce::ValueTree tree) override;
    /** Reads what saveExtraState writes; missing keys read as 0/false and a missing "DetectorEQ"
        child gives the detector EQ's parameters their fresh values. */
    void loadExtraState (juce::ValueTree tree) override;

    /** Re-asserts the latency from "Lookahead" and tells the panel. Any thread that changed a value. */
    void parameterValueChanged (int parameterIndex, float newValue) override;

    //==============================================================================
    /** Stores the mode. Any thread. */
    void setCompressorMode (CompressorMode mode) noexcept { compressorMode.store (mode); }
    /** Stores a mode number as it is (0 compress down, 1 compress up, 2 expand down, 3 expand up; other
        numbers leave the gain at unity). Any thread. */
    void setCompressorMode (int mode) noexcept { compressorMode.store (compressorModeFromInt (mode)); }

    /** Gain change in dB (positive cuts) for the detector level xDb under threshold tDb, ratio
        slope r (0.1..1), knee half-width wDb and the knee's end points aDb and bDb. Any thread. */
    float gainComputer (float xDb, float tDb, float r, float wDb, float aDb, float bDb) const noexcept;

    /** Gain change in dB for a linear input level under the current threshold, ratio, knee and mode.
        Any thread (the views draw with it). */
    float getLevelForInput (float linearLevel) const noexcept;

    /** Fills channelGains with one linear gain per sample for the first two channels of the
        detector buffer and feeds the gain history. Audio thread. */
    void computeGains (const juce::AudioBuffer<float>& detector);

    /** Lookahead delay in samples at the prepared rate: the latency the processor reports. */
    int getLookaheadSamples() const noexcept;
    /** The lookahead is this processor's effect latency, so the frame reports it (and delays a dry path). */
    int getEffectLatencyInSamples() const override { return getLookaheadSamples(); }
    int getMaxEffectLatencyInSamples() const override
    {
        return juce::jmax (getLookaheadSamples(), (int) std::ceil (0.5 * preparedSampleRate.load()) + 1);
    }

    /** Linear gains of detector channel ch (0 or 1) of the last block: numSamples values. */
    const float* getChannelGains (int ch) const noexcept { return channelGains[(size_t) (ch & 1)].data(); }

    //==============================================================================
    // Parameters in array order; the panels address them by these indices.
    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex,
        preGainIndex,
        thresholdIndex,
        ratioIndex,
        attackIndex,
        releaseIndex,
        kneeIndex,
        lookaheadIndex,
        postGainIndex,
        autoMakeupIndex,
        sidechainIndex,
        midSideModeIndex,
        stereoLinkIndex,
        autoReleaseIndex,
        usePeakIndex,
        softClipIndex,
        saturationIndex,
        tanhIndex,
        enableEQIndex,
        numParams
    };

    static constexpr int typeId = 40;

    // Routing and mode settings: written by the panel, read by the audio thread once per block.
    std::atomic<CompressorMode> compressorMode { CompressorMode::compressDown };
    std::atomic<bool> useMidSideMode { false };
    /** In mid/side mode, the gain curve applied to mid (0 mid's, 1 side's, other: none). */
    std::atomic<int> midCompBy { 0 };
    /** The same for side. */
    std::atomic<int> sideCompBy { 2 };
    /** Replace the output by the detector signal. */
    std::atomic<bool> audition { false };
    /** Level-history points per second (the graph's zoom). */
    std::atomic<float> historyRate { 100.0f };
    /** Brightness 0..1 of the panel's shaper indicator. No processing writes it yet, so it stays dark. */
    std::atomic<float> shaperLevel { 0.0f };

    /** The equaliser on the detector signal; its "intPlugEnabled" is "Enable EQ". */
    TovarelEQAP detectorEQ;

    // Level feeds to the panels (single producer: the audio thread).
    LockFreeQueue::Ptr gainHistoryQueue, inputLevelDbQueue, outputLevelDbQueue, inputLevelQueue, outputLevelQueue;

    // Audio-thread state, readable by tests and views.
    juce::AudioBuffer<float> lookaheadRing { 2, 441 };
    int lookaheadWritePos = 0;
    std::array<float, 2> envelope {};
    /** RMS of the detector's two source channels in the last block, worked out while automatic make-up is on. */
    std::array<float, 2> sourceRms {};
    float gainHistory = 0.0f;
    int historyTick = 0;
    int meterTick = 0;
    std::array<SlidingWindowAnalyser, 2> detectorWindows { SlidingWindowAnalyser (1024), SlidingWindowAnalyser (1024) };
    SlidingWindowAnalyser inputMeterWindow { 1024 }, outputMeterWindow { 1024 };

private:
    void processSlice (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void buildDetectorSignal (const juce::AudioBuffer<float>& block, int sourceA, int sourceB, bool midSide);
    void applyGains (juce::AudioBuffer<float>& block, bool midSide);
    void feedMeters (const juce::AudioBuffer<float>& block, bool playing);
    void applyMakeup (juce::AudioBuffer<float>& block, int sourceChannel, bool autoMakeupOn);
    void updateLatency();
    void setUpParameters();

    // Parameters (the host holds proxies that share their values).
    MidiParam preGain { "PreGain", { 0.0f, 1.0f } };
    MidiParam threshold { "Threshold", { 0.0f, 1.0f } };
    MidiParam ratio { "Ratio", { 0.0f, 1.0f } };
    MidiParam attack { "Attack", { 0.0f, 1.0f } };
    MidiParam release { "Release", { 0.0f, 1.0f } };
    MidiParam knee { "Knee", { 0.0f, 1.0f } };
    MidiParam lookahead { "Lookahead", { 0.0f, 1.0f } };
    MidiParam postGain { "PostGain", { 0.0f, 1.0f } };
    MidiParam autoMakeup { "AutoMakeup", { 0.0f, 1.0f } };
    MidiParam sidechain { "Sidechain", { 0.0f, 1.0f } };
    MidiParam midSideMode { "Mid Side Mode", { 0.0f, 1.0f } };
    MidiParam stereoLink { "Stereo Link", { 0.0f, 1.0f } };
    MidiParam autoRelease { "AutoRelease", { 0.0f, 1.0f } };
    MidiParam usePeak { "Use Peak", { 0.0f, 1.0f } };
    MidiParam softClip { "Soft Clip", { 0.0f, 1.0f } };
    MidiParam saturation { "Saturation", { 0.0f, 1.0f } };
    MidiParam tanhSaturation { "TanH Saturation", { 0.0f, 1.0f } };

    /** The detector EQ's parameters as built, restored for states that do not carry them. */
    juce::ValueTree detectorEQFreshState { "DetectorEQ" };

    // Working storage, sized in prepare; the per-block buffers below are views into it.
    juce::AudioBuffer<float> detectorStorage, delayedStorage, midSideStorage;
    juce::AudioBuffer<float> detectorBuffer, delayedInput, midSideBuffer;
    std::array<std::vector<float>, 2> channelGains;
    /** The detector envelope of the channel computeGains works on, one value per sample. */
    std::vector<double> followedEnvelope;
    int maxBlock = 0;
    /** The rate of the last prepare (Hz); 0 before it. Read by the parameter listener on any thread. */
    std::atomic<double> preparedSampleRate { 0.0 };
    /** Set while the processor is switched off, so the ring is cleared before it plays again. */
    bool bypassedSinceLastBlock = false;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> preGainSmoother { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> makeupSmoother { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorProcessor)
};

/** Milliseconds of a beat-synced time: measures / (bpm / (beatsPerMeasure x 60)) x 1000, with a bpm
    of 0 read as 120 and 0 beats per measure as 4. */
double calcMsFromMeasures (double measures, double bpm, double beatsPerMeasure);
