/*
 * Keeps the content trees in step with three sources: the library files read by one thread, audio
 * files filed by a scanning thread, and the service's replies handled in the change callback.
 * Look-ups hand out handles onto the shared tree nodes and may queue a question to the service,
 * whose reply is merged into those nodes later. The recursive library lock covers the trees, and a
 * separate lock covers replacing the scanner. The loaded flag decides whether new packs found by
 * name are attached and whether the content files are written back. Construction starts the
 * threads; destruction stops them before it writes.
 */
#include "library/LibraryManager.h"

#include "core/shared/ClampedInt.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "core/presets/PresetFiles.h"
#include "core/shared/SharedConstants.h"
#include "core/shared/ThreadStop.h"
#include "core/state/TreeFiles.h"
#include "library/AudioScanner.h"
#include "library/LibraryReader.h"
#include "library/PackDownloader.h"
#include "online/API_Adaptor.h"

namespace
{
constexpr int readerStopTimeoutMs = 10000;
constexpr int scannerStopTimeoutMs = 1000;
constexpr int downloadStopTimeoutMs = 1000;

juce::File downloadedSamplesFolder()
{
    return UserDataFolder().getChildFile ("Samples").getChildFile ("Downloads");
}

/** The file's name without extension, made legal as a file name. */
juce::String legalBaseName (const juce::File& file)
{
    return juce::File::createLegalFileName (file.getFileNameWithoutExtension());
}
} // namespace

const juce::StringArray& LibraryManager::contentNames()
{
    static const juce::StringArray names { "Samples", "Tracks", "Presets", "Packs", "AudioPacks" };
    return names;
}

// The index is the position in contentNames, and writeLibraryFiles pairs the two to choose each
// tree's file. Reordering one without the other would write a tree under another's name. An index
// outside 0 to 3 gives the audio packs.
juce::ValueTree& LibraryManager::contentTree (int index)
{
    switch (index)
    {
        case 0: return samples;
        case 1: return tracks;
        case 2: return presets;
        case 3: return packs;
        default: return audioPacks;
    }
}

LibraryManager::LibraryManager()
{
    packDownloader = std::make_unique<PackDownloader> (*this);
    serviceClient = std::make_shared<API_Adaptor>();
    downloadedSamplesFolder().createDirectory();

    // Each is inserted at the front, so the library lists them as AudioPacks, Packs, Presets, Samples, Tracks.
    for (auto* tree : { &tracks, &samples, &presets, &packs, &audioPacks })
        library.addChild (*tree, 0, nullptr);

    reader = std::make_unique<LibraryReader> (*this);
    reader->startThread();

    // Filing audio opens files through these formats, so they are registered before the scan
    // starts at the end of the constructor.
    audioFormats.registerBasicFormats();
    readSettingsFile();
    serviceClient->addChangeListener (this);
    startAudioScanner (downloadedSamplesFolder());
}

LibraryManager::~LibraryManager()
{
    // The reader goes first because it fills the trees. The listener is removed next, so that no
    // further service reply is merged while the rest shuts down.
    stopThreadWithoutKilling (*reader, readerStopTimeoutMs);
    serviceClient->removeChangeListener (this);

    // Nothing may change the trees while they are written.
    stopThreadWithoutKilling (*packDownloader, downloadStopTimeoutMs);
    {
        const juce::ScopedLock sl (scannerLock);
        audioScanner.reset();
    }

    writeLibraryFiles();

    audioScanner.reset();
    // Releases only the manager's share: a request that took shareServiceClient keeps the client
    // alive until it lets go.
    serviceClient.reset();
    reader.reset();
    packDownloader.reset();
}

void LibraryManager::readSettingsFile()
{
    const auto file = UserLibraryFolder().getChildFile (settingsName);

    // A first run leaves an empty file behind and starts with no user search paths.
    if (! file.existsAsFile())
    {
        file.create();
        return;
    }

    // A damaged file gives no paths (and is written anew at the end).
    if (const auto settings = LibraryReader::readCheckedTreeFile (file); settings.hasType ("settings"))
        loadUserPaths (settings);
}

