#include "core/shared/MySharedData.h"

#include "core/shared/ClampedInt.h"
#include "core/shared/ContentLimits.h"
#include "core/shared/CoreHooks.h"
#include "core/shared/AudioDeviceState.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MasterArrays.h"
#include "core/shared/PixelAddress.h"
#include "core/shared/SafePaths.h"
#include "core/shared/SharedConstants.h"
#include "core/shared/ShortestUtf8.h"
#include "core/shared/TreeFiles.h"
#include "core/shared/WebPageLauncher.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace
{
/** Name start of the temporary folder an archive is unpacked into before it moves into place. */
constexpr const char* unpackingFolderPrefix = ".unpacking-";

/** The ".settings" file of a settings name: the name made a legal file name, inside the settings
    folder; an invalid file for a name that cannot be one. */
juce::File settingsFileFor (const juce::String& name)
{
    const auto legal = juce::File::createLegalFileName (name);

    if (legal.isEmpty() || legal == "." || legal == "..")
        return {};

    const auto file = UserSettingsFolder().getChildFile (legal + ".settings");
    return file.isAChildOf (UserSettingsFolder()) ? file : juce::File();
}

juce::uint32 packShortMessage (const juce::MidiMessage& m) noexcept
{
    const auto size = m.getRawDataSize();
    const auto* data = m.getRawData();
    juce::uint32 packed = (juce::uint32) size << 24;

    for (int i = 0; i < size; ++i)
        packed |= (juce::uint32) data[i] << (16 - 8 * i);

    return packed;
}

juce::MidiMessage unpackShortMessage (juce::uint32 packed)
{
    const auto size = (int) (packed >> 24);
    const juce::uint8 bytes[3] { (juce::uint8) (packed >> 16), (juce::uint8) (packed >> 8), (juce::uint8) packed };
    return size > 0 ? juce::MidiMessage (bytes, size) : juce::MidiMessage();
}

//==============================================================================
struct MasterArrayAccess
{
    juce::CriticalSection lock;
    MySharedData::MasterArrayAccessor accessor;

    static MasterArrayAccess& get()
    {
        static MasterArrayAccess access;
        return access;
    }
};

/** Walks the master parameter arrays of the live processors; the source the parameters search. */
void visitLiveMasterArrays (const MasterArrays::ArrayVisitor& visitor)
{
    MySharedData::MasterArrayAccessor accessor;
    {
        const juce::ScopedLock sl (MasterArrayAccess::get().lock);
        accessor = MasterArrayAccess::get().accessor;
    }

    if (! accessor)
        return;

    // Holding the instance keeps the list alive for the walk; a walk never creates one.
    if (auto data = MySharedData::getInstanceIfExists())
        data->visitLiveProcessors (
            [&] (InternalPlugin* processor)
            {
                auto* array = accessor (processor);
                return array != nullptr && visitor (*array);
            });
}

juce::String& executableNameOverride()
{
    static juce::String name;
    return name;
}

juce::SpinLock executableNameLock;

/** Takes every secret key (MySharedData::isSecretAccountKey) out of tree and its children. */
void removeSecretKeys (juce::ValueTree tree)
{
    for (int i = tree.getNumProperties(); --i >= 0;)
        if (const auto name = tree.getPropertyName (i); MySharedData::isSecretAccountKey (name))
            tree.removeProperty (name, nullptr);

    for (auto child : tree)
        removeSecretKeys (child);
}
} // namespace

//==============================================================================
/** The holder of the one instance, and its creation and destruction.

    A spin lock guards a weak reference. The object is built inside the lock, so construction must
    not call getInstance (the lock is not re-entrant): such a call from the building thread is
    refused. The last holder may let go on any thread; the object is then handed to the message
    thread to be destroyed there, and a getInstance that comes before that takes it back instead of
    building a second one. While an old object is being destroyed, a new one waits for it, so its
    files are read only after the old one has written them.
*/
struct MySharedDataLifetime
{
    juce::SpinLock lock;
    std::weak_ptr<MySharedData> instance;
    MySharedData* retiring = nullptr;           // released, its destruction posted to the message thread
    int liveObjects = 0;                        // built and not yet destroyed (under lock)
    std::atomic<std::thread::id> busyThread {}; // the thread building or destroying an object

