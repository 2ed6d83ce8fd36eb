#pragma once

#include <atomic>
#include <functional>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include "core/modulation/AutoMod.h"

class MySharedData;
class ObjectWithParamArray;

/*  A processor's modulation: the three editing lists (rack modulators, macro knobs, MIDI modulators)
    with their consumer states, their hand-over to the audio thread, the per-block modulator passes,
    the commit of the block sums into the parameters after the effect, the publication of the
    modulation amounts, and the modulator state keys. The processor owns one and forwards its
    modulation operations to it; the modulators' links point into the processor's parameter array.

    Threads: the editing operations run on the message thread or the load/save thread and take the
    list locks (a modulator list's before its state list's). The audio thread (processModulators,
    processAudioMods, commit, publish) never waits: it only tries the list locks in the hand-over and
    otherwise works on its own copies. Modulators and states it lets go of are handed back (retired)
    and freed on the message thread (releaseRetiredModulators, also every 250 ms from a timer), so
    nothing is allocated or destroyed on the audio thread. Modulators a restore takes out on the
    load/save thread are freed there too: the message thread may be delivering to their parameters.
*/
class ModulationEngine
{
public:
    using ModList = juce::ReferenceCountedArray<AutoMod, juce::CriticalSection>;
    using ModStateList = juce::ReferenceCountedArray<AutoMod::ModState, juce::CriticalSection>;

    /** Most modulators a list holds (the audio side's copies are sized for it). */
    static constexpr int maxModsPerList = 256;

    /** parameters: the owner's array, which links point into and the state keys index. onLoadSaveThread
        tells whether the calling thread is the owner's load/save thread, whose edits (a restore's) send
        no change message. */
    ModulationEngine (ObjectWithParamArray& parameters, std::function<bool()> onLoadSaveThread);
    ~ModulationEngine();

    /** Makes the audio side's storage and one blank slot with its state (the audio thread never has to
        make states); on the message thread also starts the sweeper of retired modulators. Once, when
        the owner can make modulators (its look is installed). */
    void initialise();

    //==============================================================================
    // Editing (message or load/save thread).

    /** Appends a modulator of the type with its own state; nullptr (nothing changed) for types
        without a class here (5, 7, others) or when the rack is full (maxModsPerList). */
    AutoMod::Ptr addMod (int type);
    /** Appends a macro knob (MetaMod); nullptr (nothing changed) when the list is full. */
    AutoMod::Ptr addMetaMod();
    /** Puts a new modulator of the type (blank for types without a class) at a position of mods,
        keeping the position's state; nothing when the type is the same. A negative index does
        nothing; an index past the end appends. */
    void replaceMod (int index, int type);
    /** Puts replacement at a position of mods as replaceMod (int, int) does, whatever its type. The
        old modulator's parameters lose its modulation and links; a MIDI modulator goes to the end. */
    void replaceMod (int index, AutoMod::Ptr replacement);
    /** Removes the modulator at a position, or turns the only one into a blank without links. */
    void removeMod (int index);
    /** Trims or extends mods to count (clamped to 1..maxModsPerList) entries; new ones are blank. */
    void setNumMods (int count);
    /** Removes every link, in all three lists, to the parameters first .. first + num - 1 of the
        parameter array; those parameters return to their host values. */
    void removeModLinks (int firstParameter, int numParameters);
    /** Clears the modulation the modulator left on its targets; they return to their host values. */
    void resetModTargets (AutoMod* mod);
    /** Position of mod in a list (under its lock), -1 when absent. */
    static int indexOfMod (const ModList& list, const AutoMod* mod);

    /** True when mods holds more than one modulator or one typed one, or a macro or MIDI modulator
        exists. Kept by the editing side; any thread. */
    bool hasModulation() const noexcept { return modulationActive.load (std::memory_order_acquire); }
    /** The audio sources an audio-input modulator can follow: input (channel 0), sidechain (2). */
    juce::Array<AutoMod::AudioSource> getBusName() const;

    /** Writes "numOfMods" and a "modN" child per modulator ("modType", its keys, "modLinks"), then
        the macro ("numOfMetaMods", "metaModN") and MIDI ("numOfMidiMods", "midiModN") lists. */
    void writeModulatorState (juce::ValueTree& processorNode);
    /** Restores count rack modulators and their links from a processor node (link indices checked);
        macro and MIDI modulators are not read. */
    void readModulatorState (const juce::ValueTree& processorNode, int count);

    /** Frees the modulators and states that the audio thread handed back. Message thread. */
    void releaseRetiredModulators();
    /** Modulators and states waiting to be freed. Any thread but audio. */
    int getNumRetired() const;

    /** Sends a change message whenever a modulator is added, replaced or removed, link amounts are
        cleared or the list length is set (not from the load/save thread). */
    juce::ChangeBroadcaster& getModListBroadcaster() noexcept { return modListBroadcaster; }

