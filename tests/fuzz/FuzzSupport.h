#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

/*  What every fuzz target shares: the framework started once with this thread as the message thread and a
    HOME of its own (nothing the targets write reaches the user's folders), the message-loop pumps, and
    the checks that end the run with the input that broke them.
*/
namespace fuzz
{
/** Starts the framework once (any later call does nothing) and returns the fuzzer's temporary HOME. */
juce::File start();

/** Runs posted calls for about milliseconds. */
void pump (int milliseconds);

/** Pumps until predicate holds; false after timeoutMs. */
bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs);

/** Ends the run (the fuzzer keeps the input as a crash) when condition is false. */
void require (bool condition, const char* what);

/** The input as a memory block and as text (UTF-8, invalid sequences as the framework reads them). */
juce::MemoryBlock blockOf (const uint8_t* data, size_t size);
juce::String textOf (const uint8_t* data, size_t size);

/** The stream of a tree, for comparing two trees byte for byte. */
juce::MemoryBlock streamOf (const juce::ValueTree& tree);

/** Whether two trees write the same stream: unlike isEquivalentTo (whose number comparison takes an infinity
    for unequal to itself), the same types, names and values bit for bit. */
bool sameTrees (const juce::ValueTree& a, const juce::ValueTree& b);

/** Whether tree reads back from its own stream as the same tree (sameTrees). */
bool streamsBack (const juce::ValueTree& tree);

bool allFinite (const juce::AudioBuffer<float>& buffer);

/** Writes a seed of the corpus into the folder that FERVANE_FUZZ_SEEDS names, when it is set: the targets
    whose seeds are the program's own output (host states, presets) make them this way. */
void writeSeed (const juce::String& name, const juce::MemoryBlock& content);

/** One entry of a folder snapshot: a folder, or a file and its content. */
struct FolderEntry
{
    bool isFolder = false;
    juce::MemoryBlock content;

    bool operator== (const FolderEntry& other) const;
    bool operator!= (const FolderEntry& other) const { return ! operator== (other); }
};

/** Every file and folder under a folder by its relative path. Sorted, so building, comparing and removing a run of
    entries stay linear in the number of entries (an archive can hold tens of thousands). */
using FolderSnapshot = std::map<juce::String, FolderEntry>;

/** Every file under folder (recursively) with its content, for "nothing changed on disk" checks. */
FolderSnapshot snapshotOf (const juce::File& folder);
} // namespace fuzz