    static MySharedDataLifetime& get()
    {
        static MySharedDataLifetime holder;
        return holder;
    }

    std::shared_ptr<MySharedData> adopt (MySharedData* object)
    {
        return std::shared_ptr<MySharedData> (object, [this] (MySharedData* o) { release (o); });
    }

    void release (MySharedData* object)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();

        if (mm == nullptr || mm->isThisTheMessageThread())
            return destroy (object);

        {
            const juce::SpinLock::ScopedLockType sl (lock);
            retiring = object;
        }

        const auto posted = juce::MessageManager::callAsync (
            [this, object]
            {
                {
                    const juce::SpinLock::ScopedLockType sl (lock);

                    if (retiring != object)
                        return; // taken back by getInstance in the meantime

                    retiring = nullptr;
                }

                destroy (object);
            });

        if (! posted)
        {
            {
                const juce::SpinLock::ScopedLockType sl (lock);

                if (retiring != object)
                    return;

                retiring = nullptr;
            }

            destroy (object);
        }
    }

    void destroy (MySharedData* object)
    {
        busyThread.store (std::this_thread::get_id());
        delete object;
        busyThread.store (std::thread::id());

        const juce::SpinLock::ScopedLockType sl (lock);
        --liveObjects;
    }

    std::shared_ptr<MySharedData> lockOrCreate()
    {
        if (busyThread.load() == std::this_thread::get_id())
        {
            jassertfalse; // called from inside the construction or destruction of the shared data
            return {};
        }

        for (;;)
        {
            {
                const juce::SpinLock::ScopedLockType sl (lock);

                if (auto existing = instance.lock())
                    return existing;

                if (retiring != nullptr)
                {
                    auto revived = adopt (std::exchange (retiring, nullptr));
                    instance = revived;
                    return revived;
                }

                if (liveObjects == 0)
                {
                    busyThread.store (std::this_thread::get_id());
                    auto created = adopt (new MySharedData());
                    busyThread.store (std::thread::id());
                    ++liveObjects;
                    instance = created;
                    return created;
                }
            }

            // The previous object is still being destroyed (or about to be handed over).
            juce::Thread::yield();
        }
    }
};

std::shared_ptr<MySharedData> MySharedData::getInstance()
{
    return lockOrCreateInstance();
}

std::shared_ptr<MySharedData> MySharedData::lockOrCreateInstance()
{
    return MySharedDataLifetime::get().lockOrCreate();
}

std::shared_ptr<MySharedData> MySharedData::getInstanceIfExists()
{
    auto& holder = MySharedDataLifetime::get();

    if (holder.busyThread.load() == std::this_thread::get_id())
        return {}; // inside construction or destruction, where the holder's lock may be held

    const juce::SpinLock::ScopedLockType sl (holder.lock);
    return holder.instance.lock();
}

void MySharedData::setMasterArrayAccessor (MasterArrayAccessor accessor)
{
    {
        const juce::ScopedLock sl (MasterArrayAccess::get().lock);
        MasterArrayAccess::get().accessor = std::move (accessor);
    }

    MasterArrays::changed();
}

//==============================================================================
juce::String MySharedData::getExecutableName()
{
    {
        const juce::SpinLock::ScopedLockType sl (executableNameLock);

        if (executableNameOverride().isNotEmpty())
            return executableNameOverride();
    }

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
}

void MySharedData::setExecutableNameForTesting (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType sl (executableNameLock);
    executableNameOverride() = name;
}

bool MySharedData::isValidationHost()
{
    // "auvaltool" contains "auval", so one test covers both names.
    return getExecutableName().containsIgnoreCase ("auval");
}

juce::String MySharedData::getApplicationName()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();

    return {};
}