void LibraryManager::writeLibraryFiles()
{
    const auto folder = UserLibraryFolder();

    // A plain file with the folder's name would keep the directory from being created, so it is
    // removed first.
    if (folder.existsAsFile())
        folder.deleteFile();

    if (! folder.createDirectory())
    {
        juce::Logger::writeToLog ("Could not create the library folder " + folder.getFullPathName());
        return;
    }

    // Held until the last file is written, so that the settings and the trees are saved from one
    // state. saveUserPaths takes the same lock again, which works because it is recursive.
    const juce::ScopedLock sl (libraryLock);

    juce::ValueTree settings ("settings");
    saveUserPaths (settings);

    if (! writeTreeThroughTemporaryFile (settings, folder.getChildFile (settingsName)))
        juce::Logger::writeToLog ("Could not write the library file " + juce::String (settingsName));

    // Trees of a library that was never read completely are left alone: writing them would replace
    // the user's library with a partial one.
    if (! loaded)
        return;

    for (int i = 0; i < contentNames().size(); ++i)
        if (! writeTreeThroughTemporaryFile (contentTree (i), folder.getChildFile (contentNames()[i])))
            juce::Logger::writeToLog ("Could not write the library file " + contentNames()[i]);
}

void LibraryManager::markLoaded()
{
    // Set before the message goes out, so that a listener that reacts by calling isLoaded sees
    // true.
    loaded = true;
    sendChangeMessage();
}

bool LibraryManager::waitUntilLoaded (int timeoutMs) const
{
    // A negative timeout counts as 0: the loop then does not sleep and the flag is returned as it
    // stands.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    while (! loaded && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);

    return loaded;
}

void LibraryManager::loadUserPaths (const juce::ValueTree& settings)
{
    // Settings without a "PathList" give an invalid child, and looping over that does nothing. A
    // folder that is absent at this moment, such as one on an unplugged drive, is not taken over
    // and so is not written back at the end either.
    const juce::ScopedLock sl (libraryLock);

    for (const auto& item : settings.getChildWithName ("PathList"))
    {
        const auto path = item["path"].toString();

        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).exists())
            userSearchPaths.addIfNotAlreadyThere (juce::File (path));
    }
}

void LibraryManager::saveUserPaths (juce::ValueTree settings) const
{
    const juce::ScopedLock sl (libraryLock);
    settings.getOrCreateChildWithName ("Library", nullptr);
    // The tree comes in by value but is a handle onto the caller's node, so the caller sees the
    // children added here. The paths are appended without a look for equal ones, which is why
    // writeLibraryFiles passes a fresh tree.
    auto list = settings.getOrCreateChildWithName ("PathList", nullptr);

    for (int i = 0; i < userSearchPaths.getNumPaths(); ++i)
        list.appendChild (juce::ValueTree ("pathType", { { "path", userSearchPaths[i].getFullPathName() } }), nullptr);
}

juce::FileSearchPath LibraryManager::getUserSearchPaths() const
{
    const juce::ScopedLock sl (libraryLock);
    return userSearchPaths;
}

//==============================================================================
juce::ValueTree LibraryManager::getPresetTree (const juce::String& productName)
{
    // The lock ends with the return while the handle still points at the shared node. A caller
    // that goes on to read or change the result from another thread than the writers must take the
    // lock itself.
    const juce::ScopedLock sl (libraryLock);

    if (productName == audioPackProduct)
        return samples;

    return presets.getOrCreateChildWithName (productName, nullptr);
}

juce::ValueTree LibraryManager::findPreset (const juce::String& productName, const juce::String& presetName)
{
    const juce::ScopedLock sl (libraryLock);
    return getPresetTree (productName).getChildWithProperty ("name", presetName);
}

