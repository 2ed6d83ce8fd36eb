#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "core/modulation/AutoMod.h"
#include "core/modulation/ModulationEngine.h"
#include "core/frame/AudioFrame.h"
#include "core/frame/ChannelNode.h"
#include "core/shared/MessageThreadCall.h"
#include "core/shared/PolledTrigger.h"
#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "core/parameters/ObjectWithParamArray.h"
#include "core/presets/PresetCatalogue.h"
#include "core/presets/PresetLoader.h"
#include "core/replies/ServiceReplies.h"
#include "core/state/HostState.h"

class PlugLoadSave;
class PresetSearcher;
class Preset_Scanner;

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
                       public juce::AudioProcessorParameter::Listener,
                       public MidiParam::ValueRecorder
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
    int getOversamplingFactor() const noexcept { return frame.getOversamplingFactor(); }
    /** Number of the last MIDI program change seen, -1 before the first. */
    int getLastProgramChange() const noexcept { return lastProgramChange; }

    //==============================================================================
    // Service replies and ownership (the ServiceReplies room, core/replies). Replies arrive on the thread that
    // stored them; whatever they change in trees the message thread reads (metadata, "packs",
    // "presets", the account) is applied on the message thread, posted with a weak reference.

    /** Asks the service for the signed-in user's account (nothing when nobody is signed in or the
        account already has "userId"); queued unless synchronous. Any thread. */
    void refreshAccountOnce (bool synchronous) { replies->refreshAccountOnce (synchronous); }
    /** Handles the replies in the service client's cache, newest first: account, packs, presets,
        clip information, purchases, uploads and finished preset downloads. A preset reply without
        a usable preset or an unreadable clip reply ends the pass and stays cached; every other
        reply is removed once handled. The client calls it on the thread that stored the reply. */
    void handleServerResponse() { replies->handleServerResponse(); }
    /** Master only, once per processor: reports the session start (once per process). Message thread. */
    void reportSessionStart() { replies->reportSessionStart(); }
    /** Master only, not while a load or save holds the load/save lock: asks the service for the
        current preset's description by the metadata's "id", else its name. Any thread. */
    void requestPresetFromServer (bool synchronous) { replies->requestPresetFromServer (synchronous); }
    /** Asks the service for the current asset's clip information and applies it. Any thread. */
    void refreshAssetInfo (bool synchronous) { replies->refreshAssetInfo (synchronous); }
    /** Merges a service description of an asset into the library and, when it belongs to the
        current asset (or force), into the metadata's "asset" child; never clears "owned"; starts
        the asset's media download when its file is missing. Skipped while the load/save lock is
        held elsewhere. Any thread (applied on the message thread). */
    void applyOwnershipResponse (juce::ValueTree info, bool force) { replies->applyOwnershipResponse (info, force); }
    /** An asset found in the preset file of an index entry: the library takes it; the metadata
        only when the entry is the current preset. Any thread (applied on the message thread). */
    void applyOwnershipFromIndex (const juce::String& presetName, juce::ValueTree asset)
    {
        replies->applyOwnershipFromIndex (presetName, asset);
    }
    /** The "asset" child's "id", else the metadata's "asset_id", else its "asset_clip"; -1. Any
        thread (on the message thread a missing "asset" child is created). */
    int getAssetId() { return replies->getAssetId(); }
    /** The asset's "download_link", else "audio_link", else "preview_link", with the retired media
        path rewritten. A link of the placeholder host asks once per asset for fresh information. */
    juce::URL getAssetDownloadUrl() { return replies->getAssetDownloadUrl(); }
    /** The metadata says "owned", or names the signed-in user as its author ("user_id"). */
    virtual bool isPresetOwned() { return replies->isPresetOwned(); }
    /** True when the preset has no asset or the asset is owned by the metadata or the library;
        brings the other side up to date. Message thread. */
    virtual bool isAssetOwned() { return replies->isAssetOwned(); }
    /** The "asset" child's "owned" := owned, only when it differs (child created when missing). */
    virtual void setAssetOwned (bool owned) { replies->setAssetOwned (owned); }
    /** The metadata's "plugin_version", a space and the asset's "plugin_version". */
    virtual juce::String getPresetPluginVersion() { return replies->getPresetPluginVersion(); }
    /** The room that handles the service's replies and owns the service client. */
    ServiceReplies& getServiceReplies() noexcept { return *replies; }

    //==============================================================================
    // Content rescanner (PresetScanner.cpp): developer jobs on the thread "QM Content RESCANNER", owned
    // by the preset catalogue.
    using Preset_Scanner = ::Preset_Scanner;

    /** Developer accounts only: stops a running job (up to 10 s) and starts job mode (0 refresh
        current, 1 refresh all, 2 download the pack's presets, 3 export current, 4 export all
        packs) on the rescanner, made on first use. Returns false when nothing was started.
        Message thread. */
    bool startContentRescan (int mode);
    /** The rescanner, or nullptr before the first job. */
    Preset_Scanner* getContentRescanner() const noexcept;

    /** Replaces the framework's host detection for tests; nullopt restores it. */
    static void setHostTypeForTesting (std::optional<juce::PluginHostType::HostType> type);

    //==============================================================================
    // Framework operations.
    const juce::String getName() const override { return "Plugin"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Bypassed by the host: a master's output is the host's input delayed by the reported latency, crossfaded
        into and out of, and its chain rests once the crossfade is over (core/frame/HostBypass.h); a
        sub-processor's block is left as it came. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    /** The processor's editor from the editors' hook (CoreHooks::createEditor): the editor shell around
        its panel; null before the hooks are installed. Message thread. */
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
    /** True while the load/save thread applies settings or restores a state, or a load on the
        caller's thread waits for the fade. Any thread (the audio frame asks every block). */
    virtual bool isLoading();
    /** True while the load/save thread saves; no job saves, so false. Any thread. */
    virtual bool isSaving();
    /** The subclass's preparation at the internal rate (Hz) and block size (samples). */
    virtual void prepare (double sampleRate, int blockSize) = 0;
    /** The subclass's DSP on the work buffer. Audio thread. */
    virtual void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    /** Called before the content rescanner re-saves a preset. */
    virtual void onPresetExport (bool) {}
    /** The processor's own panel, which createEditor wraps in an AP_Editor: from the editors' hook
        (CoreHooks::createPanel), which knows each processor's panel. Message thread. */
    virtual juce::Component* createUIComponent();
    /** A component for the developer menu's debug window, or null. */
    virtual juce::Component* createDebugComponent() { return nullptr; }
    virtual void onPresetNameChanged (juce::String) {}
    virtual void onSettingsTreeLoaded (juce::ValueTree) {}
    /** Called after a handled reply of the service. */
    virtual void onServerResponse (ServiceResponse) {}
    /** Called after a finished download. */
    virtual void onFileResponse (ServiceResponse) {}
    /** Applies the shared per-plug-in settings tree (favourites, "Live", arm-to-record, every
        parameter's MIDI map and settings keys). Load/save thread, settings job. */
    virtual void loadSettings();
    /** Writes the same keys back into the settings tree and, once settings were loaded, the
        ".settings" file. Called by the master's destructor. */
    virtual void saveSettings();
    /** Processor-specific keys of the processor node. */
    virtual void loadExtraState (juce::ValueTree) {}
    virtual void saveExtraState (juce::ValueTree) {}
    /** The "session" child of the processor node. */
    virtual void loadSessionState (juce::ValueTree) {}
    virtual void saveSessionState (juce::ValueTree) {}

    /** Delay of the process hook in whole samples at the internal rate (a lookahead), now / at most.
        The master delays the dry signal of its Mix by it and reports it to the host with the
        oversampler's delay. Read on the audio and the message thread. */
    virtual int getEffectLatencyInSamples() const { return 0; }
    virtual int getMaxEffectLatencyInSamples() const { return 0; }

    /** For a process hook that idles while Enabled is off: how long it runs again, unheard, before the
        master fades it in, so what it kept from before (envelopes, filters, delay lines) has caught up with
        the signal. 0 (the default) fades in at once. Audio thread. */
    virtual double getEnableWarmUpSeconds() const { return 0.0; }
    /** True while the master's Enabled crossfade still lets the processed signal be heard: a process hook
        that idles while Enabled is off keeps running until this is false. Audio thread. */
    bool isEnabledFadeAudible() const noexcept { return frame.isEnabledFadeAudible(); }

    //==============================================================================
    // Hooks that later parts of the core fill in: settings and modulation.
    /** Starts the first settings load on the load/save thread. */
    void startSettingsLoad();

    //==============================================================================
    // Host state, load/save thread and per-plug-in settings: the HostState room (core/state).
    using PlugLoadSave = ::PlugLoadSave;

    /** The room that keeps the state trees, the settings and the load/save thread. */
    HostState& getHostState() noexcept;

    /** Writes the processor node into target's child of the node's type (replacing its keys), and a
        copy of the metadata's first "asset" child as target's first child. Any thread but audio. */
    void writeHostState (juce::ValueTree& target);
    /** A new processor node of the live state. While a restore is pending or running it is the node
        being restored instead, so a save never loses or aborts a load; once a host's restore has put
        the parameter values in place, with the parameters as they are now. Any thread but audio. */
    juce::ValueTree writeStateNode();
    /** Writes Enabled, the state's parameters and the strips' nodes into node (a subclass also the
        values it shows of its parts into their nodes there). */
    virtual void writeParameterState (juce::ValueTree& node);
    /** Takes the properties (all of them replaced) and the "asset" child of tree into the metadata;
        does nothing while a load or save holds the load/save lock. Any thread but audio. */
    void mergeHostMeta (juce::ValueTree tree);
    /** Picks the processor node out of tree (child, "Mornick" alias or Base64 "state") and posts its
        restore on the load/save thread. An invalid tree does nothing. Any thread but audio. */
    void LoadStateNode (juce::ValueTree tree, bool unused = false);
    /** Resets the metadata, merges tree's and restores it (sub-processors: from their parent). */
    void loadStateNow (juce::ValueTree tree);
    /** Fresh empty "meta" and "state" trees. */
    void resetMetaAndState();
    /** Tells the host the value of every registered parameter (after a restore), on the thread that
        restored them: the host's (inside its setStateInformation) or the message thread. */
    void announceParameterValues();
    /** Tells the host that a restore changed the plug-in (updateHostDisplay), right after
        announceParameterValues and on its thread. */
    void tellHostOfRestore();
    /** The part of a restore that the host sees: Enabled (a sub-processor's always, the master's from
        a host's session that has it), the parameters (settings kind 0, and kind 1 when the node has a
        "session" child) and the channel strips. A master does it on the calling thread before a
        host's restore, or a load on the message thread, returns; otherwise the load/save job does. A
        subclass may put back afterwards what a stored state must not change. */
    virtual void restoreHostVisibleState (juce::ValueTree node, bool fromHost);
    /** Leaves the value of params[index] to the processor that shows it as a parameter of its own and
        restores it with its own node: this processor's restores keep it as they find it, so a restore
        of this part that ends after a newer one of its owner cannot bring back an older value. Call
        before the first restore. */
    void leaveValueToOwner (int index);

    /** The metadata tree itself (shared, not a copy). */
    juce::ValueTree getMeta() const;
    /** The node the next restore applies, and the pristine node of the loaded preset. */
    juce::ValueTree getStateTree() const;
    juce::ValueTree getReferenceState() const;
    /** True while the live state (values, links, modulators, the processor's own keys) differs from
        its last preset load or save; a host's save of its session changes nothing here. */
    bool isPresetChanged() const noexcept;
    /** Sends a change message when isPresetChanged turns. Message thread. */
    juce::ChangeBroadcaster& getPresetMarkBroadcaster() noexcept;
    /** Asks for isPresetChanged to be looked at again, for an edit that no parameter or link tells of (a
        panel's own keys). Any thread. */
    void requestPresetCheck() noexcept;
    /** The settings tree: a "settings" placeholder until settings load, then the shared tree. */
    juce::ValueTree getSettingsTree() const;
    /** Held by restores and preset saves; metadata writers only try it. */
    juce::CriticalSection& getLoadSaveLock() noexcept;
    /** True from a LoadStateNode until its restore has run (or was replaced by a later one). */
    bool isRestorePending() const noexcept;
    /** Stops the load/save job, waiting up to timeoutMs; false when it had to be killed. Subclasses
        whose state hooks use their own members call it first in their destructor. Message thread. */
    bool stopLoadSaveThread (int timeoutMs);
    /** Stops every thread that calls into the processor: the service client's replies (a reply being
        handled finishes first) and worker, the content rescanner and the load/save job. Every subclass
        calls it first in its destructor, before any of its own part goes (the threads call virtual
        functions); the base calls it again, which does nothing. Message thread. */
    void stopBackgroundWork();
    /** On the master, lowers the output to silence and waits (stepMs steps, at most maxSteps) until
        it is quiet or processing is suspended; the audio frame skips the effect meanwhile. */
    void waitForOutputFade (int stepMs, int maxSteps);

    /** Metadata "owned" := owned, only when it differs. */
    virtual void setOwned (bool owned);
    /** Quick-launch (favourite) slot i := name; past the end it is appended; negative does nothing. Set
        on a master before its settings are applied, the name wins over the stored one of that slot. */
    void setQuickLaunchPreset (int i, const juce::String& name);
    /** Slot i, or getProgramName (i) when it is empty; "" beyond the slots. */
    juce::String getQuickLaunchPresetName (int i);
    /** True while the master's stored slots have not arrived with its settings (a change message follows
        when they do). Any thread. */
    bool areQuickLaunchSlotsPending() const;
    /** Arm-to-record flag, kept in the settings ("armToRec"). */
    std::atomic<bool> armToRecord { false };

    /** "numOfMods" of a node for the restore: 4 when absent, else clamped to 1..maxMods. */
    static int readModCount (const juce::ValueTree& processorNode);
    static constexpr int maxMods = 64;

    /** The checked reader of binary tree streams (isWellFormedTreeStream in core/state/TreeFiles.h): host
        blobs and Base64 states are checked before they are parsed, so a truncated or corrupt one restores
        nothing. */
    static bool isWellFormedTreeStream (const void* data, size_t numBytes);
    static constexpr int maxTreeDepth = 64;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeParentChanged (juce::ValueTree& tree) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    //==============================================================================
    // Preset files and the preset index: the PresetCatalogue room (core/presets); loading and saving a
    // preset in core/InternalPluginPresets.cpp.
    using PresetSearcher = ::PresetSearcher;

    /** The room that keeps the preset files, the name list, the index and the library's preset tree. */
    PresetCatalogue& getPresetCatalogue() noexcept;

    /** Loads the preset of that name: finds its ".fx" file (user before machine-wide, newest
        first), asks the service when it is missing, fades the master out (at most 500 ms) and
        hands the tree to the restore. Without force nothing happens when it is the current
        preset. Message thread or the content rescanner's thread. */
    void loadPreset (const juce::String& name, bool force);
    /** Loads the service's preset of that id and name (a browser row of the service). When a preset file
        of the name is here and is another preset (its index entry has another id), the service's copy is
        loaded instead, downloaded first when missing (ServiceReplies::getServicePresetCopy), and the musician's
        file and its entry are left alone; otherwise it is the load by name, after description (when
        valid) is taken into the index. Message thread. */
    void loadServicePreset (const juce::String& name, int id, const juce::ValueTree& description);
    /** Parses a preset file; deletes a file without a root element or whose root has no child
        element and returns an invalid tree then. Any thread. */
    juce::ValueTree readPresetFile (const juce::File& file);
    /** The newest file named after the display form of presetName below the product's folder of
        the user Presets folder, else of the machine-wide one; an empty File when none. Any thread. */
    juce::File findPresetFile (const juce::String& productName, const juce::String& presetName) const;
    /** The first file named name + ".fx" (name as given) below this product's folder of the user
        Presets folder, else an empty File. Any thread. */
    juce::File getPresetFile (const juce::String& name) const;
    /** Writes the current preset into pack "User" (a developer's: the meta's "pack") of the user
        Presets folder, through a temporary file, and dumps it to the desktop. Returns false when
        nothing was written (no name, loading, or a failed write: the old file then stays). Caller's
        thread; holds the load/save lock. The file written goes to writtenFile when given. */
    bool savePresetFile (juce::File* writtenFile = nullptr);
    /** The file savePresetFile writes for a preset name and pack: this product's folder of the user
        Presets folder / ("User", a developer's: pack) / name + ".fx"; an empty File when the name or
        the pack leaves nothing inside its folder. Never touches the disk. Caller's thread. */
    juce::File getPresetSaveTarget (const juce::String& name, const juce::String& pack) const;
    /** The meta's "name"; when empty, the state's "loaded_preset". */
    juce::String getPresetName() const;
    /** A copy of the sorted preset name list. Any thread (takes the load/save lock). */
    juce::StringArray getPresetNames() const;
    /** Adds name to the preset name list unless it is there (exact, case-sensitive), keeps the list
        sorted, and returns the name's position (exact match). Any thread (takes the load/save lock). */
    int addPresetName (const juce::String& name);
    /** Pack folder names of this product under both Presets folders. Any thread. */
    juce::StringArray getPackNames() const;
    juce::StringArray getLibraryPresets() const { return getPackNames(); }
    /** Names without extension of the ".fx" files of that pack folder under both Presets folders;
        an empty pack lists the product folder itself. Any thread. */
    juce::StringArray getPackPresetNames (const juce::String& pack) const;
    juce::StringArray findPresetFiles (const juce::String& pack) const { return getPackPresetNames (pack); }
    /** Step to the next / previous name of the list that has a file. Message thread. */
    void loadNextPreset();
    void loadPreviousPreset();
    /** Preset index := i, then loadPreset (list[i], true); nothing for i outside the list. */
    void loadPresetByIndex (int i);
    /** Asks the service for a fresh copy of the current preset. The local copies stay until it has
        arrived and been checked; then the processor starts from empty metadata and state and loads it.
        Signed out, or when the download fails, the musician is told why and nothing changes. Nothing
        without a current preset name. Message thread. */
    void reloadCurrentPreset();
    /** The preset's entry of the "presets" tree (by display name), appended when missing. */
    juce::ValueTree getPresetEntry (const juce::String& name);
    /** Indexes one preset file: its entry, its pack folder and the preset name list; deletes an
        unreadable file. Message thread. */
    void addPresetFile (const juce::File& file);
    /** Drops the index entries and listed names whose preset file is gone (an entry whose file lies
        elsewhere under its name takes that path). Message thread. */
    void dropPresetEntriesWithoutFiles();
    /** The index follows the disk: entries without a file take the path of the file of their name found
        here, and files that no entry names are indexed. Message thread. */
    void followPresetFiles (const juce::Array<juce::File>& files);
    /** Copies preset's metadata into its index entry; skipped while the load/save lock is held
        elsewhere. Any thread. */
    void updatePresetEntry (juce::ValueTree preset, bool force);
    void applyPresetMetadata (juce::ValueTree preset, bool force) { updatePresetEntry (preset, force); }
    /** Makes sure the library has a pack with a "presets" child for every index entry; returns the
        "packs" tree. */
    juce::ValueTree addPresetsToLibrary();
    /** Master only, when the searcher is idle: tidies the preset folders and makes the library's
        preset tree the "presets" tree, on the "Preset Searching" thread. Any thread. */
    void refreshPresetFolders();
    void restartPresetSearch() { refreshPresetFolders(); }
    /** Asks the service for a preset file; the second request in a row for one name is dropped. */
    void requestPresetByName (const juce::String& name);
    /** A finished preset download: moved into the pack its file names, then indexed when it is
        the current preset, or loaded when it is the requested one (on the message thread). Any
        thread. */
    void handlePresetDownload (const juce::File& downloaded);
    /** The processor whose loadPreset runs on the calling thread, or nullptr. */
    static InternalPlugin* getCurrentLoadingProcessor();

    /** The preset index: the library's preset tree of the product once the searcher ran. */
    juce::ValueTree presetsTree { "presets" };
    /** The processor's pack list. */
    juce::ValueTree packsTree { "packs" };
    /** Name of the last preset that loaded without giving a state; finds the list position. */
    juce::String fallbackPresetName;
    /** The name that the last loadPreset went for. */
    juce::String requestedPresetName;
    /** The service copy that loadServicePreset waits for (message thread); loaded when it lands. */
    juce::File requestedServiceCopy;
    /** Position of the current preset in the preset name list; -1 when unknown. */
    int presetIndex = -1;

    //==============================================================================
    // Listener callbacks: state trees, parameter changes and asynchronous updates.
    void valueChanged (juce::Value&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void handleAsyncUpdate() override {}
    /** Records a value set while a restore whose parameters are in place is pending. Any thread. */
    void parameterValueChanged (int parameterIndex, float newValue) override;
    /** Records a value the host or a learned controller sets, as it is set. Any thread. */
    void recordValue (int parameterIndex, float hostValue) noexcept override;
    /** Keeps the touched-parameters list; with "Live" on, Enabled follows whether any control is
        held. Thread of the gesture. */
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    //==============================================================================
    // Modulation: the editing lists and their operations (message or load/save thread; each
    // takes its list's lock, then its state list's lock) and the modulator state keys.
    using ModList = ModulationEngine::ModList;
    using ModStateList = ModulationEngine::ModStateList;

    /** Appends a modulator of the type with its own state; nullptr (nothing changed) for types
        without a class here (5, 7, others) or when the rack is full (maxModsPerList). */
    AutoMod::Ptr addMod (int type);
    /** Appends a macro knob (MetaMod); nullptr (nothing changed) when the list is full (maxModsPerList). */
    AutoMod::Ptr addMetaMod();
    /** Puts a new modulator of the type (blank for types without a class) at a position of mods,
        keeping the position's state; nothing when the type is the same. The old modulator's
        parameters lose its modulation and links. A negative index does nothing; an index past the
        end appends. */
    void replaceMod (int index, int type);
    /** replaceMod on a processor (the type chooser's form); nothing for a null processor. */
    static void replaceMod (InternalPlugin* processor, int index, int type);
    /** Removes the modulator at a position, or turns the only one into a blank without links. */
    void removeMod (int index);
    /** Trims or extends mods to count (clamped to 1..maxModsPerList) entries; new ones are blank. */
    void setNumMods (int count);
    /** Removes every link, in all three lists, to the parameters first .. first + num - 1 of the
        parameter array; those parameters return to their host values. */
    void removeModLinks (int firstParameter, int numParameters);
    void setModLinkAmount (int firstParameter, int numParameters) { removeModLinks (firstParameter, numParameters); }
    static void removeParameterLinks (InternalPlugin* processor, int firstParameter, int numParameters);
    /** Position of mod in a list (under its lock), -1 when absent. */
    static int indexOfMod (const ModList& list, const AutoMod* mod);
    /** Clears the modulation the modulator left on its targets; they return to their host values. */
    void resetModTargets (AutoMod* mod);
    /** True when mods holds more than one modulator or one typed one, or a macro or MIDI modulator
        exists. Kept by the editing side; any thread. */
    bool hasModulation() const noexcept { return modulation.hasModulation(); }
    /** The audio sources an audio-input modulator can follow: input (channel 0), sidechain (2). */
    juce::Array<AutoMod::AudioSource> getBusName() const;

    /** Writes "numOfMods" and a "modN" child per modulator ("modType", its keys, "modLinks"), then
        the macro ("numOfMetaMods", "metaModN") and MIDI ("numOfMidiMods", "midiModN") lists. */
    void writeModulatorState (juce::ValueTree& processorNode);
    /** Restores the modulators and their links from a processor node ("numOfMods" clamped to
        1..64, 4 when absent; link indices checked); macro and MIDI modulators are not read. */
    void readModulatorState (const juce::ValueTree& processorNode);

    /** Frees the modulators and states that the audio thread handed back. Message thread (a timer
        calls it too). */
    void releaseRetiredModulators();

    /** The modulation engine, which owns the lists below and does the work of the operations above. */
    ModulationEngine& getModulation() noexcept { return modulation; }
    /** The audio frame around the effect: its ramps and slice length, for inspection. */
    const AudioFrame& getAudioFrame() const noexcept { return frame; }

private:
    /** Before the references to its lists below. */
    ModulationEngine modulation;

public:
    ModList &mods { modulation.mods }, &metaMods { modulation.metaMods }, &midiMods { modulation.midiMods };
    ModStateList &modStates { modulation.modStates }, &metaModStates { modulation.metaModStates },
        &midiModStates { modulation.midiModStates };
    /** Sends a change message whenever a modulator is added, replaced or removed, link amounts are
        cleared or the list length is set (not during a restore, which sends one when it completes).
        The rack listens to it; the processor's own broadcaster stands for preset and state changes. */
    juce::ChangeBroadcaster& getModListBroadcaster() noexcept { return modulation.getModListBroadcaster(); }
    /** Bit 1 mods, 2 metaMods, 4 midiMods changed: or-ed by the editing side, and-ed by the audio side. */
    std::atomic<int>& pendingModChanges { modulation.pendingModChanges };
    /** Most modulators a list holds (the audio side's copies are sized for it). */
    static constexpr int maxModsPerList = ModulationEngine::maxModsPerList;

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

private:
    /** The replies room's view of this processor: identity, metadata, the reply hooks above and where
        a download lands. */
    class ReplyClient final : public ServiceReplies::Client
    {
    public:
        explicit ReplyClient (InternalPlugin& p) : owner (p) {}
        bool isMaster() const override { return owner.masterProcessor; }
        juce::String getProductName() const override { return owner.getName(); }
        double getVersionNumber() const override { return owner.getVersionNumber(); }
        MySharedData& getSharedData() override { return *owner.sharedData; }
        juce::ValueTree getMeta() const override { return owner.getMeta(); }
        juce::String getPresetName() const override { return owner.getPresetName(); }
        juce::CriticalSection& getLoadSaveLock() override { return owner.getLoadSaveLock(); }
        juce::ValueTree getPacksTree() override { return owner.packsTree; }
        void metadataChanged() override { owner.sendChangeMessage(); }
        bool isPresetOwned() override { return owner.isPresetOwned(); }
        void setAssetOwned (bool owned) override { owner.setAssetOwned (owned); }
        void setOwned (bool owned) override { owner.setOwned (owned); }
        void onServerResponse (const ServiceResponse& reply) override { owner.onServerResponse (reply); }
        void onFileResponse (const ServiceResponse& reply) override { owner.onFileResponse (reply); }
        void handlePresetDownload (const juce::File& downloaded) override { owner.handlePresetDownload (downloaded); }
        void handleDownloadFailure (const juce::String& presetName, const juce::ValueTree& reply) override;
        void updatePresetEntry (juce::ValueTree preset, bool force) override
        {
            owner.updatePresetEntry (preset, force);
        }

    private:
        InternalPlugin& owner;
    };

    ReplyClient replyClient { *this };

public:
    /** The processor's service client, owned by the replies room (declared first, so made first). */
    std::unique_ptr<ServiceReplies> replies;
    API_Adaptor& api;
    std::shared_ptr<MySharedData> sharedData;

private:
    /** The frame's view of this processor: the effect hooks below and the steps around them. */
    class FrameClient final : public AudioFrame::Client
    {
    public:
        explicit FrameClient (InternalPlugin& p) : owner (p) {}
        bool isMaster() const override { return owner.masterProcessor; }
        void prepareEffect (double internalRate, int internalBlock) override;
        void processEffect (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi) override;
        int getEffectLatency() const override;
        int getMaxEffectLatency() const override;
        double getEnableWarmUpSeconds() const override;
        bool isLoading() override;
        bool isSaving() override;
        void beginSlice (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi) override;
        void modulate (juce::AudioBuffer<float>& work, juce::MidiBuffer& midi) override;
        void commitModulation() override;
        void setHeardLevel (float levelDb) override;

    private:
        InternalPlugin& owner;
    };

    FrameClient frameClient { *this };
    /** The audio frame around the effect; before the limiter's reference below. */
    AudioFrame frame { frameClient, in, out, enabledParam, mixParam, [this] { reportLatency(); } };

public:
    /** The master's output limiter (owned by the frame). */
    std::unique_ptr<SimpleLimiter>& limiter { frame.limiter };

    /** "intPlugEnabled" (shown as "Enabled"): 0 gives the dry signal. */
    MidiParam enabledParam { "intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f) };
    /** "Mix", 0..100 %: the wet share. */
    MidiParam mixParam { "Mix", juce::NormalisableRange<float> (0.0f, 100.0f) };
    /** "Live": live-performance mode (Enabled becomes momentary). Kept in the settings. */
    MidiParam liveParam { "Live", juce::NormalisableRange<float> (0.0f, 1.0f) };

    /** Read by the editor shell's notification screen. */
    juce::String notificationText;
    float notificationProgress = 0.0f;

    static constexpr int oversamplingThresholdHz = AudioFrame::oversamplingThresholdHz;
    static constexpr float silenceDb = AudioFrame::silenceDb;
    /** Longest block (samples at the internal rate) that per-sample buffers hold. */
    static constexpr int maxInternalBlock = AudioFrame::maxInternalBlock;
    /** Most channels the up-sampled view carries. */
    static constexpr int maxViewChannels = AudioFrame::maxViewChannels;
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

    /** Master only, audio thread: takes over edited lists, runs the macro knobs and modulators and
        adds their links into the block sums. */
    void processModulators (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    /** Master only, audio thread: runs the audio-input modulators into their targets' per-sample
        buffers. */
    void processAudioMods (juce::AudioBuffer<float>& buffer);
    /** Audio thread, after the effect: the three lists' commits (when modulators ran), then the
        audio-input modulators that did not run clear their displays and targets. */
    void commitModulation();
    /** Audio thread: each modulated parameter's effective value becomes its host value plus the
        block sum (clamped, through its range); once per block per value store. */
    void commitModulation (const juce::ReferenceCountedArray<AutoMod, juce::DummyCriticalSection>& list);
    /** Audio thread: parameters that lost their modulation return to their host values; every
        parameter publishes its modulation amount. */
    void publishModulation();

private:
    friend struct InternalPluginProbe;

    /** The load/save thread's restore sends the list's one change message when it completes. */
    juce::ChangeBroadcaster& modListBroadcaster { modulation.getModListBroadcaster() };
    juce::Array<int> touchedParameters;
    juce::CriticalSection touchedParametersLock;
    std::atomic<bool> inLiveGesture { false };

    /** Queues preset steps (+1 next, -1 previous) from the audio thread; the message thread loads
        them in order, picked up by the shared poll (the audio thread posts nothing). Goes with the
        processor, so nothing runs once it is gone. */
    class PresetStepQueue : private juce::AsyncUpdater
    {
    public:
        explicit PresetStepQueue (InternalPlugin& o) : owner (o) {}
        ~PresetStepQueue() override
        {
            due.stop();
            cancelPendingUpdate();
        }
        /** Audio thread; a step is dropped when 64 are waiting. */
        void push (int step) noexcept;
        /** Steps waiting, oldest first (tests). */
        juce::Array<int> peek() const;

    private:
        void handleAsyncUpdate() override;

        InternalPlugin& owner;
        juce::AbstractFifo fifo { 64 };
        std::array<int, 64> steps {};
        PolledTrigger due { *this };
    };

    void countHeldNotes (const juce::MidiBuffer& midi) noexcept;
    void handleProgramChange (int program) noexcept;
    bool isStandalone() const noexcept { return wrapperType == wrapperType_Standalone; }
    static bool isHostBitwigStudio();
    /** Tells the host the delay of the whole chain in host samples: the host's thread (prepare, a restore)
        or the message thread (a restore's job, a change while playing). */
    void reportLatency();
    /** Held while the latency is set and told: the framework's latency field is plain, and a host may restore
        on its thread while the message thread reports a change made while playing. */
    juce::CriticalSection latencyReportLock;
    std::atomic<int> heldNotes { 0 };
    bool masterProcessor = false;
    bool backgroundWorkStopped = false;
    int lastProgramChange = -1;
    PresetStepQueue presetSteps { *this };

    /** The catalogue's view of this processor: identity, the load/save lock, change messages and the
        service requests of the index; and its content jobs' view: loads, saves and the service client. */
    class CatalogueClient final : public PresetCatalogue::Client,
                                  public PresetCatalogue::JobClient,
                                  public PresetLoader::Client
    {
    public:
        explicit CatalogueClient (InternalPlugin& p) : owner (p) {}
        bool isMaster() const override { return owner.masterProcessor; }
        juce::String getProductName() const override { return owner.getName(); }
        juce::String getPresetName() const override { return owner.getPresetName(); }
        juce::CriticalSection& getLoadSaveLock() override { return owner.getLoadSaveLock(); }
        void catalogueChanged() override { owner.sendChangeMessage(); }
        void requestPresetDownload (const juce::String& presetName, const juce::String& pack) override;
        void applyOwnershipFromIndex (const juce::String& presetName, juce::ValueTree asset) override
        {
            owner.applyOwnershipFromIndex (presetName, asset);
        }

        void loadPreset (const juce::String& name, bool force) override { owner.loadPreset (name, force); }
        bool isBusy() override { return owner.isBusy(); }
        juce::ValueTree getMeta() const override { return owner.getMeta(); }
        void onPresetExport (bool upload) override { owner.onPresetExport (upload); }
        bool savePresetFile() override { return owner.savePresetFile(); }
        void requestPresetFromServer (bool synchronous) override { owner.requestPresetFromServer (synchronous); }
        void refreshAssetInfo (bool synchronous) override { owner.refreshAssetInfo (synchronous); }
        bool isDownloading() override;
        void downloadClip (int assetId) override;
        void uploadPreset (const juce::ValueTree& meta, const juce::File& file) override;

        bool isLoading() override { return owner.isLoading(); }
        void restartSettingsLoad() override;
        juce::File getPresetDownloadTarget (const juce::String& presetName, const juce::String& pack) override
        {
            return owner.replies->getPresetDownloadTarget (presetName, pack);
        }
        bool isPresetDownloading (const juce::File& target) override { return owner.replies->isDownloading (target); }
        void mergeHostMeta (juce::ValueTree tree) override { owner.mergeHostMeta (tree); }
        juce::ValueTree readPresetFile (const juce::File& file) override { return owner.readPresetFile (file); }

    private:
        InternalPlugin& owner;
    };

    CatalogueClient catalogueClient { *this };
    // The preset catalogue (the preset block above); its name list is changed under the load/save lock.
    std::unique_ptr<PresetCatalogue> presets;
    /** Loads the next (+1) or previous (-1) name of the list that has a file. */
    void stepPreset (int direction);
    /** Proxies made by createProxy that the host does not own yet. */
    std::vector<std::unique_ptr<MidiParam>> unregisteredProxies;
    bool inLiveModeChange = false;

    //==============================================================================
    // Host state, load/save thread and settings (the HostState room; core/InternalPluginState.cpp).
    /** The host-state room's view of this processor: identity, the state hooks and the host notices. */
    class StateClient final : public HostState::Client
    {
    public:
        explicit StateClient (InternalPlugin& p) : owner (p) {}
        bool isMaster() const override { return owner.masterProcessor; }
        juce::String getProductName() const override { return owner.getName(); }
        juce::Identifier getStateIdentifier() const override { return owner.getStateIdentifier(); }
        bool isSuspended() const override { return owner.isSuspended(); }
        juce::String getProgramName (int index) override { return owner.getProgramName (index); }
        juce::ValueTree::Listener& getTreeListener() override { return owner; }
        const juce::Array<juce::AudioProcessorParameter*>& getHostParameters() const override
        {
            return owner.getParameters();
        }
        void writeParameterState (juce::ValueTree& node) override { owner.writeParameterState (node); }
        void saveExtraState (juce::ValueTree node) override { owner.saveExtraState (node); }
        void loadExtraState (juce::ValueTree node) override { owner.loadExtraState (node); }
        void loadSessionState (juce::ValueTree session) override { owner.loadSessionState (session); }
        void restoreHostVisibleState (juce::ValueTree node, bool fromHost) override
        {
            owner.restoreHostVisibleState (node, fromHost);
        }
        void loadSettings() override { owner.loadSettings(); }
        void onSettingsTreeLoaded (juce::ValueTree settings) override { owner.onSettingsTreeLoaded (settings); }
        void setLiveMode (bool live) override { owner.setLiveMode (live); }
        void setOwned (bool owned) override { owner.setOwned (owned); }
        void announceParameterValues() override { owner.announceParameterValues(); }
        void tellHostOfRestore() override { owner.tellHostOfRestore(); }
        void stateChanged() override { owner.sendChangeMessage(); }
        juce::File findPresetFile (const juce::String& presetName) override
        {
            return owner.findPresetFile (owner.getName(), presetName);
        }
        juce::ValueTree readPresetFile (const juce::File& file) override { return owner.readPresetFile (file); }

    private:
        InternalPlugin& owner;
    };

    StateClient stateClient { *this };
    std::unique_ptr<HostState> hostState;
    /** The preset load by name (core/presets), after the rooms it works with. */
    std::unique_ptr<PresetLoader> loader;
    /** The output level ramp's value after the last block (dB), for the load fades. */
    std::atomic<float> heardLevelDb { silenceDb };
    /** Blocks the audio frame has run; the load fades stop waiting once they stop coming. */
    std::atomic<juce::uint32> processedBlocks { 0 };
    /** Each parameter's normalised value when the parameters were last registered. */
    juce::Array<float> startingValues;
    /** True while every parameter of settings kind 0 holds its value of the last registration: nobody
        changed the new instance yet, so the default preset may replace its values. Those in setByHost (index,
        value: what the host set while a restore ran) are the host's, and left out. Message thread. */
    bool holdsStartingValues (const juce::Array<std::pair<int, float>>& setByHost = {}) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};

/** Makes p an on/off parameter: MIDI mode momentary or toggle, range 0..1, integer. */
void makeToggleParam (MidiParam& p, bool momentary);

/** Gives p choice texts for its whole-number values; showNumber makes the label show the number. */
void setParamChoices (MidiParam& p, const juce::StringArray& choices, bool showNumber);