juce::Image MySharedData::makeEdgeFadeMask()
{
    // A software image: the shared data may be built on any thread.
    juce::Image mask (juce::Image::SingleChannel, 128, 128, true, juce::SoftwareImageType());
    juce::Graphics g (mask);

    for (int i = 0; i < 10; ++i)
    {
        const auto inset = 1.5f * (float) i;
        const auto opacity = (float) (i + 1) / 10.0f;
        g.setColour (juce::Colours::white.withAlpha (opacity * opacity));
        g.fillRoundedRectangle (inset, inset, 128.0f - 3.0f * (float) i, 128.0f - 3.0f * (float) i, 24.0f - (float) i);
    }

    return mask;
}

juce::Image MySharedData::makeNoiseTexture (juce::Random& random)
{
    juce::Image noise (juce::Image::SingleChannel, 256, 256, false, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels (noise, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            *pixelAddress (pixels, x, y) = (juce::uint8) random.nextInt (256);

    return noise;
}

//==============================================================================
MySharedData::MySharedData() : edgeFadeMask (makeEdgeFadeMask())
{
    {
        juce::Random random;
        noiseTexture = makeNoiseTexture (random);
    }

    const auto validationHost = isValidationHost();

    deviceSetup.sampleRate = 44100.0;
    deviceSetup.bufferSize = 512;
    setDeviceSetup (deviceSetup);

    if (! validationHost)
    {
        installStyleSheet();
        userFolder = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
        commandsWanted = true;

        // Toasts of the core become DisplayWindows, unless a receiver is installed already.
        if (auto previous = setDisplayMessageSink (showToastWindow))
            setDisplayMessageSink (std::move (previous));
    }

    // Archives carry presets and media, so they are unpacked before the library looks for them.
    installPendingZips();

    // The presets room makes the library (installPresetHooks). Without its hook the process has no library:
    // every user of getLibraryManager treats that as "nothing to show or search".
    if (auto& createLibrary = CoreHooks::get().createLibrary)
        libraryManager = createLibrary();
    else
    {
        juce::Logger::writeToLog ("No content library: the shared data was made before installUpwardHooks "
                                  "installed the presets room's library hook");
        jassertfalse;
    }

    const auto initial = packShortMessage (juce::MidiMessage::noteOn (1, 1, 1.0f));
    for (auto& slot : midiHistory)
        slot.store (initial);

    knownPlugins.addChangeListener (this);
    formatManager.addFormat (new juce::VST3PluginFormat());
#if JUCE_PLUGINHOST_VST
    formatManager.addFormat (new juce::VSTPluginFormat());
#endif
    knownPlugins.setCustomScanner (createPluginScanner());

    readKnownPlugins();

    userData.addListener (this);
    loadUserData();

    // Parameters find the master arrays through the live list of whichever instance exists.
    MasterArrays::setSource (visitLiveMasterArrays);
}

MySharedData::~MySharedData()
{
    masterReference.clear();
    MasterArrays::changed();

    knownPlugins.removeChangeListener (this);

    if (audioDeviceManager != nullptr)
        audioDeviceManager->removeChangeListener (this);

    userData.removeListener (this);

    saveUserData();

    {
        const juce::ScopedLock sl (settingsLock);

        for (const auto& settings : allSettings)
            if (settings.getType().toString().isNotEmpty())
                writeSettingsFile (settings.getType().toString(), settings);
    }

    // The library goes first (it stops its threads and writes its files), then the other members.
    libraryManager.reset();
}

juce::ApplicationCommandManager& MySharedData::getCommandManager()
{
    if (commandManager == nullptr)
    {
        commandManager = std::make_unique<juce::ApplicationCommandManager>();
        if (commandsWanted)
        {
            commandManager->registerAllCommandsForTarget (this);
            commandManager->setFirstCommandTarget (this);
        }
    }
    return *commandManager;
}

void MySharedData::readKnownPlugins()
{
    const auto file = UserDataFolder().getChildFile ("plugins_nonNative.xml");

    if (! file.existsAsFile())
        file.create();

    if (auto xml = parseXmlFile (file))
        knownPlugins.recreateFromXml (*xml);
}

//==============================================================================
float MySharedData::getSampleRate() const noexcept
{
    const auto live = liveSampleRate.load();
    return live > 0.0f ? live : (float) deviceSampleRate.load();
}

int MySharedData::getSamplesPerBar() const
{
    const auto position = playHead.getPositionInfo();
    return computeSamplesPerBar (getSampleRate(), position.getBpm(), position.getTimeSignature());
}

int MySharedData::computeSamplesPerBar (float sampleRate, juce::Optional<double> bpm,
                                        juce::Optional<juce::AudioPlayHead::TimeSignature> timeSignature)
{
    if (sampleRate == 0.0f || ! timeSignature.hasValue())
        return 44100;

    const auto tempo = bpm.hasValue() ? *bpm : 120.0;

    if (! (tempo > 0.0) || ! std::isfinite (tempo))
        return 44100;

    const auto beats = juce::jlimit (2, 20, timeSignature->numerator);
    return (int) ((60.0 / tempo) * beats * sampleRate);
}

void MySharedData::setDeviceSetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    deviceSetup = setup;
    deviceSampleRate.store (setup.sampleRate);
    blockSize.store (setup.bufferSize);
}

//==============================================================================
juce::AudioDeviceManager* MySharedData::getAudioDeviceManager()
{
    if (audioDeviceManager == nullptr)
    {
        audioDeviceManager = std::make_unique<juce::AudioDeviceManager>();
        audioDeviceManager->addChangeListener (this);
    }

    return audioDeviceManager.get();
}

bool MySharedData::initAudioDevice (int numInputs, int numOutputs)
{
    auto* manager = getAudioDeviceManager();

    if (numInputs < 0)
        numInputs = manager->getCurrentAudioDevice() != nullptr
                        ? manager->getCurrentAudioDevice()->getActiveInputChannels().countNumberOfSetBits()
                        : 1;

    if (numOutputs < 0)
        numOutputs = manager->getCurrentAudioDevice() != nullptr
                         ? manager->getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits()
                         : 2;

    const auto name = getApplicationName();

    if (name.isNotEmpty())
    {
        const auto saved = getSettings (name).getProperty ("audioDevice").toString();
        juce::String problem;

        if (saved.isNotEmpty())
        {
            if (auto xml = AudioDeviceState::readSaved (saved, problem))
            {
                // All or nothing: a set-up that does not open leaves no MIDI input of its own enabled.
                problem = manager->initialise (numInputs, numOutputs, xml.get(), false, {}, nullptr);

                if (problem.isEmpty() && manager->getCurrentAudioDevice() == nullptr)
                    problem = "its device did not open";

                if (problem.isNotEmpty())
                {
                    manager->closeAudioDevice();
                    for (const auto& input : juce::MidiInput::getAvailableDevices())
                        manager->setMidiInputDeviceEnabled (input.identifier, false);
                }
            }
        }

        if (problem.isNotEmpty())
            juce::Logger::writeToLog ("The saved audio device set-up is not used (" + problem
                                      + "); the default device opens.");
    }

    auto opened = manager->getCurrentAudioDevice() != nullptr;

    if (! opened)
        manager->initialise (numInputs, numOutputs, nullptr, true, {}, nullptr);

    setDeviceSetup (manager->getAudioDeviceSetup());
    enableSaving();
    return opened;
}

//==============================================================================
juce::ValueTree MySharedData::getSettings (const juce::String& name)
{
    const juce::ScopedLock sl (settingsLock);

    if (name.isEmpty())
        return {};

    if (auto existing = allSettings.getChildWithName (name); existing.isValid())
        return existing;

    juce::ValueTree settings (name);
    allSettings.appendChild (settings, nullptr);

    const auto file = settingsFileFor (name);

    // Checked before it is read, as host states are: a damaged file (a count beyond its length, trailing
    // bytes) gives empty settings instead of a huge allocation or half a tree.
    juce::MemoryBlock data;
    if (file != juce::File() && file.existsAsFile() && file.loadFileAsData (data)
        && isWellFormedTreeStream (data.getData(), data.getSize()))
    {
        const auto stored = juce::ValueTree::readFromData (data.getData(), data.getSize());

        if (stored.isValid())
            settings.copyPropertiesAndChildrenFrom (stored, nullptr);
    }

    return settings;
}

bool MySharedData::saveSettings (const juce::String& name, const juce::ValueTree& tree)
{
    if (name.isEmpty())
        return false;

    return writeSettingsFile (name, tree);
}

bool MySharedData::writeSettingsFile (const juce::String& name, const juce::ValueTree& tree)
{
    // Before the first settings load a tree may hold only defaults; writing it would replace the
    // user's file.
    if (! savingEnabled.load())
        return false;

    const auto file = settingsFileFor (name);

    if (file == juce::File())
        return false;

    // A folder in the file's place would keep the new file from being swapped in.
    if (file.isDirectory())
        file.deleteRecursively();

    if (writeTreeThroughTemporaryFile (tree, file))
        return true;

    juce::Logger::writeToLog ("Could not write the settings file " + file.getFullPathName());
    return false;
}

//==============================================================================
juce::String MySharedData::getUserEmail() const
{
    return userData.hasProperty ("email") ? userData["email"].toString() : juce::String (signedOutEmail);
}

int MySharedData::getUserId() const
{
    return clampedInt (userData, "id", -1);
}

juce::String MySharedData::getUserName() const
{
    if (userData.hasProperty ("name"))
        return userData["name"].toString();

    if (userData.hasProperty ("user_name"))
        return userData["user_name"].toString();

    return {};
}

bool MySharedData::isDeveloperAccount() const
{
    const auto email = getUserEmail().trim();

    if (email.isEmpty() || email.equalsIgnoreCase (signedOutEmail))
        return false;

    for (const auto& account : developerAccounts)
        if (account.isNotEmpty() && email.equalsIgnoreCase (account))
            return true;

    return false;
}

void MySharedData::mergeUserData (const juce::ValueTree& reply)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::WeakReference<MySharedData> weakThis (this);
        juce::MessageManager::callAsync (
            [weakThis, copy = reply.createCopy()]
            {
                if (auto* self = weakThis.get())
                    self->mergeUserData (copy);
            });
        return;
    }

    for (int i = 0; i < reply.getNumProperties(); ++i)
    {
        const auto name = reply.getPropertyName (i);
        if (! isSecretAccountKey (name))
            userData.setProperty (name, reply[name], nullptr);
    }

    juce::Array<juce::Identifier> replacedTypes;
    for (const auto& child : reply)
        replacedTypes.addIfNotAlreadyThere (child.getType());

    for (int i = userData.getNumChildren(); --i >= 0;)
        if (replacedTypes.contains (userData.getChild (i).getType()))
            userData.removeChild (i, nullptr);

    for (const auto& child : reply)
    {
        auto copy = child.createCopy();
        removeSecretKeys (copy);
        userData.appendChild (copy, nullptr);
    }
}

