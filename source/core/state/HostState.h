#pragma once

#include <array>
#include <atomic>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/shared/MessageThreadCall.h"
#include "core/state/PresetMark.h"

class ChannelNode;
class MidiParam;
class ModulationEngine;
class MySharedData;
class PlugLoadSave;

/*  A processor's state towards the host and the user's settings: the metadata ("meta"), the node the
    next restore applies and the pristine node of the loaded preset ("state"), the per-plug-in settings
    tree, the quick-launch slots, and the load/save thread ("Plug Load-Save Thread") that applies the
    settings or restores a processor node.

    It writes and checks host blobs (getStateInformation, setStateInformation), picks the processor
    node out of a tree and restores it: what the host sees on the caller's thread (a master, before a
    host's restore returns), the rest on the load/save thread. The processor's overridable steps
    (writeParameterState, restoreHostVisibleState, the extra and session state, loadSettings) are
    called through it.

    Threads: the trees' handles change under treeLock; restores and preset saves hold the load/save
    lock; the settings apply on the message thread while the settings job waits. The frame's output
    level and block count, which the fade waits read, stay with the processor. The room knows its
    processor only through its Client and the parts it is given.
*/
class HostState
{
public:
    enum LoadSaveMode
    {
        settingsMode = 0,
        restoreMode = 2
    };

    /** What the room calls on the processor it keeps the state of. */
    class Client
    {
    public:
        virtual ~Client() = default;

        // Identity.
        virtual bool isMaster() const = 0;
        /** The product's name: the settings' name and the preset folder's. */
        virtual juce::String getProductName() const = 0;
        /** The type of the processor's node. */
        virtual juce::Identifier getStateIdentifier() const = 0;
        /** Processing is suspended: a fade never ends. */
        virtual bool isSuspended() const = 0;
        /** A quick-launch slot's name when the settings have none. */
        virtual juce::String getProgramName (int index) = 0;
        /** Listens to the metadata and the state tree. */
        virtual juce::ValueTree::Listener& getTreeListener() = 0;
        /** The parameters as the host holds them, to find a host index in the room's parameters. */
        virtual const juce::Array<juce::AudioProcessorParameter*>& getHostParameters() const = 0;

        // The processor's state hooks, which a subclass may override.
        virtual void writeParameterState (juce::ValueTree& node) = 0;
        virtual void saveExtraState (juce::ValueTree node) = 0;
        virtual void loadExtraState (juce::ValueTree node) = 0;
        virtual void loadSessionState (juce::ValueTree session) = 0;
        virtual void restoreHostVisibleState (juce::ValueTree node, bool fromHost) = 0;
        virtual void loadSettings() = 0;
        virtual void onSettingsTreeLoaded (juce::ValueTree settings) = 0;
        virtual void setLiveMode (bool live) = 0;
        virtual void setOwned (bool owned) = 0;

        // The host and the listeners hear of a restore.
        virtual void announceParameterValues() = 0;
        virtual void tellHostOfRestore() = 0;
        virtual void stateChanged() = 0;

        // The loaded preset's file, for the reference state of a restored node (a file without a root
        // element or whose root has no child element is deleted and reads as an invalid tree).
        virtual juce::File findPresetFile (const juce::String& presetName) = 0;
        virtual juce::ValueTree readPresetFile (const juce::File& file) = 0;
    };

    /** The processor's parts that the room reads and restores; they outlive it. */
    struct Parts
    {
        juce::Array<MidiParam*>& params;
        MidiParam& enabled;
        MidiParam& live;
        ChannelNode& in;
        ChannelNode& out;
        /** Arm-to-record, kept in the settings. */
        std::atomic<bool>& armToRecord;
        MySharedData& shared;
    };

    /** heardLevelDb and processedBlocks are the audio frame's (read only). */
    HostState (Client& processor, Parts parts, ModulationEngine& modulation, const std::atomic<float>& heardLevelDb,
               const std::atomic<juce::uint32>& processedBlocks);
    ~HostState();

    /** Nothing posted from now on reaches the room or its processor. Message thread, in the processor's
        destructor. */
    void stopPosting() { masterReference.clear(); }

    /** Makes the load/save thread and listens to the metadata and the state tree. Message thread. */
    void initialise();
    /** Stops listening to the trees. */
    void release();

    //==============================================================================
    /** "numOfMods" of a node for the restore: 4 when absent, else clamped to 1..maxMods. */
    static int readModCount (const juce::ValueTree& processorNode);
    static constexpr int maxMods = 64;

