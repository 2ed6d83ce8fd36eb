#pragma once

#include <memory>

#include <juce_data_structures/juce_data_structures.h>

class LibraryManager;
class MySharedData;
class PresetSearcher;
class Preset_Scanner;

/*  A processor's presets: the ".fx" files below the user and the machine-wide Presets folders, the
    sorted preset name list, the preset index (the "presets" tree, one entry per preset) and its
    mirror in the content library, the "Preset Searching" thread that builds and tidies the index,
    the developers' content rescanner, and the preset requests to the service.

    It is the core's only door to the content library (LibraryManager): every other part of the core
    reaches the library through the functions below, which do nothing (or give empty results) while
    the shared data holds no library.

    Threads: the name list is read and changed under the processor's load/save lock, from any thread;
    the index entries change on the message thread (updatePresetEntry on any thread, but only when it
    gets the load/save lock); the searcher and the rescanner run on their own threads and stop with
    the processor (stopThreads). The room knows its processor only through its clients and the parts
    it is given.
*/
class PresetCatalogue
{
public:
    /** What the catalogue and its searcher call on the processor whose presets they keep. */
    class Client
    {
    public:
        virtual ~Client() = default;

        virtual bool isMaster() const = 0;
        /** The product's name: its preset folders and its part of the library. */
        virtual juce::String getProductName() const = 0;
        virtual juce::String getPresetName() const = 0;
        /** Held by restores and preset saves; the name list is changed under it. */
        virtual juce::CriticalSection& getLoadSaveLock() = 0;
        /** The index or the list changed: the processor's listeners hear of it. */
        virtual void catalogueChanged() = 0;
        /** Asks the processor's service client for the preset file. */
        virtual void requestPresetDownload (const juce::String& presetName, const juce::String& pack) = 0;
        /** An asset found in an index entry's preset file. */
        virtual void applyOwnershipFromIndex (const juce::String& presetName, juce::ValueTree asset) = 0;
    };

    /** What the content rescanner's jobs call on the processor: loads, saves and the service. */
    class JobClient
    {
    public:
        virtual ~JobClient() = default;

        virtual void loadPreset (const juce::String& name, bool force) = 0;
        /** Loading or saving. */
        virtual bool isBusy() = 0;
        virtual juce::ValueTree getMeta() const = 0;
        virtual void onPresetExport (bool upload) = 0;
        virtual bool savePresetFile() = 0;
        virtual void requestPresetFromServer (bool synchronous) = 0;
        virtual void refreshAssetInfo (bool synchronous) = 0;
        /** The processor's service client downloads something. */
        virtual bool isDownloading() = 0;
        virtual void downloadClip (int assetId) = 0;
        virtual void uploadPreset (const juce::ValueTree& meta, const juce::File& file) = 0;
    };

    /** The processor's parts that the catalogue keeps up to date; they outlive it. */
    struct Parts
    {
        /** The index ("presets") and the pack list ("packs"). */
        juce::ValueTree& presetsTree;
        juce::ValueTree& packsTree;
        /** The current preset's list position (-1 unknown), and the name of the last preset that loaded
            without giving a state. */
        int& presetIndex;
        juce::String& fallbackPresetName;
        MySharedData& shared;
    };

    PresetCatalogue (Client& processor, JobClient& jobs, Parts parts);
    ~PresetCatalogue();

    Client& getClient() noexcept { return client; }
    JobClient& getJobClient() noexcept { return jobClient; }
    MySharedData& getSharedData() noexcept { return shared; }
    /** A copy of the index tree's handle. */
    juce::ValueTree getPresetsTree() const { return presetsTree; }
    /** The index becomes tree (the library's preset tree of the product). What was indexed into the tree it
        replaces meanwhile (a save or a download before the first folder job) is carried over: an entry tree
        lacks is added, an entry of tree without a file takes the path of its namesake. Message thread. */
    void setPresetsTree (const juce::ValueTree& tree);
    /** The index follows the disk: for each preset file found, the entry of its display name takes its
        path when the entry's own names no file (an entry that lost its path, a file copied back), and a file
        that no entry names is indexed (addPresetFile). Message thread. */
    void followPresetFiles (const juce::Array<juce::File>& files);
    /** Nothing posted from now on reaches the room's searcher or rescanner calls. Message thread, in the
        processor's destructor. */
    void stopPosting() { masterReference.clear(); }

    /** Makes the searcher, whose 400 ms timer starts the index job of a master. Message thread, once
        the processor's weak references can be taken. */
    void startSearcher();
    /** The "Preset Searching" thread. */
    PresetSearcher& getSearcher() noexcept { return *searcher; }

    /** Developer accounts only: stops a running job and starts job mode on the rescanner, made on
        first use. False when nothing was started. Message thread. */
    bool startContentRescan (int mode);
    Preset_Scanner* getContentRescanner() const noexcept { return contentRescanner.get(); }
    /** Stops the rescanner's job, waiting up to timeoutMs. */
    void stopContentRescanner (int timeoutMs);
    /** Stops the searcher for good, waiting up to timeoutMs. Message thread. */
    void stopThreads (int searcherTimeoutMs);
    void deleteContentRescanner();

