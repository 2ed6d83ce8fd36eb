#pragma once

#include "dsp/filters/FilterFactory.h"
#include "dsp/filters/FilterTopology.h"
#include "dsp/filters/SvfChain.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <memory>

//==============================================================================
/**
    One band of the ten-band filter EQ: a stereo filter that runs one filter model per channel, feeds it cutoff,
    resonance, drive and slope through linear smoothers, and switches to another model type without a click.

    Threads:
    - Audio thread: process, processMono (and the setters, which only publish targets).
    - Control thread (the message thread, or the load/save thread while a state is restored): setType,
      setFilterMode, snapToTargets, preparePendingTopologies, the parameter-info queries, getMagnitudeForFrequency
      and the response fields. Control calls on one band are serialised by a lock the audio thread never takes.
    - prepare and reset run while the audio thread is stopped.

    A model change: the control thread builds and prepares a new pair with preparePendingTopologies, then raises
    typeChangePending; the audio thread takes the pair at the start of its next block and crossfades from the old
    pair over 10 ms. Every control request (targets, mode, smoother snaps) reaches the audio models at block start;
    models the audio thread lets go of are handed back and freed on the control thread. The display model, used only
    for drawing, belongs to the control thread and follows the latest targets and mode whenever it is asked.
*/
class CreativeFilter
{
public:
    static constexpr FilterModelType defaultType = FilterModelType::LinearSVF;
    static constexpr int defaultMode = FilterMode::Peak;
    static constexpr float crossfadeSeconds = 0.01f;
    /** The band's output never goes beyond +-1000 (+60 dBFS), whatever gain its model is set to. */
    static constexpr float outputCeiling = 1000.0f;

    /** Extremes of the response between two points of the EQ's response grid (magnitudes linear, in Hz). */
    struct ResponseExtreme
    {
        int pointIndex = 0;
        float minMagnitude = 0.0f, maxMagnitude = 0.0f;
        float minFrequencyHz = 0.0f, maxFrequencyHz = 0.0f;
    };

    /** A band at 44.1 kHz running the default model (LinearSVF) in Peak mode at 1000 Hz, 0.707, 1, 1. */
    CreativeFilter();
    virtual ~CreativeFilter();

    //==============================================================================
    /** Prepares the audio models, the crossfade (10 ms) and the ramps (5 ms cutoff and resonance, 50 ms drive and
        slope); every smoother jumps to its target. Audio thread stopped. Leaves a pending or fading pair alone. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Snaps the smoothers to their targets, clears the models' state, re-applies the values. Audio thread stopped. */
    void reset();

    /** Filters the first one or two channels of the block in place. Audio thread. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context);

    /** Filters one channel in place with the left model (the EQ's single-channel bands). Audio thread. */
    void processMono (float* samples, int numSamples);

    /**
        Starts the next stereo block as process does, and when the band would run it on settled smoothers, without a
        crossfade, on models that are plain state-variable cascades, appends their cascades to chain (clipped at
        outputCeiling) and returns true: the caller runs the chain and then calls finishChainedBlock, or, when the
        chain's output was not finite, processStarted. Returns false when the band must run the block itself
        (processStarted, after the bands before it). Audio thread.
    */
    bool beginChainedBlock (SvfChain& chain) noexcept;
    /** Ends a block the chain ran for this band. Audio thread. */
    void finishChainedBlock() noexcept;
    /** process, for a block already started with beginChainedBlock. Audio thread. */
    void processStarted (const juce::dsp::ProcessContextReplacing<float>& context);

    //==============================================================================
    /** Cutoff target in Hz, clamped to 20..20000. Any thread. */
    void setCutoff (float cutoffHz) noexcept;
    /** Second parameter's target (resonance, or the shelf gain in dB); each model clamps it. Any thread. */
    void setResonance (float value) noexcept;
    /** Third parameter's target in its own unit (drive, spread, ...). Any thread. */
    void setDrive (float value) noexcept;
    /** Fourth parameter's target (the cascades' slope in dB per octave); marks the response dirty. Any thread. */
    void setOrder (float slopeDb) noexcept;
    /** Accepted and ignored: the comb models take their pitch from their own controls. */
    void setTargetPitch (float frequencyHz) noexcept;