    /** Called on the message thread after an edit of the lists or of a modulator's links there (not a
        restore's): the preset's state may have changed. */
    std::function<void()> onStateEdited;
    /** A modulator of the lists had its links edited on the message thread. */
    void linksEdited();

    ModList mods, metaMods, midiMods;
    ModStateList modStates, metaModStates, midiModStates;
    /** Bit 1 mods, 2 metaMods, 4 midiMods changed: or-ed by the editing side, and-ed by the audio side. */
    std::atomic<int> pendingModChanges { 7 };

    //==============================================================================
    // The audio thread's block, in this order: processModulators, processAudioMods, (the effect),
    // commit, publish. A sub-processor (master false) runs none of the passes.

    /** What the rack's modulators read of the block besides its samples. */
    struct BlockInput
    {
        bool master = false;
        /** The input level is 1 while notes are held, 0 otherwise (instruments, standalone), instead
            of the first channel's RMS. */
        bool levelFromNotes = false;
        int heldNotes = 0;
    };

    /** Takes over edited lists, runs the macro knobs and modulators and adds their links into the
        block sums. */
    void processModulators (juce::AudioBuffer<float>& buffer, const BlockInput& input);
    /** Runs the audio-input modulators into their targets' per-sample buffers, at the shared data's
        tempo and rate. */
    void processAudioMods (juce::AudioBuffer<float>& buffer, bool master, const MySharedData& shared);
    /** After the effect: the three lists' commits (when modulators ran), then the audio-input
        modulators that did not run clear their displays and targets. */
    void commit (bool master);
    /** Parameters that lost their modulation return to their host values; every parameter publishes
        its modulation amount. */
    void publish();

    /** True when the last processModulators ran the modulators. Audio thread (tests: between blocks). */
    bool ranModulatorsThisBlock() const noexcept { return modulatorsRanThisBlock; }
    /** True when the audio side's rack list holds mod. Audio thread (tests: between blocks). */
    bool isOnAudioSide (const AutoMod* mod) const noexcept { return processMods.contains (mod); }

    /** The audio side's copies of the lists. */
    using AudioModList = juce::ReferenceCountedArray<AutoMod, juce::DummyCriticalSection>;
    using AudioModStateList = juce::ReferenceCountedArray<AutoMod::ModState, juce::DummyCriticalSection>;

    /** Each enabled modulator's links: a modulated parameter's effective value becomes its host value
        plus the block sum (clamped, through its range); once per block per value store. */
    void commit (const AudioModList& list);

private:
    class RetiredModulatorSweeper : private juce::Timer
    {
    public:
        explicit RetiredModulatorSweeper (ModulationEngine& o) : owner (o) {}
        ~RetiredModulatorSweeper() override { stopTimer(); }
        void start() { startTimer (250); }

    private:
        void timerCallback() override { owner.releaseRetiredModulators(); }
        ModulationEngine& owner;
    };

    /** Makes mod tell this engine of its link edits; returns it. */
    AutoMod::Ptr adopt (AutoMod::Ptr mod);
    void updateModulationFlag();
    void notifyModChange (int bit);
    /** Puts replacement at index (appends past the end), keeping the position's state, and moves it to
        the end when asked. The caller holds the mods and state locks. */
    void placeMod (int index, AutoMod::Ptr replacement, bool moveToEnd);
    bool handOver (ModList& editMods, ModStateList& editStates, AudioModList& audioMods,
                   AudioModStateList& audioStates) noexcept;
    void finishAudioMods (int numSamples) noexcept;
    void resetModTarget (MidiParam& target);
    void retireLinksOf (AutoMod& mod);
    /** Drops a modulator taken out of the edit list; off the message thread it joins the retired ones
        instead, so its parameters are destroyed on the message thread. */
    void letGoOf (AutoMod::Ptr mod);
    void writeModList (juce::ValueTree& node, ModList& list, const char* countKey, const char* childPrefix);

    ObjectWithParamArray& owner;
    std::function<bool()> isOnLoadSaveThread;
    juce::ChangeBroadcaster modListBroadcaster;

    AudioModList processMods, processMetaMods, processMidiMods;
    AudioModStateList processModStates, processMetaModStates, processMidiModStates;
    AudioModList retiredMods;
    AudioModStateList retiredStates;
    /** Modulators the editing side took out off the message thread (a restore's); not counted against
        the audio side's hand-over room. */
    ModList editRetiredMods;
    juce::CriticalSection retiredLock;
    static constexpr int maxRetired = 4 * maxModsPerList;
    std::atomic<bool> modulationActive { false };
    /** Counts master blocks; value stores remember the last block that modulated them. */
    juce::uint32 modBlockStamp = 1;
    bool modulatorsRanThisBlock = false;
    int modulationBlockLength = 0;
    bool allLinksReadThisBlock = true;
    RetiredModulatorSweeper retiredSweeper { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulationEngine)
    JUCE_DECLARE_NON_COPYABLE (ModulationEngine)
};
