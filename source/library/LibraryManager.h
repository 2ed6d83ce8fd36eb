#pragma once

#include <map>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "library/PackDownloader.h"

#include <atomic>
#include <memory>

class API_Adaptor;
class AudioScanner;
class LibraryReader;

/** The content library: presets, packs, samples and tracks held as trees, read from the user
    "Library" folder by the "Library Reader" thread, extended by the "Audio Scanner" (audio files of
    the sample folders) and by the service's pack and clip replies, and written back when the
    manager goes. It installs downloaded ".zip" content and downloads whole packs ("Pack Downloader").

    The shared data creates the one instance of a process; its threads never hold the shared data.

    Locking: every look-up and change of the content trees takes the library lock (recursive). The
    browser takes its own lock before this one. Nothing here takes the message-manager lock while
    holding the library lock. Paint paths use the try-lock forms and keep their previous answer
    when the lock is busy.
*/
class LibraryManager : public juce::ChangeBroadcaster, private juce::ChangeListener
{
public:
    /** Creates the trees, starts the reader, reads "Settings" and starts a scan of the downloaded
        samples. Any thread (the shared data's constructor). */
    LibraryManager();

    /** Stops the reader (up to 10 s), the scanner and the pack downloader, then writes "Settings" and,
        when the files were read, the content files (each through a temporary file). */
    ~LibraryManager() override;

    /** Recursive lock over the content trees; the reader holds it while it fills them. */
    juce::CriticalSection libraryLock;

    //==============================================================================
    // Look-ups. "Tindralo" (audioPackProduct) selects the samples tree for presets and the audio-pack
    // tree for packs. All take the library lock; any thread.

    /** The samples tree for the audio-pack product, else the "Presets" child named after the product
        (created when missing). The tree is shared. */
    juce::ValueTree getPresetTree (const juce::String& productName);

    /** The item of getPresetTree whose "name" is presetName; invalid when there is none. */
    juce::ValueTree findPreset (const juce::String& productName, const juce::String& presetName);

    /** Whether a look-up may ask the service about a pack it does not know (the browser's, with "Online"
        off, may not: the pack is then made as usual and asked about by a later look-up that may). */
    enum class Ask
    {
        service,
        never
    };

    /** The "pack" item of the product's "Packs" child found by its name or its display name. A missing
        one is made with the display name, and appended only once the library is loaded (before that
        the caller gets a detached item). A pack without "id" and "checkedServer" is asked about once. */
    juce::ValueTree getPack (const juce::String& productName, const juce::String& packName, Ask ask = Ask::service);

    /** The "pack" item of the product's "Packs" child by its service id; one not asked about yet is
        marked, made (appended at once) when missing, and asked about. Invalid for -1 when none. */
    juce::ValueTree getPackById (const juce::String& productName, int packId, Ask ask = Ask::service);

    /** The audio pack by name (same rules as getPack, on "AudioPacks"). */
    juce::ValueTree getAudioPack (const juce::String& packName, Ask ask = Ask::service);

    /** The audio pack by id; a missing one is made (appended once loaded) and asked about. */
    juce::ValueTree getAudioPackById (int packId, Ask ask = Ask::service);

    /** Sorted (natural order) pack folder names under the product's folder of the machine-wide and the
        user Presets folders, without duplicates. */
    juce::StringArray listPackNames (const juce::String& productName) const;

    /** Sorted names without extension of the ".fx" files of that pack's folder under the machine-wide
        and the user Presets folders, without duplicates. */
    juce::StringArray listPresetNames (const juce::String& productName, const juce::String& packName) const;

    /** The "owned" flag of the sample with that id; false when unknown. */
    bool isSampleOwned (int id);

    /** The sample item with that id; invalid for -1. An unknown id is asked about (queued) and gives an
        invalid tree. */
    juce::ValueTree getSampleById (int id);

    /** For paint paths: tries the lock without waiting. False when it is busy (keep the previous
        answer); else result is the sample item with that id (invalid when unknown; nothing is asked). */
    bool tryGetSampleById (int id, juce::ValueTree& result);

    //==============================================================================
    // Merges of the service's replies. Under the library lock; any thread.

    /** Merges a clip description into "Samples" (a "sample" item with its "id", created when missing,
        takes all its properties and children); a description without an id is ignored. */
    void updateSample (const juce::ValueTree& info);

    /** Merges a preset pack reply ("id" and "name" required) into the product's packs: the pack of that
        id (or a fresh one replacing a pack of that name) takes the reply's properties, and every preset
        name the reply lists that the pack lacks is appended as a "preset" item. "Tindralo" merges an
        audio pack. */
    void updatePresetPack (const juce::String& productName, const juce::ValueTree& reply);

    /** The preset names a pack reply lists (its "presets" child: names as properties named by index, or
        descriptions with a "name"), empty names left out. */
    static juce::StringArray listedPresetNames (const juce::ValueTree& reply);

    /** The same for an audio pack reply, on "AudioPacks". */
    void updateAudioPack (const juce::ValueTree& reply);

    /** Removes "checkedServer" from the tree and all its descendants. */
    static void clearCheckedServerFlags (juce::ValueTree tree);

    //==============================================================================
    // Audio filing (the scanner's thread, or the caller's).

    /** Files an audio file as a "Sample" item (found by "path", else a new one appended); returns the
        item, or an invalid tree when the file does not exist. */
    juce::ValueTree addSample (const juce::File& file, bool readTags);

    /** Files an audio file as a "Track" item the same way; invalid when no audio format opens it. */
    juce::ValueTree addTrack (const juce::File& file, bool readTags);