bool MySharedData::isSecretAccountKey (const juce::Identifier& key)
{
    const auto name = key.toString().toLowerCase();
    for (const auto* word :
         { "token", "secret", "password", "passwd", "session", "cookie", "credential", "apikey", "api_key" })
        if (name.contains (word))
            return true;
    return false;
}

void MySharedData::setBalance (int balance)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::WeakReference<MySharedData> weakThis (this);
        juce::MessageManager::callAsync (
            [weakThis, balance]
            {
                if (auto* self = weakThis.get())
                    self->setBalance (balance);
            });
        return;
    }

    userData.setProperty ("balance", balance, nullptr);
}

void MySharedData::clearUserData()
{
    loadingAccountData = true;
    userData.removeAllChildren (nullptr);
    userData.removeAllProperties (nullptr);
    loadingAccountData = false;
    saveUserData();
}

void MySharedData::loadUserData()
{
    const auto file = UserSettingsFolder().getChildFile ("user");
    juce::ValueTree stored;

    if (file.existsAsFile())
    {
        juce::FileInputStream in (file);

        if (in.openedOk())
            stored = juce::ValueTree::readFromStream (in);
    }

    // The tree keeps its identity (listeners and holders stay attached); only its content changes.
    loadingAccountData = true;
    userData.removeAllChildren (nullptr);
    userData.removeAllProperties (nullptr);

    if (stored.isValid())
        userData.copyPropertiesAndChildrenFrom (stored, nullptr);

    loadingAccountData = false;

    const auto directory = userData.getProperty ("directory").toString();

    if (directory.isNotEmpty() && juce::File::isAbsolutePath (directory) && juce::File (directory).exists())
        userFolder = juce::File (directory);
}