    /** Makes every smoother jump to its target at the start of the next block (a state restore). Control thread. */
    void snapToTargets() noexcept;

    /** Stores the type as the pending type. Control thread. */
    void setType (FilterModelType type) noexcept;
    /** setType for a type number: ignored when it is 19 or more; a negative number counts as 0. Control thread. */
    void setType (int type) noexcept;

    /** Filter mode (1..7, 9..11; others act as LP), applied to the audio models at the next block. Control thread. */
    void setFilterMode (int mode) noexcept;

    /**
        Builds, prepares and parameterises a new left/right pair and a new display model of the type, and makes
        the pair the one the next hand-over takes; a pair prepared before and not yet taken is freed. The caller
        then raises typeChangePending. Control thread.
    */
    void preparePendingTopologies (FilterModelType type);
    /** preparePendingTopologies for a type number, clamped to 0..18. Control thread. */
    void preparePendingTopologies (int type) { preparePendingTopologies (clampedFilterModelType (type)); }

    //==============================================================================
    /** Description of parameter index (0..3) for the effective type and the current mode. Control thread. */
    FilterParameterInfo getParameterInfo (int index) const;
    /** Name of parameter index (0..3) for the effective type and mode. Control thread. */
    juce::String getParameterName (int index) const;
    /** Parameter index (0..3) of a type in a mode; an empty row for a bad index. Any thread. */
    static FilterParameterInfo getParameterInfoForType (int index, FilterModelType type, int mode);
    /** getParameterInfoForType for a type number, clamped to 0..18. Any thread. */
    static FilterParameterInfo getParameterInfoForType (int index, int type, int mode)
    {
        return getParameterInfoForType (index, clampedFilterModelType (type), mode);
    }

    /** Linear magnitude at frequencyHz, from the display model brought up to the latest targets. Control thread. */
    float getMagnitudeForFrequency (float frequencyHz, float sampleRate);

    /** True when the display model offers the morph modes. Control thread. */
    bool isMorphing();

    //==============================================================================
    /** The pending type while typeChangePending is raised, else the current type. Any thread. */
    FilterModelType getEffectiveType() const noexcept;
    FilterModelType getCurrentType() const noexcept { return currentType.load (std::memory_order_acquire); }
    FilterModelType getPendingType() const noexcept { return pendingType.load (std::memory_order_acquire); }
    /** The type of the pair being faded out (the current type once no crossfade runs). Audio thread. */
    FilterModelType getPreviousType() const noexcept { return previousType; }
    /** The requested filter mode. Any thread. */
    int getFilterMode() const noexcept { return filterMode.load (std::memory_order_acquire); }

    /** 1 when idle, below 1 while the new pair fades in. Audio thread (or while it is stopped). */
    float getCrossfadePosition() const noexcept { return crossfadePosition; }
    /** True while the audio thread still holds a pair being faded out. Audio thread (or while it is stopped). */
    bool hasFadingPair() const noexcept { return fading != nullptr; }

    /** The per-sample smoothers. Audio thread (or while it is stopped). */
    const juce::LinearSmoothedValue<float>& getCutoffSmoother() const noexcept { return cutoff; }
    const juce::LinearSmoothedValue<float>& getResonanceSmoother() const noexcept { return resonance; }
    const juce::LinearSmoothedValue<float>& getDriveSmoother() const noexcept { return drive; }
    const juce::LinearSmoothedValue<float>& getOrderSmoother() const noexcept { return order; }
    /** The slope value last given to the audio models. Audio thread (or while it is stopped). */
    float getAppliedOrder() const noexcept { return applied.order; }

    /** The sample rate the display model was built for; -1 before the first response query. Control thread. */
    double getDisplaySampleRate() const;

    //==============================================================================
    /** Raised by the control thread (release) after preparePendingTopologies; taken by the audio thread. */
    std::atomic<bool> typeChangePending { false };

    /** Set whenever the response may have changed; the EQ clears it after redrawing the band. */
    std::atomic<bool> responseDirty { true };

    // Drawing data of the EQ and its editor (control thread only).
    juce::Array<double> responseTable;
    juce::Path responsePath;
    juce::Array<ResponseExtreme> responseExtremes;
    juce::Colour colour { juce::Colours::orange };