    //==============================================================================
    // The trees.
    juce::ValueTree getMeta() const { return meta; }
    /** The metadata's "name", from a copy that any thread reads whole: a host's restore writes the metadata
        on the host's thread while the message thread reads the loaded preset's name. */
    juce::String getMetaName() const;
    juce::ValueTree getStateTree() const;
    juce::ValueTree getReferenceState() const;
    juce::ValueTree getSettingsTree() const;
    /** Replaces the state tree's or the reference node's handle. */
    void setStateTree (juce::ValueTree tree);
    void setReferenceState (juce::ValueTree tree);
    /** The state tree as it is now becomes the saved state (after a preset save). */
    void markStateSaved();
    /** The preset tree a save has just written is what the state is compared with from now on. */
    void markPresetSaved (const juce::ValueTree& presetTree);
    /** True while the live state differs from the last preset load or save (PresetMark). */
    bool isPresetChanged() const noexcept { return presetMark.isChanged(); }
    /** Sends a change message when isPresetChanged turns. */
    juce::ChangeBroadcaster& getPresetMarkBroadcaster() noexcept { return presetMark.getBroadcaster(); }
    /** Something may have changed the state (an edit no parameter or link tells of). Any thread. */
    void requestPresetCheck() noexcept { presetMark.requestCheck(); }
    juce::CriticalSection& getLoadSaveLock() noexcept { return loadSaveLock; }
    void resetMetaAndState();
    void setOwned (bool owned);
    void mergeHostMeta (juce::ValueTree tree);

    //==============================================================================
    // Host blobs and restores.
    void getStateInformation (juce::MemoryBlock& destData);
    /** An incomplete or corrupt blob restores nothing: the metadata is cleared and no parameter
        changes. */
    void setStateInformation (const void* data, int sizeInBytes);
    void writeHostState (juce::ValueTree& target);
    juce::ValueTree writeStateNode();
    /** A preset file as a load read it, before the load changed the tree. */
    struct PresetFileRead
    {
        juce::File file;
        juce::ValueTree tree;
    };
    /** A node naming its preset ("loaded_preset") takes that file's keys and pristine node; when the file is
        the one presetRead holds, from there instead of the disk. */
    void requestRestore (juce::ValueTree tree, bool fromHost, const PresetFileRead& presetRead = {});
    void loadStateNow (juce::ValueTree tree);
    /** The base processor's part of a restore that the host sees. */
    void restoreHostVisibleState (juce::ValueTree node, bool fromHost);
    void leaveValueToOwner (int index);
    bool isRestorePending() const noexcept { return restoresServed.load() < restoresRequested.load(); }
    /** Set once a host's restore of a state ran: the default preset is then not loaded after a prepare. */
    bool wasRestoredByHost() const noexcept { return hostStateRestored.load(); }
    /** Records a value set with the host told (by the host, the user), as the parameter's listener hears of
        it: it counts as the host's action, and while a restore whose parameters are in place is pending it
        wins over the rest of that restore. What is recorded is the parameter's value when this runs; nothing
        from a restore's call until its values are in (a late notice may carry the value from before it). Any
        thread; only tries a lock. */
    void recordValueSet (int parameterIndex, float newValue);
    /** As recordValueSet, for a value the host or a learned controller sets, as it is set (never one the
        processor announces); from a restore's call on (its fade, its wait for another restore, its reading of
        the preset), so the value wins over that restore. Any thread; takes no lock, allocates nothing. */
    void recordHostValue (int parameterIndex, float newValue) noexcept;
    /** Restores and values the host (or the user, with the host told) put in so far. */
    juce::uint32 getHostActions() const noexcept { return hostActions.load(); }

    /** While one lives, loads and restores that the creating thread starts give way to the host: once the
        host has restored or set a value since `hostActionsSeen`, they change nothing (no value, no
        metadata, no job). For loads the processor starts on its own, such as the first prepare's preset. */
    class GiveWayToHost
    {
    public:
        GiveWayToHost (HostState& state, juce::uint32 hostActionsSeen);
        ~GiveWayToHost();
        /** True once something this thread started gave way. */
        bool gaveWay() const noexcept { return gave; }

    private:
        friend class HostState;
        HostState& state;
        const juce::uint32 seen;
        GiveWayToHost* const previous;
        bool gave = false;
        JUCE_DECLARE_NON_COPYABLE (GiveWayToHost)
    };