bool MySharedData::saveUserData()
{
    if (! savingEnabled.load())
        return false;

    // The folder goes into the file only, so saving never changes the tree it was asked to save.
    auto stored = userData.createCopy();
    removeSecretKeys (stored);
    stored.setProperty ("directory", userFolder.getFullPathName(), nullptr);

    // The account names the musician: only its owner may read it.
    if (writeTreeThroughTemporaryFile (stored, UserSettingsFolder().getChildFile ("user"), FileAccess::ownerOnly))
        return true;

    juce::Logger::writeToLog ("Could not write the account file");
    return false;
}

void MySharedData::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (loadingAccountData)
        return;

    if (tree == userData || tree.isAChildOf (userData))
        saveUserData();
}

//==============================================================================
void MySharedData::registerProcessor (InternalPlugin* processor)
{
    if (processor == nullptr || isValidationHost())
        return;

    {
        const juce::ScopedLock sl (processorListLock);
        liveProcessors.addIfNotAlreadyThere (processor);
    }

    MasterArrays::changed();
}

void MySharedData::unregisterProcessor (InternalPlugin* processor)
{
    {
        const juce::ScopedLock sl (processorListLock);

        for (int i = liveProcessors.size(); --i >= 0;)
            if (liveProcessors.getUnchecked (i) == processor)
                liveProcessors.remove (i);
    }

    MasterArrays::changed();
}