// Runs under the caller's library lock. The exact name is tried before the display name, and a
// pack found by the exact name is then renamed to the display name, so that later look-ups meet it
// through the second search.
juce::ValueTree LibraryManager::findPackIn (juce::ValueTree container, const juce::String& packName, bool audio,
                                            Ask ask)
{
    const auto displayName = makeDisplayName (packName);
    auto pack = container.getChildWithProperty ("name", packName);

    if (! pack.isValid())
        pack = container.getChildWithProperty ("name", displayName);

    if (! pack.isValid())
    {
        pack = juce::ValueTree ("pack");
        pack.setProperty ("name", displayName, nullptr);

        // Before the files are read a new pack stays detached: the reader's copy may hold it already.
        if (loaded)
            container.appendChild (pack, nullptr);
    }

    if (packName != displayName)
        pack.setProperty ("name", displayName, nullptr);

    // An "id" means the service's description is already in, and "checkedServer" means the
    // question was already put. Either one stops a second request.
    if (ask == Ask::service && ! pack.hasProperty ("id") && ! pack.hasProperty ("checkedServer"))
    {
        // Marked before the request is made, so that the next look-up of this pack finds the mark
        // even though the reply is still out. On a detached pack the mark disappears with the
        // item, and a look-up after loading starts afresh.
        pack.setProperty ("checkedServer", true, nullptr);
        // The service is asked with the name as it was passed in, not the display name. For preset
        // packs the container's type is the product name, because getPack creates the container
        // under that name.
        auto& client = *serviceClient;
        if (audio)
            client.requestClipPackInfo (packName);
        else
            client.requestPresetPack (container.getType().toString(), packName);
    }

    return pack;
}

juce::ValueTree LibraryManager::getPack (const juce::String& productName, const juce::String& packName, Ask ask)
{
    if (productName == audioPackProduct)
        return getAudioPack (packName, ask);

    const juce::ScopedLock sl (libraryLock);
    return findPackIn (packs.getOrCreateChildWithName (productName, nullptr), packName, false, ask);
}

juce::ValueTree LibraryManager::getAudioPack (const juce::String& packName, Ask ask)
{
    const juce::ScopedLock sl (libraryLock);
    return findPackIn (audioPacks, packName, true, ask);
}

juce::ValueTree LibraryManager::getPackById (const juce::String& productName, int packId, Ask ask)
{
    if (productName == audioPackProduct)
        return getAudioPackById (packId, ask);

    const juce::ScopedLock sl (libraryLock);
    auto container = packs.getOrCreateChildWithName (productName, nullptr);
    auto pack = container.getChildWithProperty ("id", packId);

    // An invalid tree has no properties, so a missing pack and a known but unasked one both enter
    // here. For id 7, a look-up with Ask::never appends a pack holding just the id; the next one
    // with Ask::service finds it, marks it and asks; a third finds the mark and only returns it.
    if (packId != -1 && ! pack.hasProperty ("checkedServer"))
    {
        if (! pack.isValid())
        {
            pack = juce::ValueTree ("pack");
            pack.setProperty ("id", packId, nullptr);
            container.appendChild (pack, nullptr);
        }

        if (ask == Ask::service)
        {
            pack.setProperty ("checkedServer", true, nullptr);
            serviceClient->requestPresetPack (packId);
        }
    }

    return pack;
}

juce::ValueTree LibraryManager::getAudioPackById (int packId, Ask ask)
{
    const juce::ScopedLock sl (libraryLock);
    auto pack = audioPacks.getChildWithProperty ("id", packId);

    // A pack that exists is returned as it is, marked or not. The request belongs to the path that
    // makes a new one.
    if (! pack.isValid())
    {
        pack = juce::ValueTree ("pack");
        pack.setProperty ("id", packId, nullptr);

        // Not asked about: detached, so that a look-up that may ask makes it again and asks.
        if (ask == Ask::never)
            return pack;

        pack.setProperty ("checkedServer", true, nullptr);

        // As in findPackIn, a pack made before the files are read stays detached, because the
        // reader may be about to bring the same one.
        if (loaded)
            audioPacks.appendChild (pack, nullptr);

        serviceClient->requestClipPackInfo (packId);
    }

    return pack;
}

