#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/** The content library: presets, packs, samples and tracks held as trees, read from the user
    "Library" folder by the "Library Reader" thread and written back when the manager goes.

    It holds the trees and their files, the library lock and the preset, pack and sample look-ups.
    The shared data creates the one instance of a process; its threads
    never hold the shared data.
*/
class LibraryManager : public juce::ChangeBroadcaster
{
public:
    /** Creates the trees and starts the reader thread. */
    LibraryManager();

    /** Stops the reader (up to 10 s) and, when the files were read, writes the content files. */
    ~LibraryManager() override;

    /** Recursive lock over the content trees; the reader holds it while it fills them. */
    juce::CriticalSection libraryLock;

    /** Under the library lock: the samples tree for the audio-pack product, else the "Presets"
        child named after the product (created when missing). The tree is shared. Any thread. */
    juce::ValueTree getPresetTree (const juce::String& productName);

    /** Under the library lock: the item of getPresetTree whose "name" is presetName; invalid when
        there is none. Any thread. */
    juce::ValueTree findPreset (const juce::String& productName, const juce::String& presetName);

    /** Under the library lock: the "pack" item of the product's "Packs" child found by its name or
        its display name, created when missing. Any thread. */
    juce::ValueTree getPack (const juce::String& productName, const juce::String& packName);

    /** Pack folder names under the product's folder of the machine-wide and the user Presets
        folders, without duplicates. Any thread. */
    juce::StringArray listPackNames (const juce::String& productName) const;

    /** Names without extension of the ".fx" files of that pack's folder under the machine-wide and
        the user Presets folders, without duplicates. Any thread. */
    juce::StringArray listPresetNames (const juce::String& productName, const juce::String& packName) const;

    /** Merges a service description of a clip into "Samples" (a "sample" item with its "id",
        created when missing); a description without an id is ignored. */
    void updateSample (const juce::ValueTree& info);

    /** The "owned" flag of the sample with that id; false when unknown. */
    bool isSampleOwned (int id);

    /** The sample item with that id; invalid for -1 or an unknown id. */
    juce::ValueTree getSampleById (int id);

    /** True once the reader has read every library file. Any thread. */
    bool isLoaded() const noexcept  { return loaded.load(); }

    /** Waits up to timeoutMs for the reader; returns isLoaded. Not on the audio thread. */
    bool waitUntilLoaded (int timeoutMs) const;

    /** Product whose presets are the library's samples and whose packs are the audio packs. */
    static constexpr const char* audioPackProduct = "Tindralo";

    /** Names of the content trees, which are also the names of their files in the Library folder. */
    static const juce::StringArray& contentNames();

    juce::ValueTree library { "Library" };
    juce::ValueTree samples { "Samples" }, tracks { "Tracks" }, presets { "Presets" }, packs { "Packs" },
        audioPacks { "AudioPacks" };

private:
    class Reader;
    friend class Reader;

    juce::ValueTree& contentTree (int index);
    void writeContentFiles();

    std::atomic<bool> loaded { false };
    std::unique_ptr<Reader> reader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