void MySharedData::visitLiveProcessors (const std::function<bool (InternalPlugin*)>& visitor) const
{
    const juce::ScopedLock sl (processorListLock);

    for (auto* processor : liveProcessors)
        if (visitor (processor))
            return;
}

juce::Array<InternalPlugin*> MySharedData::getLiveProcessors() const
{
    const juce::ScopedLock sl (processorListLock);
    return liveProcessors;
}

void MySharedData::setLinkSource (std::nullptr_t)
{
    if (linkSource.get() == nullptr)
        return;

    linkSource = juce::WeakReference<AutoMod>();
    sendChangeMessage();
}

//==============================================================================
void MySharedData::addToMidiHistory (const juce::MidiMessage& message) noexcept
{
    if (message.getRawDataSize() > 3)
        return;

    auto position = midiHistoryPosition.load (std::memory_order_relaxed);

    if (position < 0 || position >= midiHistorySize)
        position = 0;

    midiHistory[(size_t) position].store (packShortMessage (message), std::memory_order_relaxed);
    midiHistoryPosition.store ((position + 1) % midiHistorySize, std::memory_order_release);
}

juce::Array<juce::MidiMessage> MySharedData::getMidiHistory (int* nextPosition) const
{
    if (nextPosition != nullptr)
        *nextPosition = midiHistoryPosition.load (std::memory_order_acquire);

    juce::Array<juce::MidiMessage> messages;

    for (const auto& slot : midiHistory)
        messages.add (unpackShortMessage (slot.load (std::memory_order_relaxed)));

    return messages;
}

//==============================================================================
void MySharedData::installPendingZips()
{
    const auto root = UserDataFolder();

    // An unpack that a crash or a power cut stopped left its temporary folder.
    for (const auto& stale :
         root.findChildFiles (juce::File::findDirectories, false, juce::String (unpackingFolderPrefix) + "*"))
        stale.deleteRecursively();

    for (const auto& archive :
         root.findChildFiles (juce::File::findFiles, false, "*.zip", juce::File::FollowSymlinks::yes))
    {
        if (archive.getFileExtension() != ".zip" || ! archive.existsAsFile())
            continue;

        juce::String refusal;
        unpackArchive (archive, root, ArchiveRules::forUserContent(), &refusal);
        if (refusal.isNotEmpty())
            showDisplayMessage ("Install Failed: " + refusal);
    }

    for (const auto& file : UserUpdatesFolder().findChildFiles (juce::File::findFiles, false, "*"))
        file.deleteFile();
}