//==============================================================================
void LibraryManager::mergePack (juce::ValueTree container, const juce::ValueTree& reply)
{
    if (! reply.hasProperty ("id") || ! reply.hasProperty ("name"))
        return;

    // Matching by id first keeps the existing node, so handles that callers already hold see the
    // new data.
    auto pack = container.getChildWithProperty ("id", reply["id"]);

    if (! pack.isValid())
    {
        // A pack known by name alone, such as one findPackIn made, gives way to a fresh node.
        // Handles onto the old one no longer belong to the library. Without such a pack the
        // removal does nothing.
        container.removeChild (container.getChildWithProperty ("name", reply["name"]), nullptr);
        pack = juce::ValueTree ("pack");
        container.appendChild (pack, nullptr);
    }

    // Replaces the whole property set: what the reply lacks is dropped, including a
    // "checkedServer" mark it does not carry. findPackIn still does not ask again, since the pack
    // now has an "id". Children are untouched, so presets already listed stay.
    pack.copyPropertiesFrom (reply, nullptr);

    auto known = pack.getOrCreateChildWithName ("presets", nullptr);

    // The list only grows: with A and B known and a reply naming B and C, the pack ends up with A,
    // B and C. The check before each append also absorbs a name that the reply lists twice.
    for (const auto& name : listedPresetNames (reply))
        if (name.isNotEmpty() && ! known.getChildWithProperty ("name", name).isValid())
            known.appendChild (juce::ValueTree ("preset", { { "name", name } }), nullptr);
}

// Names held as properties come before those of the child descriptions, and duplicates are kept;
// mergePack filters them.
juce::StringArray LibraryManager::listedPresetNames (const juce::ValueTree& reply)
{
    // The list holds the names (properties named by index) or the presets' descriptions (children with
    // a "name").
    const auto listed = reply.getChildWithName ("presets");
    juce::StringArray names;

    for (int i = 0; i < listed.getNumProperties(); ++i)
        names.add (listed[listed.getPropertyName (i)].toString());

    for (const auto& description : listed)
        if (description.hasProperty ("name"))
            names.add (description["name"].toString());

    names.removeEmptyStrings();
    return names;
}

void LibraryManager::updatePresetPack (const juce::String& productName, const juce::ValueTree& reply)
{
    if (productName == audioPackProduct)
        return updateAudioPack (reply);

    const juce::ScopedLock sl (libraryLock);
    mergePack (packs.getOrCreateChildWithName (productName, nullptr), reply);
}

void LibraryManager::updateAudioPack (const juce::ValueTree& reply)
{
    const juce::ScopedLock sl (libraryLock);
    mergePack (audioPacks, reply);
}

// Once the marks are gone, look-ups that depend on them may ask the service again. No lock is
// taken here, so a caller passing a library tree must hold the library lock.
void LibraryManager::clearCheckedServerFlags (juce::ValueTree tree)
{
    tree.removeProperty ("checkedServer", nullptr);

    for (auto child : tree)
        clearCheckedServerFlags (child);
}

void LibraryManager::updateSample (const juce::ValueTree& info)
{
    const int id = clampedInt (info, "id", -1);

    if (id == -1)
        return;

    const juce::ScopedLock sl (libraryLock);
    auto item = samples.getChildWithProperty ("id", id);

    if (! item.isValid())
    {
        item = juce::ValueTree ("sample");
        item.setProperty ("id", id, nullptr);
        samples.appendChild (item, nullptr);
    }

    // Takes the description wholesale: properties missing from info are removed and its children
    // replace the old ones. The "id" survives because info carries it.
    item.copyPropertiesAndChildrenFrom (info, nullptr);
}

bool LibraryManager::isSampleOwned (int id)
{
    // Goes through getSampleById, so asking about an unknown id also queues a request for it; the
    // invalid tree then yields the fallback, false.
    return (bool) getSampleById (id).getProperty ("owned", false);
}

