#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/shared/CustomPlayHead.h"
#include "core/shared/ContentLimits.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class AutoMod;
class InternalPlugin;
class LibraryManager;
class MidiParam;
class ObjectWithParamArray;

/** The one object that every processor, editor and panel of a process shares: the signed-in
    user's account tree, the named settings trees, the live processors, the tempo clock, the
    content library, the known plug-ins, the standalone program's audio device and commands, a
    short MIDI history and the user-interface flags.

    Reached only through getInstance, which hands out shared ownership: it is built on first use
    and built again (reading its files again) after the last holder has let go. Whatever thread
    lets go last, the object is destroyed on the message thread.

    Threads: the account tree, the settings trees, the commands and the device manager belong to
    the message thread (account changes from other threads are posted there); the flags say which
    thread may touch them; the live-processor list has its own lock.
*/
class MySharedData : public juce::ChangeListener,
                     public juce::ApplicationCommandTarget,
                     public juce::ValueTree::Listener,
                     public juce::ChangeBroadcaster,
                     public juce::AsyncUpdater
{
public:
    /** Application command ids. */
    enum CommandIds
    {
        managePluginsCommand = 204,
        downloadPluginsCommand = 208
    };

    /** The account e-mail that means that nobody is signed in. */
    static constexpr const char* signedOutEmail = "nobody@signed-out.invalid";

    /** Address of the maker's products page ("Download Plugins"). */
    static constexpr const char* productsPageUrl = "https://quillmeresoftware.com/products";

    /** Number of MIDI messages in the history ring. */
    static constexpr int midiHistorySize = 20;

    //==============================================================================
    /** Shared ownership of the process's instance, created when there is none. Any thread.
        Returns nullptr only for a call made from inside the construction or destruction of the
        instance (a programming error, asserted). */
    static std::shared_ptr<MySharedData> getInstance();

    /** The step of getInstance that locks the holder's weak reference or creates the object. */
    static std::shared_ptr<MySharedData> lockOrCreateInstance();

    /** The live instance, or nullptr when there is none; never creates one. Any thread. */
    static std::shared_ptr<MySharedData> getInstanceIfExists();

    ~MySharedData() override;

    //==============================================================================
    /** The rate of the audio being processed in Hz: the live rate once a master processor was
        prepared, else the audio device's rate (44100 until a device or a processor changes it).
        Any thread. */
    float getSampleRate() const noexcept;

    /** Samples in one bar at getSampleRate and the tempo clock's tempo and time signature. Any thread. */
    int getSamplesPerBar() const;

    /** Samples in one bar: (60 / bpm) x numerator x rate, with 120 bpm when there is no tempo and the
        numerator clamped to 2..20; 44100 when the rate is 0 or there is no time signature. */
    static int computeSamplesPerBar (float sampleRate, juce::Optional<double> bpm,
                                     juce::Optional<juce::AudioPlayHead::TimeSignature> timeSignature);

    /** Internal rate in Hz written by the master's prepare (0 = none yet). Any thread. */
    void setLiveSampleRate (float rateHz) noexcept { liveSampleRate.store (rateHz); }

    /** Block size of the process in samples (the device set-up's buffer size). Any thread. */
    int getBlockSize() const noexcept { return blockSize.load(); }

    /** Sets the block size of the process; the master's prepare writes it. Any thread. */
    void setBlockSize (int samples) noexcept { blockSize.store (samples); }

    /** A copy of the audio device's current set-up. Message thread. */
    juce::AudioDeviceManager::AudioDeviceSetup getDeviceSetup() const { return deviceSetup; }

    //==============================================================================
    /** The content library; null only in a program that made the shared data before it installed the
        hooks (installUpwardHooks: CoreHooks::createLibrary), which the constructor logs. */
    LibraryManager* getLibraryManager() const noexcept { return libraryManager.get(); }

    /** The audio device manager, created (and listened to) on first use. Message thread. */
    juce::AudioDeviceManager* getAudioDeviceManager();

    /** Opens the audio device for the standalone program from the saved "audioDevice" setting, or
        the default device; a negative count means the current device's count. Returns false when
        the default set-up had to be used. Enables saving. Message thread. */
    bool initAudioDevice (int numInputs, int numOutputs);

    /** The application commands ("Manage Plugins", "Download Plugins"; none in a validation host), made
        on first use: the manager brings up the desktop, which a processor without a window never needs.
        Message thread. */
    juce::ApplicationCommandManager& getCommandManager();

    //==============================================================================
    /** The settings tree of that name, read from its ".settings" file on first use; every caller
        gets the same tree. Any thread (the container is locked; the tree itself is not). */
    juce::ValueTree getSettings (const juce::String& name);

    /** Writes tree to the ".settings" file of that name once saving is enabled; an empty name
        writes nothing. Returns false when nothing was written. */
    bool saveSettings (const juce::String& name, const juce::ValueTree& tree);

    /** Lets the account file and the settings files be written from now on (the first settings
        load of a master processor, or the standalone device start). Never cleared. Any thread. */
    void enableSaving() noexcept { savingEnabled.store (true); }

    /** True once saving is enabled. Any thread. */
    bool isSavingEnabled() const noexcept { return savingEnabled.load(); }

    //==============================================================================
    /** The account tree "userData" (shares its node with the shared data). Message thread. */
    juce::ValueTree getUserData() const { return userData; }

    /** The account's "email", or signedOutEmail when there is none. */
    juce::String getUserEmail() const;

    /** The account's "id", -1 when absent. */
    int getUserId() const;

    /** The account's "name", else its "user_name", else "". */
    juce::String getUserName() const;

    /** True when the account has an id other than -1. */
    bool isLoggedIn() const { return getUserId() != -1; }

    /** True when the account e-mail equals, ignoring case, one of developerAccounts. */
    bool isDeveloperAccount() const;

    /** Sets every property of reply on the account tree, except secrets (isSecretAccountKey), then
        puts a copy of each of its children in: the reply's children replace the account's children of
        the same types, so signing in again does not pile up copies. Any thread: from another thread the
        merge is posted to the message thread. */
    void mergeUserData (const juce::ValueTree& reply);

    /** True for a key that holds a secret (a token, password, session or cookie, whatever its case):
        such a key never enters the account tree and never reaches the account file. */
    static bool isSecretAccountKey (const juce::Identifier& key);

    /** Sets the account's "balance". Any thread (posted to the message thread from others). */
    void setBalance (int balance);

    /** Signs out: removes every property and child of the account tree, then saves it once. */
    void clearUserData();

    /** Reads the account tree from the file "user". Message thread. */
    void loadUserData();

    /** Writes the account tree, without secret keys at any depth, to the file "user" once saving is
        enabled. Returns false when nothing was written. Message thread. */
    bool saveUserData();

    /** Folder kept in the account tree as "directory" (the desktop by default). */
    juce::File getUserFolder() const { return userFolder; }

    //==============================================================================
    /** Adds a processor to the live list (once); nothing under the validation host. Any thread. */
    void registerProcessor (InternalPlugin* processor);

    /** Removes every occurrence of the processor from the live list. Any thread. */
    void unregisterProcessor (InternalPlugin* processor);

    /** A copy of the live list. Any thread. */
    juce::Array<InternalPlugin*> getLiveProcessors() const;

    /** Calls visitor for each live processor in list order, under the list's lock, until it returns
        true. Not on the audio thread. */
    void visitLiveProcessors (const std::function<bool (InternalPlugin*)>& visitor) const;

    /** The lock of the live list, for readers that walk it in place. */
    const juce::CriticalSection& getProcessorListLock() const noexcept { return processorListLock; }

    /** Tells how a live processor is seen as a master parameter array: its array when it is a master
        processor, else nullptr. The processor base installs it; parameters then find the master
        arrays through the live list (ObjectWithParamArray::visitMasterArrays). Any thread. */
    using MasterArrayAccessor = std::function<const ObjectWithParamArray*(InternalPlugin*)>;
    static void setMasterArrayAccessor (MasterArrayAccessor accessor);

    //==============================================================================
    /** Makes mod the link source and sends a change message; nothing when it already is.
        Message thread. */
    template <typename Modulator>
    void setLinkSource (Modulator* mod)
    {
        if (mod == nullptr)
            return setLinkSource (nullptr);

        if (linkSource.get() == mod)
            return;

        linkSource = mod;
        sendChangeMessage();
    }

    /** Clears the link source (sends a change message when there was one). Message thread. */
    void setLinkSource (std::nullptr_t);

    //==============================================================================
    /** Adds a short MIDI message to the history ring; longer messages (SysEx) are not kept, since
        copying them would allocate. Master's audio thread. */
    void addToMidiHistory (const juce::MidiMessage& message) noexcept;

    /** The history ring in slot order and the slot that the next message goes to. Any thread. */
    juce::Array<juce::MidiMessage> getMidiHistory (int* nextPosition = nullptr) const;

    //==============================================================================
    /** Start-up housekeeping: unpacks every ".zip" archive of the user data folder into it with the rules
        of user content (overwriting; see unpackArchive), telling the musician about each refused one, and
        deletes every file of the user "Updates" folder. */
    static void installPendingZips();

    /** Unpacks one archive into targetFolder: symbolic links, entries that would land outside and entries
        outside the rules' content folders are skipped; an archive over one of the rules' limits (file size,
        entries, declared or unpacked total) or that cannot be unpacked whole is refused as a whole. The
        entries are unpacked under a temporary folder of the target and moved into place when all came out,
        so a refusal leaves the target as it was. Returns the number of entries written (0 when refused,
        with the reason, a text for the musician, in refusal). Any thread but the audio thread. */
    static int unpackArchive (const juce::File& archive, const juce::File& targetFolder, const ArchiveRules& rules = {},
                              juce::String* refusal = nullptr);

    /** True when the executable's file name contains "auval" or "auvaltool", ignoring case
        (Apple's plug-in validation tool): construction and registration are then reduced. */
    static bool isValidationHost();

    /** File name of the running executable (or the name set for tests). */
    static juce::String getExecutableName();

    /** Replaces the executable name that isValidationHost tests; an empty name restores the real
        one. For tests. */
    static void setExecutableNameForTesting (const juce::String& name);

    //==============================================================================
    // User-interface flags. The plain ones belong to the message thread.

    /** "Show Debug": editors show their debug views. */
    bool debugMode = false;
    /** False shows the search panel's "Offline" box; nothing clears it. */
    bool connectionAvailable = true;
    /** A modulator's link mode is on: parameter widgets link instead of handling clicks. */
    bool linkMode = false;
    /** Colour of the modulator whose link mode is on. */
    juce::Colour linkColour { 0xff0000ff };
    /** "Editor has painted": set once by the first paint of an editor shell. Any thread. */
    std::atomic<bool> editorEverPainted { false };
    /** "Editor painting": set by each paint of an editor shell, cleared when its parent hierarchy
        changes; components paint only while it is set. Any thread. */
    std::atomic<bool> editorPainted { false };
    /** "No Graph Painting": graph canvases skip their painting. */
    bool noGraphPainting = false;
    /** "No Audio Processing": every block is silenced and its MIDI dropped; read by the audio thread. */
    std::atomic<bool> noAudioProcessing { false };
    /** The modulator whose link mode is active (setLinkSource). */
    juce::WeakReference<AutoMod> linkSource;
    /** The parameter that the user last clicked in a widget. */
    juce::WeakReference<MidiParam> lastTouchedParameter;

    /** The 128 x 128 single-channel edge mask that every EdgeFadeFilter nine-slices into its own size:
        opaque in the middle, fading to clear towards rounded edges. Built once; never changed. */
    juce::Image edgeFadeMask;

    /** Draws the edge mask: ten white rounded rectangles, each 1.5 px further in, at rising opacity. */
    static juce::Image makeEdgeFadeMask();

    /** The 256 x 256 single-channel noise that the top bar tiles over the editor at a tiny opacity:
        every pixel a random value 0..255. Built once; never changed. */
    juce::Image noiseTexture;

    /** Makes a noise texture from the given random source. */
    static juce::Image makeNoiseTexture (juce::Random& random);

    /** Developer identities: an account whose e-mail equals one of them (ignoring case) sees the
        developer items. */
    juce::StringArray developerAccounts { "quillmere-dev", "dev@quillmeresoftware.com" };

    //==============================================================================
    /** Formats offered to the plug-in scanner and list window. Message thread. */
    juce::AudioPluginFormatManager formatManager;
    /** The installed plug-ins, kept in "plugins_nonNative.xml". Message thread. */
    juce::KnownPluginList knownPlugins;
    /** The shared tempo and transport clock. */
    CustomPlayHead playHead;

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    void handleAsyncUpdate() override;

private:
    MySharedData();

    static juce::String getApplicationName();
    bool writeSettingsFile (const juce::String& name, const juce::ValueTree& tree);
    void setDeviceSetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup);
    void readKnownPlugins();

    // Made by the layers that own these objects, through their hooks (CoreHooks), so the shared data
    // does not include them: the toast window, the plug-in scanner and the "Available Plugins" window.
    static void showToastWindow (const juce::String& text);
    static std::unique_ptr<juce::KnownPluginList::CustomScanner> createPluginScanner();
    static void openPluginListWindow();

    friend struct MySharedDataLifetime;

    juce::ValueTree userData { "userData" };
    juce::ValueTree allSettings { "ALLSettings" };
    juce::CriticalSection settingsLock;

    juce::Array<InternalPlugin*> liveProcessors;
    juce::CriticalSection processorListLock;

    // Short messages packed as (size << 24 | byte0 << 16 | byte1 << 8 | byte2).
    std::array<std::atomic<juce::uint32>, midiHistorySize> midiHistory;
    std::atomic<int> midiHistoryPosition { 0 };

    juce::AudioDeviceManager::AudioDeviceSetup deviceSetup;
    std::atomic<double> deviceSampleRate { 0.0 };
    std::atomic<int> blockSize { 0 };
    std::atomic<float> liveSampleRate { 0.0f };
    juce::File userFolder;
    std::atomic<bool> savingEnabled { false };
    std::unique_ptr<juce::AudioDeviceManager> audioDeviceManager;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    /** Whether the command manager, once made, carries this object's commands (not in a validation host). */
    bool commandsWanted = false;
    /** Made and deleted by the preset catalogue (through CoreHooks::createLibrary), the core's only user of
        the library's header. */
    std::unique_ptr<LibraryManager, void (*) (LibraryManager*)> libraryManager { nullptr, nullptr };
    bool loadingAccountData = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MySharedData)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MySharedData)
};

/** Makes a StyleSheet the framework's default look-and-feel unless one already is, or the program
    runs under the validation host. The look-and-feel then lives until the framework shuts down.
    Done by the look's hook (CoreHooks::installLook). Installs at once on the message thread (or under its
    lock), else posts the install there. */
void installStyleSheet();
