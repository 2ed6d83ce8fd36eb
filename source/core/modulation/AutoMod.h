#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/parameters/MidiParam.h"
#include "dsp/queues/LockFreeQueue.h"

class MySharedData;
class ModulationEngine;

/*  Base of every modulator, and itself the blank modulator (type 0): the empty slot of the rack,
    which produces nothing and whose editor is the type chooser.

    Once per block the processor's modulator pass calls process() with one consumer state
    (ModState); the type writes one value per sample into the state's output buffer. The block's
    value (element numSamples - 1 of that buffer), times a link's depth, is then added to each
    linked parameter's block modulation sum (applyLinks).

    What a subclass does: stores its type id in its constructor (type.store), overrides retrigger,
    process (writing state->numSamples values through state->prepareOutput, then calling publish),
    loadState (first calling AutoMod::loadState, which empties the links), saveState, createEditor,
    and adds its line to createModulator (ModulatorFactory.cpp). Links are edited only through
    addLink / removeLink / removeLinksWhere / clearLinks / setLinkDepth. The audio-input type
    also overrides the audio-rate hooks (processAudio, setSources, getNumSources,
    clearAudioDisplay) and sets `processed` when it ran.

    Threads: the message thread (or the load/save thread during a restore) creates modulators and
    edits their parameters and links; the audio thread runs process, publish and applyLinks on the
    processor's audio-side lists. The audio thread only ever tries the state lock and the link
    lock, and skips the work when either is busy.
*/
class AutoMod : public juce::ReferenceCountedObject, public juce::ChangeBroadcaster
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutoMod>;

    /** Type ids, as stored under "modType". */
    enum Type
    {
        blankType = 0,
        waveGenType = 1,
        envFollowerType = 2,
        adsrType = 3,
        sequencerType = 4,
        metaType = 5,
        curveType = 6,
        midiType = 7,
        audioType = 8
    };

    /** Longest block the modulation system handles (samples). */
    static constexpr int maxBlockSamples = 8192;

    /** Per-sample storage of a state: reserved for maxBlockSamples and never shrunk (the array
        only trims storage above twice its minimum size, more than the reserve ever grows to), so
        resizing it within that length on the audio thread never allocates or frees. */
    using SampleArray = juce::Array<float, juce::DummyCriticalSection, 2 * maxBlockSamples>;

    /** One link: a weak reference to the target parameter (dead while it does not exist) and a
        depth of -1..1 (0 keeps the link but has no effect). */
    struct ModLink
    {
        juce::WeakReference<MidiParam> target;
        float depth = 0.0f;
    };

    /** One modulator's evaluation state for one list position. The processor keeps one per
        position; a replaced modulator's successor takes the same object over. Written by the
        audio thread; editors read it through getCurrentState. */
    class ModState : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ModState>;

        /** Reserves both buffers for maxBlockSamples. Not on the audio thread (allocates). */
        ModState();

        /** The block's output value: element numSamples - 1 of the output buffer (0 when the buffer
            is shorter). With numSamples not set (0) the buffer's last element, 0 when empty. */
        float getBlockOutput() const noexcept;

        /** Makes the output buffer at least n samples long (n clamped to 0..maxBlockSamples; new
            elements 0; never shrinks) and returns its data. Audio thread, no allocation. */
        float* prepareOutput (int n) noexcept;

        juce::int64 workWord1 = 0;     ///< type's working value; cleared by a hard envelope start
        juce::int64 workWord2 = 0;     ///< type's working value
        juce::int64 sampleCounter = 0; ///< samples processed with this state
        bool active = true;            ///< only an active state becomes current and feeds the display
        float inputLevel = 0.0f;       ///< the block's input level (written before process)
        SampleArray inputBuffer;       ///< per-sample input where a type uses one
        SampleArray outputBuffer;      ///< the block's output, one value per sample
        int numSamples = 0;            ///< length of the current block (written before process)
        float stageTimeMs = 0.0f;      ///< time spent in the current stage
        int stage = 0;                 ///< 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
        bool gate = false;             ///< the envelope is running
        float releaseStartLevel = 0.0f;
        double phase = 0.0;         ///< oscillator phase 0..1
        float followerLevel = 0.0f; ///< envelope follower's level
        float followerPeak = 0.0f;  ///< envelope follower's held peak
        int holdCounter = 0;        ///< envelope follower's hold samples left
        /** The display values as publish() last copied them at the end of a block. Editors read
            these (any thread), never the fields above, which the audio thread writes unguarded. */
        std::atomic<float> lastOutput { 0.0f };           ///< the block value
        std::atomic<int> lastStage { 0 };                 ///< stage
        std::atomic<float> lastStageTimeMs { 0.0f };      ///< stageTimeMs
        std::atomic<double> lastPhase { 0.0 };            ///< phase
        std::atomic<float> lastFollowerLevel { 0.0f };    ///< followerLevel (0..1)
        std::atomic<float> lastFollowerInput { 0.0f };    ///< followerPeak: the held, range-normalised input
        std::atomic<float> lastInputLevel { 0.0f };       ///< inputLevel (linear)
        std::atomic<juce::int64> lastSampleCounter { 0 }; ///< sampleCounter

        /** A copy of the published display values. Any thread. */
        struct DisplayValues
        {
            float output = 0.0f;
            int stage = 0;
            float stageTimeMs = 0.0f;
            double phase = 0.0;
            float followerLevel = 0.0f;
            float followerInput = 0.0f;
            float inputLevel = 0.0f;
            juce::int64 sampleCounter = 0;
        };
        DisplayValues getDisplayValues() const noexcept;

        /** Copies the block's display fields into the atomics above. Audio thread (publish). */
        void publishDisplayValues() noexcept;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModState)
    };

    /** One audio source that the audio-input modulator can follow. */
    struct AudioSource
    {
        juce::String identifier;  ///< "input", "sidechain"
        juce::String displayName; ///< "Input", "Sidechain"
        int channel = 0;          ///< first channel of the source in the work buffer
    };

    /** The blank modulator: enabled, type 0, no links, display queue of total size 100, the three
        switches, and the next colour of the process. Any thread that may create modulators. */
    AutoMod();
    ~AutoMod() override;

    //==============================================================================
    // Overridable operations, in slot order.

    /** Makes state (when non-null and different) the current state, then retrigger (hard).
        Audio thread (from a type's process). */
    virtual void trigger (ModState* state, bool hard);
    /** Restarts the type's cycle. Base: nothing. */
    virtual void retrigger (bool hard);
    /** Fills state's output buffer for state->numSamples samples, then calls publish (state).
        Base: nothing. Audio thread; a null state does nothing. */
    virtual void process (ModState* state);
    /** Reads the type's keys from its node. Base: empties the links (the processor restores them).
        Every override starts by calling AutoMod::loadState. Message or load/save thread. */
    virtual void loadState (juce::ValueTree node);
    /** Writes the type's keys into its node. Base: nothing. */
    virtual void saveState (juce::ValueTree node);
    /** A new editor owned by the caller, from the editors' hook (CoreHooks::createModEditor), which
        knows each type's editor (the type chooser BlankModUI for the blank modulator, none for a
        macro); null before the hooks are installed. Message thread. */
    virtual juce::Component* createEditor();

    /** The sample rate a modulator assumes before it has been told one. */
    static constexpr float fallbackSampleRate = 44100.0f;

    //==============================================================================
    // Audio-rate hooks, used only by the processor's audio-rate pass for type 8.

    /** Renders the block and adds its output into the linked parameters' audio-rate buffers.
        Base: nothing. Audio thread. */
    virtual void processAudio (juce::AudioBuffer<float>& buffer, double sampleRate, double tempo);
    /** Replaces the sources the modulator can follow. Base: nothing. Message thread. */
    virtual void setSources (const juce::Array<AudioSource>& sources);
    /** Number of sources known. Base: 0. */
    virtual int getNumSources() const;
    /** Zeroes the editor's input peak and output range (the modulator did not run). Audio thread. */
    virtual void clearAudioDisplay();
    /** Set by processAudio when it ran in the current block; cleared by the audio-rate pass. */
    std::atomic<bool> processed { false };

    //==============================================================================
    /** After a type's process: makes state current and writes its block value into the display
        queue, when a state is registered and state is active. Never waits (skips when the state
        lock is busy). Audio thread. */
    void publish (ModState* state) noexcept;

    /** Registers a state unless registered already. Editing side. */
    void addState (ModState* state);
    /** Unregisters the first occurrence of a state (nothing when absent). Editing side. */
    void removeState (ModState* state);
    /** Number of registered states. */
    int getNumStates() const;
    bool isStateRegistered (const ModState* state) const;

    /** Makes the state list as long as the modulator list: missing states are created and
        registered with the modulator at their position, extra ones dropped from the end. Takes the
        modulator list's lock, then the state list's. Editing side (allocates). */
    template <typename ModArray, typename StateArray>
    static void syncStates (StateArray& states, ModArray& modulators);

    /** Adds the links of every enabled modulator of a list (types 0 and 8 excepted) into their
        targets' block sums, with states[i] belonging to modulators[i]. Returns false when a
        modulator's links could not be read this block (its link lock was busy). Audio thread. */
    template <typename ModArray, typename StateArray>
    static bool applyLinks (ModArray& modulators, StateArray& states, int numSamples) noexcept;

    //==============================================================================
    // Links. Edited on the message or load/save thread under the link lock; the audio thread only
    // tries that lock. Link counts of the targets' value stores follow every addition and removal.

    /** Appends a link (depth clamped to -1..1, non-finite gives 0); nothing for a null target. */
    void addLink (MidiParam* target, float depth);
    /** Removes link index; false when there is none. */
    bool removeLink (int index);
    /** Removes the links for which pred is true, newest first; returns how many went. */
    int removeLinksWhere (const std::function<bool (const ModLink&)>& pred);
    /** Removes every link. */
    void clearLinks();
    /** Sets a link's depth (clamped to -1..1). */
    void setLinkDepth (int index, float depth);
    /** The engine whose list holds the modulator: it hears of each link edit made on the message thread
        (a restore's, on the load/save thread, are the restore's to tell of). */
    void setEditWatcher (ModulationEngine* engine);
    /** A copy of the links, in the order they were added. */
    juce::Array<ModLink> getLinks() const;
    int getNumLinks() const;
    /** True when a link reaches a parameter that uses the store. */
    bool hasLinkToStore (const ParameterValueObject* store) const;
    /** Calls f for each link under the link lock (blocking). Editing side. */
    void forEachLink (const std::function<void (const ModLink&)>& f) const;
    /** Calls f (const ModLink&) for each link when the link lock can be had without waiting;
        returns false (calling nothing) when it is busy. Audio thread. */
    template <typename Fn>
    bool tryForEachLink (Fn&& f) const noexcept
    {
        const juce::ScopedTryLock sl (linkLock);
        if (! sl.isLocked())
            return false;
        for (const auto& link : links)
            f (link);
        return true;
    }

    //==============================================================================
    /** Stores the type and sends a change message when it differs. */
    void setModType (int newType);
    int getModType() const noexcept { return type.load (std::memory_order_relaxed); }

    /** A copy of the look-and-feel's icon path for the type (2 and 6 share the envelope follower's; 5 and 7
        the power symbol's); empty for other values or without the program's look-and-feel. Message thread. */
    juce::Path getTypeIcon() const;
    static juce::Path getTypeIcon (int typeId);

    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    /** A disabled modulator's links are not applied. Message thread. */
    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled, std::memory_order_relaxed); }
    juce::Colour getColour() const noexcept { return colour; }
    MidiParam& getSyncParam() noexcept { return syncParam; }
    MidiParam& getRangeParam() noexcept { return rangeParam; }
    MidiParam& getLoopModeParam() noexcept { return loopModeParam; }
    /** The state editors read (last output, stage, position), or null. Message thread. */
    ModState::Ptr getCurrentState() const;
    /** Makes a state current (used by types at construction). Message thread. */
    void setCurrentState (ModState::Ptr state);
    /** Single-producer (audio thread) single-consumer (the editor) queue of block values. */
    LockFreeQueue& getDisplayQueue() noexcept { return displayQueue; }
    /** The current state's published display values; all zero without a current state. Any thread
        but the audio thread (takes the state lock). */
    ModState::DisplayValues getDisplayValues() const;

    /** Entries of the display history. */
    static constexpr int displayHistorySize = 70;
    /** The recent block values, oldest first (displayHistorySize entries, 0 where nothing was
        published yet). When the display queue holds more than 2 values they are drained into the
        history ring first (only the newest 70 when more are waiting). The display queue's one
        reader: message thread. */
    juce::Array<float> getDisplayHistory();

    /** The user's name for the modulator; empty by default, when the rack shows the type's word. */
    juce::String getCustomName() const;
    /** Sets the custom name and sends a change message when it differs. Message thread. */
    void setCustomName (const juce::String& newName);
    std::shared_ptr<MySharedData> getSharedData() const noexcept { return sharedData; }

    /** The process-wide number of modulators constructed so far (drives the colour). */
    static float getConstructedCount() noexcept;