juce::ValueTree LibraryManager::getSampleById (int id)
{
    if (id == -1)
        return {};

    const juce::ScopedLock sl (libraryLock);
    auto item = samples.getChildWithProperty ("id", id);

    // The reply is not waited for. No mark is kept for samples, unlike packs, so each look-up of
    // an id that is still unknown calls the client again.
    if (! item.isValid())
        serviceClient->getClipInfo (id, false, false);

    return item;
}

bool LibraryManager::tryGetSampleById (int id, juce::ValueTree& result)
{
    const juce::ScopedTryLock sl (libraryLock);

    if (! sl.isLocked())
        return false;

    // An id of -1 counts as answered: the result is true with an invalid tree, not a busy lock.
    result = id == -1 ? juce::ValueTree() : samples.getChildWithProperty ("id", id);
    return true;
}

//==============================================================================
juce::StringArray LibraryManager::listPackNames (const juce::String& productName) const
{
    juce::StringArray names;

    for (const auto& root : { MachinePresetsFolder(), UserPresetsFolder() })
    {
        // An empty File means the name gave no folder inside this root, and the root is skipped. A
        // folder that does not exist simply lists nothing.
        const auto productFolder = PresetFiles::makeChildInside (root, productName);

        if (productFolder != juce::File())
            for (const auto& folder : productFolder.findChildFiles (juce::File::findDirectories, false))
                names.addIfNotAlreadyThere (folder.getFileName());
    }

    names.sortNatural();
    return names;
}

juce::StringArray LibraryManager::listPresetNames (const juce::String& productName, const juce::String& packName) const
{
    juce::StringArray names;

    for (const auto& root : { MachinePresetsFolder(), UserPresetsFolder() })
    {
        // The pack name comes from outside; an empty one lists the product's folder itself.
        auto folder = PresetFiles::makeChildInside (root, productName);

        if (folder != juce::File() && packName.isNotEmpty())
            folder = PresetFiles::makeChildInside (folder, packName);

        if (folder == juce::File())
            continue;

        // Only the folder itself is searched, not its subfolders. A "Warm.fx" under both roots
        // gives "Warm" once.
        for (const auto& file :
             folder.findChildFiles (juce::File::findFiles, false, "*.fx", juce::File::FollowSymlinks::no))
            names.addIfNotAlreadyThere (file.getFileNameWithoutExtension());
    }

    names.sortNatural();
    return names;
}

//==============================================================================
juce::ValueTree LibraryManager::fileAudio (const juce::File& file, bool readTags, bool asTrack)
{
    if (! file.existsAsFile())
        return {};

    // Opened only to see whether some format accepts the file, and before the lock is taken, so
    // that a rejected file does not hold up other users of the trees.
    if (asTrack && std::unique_ptr<juce::AudioFormatReader> (audioFormats.createReaderFor (file)) == nullptr)
        return {};

    const auto path = file.getFullPathName();
    auto& tree = asTrack ? tracks : samples;
    const juce::ScopedLock sl (libraryLock);
    // The full path identifies an item, so filing the same file again updates the existing one. A
    // moved file counts as new.
    auto item = tree.getChildWithProperty ("path", path);
    const bool isNew = ! item.isValid();

    if (isNew)
        item = juce::ValueTree (asTrack ? "Track" : "Sample");

    const auto artist = file.getParentDirectory().getFileName();

    // Samples get their names before the metadata is read, which then leaves them alone unless
    // tags replace them. For "/Samples/Drums/kick.wav" the title becomes "kick" and the artist
    // "Drums", on every filing.
    if (! asTrack)
    {
        item.setProperty ("title", legalBaseName (file), nullptr);
        item.setProperty ("filename", legalBaseName (file), nullptr);
        item.setProperty ("path", path, nullptr);
        item.setProperty ("source", path, nullptr);
        item.setProperty ("originalFile", path, nullptr);
        item.setProperty ("artist", artist, nullptr);
    }
    else
    {
        item.setProperty ("path", path, nullptr);
        item.setProperty ("originalFile", path, nullptr);
    }

    readAudioMetadata (item, readTags);

    // Set after the tags are read, so a track's artist is its folder's name even when the file has
    // an artist tag. A sample keeps what the tags gave.
    if (asTrack)
        item.setProperty ("artist", artist, nullptr);

    // The library receives a copy once the item is complete. For a new file the returned item is
    // therefore separate, and changing it does not change the library; for a known file it is the
    // shared node.
    if (isNew)
        tree.appendChild (item.createCopy(), nullptr);

    if (! asTrack)
        sendChangeMessage();

    return item;
}