namespace
{
/** Whether an entry's path (with "/" separators) lies in one of the content folders: below it, not the
    folder itself. */
bool isInContentFolder (const juce::String& path, const juce::StringArray& contentFolders)
{
    if (contentFolders.isEmpty())
        return true;

    const auto top = path.upToFirstOccurrenceOf ("/", false, false);
    const auto below = path.fromFirstOccurrenceOf ("/", false, false);
    return contentFolders.contains (top) && below.isNotEmpty() && below != "/";
}

juce::String describeBytes (juce::int64 bytes)
{
    if (bytes >= ((juce::int64) 1 << 30))
        return juce::String (bytes >> 30) + " GB";
    if (bytes >= ((juce::int64) 1 << 20))
        return juce::String (bytes >> 20) + " MB";
    return juce::String (bytes) + " bytes";
}
} // namespace

int MySharedData::unpackArchive (const juce::File& archive, const juce::File& targetFolder, const ArchiveRules& rules,
                                 juce::String* refusal)
{
    const auto refuse = [&] (const juce::String& reason)
    {
        juce::Logger::writeToLog ("Archive " + archive.getFullPathName() + " not installed: " + reason);
        if (refusal != nullptr)
            *refusal = reason;
        return 0;
    };

    if (refusal != nullptr)
        refusal->clear();

    if (archive.getSize() > rules.maxArchiveBytes)
        return refuse ("the archive is larger than " + describeBytes (rules.maxArchiveBytes));

    juce::ZipFile zip (archive);

    // The declared sizes are checked before anything is written; the unpacked bytes are counted again as
    // they come, since a damaged or crafted entry can unpack to more than it declares.
    if (zip.getNumEntries() > rules.maxEntries)
        return refuse ("the archive holds more than " + juce::String (rules.maxEntries) + " files");

    juce::int64 declaredTotal = 0;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (const auto* entry = zip.getEntry (i))
            declaredTotal += juce::jmax ((juce::int64) 0, entry->uncompressedSize);

    if (declaredTotal > rules.maxUnpackedBytes)
        return refuse ("the archive unpacks to more than " + describeBytes (rules.maxUnpackedBytes));

    // Everything is unpacked under a temporary folder of the target and moved into place only when the
    // whole archive came out whole, so a refused or failed unpack leaves nothing half-written.
    const auto staging = targetFolder.getChildFile (juce::String (unpackingFolderPrefix)
                                                    + juce::String::toHexString (juce::Random().nextInt64()));
    if (! staging.createDirectory())
        return refuse ("the folder cannot be written");

    struct Unpacked
    {
        juce::String path;
        bool isFolder;
    };
    std::vector<Unpacked> unpacked;
    juce::int64 total = 0;
    juce::HeapBlock<char> buffer (65536);

    const auto failure = [&]() -> juce::String
    {
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto* entry = zip.getEntry (i);

            // A link could point anywhere; an entry may name a place outside the folder ("../x" or an
            // absolute path). Both are skipped; the framework refuses the second kind as well.
            if (entry == nullptr || entry->isSymbolicLink)
                continue;

            const auto path = entry->filename.replaceCharacter ('\\', '/');

            // A name must be UTF-8 as the framework writes it: a damaged one has no parent the file functions
            // can find, and a longer-than-needed sequence makes any later listing of the folder copy more bytes
            // than it measured. Such a name is skipped before it becomes a path; its bytes are checked as they
            // are (the framework's own length of a string decodes them). The path must be the path function's
            // reading of the name: every name on disk is then listed back as written.
            if (path.isEmpty() || ! isShortestUtf8 (path.toRawUTF8(), std::strlen (path.toRawUTF8()))
                || juce::File::isAbsolutePath (path) || path.startsWithChar ('/')
                || SafePaths::makePathInside (targetFolder, path) != targetFolder.getChildFile (path))
                continue;

            // Content goes into the folders that content lives in, never over settings or program state.
            if (! isInContentFolder (path, rules.contentFolders))
                continue;

            const auto staged = staging.getChildFile (path);
            if (! staged.isAChildOf (staging))
                continue;

            if (path.endsWithChar ('/'))
            {
                if (staged.createDirectory())
                    unpacked.push_back ({ path, true });
                continue;
            }

            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
            if (in == nullptr || ! staged.getParentDirectory().createDirectory())
                continue;

            juce::FileOutputStream out (staged);
            if (! out.openedOk())
                continue;

            juce::int64 entryBytes = 0;
            for (;;)
            {
                const auto n = in->read (buffer, 65536);
                if (n <= 0)
                    break;
                entryBytes += n;
                total += n;
                if (entryBytes > entry->uncompressedSize)
                    return "the archive is damaged";
                if (total > rules.maxUnpackedBytes)
                    return "the archive unpacks to more than " + describeBytes (rules.maxUnpackedBytes);
                if (! out.write (buffer, (size_t) n))
                    return "the disk refused a file";
            }

            out.flush();
            if (out.getStatus().failed())
                return "the disk refused a file";

            unpacked.push_back ({ path, false });
        }
        return {};
    }();

    if (failure.isNotEmpty())
    {
        staging.deleteRecursively();
        return refuse (failure);
    }

    int written = 0;
    for (const auto& item : unpacked)
    {
        const auto target = targetFolder.getChildFile (item.path);

        if (item.isFolder)
        {
            if (target.createDirectory())
                ++written;
        }
        else if (! target.isDirectory() && target.getParentDirectory().createDirectory()
                 && staging.getChildFile (item.path).replaceFileIn (target))
        {
            ++written;
        }
    }

    staging.deleteRecursively();
    return written;
}

