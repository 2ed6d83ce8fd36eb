#pragma once

#include <atomic>
#include <memory>

#include "online/API_Adaptor.h"

class MySharedData;
class PresetCatalogue;

/*  The "Preset Searching" thread of a processor. About 400 ms after a master processor is made, it
    completes the library's preset entries of the product from their files and tidies them (mode 2,
    once); on request it gives the preset files their display names and collects the names into the
    processor's list (mode 1). Each start runs one job; every loop checks the exit flag.

    Not deleted at shutdown by the framework: the processor's catalogue owns it and the processor stops it
    (10 s) in its destructor, and a second owner would delete it twice. It reaches the processor only
    through its catalogue.
*/
class PresetSearcher : public juce::Thread, public juce::Timer
{
public:
    enum Mode
    {
        searchMode = 0,
        foldersMode = 1,
        indexMode = 2,
        idleMode = 3
    };

    /** Starts the 400 ms timer; the thread is not started. Message thread. */
    explicit PresetSearcher (PresetCatalogue& owner);
    /** Stops the timer and the thread (up to 10 s). */
    ~PresetSearcher() override;

    /** Stops the timer and the thread (stopThreadWithoutKilling), and starts no job afterwards: a timer
        tick on the message thread meanwhile would start one again while the owner is being taken apart. */
    bool stopForGood (int timeoutMs);

    void run() override;
    /** Master: starts the index job once; a sub-processor's timer stops at its first tick. */
    void timerCallback() override;

    /** Sets the job and starts the thread unless it runs; the product name is taken now, while the
        catalogue is whole. Returns false when the thread was running. Message or caller's thread. */
    bool startJob (int newMode, juce::Thread::Priority priority);

    /** Mode 2: completes entries without "id" from their files, then tidies the tree. */
    void rebuildPresetIndex();
    /** Completes one library entry from its preset file (its own values win). */
    void indexEntry (juce::ValueTree entry);
    /** Removes nameless, broken, product-named and duplicate entries and those whose preset file is gone,
        under the library lock. */
    void tidyPresetTree();
    /** Mode 1: display names for the files of both Presets folders, the name list, the "presets"
        tree := the library's. */
    void normaliseFolders();
    void normalisePresetFolder (const juce::File& folder);
    /** Mode 0: appends to results a deep copy of every entry whose text keys contain a word of the
        query (each entry once). */
    void search();

    API_Adaptor::SearchQuery query;
    juce::ValueTree results;
    juce::WeakReference<PresetCatalogue> catalogue;
    std::atomic<bool> indexBuilt { false };
    std::atomic<int> mode { searchMode };
    std::shared_ptr<MySharedData> sharedData;

private:
    /** The processor's product name, read on the thread that started the job. */
    juce::String productName;
    /** Makes the running check and the start one step. */
    juce::CriticalSection startLock;
    bool stoppedForGood = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSearcher)
};