juce::ValueTree LibraryManager::addSample (const juce::File& file, bool readTags)
{
    return fileAudio (file, readTags, false);
}

juce::ValueTree LibraryManager::addTrack (const juce::File& file, bool readTags)
{
    return fileAudio (file, readTags, true);
}

void LibraryManager::readAudioMetadata (juce::ValueTree item, bool readTags)
{
    const juce::File file (makeNativePath (item["path"].toString()));

    if (! juce::File::isAbsolutePath (file.getFullPathName()) || ! file.existsAsFile())
        return;

    std::unique_ptr<juce::AudioFormatReader> reader (audioFormats.createReaderFor (file));

    // The rate is the divisor for the length below, so a reader without a positive one is given up
    // before anything is set.
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return;

    const auto baseName = file.getFileNameWithoutExtension();
    // For example, 88200 samples at 44100 per second give 2.0.
    const auto seconds = (double) (float) reader->lengthInSamples / reader->sampleRate;
    const juce::ScopedLock sl (libraryLock);

    // Fills gaps only, so values from an earlier filing or from the service survive a new read of
    // the file.
    const auto setIfAbsent = [&item] (const char* name, const juce::var& value)
    {
        if (! item.hasProperty (name))
            item.setProperty (name, value, nullptr);
    };

    setIfAbsent ("filename", baseName);
    setIfAbsent ("name", baseName);
    setIfAbsent ("title", baseName);
    setIfAbsent ("source", file.getFullPathName());
    setIfAbsent ("length", seconds);
    setIfAbsent ("duration", seconds);
    setIfAbsent ("artist", file.getParentDirectory().getFileName());

    // A file with no metadata at all stops here and keeps its folder's name as artist, whereas one
    // with some metadata but no "TPE1" gets "unknown" below.
    if (! readTags || reader->metadataValues.size() == 0)
        return;

    const auto& tags = reader->metadataValues;
    const auto tag = [&tags] (const char* key, const juce::String& fallback)
    { return tags.containsKey (key) ? tags[key] : fallback; };

    const std::pair<const char*, juce::String> values[] = { { "title", tag ("TIT2", baseName) },
                                                            { "artist", tag ("TPE1", "unknown") },
                                                            { "album", tag ("TALB", "unknown") },
                                                            { "genre", tag ("genre", {}) } };

    // Unlike the values above, tags overwrite. The empty fallback for "genre" is skipped, so a
    // file without that tag keeps the genre it had, while a missing album becomes "unknown".
    for (const auto& [name, value] : values)
        if (value.isNotEmpty())
            item.setProperty (name, value, nullptr);

    // A tag that is present but empty was skipped above, so an artist that was already empty can
    // still be empty here.
    if (item["artist"].toString().isEmpty())
        item.setProperty ("artist", "unknown", nullptr);
}

void LibraryManager::startAudioScanner (const juce::File& folder)
{
    juce::StringArray folders;
    {
        const juce::ScopedLock sl (libraryLock);
        // Recorded folders stay listed even while they do not exist; the check in the loop below
        // leaves them out of this scan only. The list hangs under the library tree, which
        // writeLibraryFiles does not save.
        auto directories = library.getOrCreateChildWithName ("directories", nullptr);

        if (! directories.getChildWithProperty ("path", folder.getFullPathName()).isValid())
            directories.appendChild (juce::ValueTree ("dir", { { "path", folder.getFullPathName() } }), nullptr);

        for (const auto& dir : directories)
        {
            const auto path = dir["path"].toString();

            if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
                folders.add (path);
        }
    }

    // Added to this scan without being recorded under "directories", so it is looked for anew at
    // each start.
    if (UserDownloadsFolder().isDirectory())
        folders.add (UserDownloadsFolder().getFullPathName());

    // Taken after the library lock is released. The old scan needs the library lock to file audio,
    // so stopping it while holding that lock could leave each waiting for the other.
    const juce::ScopedLock sl (scannerLock);
    // Cleared first because the assignment below would construct the new scanner while the old one
    // still ran.
    audioScanner.reset();
    audioScanner = std::make_unique<AudioScanner> (*this, folders);
    audioScanner->startThread();
}