    //==============================================================================
    // Files.
    juce::File findPresetFile (const juce::String& productName, const juce::String& presetName) const;
    juce::File getPresetFile (const juce::String& name) const;
    /** Parses a preset file; deletes a file without a root element or whose root has no child
        element and returns an invalid tree then. */
    static juce::ValueTree readPresetFile (const juce::File& file);
    juce::File getPresetSaveTarget (const juce::String& name, const juce::String& pack) const;
    juce::StringArray getPackNames() const;
    juce::StringArray getPackPresetNames (const juce::String& pack) const;

    //==============================================================================
    // The name list (under the processor's load/save lock).
    juce::StringArray getPresetNames() const;
    /** Replaces the list as it is (the caller sorts it). */
    void setPresetNames (const juce::StringArray& names);
    int addPresetName (const juce::String& name);
    /** Adds the name unless the list has it (ignoring case); sorted when sort. */
    void listPresetName (const juce::String& name, bool sort);
    void sortPresetNames();
    /** Position of the name (ignoring case), -1 when absent. */
    int indexOfPresetName (const juce::String& name) const;
    /** The position of the first name after (+1) or before (-1) the current preset's, going round,
        that has a file; -1 when none. */
    int findStepTarget (int direction) const;

    //==============================================================================
    // The index, the library's preset tree and the service.
    juce::ValueTree getPresetEntry (const juce::String& name);
    void addPresetFile (const juce::File& file);
    /** True when the entry's "path" names a preset file that is gone and no file of its name is found
        either (an entry without a path never is). Any thread. */
    bool isEntryFileGone (const juce::ValueTree& entry) const;
    /** Drops the index entries (and listed names) whose preset file is gone; an entry whose file is
        found under its name elsewhere takes that path. Message thread. */
    void dropEntriesWithoutFiles();
    void updatePresetEntry (juce::ValueTree preset, bool force);
    juce::ValueTree addPresetsToLibrary();
    void refreshPresetFolders();
    /** Asks the service for a preset file; the second request in a row for one name is dropped. */
    void requestPresetByName (const juce::String& name);
    /** The next request for any name goes through (a forced load or reload). */
    static void forgetLastRequest();
    /** The preset whose refresh waits for its fresh copy (display form; empty when none). Message thread. */
    juce::String refreshingPresetName;
    /** A preset download that failed (reply: "error_message", "download_status", "damaged"): a refresh
        waiting for it ends with a message saying why; a background update fails quietly. Message thread. */
    void handleDownloadFailure (const juce::String& name, const juce::ValueTree& reply);
    /** Tells the musician why a refresh changed nothing: an open editor shows it beside its refresh
        button until read (takeNotice), without one a toast does. Message thread. */
    void tellMusician (const juce::String& text);
    /** The message waiting for the editor, taken once (empty when none). Message thread. */
    juce::String takeNotice();
    /** An editor that shows the messages opens / closes. Message thread. */
    void addNoticeReader() { ++noticeReaders; }
    void removeNoticeReader() { --noticeReaders; }
    /** The library's "product_version" of the preset of that name, 0 when it has none or when the library's
        preset of that name is another preset than the file's (it has an "id" the file does not carry). */
    double getLibraryVersion (const juce::String& name, const juce::ValueTree& file) const;

    //==============================================================================
    // The content library, for the rest of the core.
    using LibraryPtr = std::unique_ptr<LibraryManager, void (*) (LibraryManager*)>;
    /** Makes the process's library (the shared data owns it). */
    static LibraryPtr createLibrary();
    static bool hasLibrary (const MySharedData& shared);
    static bool isLibraryLoaded (const MySharedData& shared);
    /** The library's preset tree of the product; invalid without a library. */
    static juce::ValueTree getLibraryPresetTree (const MySharedData& shared, const juce::String& productName);
    /** The library's lock; only with hasLibrary. */
    static juce::CriticalSection& getLibraryLock (const MySharedData& shared);
    static juce::StringArray listLibraryPresetNames (const MySharedData& shared, const juce::String& productName,
                                                     const juce::String& pack);
    /** Merges an asset's description into the library's samples. */
    static void updateLibrarySample (const MySharedData& shared, const juce::ValueTree& info);
    static bool isLibrarySampleOwned (const MySharedData& shared, int id);
    /** The library's sample of that id; invalid when there is none. */
    static juce::ValueTree getLibrarySample (const MySharedData& shared, int id);

private:
    Client& client;
    JobClient& jobClient;
    juce::ValueTree& presetsTree;
    juce::ValueTree& packsTree;
    int& presetIndex;
    juce::String& fallbackPresetName;
    MySharedData& shared;
    juce::StringArray presetNames;
    std::unique_ptr<PresetSearcher> searcher;
    std::unique_ptr<Preset_Scanner> contentRescanner;
    juce::String notice;
    int noticeReaders = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetCatalogue)
    JUCE_DECLARE_NON_COPYABLE (PresetCatalogue)
};