protected:
    std::atomic<bool> enabled { true };
    juce::Colour colour;
    LockFreeQueue displayQueue;
    juce::Array<float> displayHistory;
    int displayHistoryWriteIndex = 0;
    juce::String customName;
    juce::ReferenceCountedArray<ModState> registeredStates;
    juce::CriticalSection stateLock;
    ModState::Ptr currentState;
    /** The last state given to setCurrentState, held for as long as the modulator lives. */
    ModState::Ptr setCurrentStateKept;
    std::shared_ptr<MySharedData> sharedData;
    MidiParam syncParam { "Sync", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam rangeParam { "Range", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam loopModeParam { "Loop Mode", juce::NormalisableRange<float> (0.0f, 1.0f) };
    juce::Array<ModLink> links;
    juce::CriticalSection linkLock;
    std::atomic<int> type { blankType };
    /** A subclass built off the message thread registers its listeners through this; its destructor
        disarms it first. */
    MessageThreadCall listenerRegistration;

private:
    /** Makes state current when it is registered; the old one is kept when only this pointer
        holds it, so the audio thread never frees a state. Caller holds stateLock. */
    void adoptCurrentState (ModState* state) noexcept;
    static void configureSwitch (MidiParam& p, float initial);
    static void changeLinkCount (const ModLink& link, int delta);
    void tellLinksEdited();

    /** Set and read under linkLock. */
    juce::WeakReference<ModulationEngine> editWatcher;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoMod)
};