bool LibraryManager::waitForAudioScan (int timeoutMs)
{
    // Held for the whole wait so that the scanner cannot be replaced under it. A startAudioScanner
    // call from another thread waits here for as long.
    const juce::ScopedLock sl (scannerLock);
    return audioScanner == nullptr || audioScanner->waitForThreadToExit (timeoutMs);
}

//==============================================================================
void LibraryManager::downloadPack (const juce::String& productName, int packId)
{
    // The downloader is one object reused for each pack, so its thread is stopped before setPack
    // gives it another. An empty product name therefore just stops the current download.
    stopThreadWithoutKilling (*packDownloader, downloadStopTimeoutMs);

    if (productName.isEmpty())
        return;

    const auto pack = getPackById (productName, packId);
    {
        const juce::ScopedLock sl (libraryLock);
        serviceClient->requestPresetPack (productName, pack["name"].toString());
    }

    if (pack.isValid())
    {
        packDownloader->setPack (pack, productName);
        packDownloader->startThread();
    }
}

bool LibraryManager::cancelPackDownload()
{
    return stopThreadWithoutKilling (*packDownloader, downloadStopTimeoutMs);
}

bool LibraryManager::isDownloadingPack (int packId) const
{
    // The downloader still knows its pack after the run has ended, so the id alone would not show
    // that it is running.
    return packDownloader->isThreadRunning() && packDownloader->getPackId() == packId;
}

PackDownloader::Result LibraryManager::getPackDownloadResult (int packId) const
{
    auto result = packDownloader->getResult();

    // Only the latest run is remembered: after a download of pack 7, a question about pack 9 gives
    // an outcome of none for 9.
    if (result.packId != packId)
        return { packId, PackDownloader::Outcome::none, {} };

    // A run that never got going (stopped before its first step) counts as none.
    if (result.outcome == PackDownloader::Outcome::running && ! packDownloader->isThreadRunning())
        result.outcome = PackDownloader::Outcome::none;

    return result;
}

float LibraryManager::getDownloadProgress() const noexcept
{
    return packDownloader->getProgress();
}

bool LibraryManager::downloadUrl (const juce::URL& url)
{
    // Content comes over https only (or from a loopback stand-in).
    if (! juce::URL::isProbablyAWebsiteURL (url.toString (false)) || ! API_Adaptor::isAllowedServiceAddress (url))
        return false;

    serviceClient->downloadFile (url);
    // Assigning an empty outcome sets the state back to running and clears the message, so a
    // repeated download does not show the earlier failure. An address without a local file gets no
    // entry and reads as none.
    if (const auto target = API_Adaptor::getLocalFileForURL (url); target != juce::File())
        contentDownloads[target.getFullPathName()] = {};
    return true;
}

LibraryManager::ContentDownload LibraryManager::getContentDownloadState (const juce::URL& url) const
{
    const auto target = API_Adaptor::getLocalFileForURL (url);
    const auto found = contentDownloads.find (target.getFullPathName());
    if (target == juce::File() || found == contentDownloads.end())
        return ContentDownload::none;
    // An outcome stored by installArchive stands until downloadUrl starts the same file again. The
    // checks below only settle entries still marked as running.
    if (found->second.state != ContentDownload::running)
        return found->second.state;
    // A finished archive waits on its disk until its reply is handled here; nothing there and nothing
    // running means the download failed (the slot leaves no file behind).
    if (serviceClient->isDownloading (target) || target.existsAsFile())
        return ContentDownload::running;
    return ContentDownload::failed;
}