//==============================================================================
void MySharedData::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (audioDeviceManager != nullptr && source == audioDeviceManager.get())
    {
        const auto current = audioDeviceManager->getAudioDeviceSetup();

        if (current.sampleRate == 0.0)
            return;

        setDeviceSetup (current);

        if (auto state = AudioDeviceState::createFromDevice (*audioDeviceManager))
        {
            const auto name = getApplicationName();

            if (name.isEmpty())
                return;

            auto settings = getSettings (name);
            settings.setProperty ("audioDevice", state->toString(), nullptr);

            if (savingEnabled.load())
                saveSettings (name, settings);
        }
    }
    else if (source == &knownPlugins)
    {
        if (auto xml = knownPlugins.createXml())
        {
            const auto file = UserDataFolder().getChildFile ("plugins_nonNative.xml");

            if (! UserDataFolder().createDirectory() || ! xml->writeTo (file))
                juce::Logger::writeToLog ("Could not write the plug-in list");
        }
    }
}

void MySharedData::handleAsyncUpdate()
{
    const auto name = getApplicationName();

    if (name.isNotEmpty())
        saveSettings (name, getSettings (name));
}

//==============================================================================
void MySharedData::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (managePluginsCommand);
    commands.add (downloadPluginsCommand);
}

void MySharedData::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == managePluginsCommand)
        result.setInfo ("Manage Plugins", "Manage the plugin list", "General", 0);
    else if (commandID == downloadPluginsCommand)
        result.setInfo ("Download Plugins", {}, "General", 0);
}

bool MySharedData::perform (const InvocationInfo& info)
{
    if (info.commandID == managePluginsCommand)
    {
        openPluginListWindow();
        return true;
    }

    if (info.commandID == downloadPluginsCommand)
    {
        WebPageLauncher::open (productsPageUrl);
        return true;
    }

    return false;
}

void MySharedData::showToastWindow (const juce::String& text)
{
    if (auto& show = CoreHooks::get().showToast)
        show (text);
}

std::unique_ptr<juce::KnownPluginList::CustomScanner> MySharedData::createPluginScanner()
{
    auto& create = CoreHooks::get().createPluginScanner;
    return create ? create() : nullptr;
}

void MySharedData::openPluginListWindow()
{
    if (auto& open = CoreHooks::get().openPluginListWindow)
        open();
}
