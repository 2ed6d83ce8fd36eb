#pragma once

#include <array>

#include "core/InternalPlugin.h"
#include "dsp/drive/HarmonicShaperBank.h"
#include "processors/CompressorProcessor.h"
#include "processors/MultiBandEQProcessor.h"

/*  The main processor, "Fervane 5": the processor the plug-in factory makes and marks as the master.
    The frame around it applies the input strip ("Drive"), Mix and Enabled, the output level ramp, the
    limiter and the output strip ("Post Gain"); its hook runs the drive chain on the frame's work buffer:

        soft clip ("Fatten") -> 4x oversampled shapers of orders 2..5 added by their amounts
        ("Dist B".."Dist E", one shared oversampler) -> 5 Hz DC blocker -> crossover EQ -> compressor

    The compressor's lookahead is the chain's latency (the shapers' few samples are not compensated:
    the shaped signal is mixed with the unshaped one as it comes out).

    The shapers work in parallel on the soft-clipped signal s: out = s + sum of amount_u * T_u(s).
    The parameter array's order (index = host index and the identity saved links use) is fixed; see
    the Param enum.

    Threads: construction and state on the message thread (state also on the load/save thread),
    prepare under the framework's callback lock, process on the audio thread.
*/
class FervaneProcessor : public InternalPlugin
{
public:
    /** Stereo "In" and "Out", type 18, Enabled starting at 0, the parameters in index order. Message thread. */
    FervaneProcessor();
    ~FervaneProcessor() override;

    const juce::String getName() const override { return "Fervane 5"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    /** Sizes the buffers for blockSize samples at sampleRate (the internal rate), prepares the shapers,
        the DC blockers and the smoothers (5 ms). Under the callback lock. */
    void prepare (double sampleRate, int blockSize) override;
    /** The drive chain on buffer in place (channels 0 and 1). Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Writes the compressor's and the crossover EQ's processor nodes into tree. */
    void saveExtraState (juce::ValueTree tree) override;
    /** Restores both sub-processors from their nodes in tree (one missing: that sub-processor starts
        as new, apart from the knobs shown here). Off the message thread it returns once both restores
        have run, so the fade of the main restore covers them. */
    void loadExtraState (juce::ValueTree tree) override;
    /** The base's restore of what the host sees, then Drive's own range (a stored state may carry
        another). */
    void restoreHostVisibleState (juce::ValueTree node, bool fromHost) override;
    /** Also the knobs the main panel shows of the compressor and crossover EQ, into their nodes in node
        when it has them (a save while a restore is pending: the host may have changed them since). */
    void writeParameterState (juce::ValueTree& node) override;

    /** The compressor's lookahead (internal rate): the frame reports it and delays the dry signal. */
    int getEffectLatencyInSamples() const override;
    int getMaxEffectLatencyInSamples() const override;
    /** Switched on after resting, the chain runs unheard until the compressor's gain has settled from
        where it stopped (four attack times) and its lookahead and the filters hold the current signal. */
    double getEnableWarmUpSeconds() const override;

    /** Index of each parameter in the array. */
    enum Param
    {
        enabledIndex = 0,
        mixIndex,
        driveIndex,
        fattenIndex,
        distBIndex,
        distCIndex,
        distDIndex,
        distEIndex,
        loIndex,
        midIndex,
        midHiIndex,
        hiIndex,
        thresholdIndex,
        ratioIndex,
        attackIndex,
        releaseIndex,
        postGainIndex,
        numParams
    };

    /** The DC blocker: juce::IIRFilter's transposed direct form II with its float coefficients and the
        same operations in the same order, so its output is the same to the bit, for both channels in one
        loop (the two recursions overlap) and without the filter's lock. */
    struct DcBlocker
    {
        float c[5] {};
        float v1[2] {}, v2[2] {};

        void setCoefficients (const juce::IIRCoefficients& coefficients) noexcept;
        /** Filters left and right in place; the states snap to zero at the end as the framework's filter does. */
        void process (float* left, float* right, int numSamples) noexcept;
    };

    /** The compressor, run with its full frame after the crossover EQ. */
    CompressorProcessor compressor;
    /** The crossover EQ, run with its full frame after the DC blocker. */
    MultiBandEQProcessor crossoverEQ;

    static constexpr int typeId = 18;
    static constexpr int numShapers = 4;
    static constexpr double dcBlockerHz = 5.0;
    static constexpr double rampSeconds = 0.005;
    /** How long a restore off the message thread waits for the sub-processors' restores (ms). */
    static constexpr int subRestoreWaitMs = 3000;

private:
    /** The chain on one stretch of at most the prepared length. */
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int numSamples);
    /** Fatten's soft clip on the two channels in place. */
    void applyFatten (float* left, float* right, int numSamples);
    /** The shapers' weighted sum added to the two channels in place. */
    void mixShapers (float* left, float* right, int numSamples);
    /** Drive's units, range and skew; the state restore puts them back. */
    void setDriveRange (MidiParam& drive);
    /** Writes the live values of sub's knobs shown here into subNode (sub's processor node). */
    void writeShownValues (InternalPlugin& sub, juce::ValueTree& subNode);
    /** Restores sub from its node in tree, or from freshNode with the shown knobs' restored values. */
    void restoreSubProcessor (InternalPlugin& sub, const juce::ValueTree& freshNode, const juce::ValueTree& tree);

    MidiParam fatten { "Fatten", juce::NormalisableRange<float> (0.0f, 1.0f) };
    std::array<MidiParam, numShapers> distAmounts { { { "Dist B", juce::NormalisableRange<float> (0.0f, 1.0f) },
                                                      { "Dist C", juce::NormalisableRange<float> (0.0f, 1.0f) },
                                                      { "Dist D", juce::NormalisableRange<float> (0.0f, 1.0f) },
                                                      { "Dist E", juce::NormalisableRange<float> (0.0f, 1.0f) } } };

    HarmonicShaperBank shapers;
    std::array<juce::LinearSmoothedValue<float>, numShapers> amountSmoothers;
    juce::LinearSmoothedValue<float> fattenSmoother;
    /** The amounts per sample (one channel per shaper), the shapers' sum and the chain's work buffer. */
    juce::AudioBuffer<float> amountBuffer, mixBuffer, workBuffer;
    /** Capacity of the three buffers (samples); longer blocks are processed in stretches. */
    int preparedLength = 0;

    DcBlocker dcBlocker;
    /** The sub-processors' nodes as built, for states that do not carry them. */
    juce::ValueTree compressorFreshNode, crossoverFreshNode;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FervaneProcessor)
};