    /** True (and noted as given way) when this thread runs under a GiveWayToHost for this state and the
        host has acted since. */
    bool shouldGiveWay();
    /** True when a load this thread runs under a GiveWayToHost for this state gave way. */
    bool hasGivenWay() const noexcept;
    /** The values (parameter index, normalised value) the host or the user set since the restore under way
        began putting its own in; empty when none is. Any thread but the audio thread (it allocates). */
    juce::Array<std::pair<int, float>> getValuesSetSinceApplied() const;
    /** True while this thread runs under a GiveWayToHost for this state (a load the processor started on
        its own). */
    bool isOwnLoadOnThisThread() const noexcept;

    /** While one lives, values this thread announces to the host are not the host's own actions. */
    struct ScopedAnnouncement
    {
        ScopedAnnouncement();
        ~ScopedAnnouncement();
        const bool previous;
    };

    //==============================================================================
    // The load/save thread.
    bool isLoading() const;
    /** True on the load/save thread itself. */
    bool isLoadSaveThread() const noexcept;
    /** True while a settings load runs that has not applied the settings yet. */
    bool isUnappliedSettingsLoadRunning() const;
    bool stopLoadSaveThread (int timeoutMs);
    void waitForOutputFade (int stepMs, int maxSteps);
    /** A load on the caller's thread counts as loading from begin to end (nested pairs allowed). */
    void beginLoadOnCaller() noexcept { ++loadsOnCaller; }
    void endLoadOnCaller() noexcept { --loadsOnCaller; }
    /** The job's work: a restore under the load/save lock, or the settings load. Load/save thread. */
    void runJob (PlugLoadSave& job);

    //==============================================================================
    // Per-plug-in settings and quick-launch slots.
    void startSettingsLoad();
    /** The base processor's settings load and save. */
    void loadSettings();
    void saveSettings();
    /** Slot i := name. On a master whose settings have not been applied yet, the name also wins over
        the stored one of that slot when they are. */
    void setQuickLaunchPreset (int i, const juce::String& name);
    juce::String getQuickLaunchPresetName (int i);
    juce::StringArray getQuickLaunchSlots() const;
    /** True while a master's stored slots have not arrived: what the slots hold now is not the user's. */
    bool areQuickLaunchSlotsPending() const;

private:
    /** A restore from its call until it returns: values the host sets meanwhile are kept as newer than it.
        Its own count in valuesRecorded (mark) tells them from earlier ones. */
    struct RestoreCall
    {
        explicit RestoreCall (HostState& state);
        ~RestoreCall();
        HostState& state;
        juce::uint32 mark = 0;
        JUCE_DECLARE_NON_COPYABLE (RestoreCall)
    };
    void requestRestore (juce::ValueTree tree, bool fromHost, const PresetFileRead& presetRead,
                         const RestoreCall& call);
    /** True when count was taken after mark. */
    static bool isNewerThan (juce::uint32 count, juce::uint32 mark) noexcept;
    /** The next count in valuesRecorded (never 0). */
    juce::uint32 nextCount() noexcept;
    /** The index in params of a parameter whose value is recorded (-1 for none); its change counts as the
        host's action unless the parameter is one of the user's settings. No lock, no allocation. */
    int countHostAction (const juce::AudioProcessorParameter* changed) noexcept;
    /** Keeps a value, counted, for the restores it is newer than. No lock, no allocation. */
    void keepValue (int index, float value, juce::uint32 count) noexcept;

    /** The live values as a processor node (no restore pending). */
    void writeLiveNode (juce::ValueTree& node);
    /** A node as the preset mark compares it: without the preset's name, and on the master without
        Enabled, which a preset never switches. */
    juce::ValueTree toComparable (const juce::ValueTree& node) const;

    void startLoadSaveJob (int mode, juce::ValueTree tree, int stopTimeoutMs, int generation,
                           const juce::String& presetName, bool parametersApplied = false);
    void applySettings (juce::ValueTree settings);
    /** The part of requestRestore under applyLock; true when it put the values in place. */
    bool applyRestore (juce::ValueTree tree, bool fromHost, bool applyHere, const PresetFileRead& presetRead,
                       const RestoreCall& call);
    void runRestore (PlugLoadSave& job);
    /** The metadata's "asset" children become a copy of asset, or none when it is invalid. Under applyLock. */
    void replaceAsset (const juce::ValueTree& asset);
    void runSettingsLoad (PlugLoadSave& job);
    void forgetValuesSetSinceApplied();
    /** True (and noted in the thread's GiveWayToHost) when a load this thread runs must give way to the
        host. Called under applyLock. */
    bool mustGiveWay() noexcept;
    /** Puts values set while a restore's own were going in back over them. Under applyLock. */
    void reapplyValuesSetSinceApplied();
    /** True when a restore newer than the job's was requested. */
    bool isSuperseded (const PlugLoadSave& job) const noexcept;