    // Band switches written by the EQ's control thread and read by its audio thread.
    std::atomic<bool> inUse { false }, active { false }, useLeft { true }, useRight { true };

    // Other names the EQ's code uses for the same fields.
    std::atomic<bool>& enabled = active;
    juce::Array<double>& responseMagnitudes = responseTable;
    juce::Array<ResponseExtreme>& responseExtrema = responseExtremes;

protected:
    /** Makes a new model of the type; the factory's unless overridden. Control thread. */
    virtual std::unique_ptr<FilterTopology> createModel (FilterModelType type) const;

private:
    /** The four values a model's setFilter takes. */
    struct Controls
    {
        float cutoff = 1000.0f, resonance = 0.707f, drive = 1.0f, order = 1.0f;
    };

    /** A left and right model of one type; handed between threads as one object. */
    struct ModelPair
    {
        FilterModelType type = defaultType;
        std::unique_ptr<FilterTopology> left, right;
    };

    /** Models the audio thread let go of, waiting to be freed on the control thread. */
    class RetiredPairs
    {
    public:
        /** Audio thread; false when full. */
        bool push (ModelPair* pair) noexcept;
        /** Control thread. */
        void freeAll();

    private:
        static constexpr int capacity = 16;
        juce::AbstractFifo fifo { capacity };
        std::array<ModelPair*, capacity> slots {};
    };

    std::unique_ptr<FilterTopology> makeModel (FilterModelType type, const juce::dsp::ProcessSpec& spec, float side,
                                               int mode, Controls values) const;
    juce::dsp::ProcessSpec modelSpec() const noexcept;
    Controls loadTargets() const noexcept;

    // Audio side.
    void beginBlock() noexcept;
    void takeControlRequests (bool forceSnap) noexcept;
    void handOverPendingPair (int mode) noexcept;
    bool isCrossfading() const noexcept;
    void runCrossfade (float* channel0, float* channel1, int numSamples) noexcept;
    void runStereo (float* channel0, float* channel1, int numSamples) noexcept;
    void runMono (float* samples, int numSamples) noexcept;
    void advanceSmoothers() noexcept;
    bool isRamping() const noexcept;
    /** No smoother moves and the models hold the smoothers' values: a block needs no per-sample updates. */
    bool isSettled() const noexcept;
    void snapSmoothers (const Controls& targets) noexcept;
    Controls currentValues() const noexcept;
    void applyToModels (const Controls& values, bool rederiveLayout) noexcept;
    /** A block with any non-finite sample comes out silent and clears the models; otherwise samples beyond
        +-outputCeiling are clipped to it. */
    void guardOutput (float* channel0, float* channel1, int numSamples) noexcept;
    void retire (std::unique_ptr<ModelPair> pair) noexcept;

    // Control side.
    void syncDisplay();

    // Published by the control side (or the audio thread's own setter calls), read at block start.
    std::atomic<float> cutoffTarget { 1000.0f }, resonanceTarget { 0.707f }, driveTarget { 1.0f }, orderTarget { 1.0f };
    std::atomic<int> filterMode { defaultMode };
    std::atomic<bool> snapRequested { false };
    std::atomic<FilterModelType> pendingType { defaultType };
    std::atomic<ModelPair*> pendingPair { nullptr };
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> maximumBlockSize { 512 };

    // Written by the audio thread.
    std::atomic<FilterModelType> currentType { defaultType };
    RetiredPairs retired;

    // Audio thread only (or while it is stopped).
    std::unique_ptr<ModelPair> current, fading;
    FilterModelType previousType = defaultType;
    int appliedMode = -1;
    float crossfadePosition = 1.0f;
    float crossfadeStep = 1.0f;
    juce::AudioBuffer<float> workBuffer { 2, 512 };
    juce::LinearSmoothedValue<float> cutoff { 1000.0f }, resonance { 0.707f }, drive { 1.0f }, order { 1.0f };
    Controls applied;

    // Control side, under controlLock.
    juce::CriticalSection controlLock;
    std::unique_ptr<FilterTopology> display;
    FilterModelType displayType = defaultType;
    int displayMode = -1;
    double displaySampleRate = -1.0;
    Controls displayValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CreativeFilter)
};