    /** Fills the item's missing audio properties from its file ("path"): names, "source", "length" and
        "duration" in seconds, "artist"; with readTags also title, artist, album and genre tags. */
    void readAudioMetadata (juce::ValueTree item, bool readTags);

    /** Records folder under "directories" and starts a new scan of the recorded folders that exist and
        of the user Downloads folder, replacing (and stopping) the previous scan. */
    void startAudioScanner (const juce::File& folder);

    /** Waits up to timeoutMs for the running scan to end; true when no scan runs. Not on the audio thread. */
    bool waitForAudioScan (int timeoutMs);

    /** Files longer than this (whole seconds) are tracks, shorter ones samples. */
    static constexpr int trackSeconds = 60;

    //==============================================================================
    // Downloads.

    /** Stops a running pack download (up to 1 s); then, for a product name, asks for the pack and
        starts downloading every preset of it with its audio. */
    void downloadPack (const juce::String& productName, int packId);

    /** Stops a running pack download and waits for it to end; false when that took longer than 1 s. */
    bool cancelPackDownload();

    /** True while the pack download of that pack id runs. Any thread. */
    bool isDownloadingPack (int packId) const;

    /** How the last download of that pack went: running, done, failed with its reason, or none (another
        pack's, cancelled, never started). Any thread. */
    PackDownloader::Result getPackDownloadResult (int packId) const;

    /** The running pack download's progress, 0 to 1. Lock-free; any thread. */
    float getDownloadProgress() const noexcept;

    /** Downloads content through the service client: only https addresses (or plain http to a loopback
        host) that look like web sites. A finished ".zip" is unpacked into the user data folder with the
        toast "New Presets Installed" (or "Install Failed") and deleted. False when refused. */
    bool downloadUrl (const juce::URL& url);

    /** Where a download that downloadUrl started stands. */
    enum class ContentDownload
    {
        none,      ///< never started (or refused)
        running,   ///< downloading, or downloaded and not yet unpacked
        installed, ///< unpacked into the user data folder
        failed     ///< not downloaded, or not unpacked: getContentDownloadMessage says why
    };
    /** The state of the download of url that downloadUrl started last. Message thread. */
    ContentDownload getContentDownloadState (const juce::URL& url) const;
    /** The message of a finished download of url (its install toast, or why it failed). Message thread. */
    juce::String getContentDownloadMessage (const juce::URL& url) const;

    //==============================================================================
    // User search paths (the "Settings" file).

    /** Adds every existing folder listed under the settings tree's "PathList" not yet known. */
    void loadUserPaths (const juce::ValueTree& settings);

    /** Finds or creates "Library" and "PathList" in settings and appends one "pathType" {"path"} per user
        search path. */
    void saveUserPaths (juce::ValueTree settings) const;

    /** A copy of the user search paths. Any thread. */
    juce::FileSearchPath getUserSearchPaths() const;

    //==============================================================================
    /** The client through which the library, the browser, the pack cards, the result columns and the
        editor shell send their store and preset requests; the manager handles pack, clip-purchase and
        download replies from it. Lives as long as the manager. */
    API_Adaptor& getServiceClient() const noexcept { return *serviceClient; }
    /** The same client, kept alive by a request that may outlive the manager (a panel's worker that its
        panel let go while the service was slow). */
    std::shared_ptr<API_Adaptor> shareServiceClient() const noexcept { return serviceClient; }

    /** The framework's basic audio formats. */
    juce::AudioFormatManager& getAudioFormats() noexcept { return audioFormats; }

    /** True once the reader has read every library file. Any thread. */
    bool isLoaded() const noexcept { return loaded.load(); }

    /** Waits up to timeoutMs for the reader; returns isLoaded. Not on the audio thread. */
    bool waitUntilLoaded (int timeoutMs) const;

    /** Product whose presets are the library's samples and whose packs are the audio packs. */
    static constexpr const char* audioPackProduct = "Tindralo";

    /** Names of the content trees, which are also the names of their files in the Library folder. */
    static const juce::StringArray& contentNames();

    /** The user search paths' file in the Library folder. */
    static constexpr const char* settingsName = "Settings";

    /** The content trees; change them only under the library lock. */
    juce::ValueTree library { "Library" };
    juce::ValueTree samples { "Samples" }, tracks { "Tracks" }, presets { "Presets" }, packs { "Packs" },
        audioPacks { "AudioPacks" };

private:
    friend class LibraryReader;
    friend class AudioScanner;
    friend class PackDownloader;

    juce::ValueTree& contentTree (int index);
    void writeLibraryFiles();
    void readSettingsFile();
    /** Marks the library loaded and tells the listeners (the reader, at its end). */
    void markLoaded();

    juce::ValueTree findPackIn (juce::ValueTree container, const juce::String& packName, bool audio, Ask ask);
    void mergePack (juce::ValueTree container, const juce::ValueTree& reply);
    juce::ValueTree fileAudio (const juce::File& file, bool readTags, bool asTrack);
    void installArchive (const juce::File& archive);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    std::unique_ptr<PackDownloader> packDownloader;
    juce::FileSearchPath userSearchPaths;
    std::unique_ptr<LibraryReader> reader;
    std::atomic<bool> loaded { false };
    std::shared_ptr<API_Adaptor> serviceClient;
    /** Archives that downloadUrl started, by their local file's path, with the outcome once known
        (message thread). */
    struct ContentOutcome
    {
        ContentDownload state = ContentDownload::running;
        juce::String message;
    };
    std::map<juce::String, ContentOutcome> contentDownloads;
    juce::AudioFormatManager audioFormats;
    std::unique_ptr<AudioScanner> audioScanner;
    /** Guards the scanner's replacement (any thread may start a scan). */
    juce::CriticalSection scannerLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