    Client& owner;
    Parts parts;
    ModulationEngine& modulation;
    const std::atomic<float>& heardLevelDb;
    const std::atomic<juce::uint32>& processedBlocks;

    /** Keeps the metadata's "name" for getMetaName, on whichever thread writes it (a listener on meta also
        hears a redirect to a new tree). Its lock is the innermost: nothing else is taken inside it. */
    class NameCopy : public juce::ValueTree::Listener
    {
    public:
        juce::String get() const;

    private:
        void set (const juce::ValueTree& metaTree);
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
        void valueTreeRedirected (juce::ValueTree& tree) override { set (tree); }

        juce::String name;
        mutable juce::SpinLock lock;
    };

    std::unique_ptr<PlugLoadSave> loadSaveThread;
    juce::CriticalSection loadSaveLock;
    NameCopy metaName;
    juce::ValueTree meta { "meta" };
    juce::ValueTree stateTree { "state" };
    juce::ValueTree referenceState { "state" };
    juce::ValueTree settingsTree { "settings" };
    /** A copy of the node the pending restore applies, which saves report meanwhile. */
    juce::ValueTree pendingNode;
    /** The generation of the pending restore once its parameters are in place, 0 otherwise. A value set
        with the host told (by the host, the user) since its call is kept in setSinceApplied, and wins over
        what the rest of the restore would put back. */
    std::atomic<int> recordingRestore { 0 };
    /** Restore calls that have not returned yet (those that apply their values returned with them in
        place): a host's value set meanwhile is kept, a late notice is not (it may carry an older value). */
    std::atomic<int> restoreCallsRunning { 0 };
    /** Counts kept values and restore calls (0 stands for none; it wraps, and counts are compared by their
        distance). */
    std::atomic<juce::uint32> valuesRecorded { 0 };
    /** The count the restore recordingRestore names took at its call: what was kept after that is newer. */
    std::atomic<juce::uint32> restoreMark { 0 };
    static constexpr int maxRecordedParams = 128;
    /** Indices in params whose values the owner restores (leaveValueToOwner); set before any restore. */
    juce::Array<int> valuesLeftToOwner;
    /** Per index in params: the normalised value last kept (its bits low) and its count in valuesRecorded
        (high, 0 when none), in one word so that neither is read without the other. */
    std::array<std::atomic<juce::uint64>, maxRecordedParams> setSinceApplied;
    /** Guards the handles above against reassignment while another thread reads them. */
    juce::CriticalSection treeLock;
    /** Serialises what restores put in place on their callers' threads (values, the metadata, the pending
        node, the order of their jobs) with each other, with the settings' Enabled and with metadata writers,
        so a host's restore is never half overwritten by a load running beside it. Nothing that calls the
        host runs under it; treeLock may be taken inside it, never the other way round. */
    juce::CriticalSection applyLock;
    std::atomic<juce::uint32> hostActions { 0 };
    /** Metadata merged so far (a host's session, a preset's): what a job posts about the metadata it loaded
        is dropped once newer metadata came. */
    std::atomic<int> metaMerges { 0 };
    std::atomic<int> restoresRequested { 0 };
    std::atomic<int> restoresServed { 0 };
    std::atomic<int> loadsOnCaller { 0 };
    std::atomic<bool> settingsApplied { false };
    /** Blocks the audio frame has run; a fade wait stops once they stop coming for stalledAudioMs. */
    static constexpr int stalledAudioMs = 200;
    /** Set once a host state gave the master its Enabled: the settings' value then no longer applies. */
    std::atomic<bool> enabledFromSession { false };
    std::atomic<bool> hostStateRestored { false };
    /** Carries the settings' application from the load/save thread to the message thread. */
    MessageThreadCall settingsCall;
    PresetMark presetMark { [this]
                            {
                                juce::ValueTree node (owner.getStateIdentifier());
                                writeLiveNode (node);
                                return toComparable (node);
                            },
                            [this] { return isLoading(); } };
    juce::StringArray quickLaunchSlots;
    static constexpr int numFavouriteSlots = 10;
    /** Slots set before the settings were applied, by index, and their names: they win over the stored ones. */
    std::array<bool, numFavouriteSlots> slotSetEarly {};
    std::array<juce::String, numFavouriteSlots> earlySlotNames;
    juce::CriticalSection slotsLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HostState)
    JUCE_DECLARE_NON_COPYABLE (HostState)
};