//==============================================================================
template <typename ModArray, typename StateArray>
void AutoMod::syncStates (StateArray& states, ModArray& modulators)
{
    const typename ModArray::ScopedLockType modLock (modulators.getLock());
    const typename StateArray::ScopedLockType stateLockHeld (states.getLock());

    while (states.size() < modulators.size())
    {
        ModState::Ptr state (new ModState());
        states.add (state);
        if (auto* mod = modulators[states.size() - 1].get())
            mod->addState (state.get());
    }

    while (states.size() > modulators.size())
        states.removeLast();
}

template <typename ModArray, typename StateArray>
bool AutoMod::applyLinks (ModArray& modulators, StateArray& states, int numSamples) noexcept
{
    bool allRead = true;
    numSamples = juce::jlimit (0, maxBlockSamples, numSamples);

    for (int i = 0; i < modulators.size(); ++i)
    {
        auto* mod = modulators.getObjectPointer (i);
        if (mod == nullptr || ! mod->isEnabled())
            continue;
        const int t = mod->getModType();
        if (t == blankType || t == audioType)
            continue;

        if (i >= states.size())
            continue;
        auto* state = states.getObjectPointer (i);
        if (state == nullptr)
            continue;

        // Read the value of this block, not a sample a longer earlier block left behind.
        state->prepareOutput (numSamples);
        const float blockValue = numSamples > 0 ? state->outputBuffer.getUnchecked (numSamples - 1) : 0.0f;

        const juce::ScopedTryLock sl (mod->linkLock);
        if (! sl.isLocked())
        {
            allRead = false;
            continue;
        }

        for (const auto& link : mod->links)
        {
            if (link.depth == 0.0f)
                continue;
            auto* target = link.target.get();
            if (target == nullptr)
                continue;
            auto* store = target->getValueObject();
            if (store == nullptr)
                continue;

            const float v = blockValue * link.depth;
            target->glowColour = target->glowColour.interpolatedWith (mod->colour, std::abs (v) * 0.4f);
            store->addToBlockSum (v);
        }
    }

    return allRead;
}