juce::String LibraryManager::getContentDownloadMessage (const juce::URL& url) const
{
    const auto target = API_Adaptor::getLocalFileForURL (url);
    const auto found = contentDownloads.find (target.getFullPathName());
    if (found == contentDownloads.end())
        return {};
    // installArchive leaves its message here. A download that never reached it has none, so the
    // text below is built from the file's name instead.
    if (found->second.message.isNotEmpty())
        return found->second.message;
    if (getContentDownloadState (url) == ContentDownload::failed)
        return "Could not get " + target.getFileName() + " from the service";
    return {};
}

void LibraryManager::installArchive (const juce::File& archive)
{
    // Links, entries that would land outside the data folder and entries outside its content folders are
    // skipped; an archive over the limits is refused whole.
    juce::String refusal;
    const auto written = MySharedData::unpackArchive (archive, UserDataFolder(), ArchiveRules::forUserContent(),
                                                      &refusal);
    // With 3 entries written the install counts as done. With 0, the message carries the reason if
    // the archive was refused, and is the plain failure if every entry was skipped.
    const auto message = written > 0            ? juce::String ("New Presets Installed")
                         : refusal.isNotEmpty() ? "Install Failed: " + refusal
                                                : juce::String ("Install Failed");
    showDisplayMessage (message);
    // Searched with find, since indexing would add an entry for an archive that downloadUrl did
    // not start.
    if (auto found = contentDownloads.find (archive.getFullPathName()); found != contentDownloads.end())
        found->second = { written > 0 ? ContentDownload::installed : ContentDownload::failed, message };
    // Deleted whatever the outcome, and after it is stored: with the file gone, an entry still
    // marked as running would read as failed.
    archive.deleteFile();
}

void LibraryManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != serviceClient.get())
        return;

    API_Adaptor::ResponseList replies;
    serviceClient->takeResponses (replies);

    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        const auto address = reply.url.toString (false);
        // Replies are told apart by how their address ends, whatever the host in front. Local file
        // addresses are excluded, so a path that happens to end the same way is not taken for a
        // reply.
        const auto isReplyOf = [&address] (const char* endpoint)
        { return ! address.startsWith ("file") && address.endsWith (endpoint); };

        if (address.startsWith ("file"))
        {
            // For a finished download the reply's text is the path of the local file.
            const juce::File file (reply.text);

            if (juce::File::isAbsolutePath (reply.text) && file.getFileExtension() == ".zip" && file.existsAsFile())
            {
                installArchive (file);
                // Removed from the client so that a later notification does not try to install the
                // same archive again.
                serviceClient->removeResponse (reply);
            }

            serviceClient->purgeOldResponses();
        }
        else if (isReplyOf ("clip/get_pack_info/"))
            updateAudioPack (reply.tree);
        else if (isReplyOf ("presets/get_pack/"))
        {
            // The reply itself names the product whose packs it belongs to; without "plugin" there
            // is no container to merge it into.
            if (reply.tree.hasProperty ("plugin"))
                updatePresetPack (reply.tree["plugin"].toString(), reply.tree);
        }
        else if (isReplyOf ("clip/purchase/"))
        {
            if (reply.tree.hasProperty ("clip_id"))
            {
                // Covers the look-up and the change together; getSampleById takes the same lock
                // again. For a sample not yet known the look-up asks the service for it, and no
                // flag is set here.
                const juce::ScopedLock sl (libraryLock);
                auto sample = getSampleById (clampedInt (reply.tree, "clip_id"));

                // The value 1 reads as true in isSampleOwned and makes ItemLoad choose the
                // "download_link" instead of the preview.
                if (sample.isValid())
                    sample.setProperty ("owned", 1, nullptr);
            }
        }
    }

    // Sent once after all replies are handled, so listeners look at the trees when the whole batch
    // is in.
    sendChangeMessage();
}
