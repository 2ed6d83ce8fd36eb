#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "core/ChannelNode.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "core/ObjectWithParamArray.h"
#include "core/SimpleLimiter.h"
#include "online/API_Adaptor.h"

/*  Base of every processor: the main processor that the plug-in factory creates (the master) and each
    sub-processor that a processor holds by value. It owns the built-in parameters "intPlugEnabled",
    "Mix" and "Live", the input and output channel strips, the output limiter, a service client, and
    the audio frame around the subclass's DSP (prepareToPlay, processBlock).

    Only the master oversamples, applies the Mix and Enabled crossfade, drives the shared tempo clock,
    runs the limiter, publishes parameter values, reacts to MIDI program changes and keeps the MIDI
    history. Sub-processors run the same frame without those steps, called from their parent's
    process().

    Parameters: a subclass fills `params` with proxies made by createProxy (heap objects that the host
    will own) or with member parameters, and calls registerParameters() last in its constructor. The
    framework only ever owns heap proxies: a member is replaced in the array by a proxy of it with the
    same ID and names, sharing its value store.

    Threads: construction, destruction and the framework calls other than prepareToPlay and
    processBlock run on the message thread; prepareToPlay under the framework's callback lock;
    processBlock on the audio thread, where nothing allocates, blocks or waits for the message thread
    (host blocks longer than the prepared size are processed in slices).
*/
class InternalPlugin : public juce::AudioPluginInstance,
                       public juce::Value::Listener,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public juce::ChangeListener,
                       public juce::AsyncUpdater,
                       public juce::ValueTree::Listener,
                       public juce::AudioProcessorParameter::Listener
{
public:
    /** Builds the base with the subclass's buses, the built-in parameters, the channel strips and the
        limiter, and registers with the shared data. Message thread. */
    explicit InternalPlugin (const BusesProperties& buses);
    ~InternalPlugin() override;

    //==============================================================================
    /** Makes this the master processor (the factory's) or not; a master posts its first settings load.
        Message thread, right after construction. */
    void setAsMasterProcessor (bool master);
    bool isMasterProcessor() const noexcept { return masterProcessor; }

    /** Gives the host a proxy of every array parameter it does not hold yet (unique IDs) and listens to
        it; once per process, starts the account refresh when somebody is signed in. Message thread. */
    void registerParameters();

    /** The "Live" parameter's handler: Enabled becomes momentary and light blue while live, a gold
        toggle otherwise. Message thread. */
    void setLiveMode (bool live);

    /** True while the processor loads or saves. */
    bool isBusy() { return isLoading() || isSaving(); }
    /** getName reduced to letters, digits and "_": the type of the processor's state node. */
    juce::Identifier getStateIdentifier() const;
    /** The processor's own version ("9.37") as a number. */
    double getVersionNumber() const;

    /** Notes held now (note-ons minus note-offs, not clamped). Any thread. */
    int getHeldNotes() const noexcept { return heldNotes.load(); }
    /** Oversampling factor of the frame: 1, or 2 once a master was prepared below 96 kHz. */
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    /** Number of the last MIDI program change seen, -1 before the first. */
    int getLastProgramChange() const noexcept { return lastProgramChange; }

    /** Asks the service for the signed-in user's account (nothing when nobody is signed in or the
        account already has "userId"); queued unless synchronous. Any thread. */
    void refreshAccountOnce (bool synchronous);
    /** Handles the replies in the service client's cache (the account reply); the client calls it on
        the thread that stored the reply. */
    void handleServerResponse();

    /** Replaces the framework's host detection for tests; nullopt restores it. */
    static void setHostTypeForTesting (std::optional<juce::PluginHostType::HostType> type);

    //==============================================================================
    // Framework operations.
    const juce::String getName() const override { return "Plugin"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    /** The array parameter's name cut to 10 characters; "" outside the array. */
    const juce::String getParameterName (int parameterIndex) override;
    /** "1", "2", ... */
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    //==============================================================================
    // Own virtual operations.
    /** True while the load/save thread restores a state. */
    virtual bool isLoading() { return false; }
    /** True while the load/save thread saves. */
    virtual bool isSaving() { return false; }
    /** The subclass's preparation at the internal rate (Hz) and block size (samples). */
    virtual void prepare (double sampleRate, int blockSize) = 0;
    /** The subclass's DSP on the work buffer. Audio thread. */
    virtual void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    /** Called before the content rescanner re-saves a preset. */
    virtual void onPresetExport (bool) {}
    /** The processor's own panel, which createEditor wraps in an AP_Editor. Message thread. */
    virtual juce::Component* createUIComponent() = 0;
    /** A component for the developer menu's debug window, or null. */
    virtual juce::Component* createDebugComponent() { return nullptr; }
    virtual void onPresetNameChanged (juce::String) {}
    virtual void onSettingsTreeLoaded (juce::ValueTree) {}
    /** Called after a handled reply of the service. */
    virtual void onServerResponse (API_Adaptor::Response) {}
    /** Called after a finished download. */
    virtual void onFileResponse (API_Adaptor::Response) {}
    /** Per-plug-in settings; filled in with the settings files. */
    virtual void loadSettings() {}
    virtual void saveSettings() {}
    /** Processor-specific keys of the processor node. */
    virtual void loadExtraState (juce::ValueTree) {}
    virtual void saveExtraState (juce::ValueTree) {}
    /** The "session" child of the processor node. */
    virtual void loadSessionState (juce::ValueTree) {}
    virtual void saveSessionState (juce::ValueTree) {}

    //==============================================================================
    // Hooks that later parts of the core fill in: presets, settings and modulation.
    /** Loads the preset of that name (preset files). */
    void loadPreset (const juce::String& name, bool force);
    void loadNextPreset();
    void loadPreviousPreset();
    /** The current preset's name; empty until preset files are loaded. */
    juce::String getPresetName() const;
    /** Starts the first settings load on the load/save thread. */
    void startSettingsLoad();

    //==============================================================================
    // Listener callbacks: state trees, parameter changes and asynchronous updates.
    void valueChanged (juce::Value&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void handleAsyncUpdate() override {}
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool) override {}

    //==============================================================================
    /** Input strip (before the effect) and output strip (after it). */
    ChannelNode in { "in" };
    ChannelNode out { "out" };

    /** Per subclass; reported as the plug-in description's unique id. */
    int processorTypeId = -1;
    /** Load the default preset after each prepare; parents switch it off for sub-processors. */
    bool loadDefaultPresetOnPrepare = true;
    juce::String defaultPresetName { "Default" };
    /** Set by every preset load by name. */
    bool presetLoadedByName = false;

    /** The processor's service client. */
    API_Adaptor api;
    std::shared_ptr<MySharedData> sharedData;
    std::unique_ptr<SimpleLimiter> limiter;

    /** "intPlugEnabled" (shown as "Enabled"): 0 gives the dry signal. */
    MidiParam enabledParam { "intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f) };
    /** "Mix", 0..100 %: the wet share. */
    MidiParam mixParam { "Mix", juce::NormalisableRange<float> (0.0f, 100.0f) };
    /** "Live": live-performance mode (Enabled becomes momentary). Kept in the settings. */
    MidiParam liveParam { "Live", juce::NormalisableRange<float> (0.0f, 1.0f) };

    /** Read by the editor shell's notification screen. */
    juce::String notificationText;
    float notificationProgress = 0.0f;

    static constexpr int oversamplingThresholdHz = 96000;
    static constexpr float silenceDb = -100.0f;
    /** Longest block (samples at the internal rate) that per-sample buffers hold. */
    static constexpr int maxInternalBlock = 8192;
    /** Most channels the up-sampled view carries. */
    static constexpr int maxViewChannels = 64;
    /** The processor's own version, which presets and service requests carry. */
    static constexpr const char* descriptionVersion = "9.37";

protected:
    /** A heap proxy of source for the parameter array, sharing its value store and named after its ID
        (or after name). The processor owns it until registerParameters hands it to the host. */
    MidiParam* createProxy (MidiParam& source, const juce::String& name = {});

    /** Makes the oversampler for numChannels and blocks of up to blockSize host samples; raises the
        factor to 2 when it is below. Message thread at prepare, audio thread on a channel change. */
    void createOversampler (int numChannels, int blockSize);

    /** The frame's MIDI step: output-strip learn, program changes and history (master), then every
        array parameter's learn. midi itself is not changed. Audio thread. */
    void processMidi (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** Block-rate and audio-rate modulation and its commit: no modulators until the engine lands. */
    void processModulators (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
    void processAudioMods (juce::AudioBuffer<float>&) {}
    void commitModulation() {}

private:
    friend struct InternalPluginProbe;

    /** Queues preset steps (+1 next, -1 previous) from the audio thread; the message thread loads
        them in order. Goes with the processor, so nothing runs once it is gone. */
    class PresetStepQueue : private juce::AsyncUpdater
    {
    public:
        explicit PresetStepQueue (InternalPlugin& o) : owner (o) {}
        ~PresetStepQueue() override { cancelPendingUpdate(); }
        /** Audio thread; a step is dropped when 64 are waiting. */
        void push (int step) noexcept;
        /** Steps waiting, oldest first (tests). */
        juce::Array<int> peek() const;

    private:
        void handleAsyncUpdate() override;

        InternalPlugin& owner;
        juce::AbstractFifo fifo { 64 };
        std::array<int, 64> steps {};
    };

    void countHeldNotes (const juce::MidiBuffer& midi) noexcept;
    void processSlice (juce::AudioBuffer<float>& host, juce::MidiBuffer& midi);
    void applyMixAndEnabled (juce::AudioBuffer<float>& work, int numSamples);
    void applyOutputLevel (juce::AudioBuffer<float>& work, int numSamples, bool dryIsValid);
    void copyBack (juce::AudioBuffer<float>& work, juce::AudioBuffer<float>& host, int numChannels, int numSamples);
    void handleProgramChange (int program) noexcept;
    bool isStandalone() const noexcept { return wrapperType == wrapperType_Standalone; }
    static bool isHostBitwigStudio();

    float hostSampleRate = 44100.0f;
    juce::SmoothedValue<float> outputLevelRamp { 0.0f };
    juce::MidiKeyboardState keyboardState;
    std::atomic<int> heldNotes { 0 };
    bool masterProcessor = false;
    int lastProgramChange = -1;
    int oversamplingFactor = 1;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int oversamplerChannels = 0;
    /** Longest slice of a host block that one pass of the frame takes (host samples). */
    int maxSliceLength = 0;
    juce::AudioBuffer<float> workBuffer;
    /** View of the oversampler's up-sampled block (owns nothing). */
    juce::AudioBuffer<float> upsampledView;
    juce::dsp::AudioBlock<float> upsampledBlock;
    /** View of one slice of a long host block (owns nothing). */
    juce::AudioBuffer<float> sliceView;
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float> mixRamp { 0.0f };
    /** The block's MIDI as the effect sees it (M'), a slice's MIDI and the MIDI of all slices. */
    juce::MidiBuffer effectMidi, sliceMidi, slicedOutputMidi;
    PresetStepQueue presetSteps { *this };
    /** Proxies made by createProxy that the host does not own yet. */
    std::vector<std::unique_ptr<MidiParam>> unregisteredProxies;
    bool inLiveModeChange = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};

/** Makes p an on/off parameter: MIDI mode momentary or toggle, range 0..1, integer. */
void makeToggleParam (MidiParam& p, bool momentary);

/** Gives p choice texts for its whole-number values; showNumber makes the label show the number. */
void setParamChoices (MidiParam& p, const juce::StringArray& choices, bool showNumber);
