#include "core/InternalPlugin.h"

#include "core/state/HostState.h"
#include "core/presets/PresetFiles.h"
#include "core/presets/PresetCatalogue.h"
#include "core/shared/ClampedInt.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/SharedConstants.h"
#include "core/state/TreeFiles.h"

namespace
{
constexpr const char* dumpFileName = "vt_debug_recursive.txt";

juce::ThreadLocalValue<juce::WeakReference<InternalPlugin>>& currentLoadingProcessor()
{
    static juce::ThreadLocalValue<juce::WeakReference<InternalPlugin>> value;
    return value;
}

/** Makes a processor the calling thread's loading processor for one scope. */
struct ScopedLoadingProcessor
{
    explicit ScopedLoadingProcessor (InternalPlugin* p) : previous (currentLoadingProcessor().get())
    {
        currentLoadingProcessor() = juce::WeakReference<InternalPlugin> (p);
    }

    ~ScopedLoadingProcessor() { currentLoadingProcessor() = previous; }

    juce::WeakReference<InternalPlugin> previous;
};

} // namespace

//==============================================================================
void InternalPlugin::loadPreset (const juce::String& presetName, bool force)
{
    const ScopedLoadingProcessor loading (this);
    loader->loadPreset (presetName, force);
}

void InternalPlugin::loadServicePreset (const juce::String& name, int id, const juce::ValueTree& description)
{
    JUCE_ASSERT_MESSAGE_THREAD
    requestedServiceCopy = juce::File();
    const auto here = presets->findPresetFile (getName(), name);
    const bool anotherHere = id > 0 && here.existsAsFile()
                             && clampedInt (presets->getPresetEntry (name), "id", -1) != id;

    if (! anotherHere)
    {
        if (description.isValid())
            applyPresetMetadata (description.createCopy(), false);

        loadPreset (name, false);
        return;
    }

    // Another preset of this name is the musician's: the service's copy is kept apart and loaded as it is.
    const auto copy = replies->getServicePresetCopy (id, name);

    if (copy.existsAsFile() && ! replies->isDownloading (copy))
    {
        const ScopedLoadingProcessor loading (this);
        loader->loadServiceCopy (name, copy);
        return;
    }

    requestedServiceCopy = replies->downloadServicePreset (id, name);
}

void InternalPlugin::CatalogueClient::restartSettingsLoad()
{
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<InternalPlugin> (&owner)]
        {
            if (auto* p = weak.get())
                p->startSettingsLoad();
        });
}

void InternalPlugin::handlePresetDownload (const juce::File& downloaded)
{
    auto file = downloaded;

    if (file.hasFileExtension (PresetFiles::extension) && ! file.isAChildOf (UserPresetsFolder()))
    {
        // A service copy that loadServicePreset waits for loads as it is, on the message thread.
        juce::MessageManager::callAsync (
            [weak = juce::WeakReference<InternalPlugin> (this), file]
            {
                auto* p = weak.get();

                if (p == nullptr || p->requestedServiceCopy != file || ! file.existsAsFile())
                    return;

                p->requestedServiceCopy = juce::File();
                const ScopedLoadingProcessor loading (p);
                p->loader->loadServiceCopy (makeDisplayName (file.getFileNameWithoutExtension()), file);
            });
        return;
    }

    if (! file.hasFileExtension (".fx;.tmp") || ! file.isAChildOf (UserPresetsFolder()))
        return;

    const auto name = file.getFileNameWithoutExtension();

    // The file's own pack decides its folder.
    if (const auto xml = parseXmlFile (file))
    {
        const auto pack = xml->getStringAttribute ("pack");
        const auto folder = PresetFiles::makeChildInside (PresetFiles::makeChildInside (UserPresetsFolder(), getName()),
                                                          pack);
        const auto target = PresetFiles::makeChildInside (folder, name, PresetFiles::extension);

        if (pack.isNotEmpty() && target != juce::File() && target != file && folder.createDirectory()
            && file.moveFileTo (target))
            file = target;
    }

    // The reply arrives on the client's thread; loads and the index belong to the message thread.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<InternalPlugin> (this), name, file, downloaded]
        {
            auto* p = weak.get();

            if (p == nullptr)
                return;

            // The copy that came loads, and asks for no newer one: it is the service's own.
            const auto loadLanded = [&name, &file] (InternalPlugin& processor)
            {
                const ScopedLoadingProcessor loading (&processor);
                processor.loader->loadDownloadedPreset (name, file);
            };

            // A refresh's copy stands (and no later download of it runs): only now does the loaded
            // preset give way to it.
            auto& refreshing = p->presets->refreshingPresetName;

            // A refresh given up by loading another preset meanwhile.
            if (! refreshing.equalsIgnoreCase (makeDisplayName (p->getPresetName())))
                refreshing.clear();

            if (refreshing.isNotEmpty() && refreshing.equalsIgnoreCase (makeDisplayName (name))
                && ! p->replies->isDownloading (downloaded))
            {
                const auto shown = shortenedForMessage (refreshing);
                refreshing.clear();

                // Deleted since it landed: nothing to load, and no other copy of this refresh comes.
                if (! file.existsAsFile())
                {
                    p->presets->tellMusician ("The server's copy of \"" + shown
                                              + "\" was removed from this computer before it could load. "
                                                "Your copy is kept.");
                    return;
                }

                p->resetMetaAndState();
                loadLanded (*p);
                p->presets->tellMusician ("Refreshed \"" + shown + "\" from the server.");
                return;
            }

            if (p->getPresetName() == name)
            {
                const auto found = p->presets->findPresetFile (p->getName(), name);

                // A download to that file still runs (a refresh's, its copy in place already): its own
                // landing takes it, and indexing would move a loose copy into its pack before that.
                if (found.existsAsFile() && ! p->replies->isDownloading (found))
                {
                    p->addPresetFile (found);
                    p->sendChangeMessage();
                }
            }
            else if (p->requestedPresetName == name)
            {
                if (file.existsAsFile())
                {
                    p->requestedPresetName.clear();
                    loadLanded (*p);
                }
                else
                {
                    // This copy went after it landed (deleted meanwhile), and the load's own request may
                    // have been dropped as that landing download's twin: the load asks once more, unless a
                    // download of the preset still runs (its landing loads it).
                    PresetCatalogue::forgetLastRequest();
                    p->loadPreset (name, true);
                }
            }
        });
}

//==============================================================================
juce::String InternalPlugin::getPresetName() const
{
    // Not from the metadata itself: a host's restore merges into it on the host's thread.
    const auto name = hostState->getMetaName();
    return name.isNotEmpty() ? name : getStateTree()["loaded_preset"].toString();
}

void InternalPlugin::loadPresetByIndex (int i)
{
    juce::String name;
    {
        const juce::ScopedLock sl (getLoadSaveLock());

        const auto names = presets->getPresetNames();

        if (! juce::isPositiveAndBelow (i, names.size()))
            return;

        presetIndex = i;
        name = names[i];
    }

    loadPreset (name, true);
}

void InternalPlugin::reloadCurrentPreset()
{
    const auto name = makeDisplayName (getPresetName());
    if (name.isEmpty())
        return;

    // This preset's refresh runs: a second press sends nothing (its reply or failure ends it).
    if (presets->refreshingPresetName.equalsIgnoreCase (name))
        return;

    // Nothing is deleted here: the download lands under a temporary name and is moved over the local
    // copy only once it is complete and reads as a preset; its landing loads it.
    if (! ServiceReplies::isSignedIn())
    {
        const auto shown = shortenedForMessage (name);
        presets->tellMusician ("Sign in to refresh \"" + shown + "\" from the server. Your copy is kept.");
        return;
    }

    presets->refreshingPresetName = name;

    // A refresh is asked for by hand: it must reach the service even when the last request was for
    // this very name (an old copy's background update asks for it too).
    PresetCatalogue::forgetLastRequest();
    requestPresetByName (name);
}

void InternalPlugin::loadNextPreset()
{
    stepPreset (1);
}
void InternalPlugin::loadPreviousPreset()
{
    stepPreset (-1);
}

void InternalPlugin::stepPreset (int direction)
{
    if (const int target = presets->findStepTarget (direction); target >= 0)
        loadPresetByIndex (target);
}

//==============================================================================
bool InternalPlugin::savePresetFile (juce::File* writtenFile)
{
    if (isLoading())
        return false;

    const juce::ScopedLock sl (getLoadSaveLock());

    auto meta = getMeta();
    meta.setProperty ("product_name", getName(), nullptr);
    meta.setProperty ("product_version", descriptionVersion, nullptr);

    auto asset = meta.getChildWithName ("asset");

    if (! asset.isValid())
    {
        asset = juce::ValueTree ("asset");
        meta.appendChild (asset, nullptr);
    }

    juce::ValueTree preset ("Preset");

    for (int i = 0; i < meta.getNumProperties(); ++i)
    {
        const auto key = meta.getPropertyName (i);
        const auto& value = meta.getProperty (key);

        if (key.toString().equalsIgnoreCase ("owned") || key.toString().equalsIgnoreCase ("state") || value.isObject())
            continue;

        preset.setProperty (key, value, nullptr);
    }

    // The host-state writer puts the processor node (and the asset, first) into the tree.
    // Writing the node marks it as the saved state; a save that fails must not leave that mark.
    const auto previousReference = getReferenceState();
    const auto keepSavedMark = [this, previousReference] { hostState->setReferenceState (previousReference); };
    writeHostState (preset);

    if (! preset.getChildWithName ("asset").isValid())
        preset.addChild (asset.createCopy(), 0, nullptr);

    auto name = preset["name"].toString();

    if (name.isEmpty())
        name = preset["preset_name"].toString();

    if (name.isEmpty())
    {
        keepSavedMark();
        return false;
    }

    preset.setProperty ("preset_name", name, nullptr);

    const auto productFolder = PresetFiles::makeChildInside (UserPresetsFolder(), getName());
    const auto target = getPresetSaveTarget (name, meta.getProperty ("pack", "Core").toString());
    const auto packFolder = target.getParentDirectory();

    if (target == juce::File() || ! packFolder.createDirectory())
    {
        juce::Logger::writeToLog ("Could not save the preset " + name.quoted());
        keepSavedMark();
        sendChangeMessage();
        return false;
    }

    const auto dump = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile (dumpFileName);
    dump.deleteFile();
    PresetFiles::dumpValueTreeToFile (dump, preset);

    // Written beside the target and swapped in; the older copies go only once the new one stands.
    if (! PresetFiles::writeTreeAsXml (preset, target))
    {
        juce::Logger::writeToLog ("Could not save the preset " + name.quoted());
        keepSavedMark();
        sendChangeMessage();
        return false;
    }

    target.setLastModificationTime (juce::Time::getCurrentTime());

    const auto fileName = target.getFileName();
    const auto loose = productFolder.getChildFile (fileName);

    if (loose.existsAsFile())
        loose.deleteFile();

    for (const auto& old : PresetFiles::findFilesNamed (productFolder, fileName))
        if (old != target && old.getParentDirectory().getFileName() == packFolder.getFileName())
            old.deleteFile();

    hostState->markStateSaved();
    hostState->markPresetSaved (preset);

    if (writtenFile != nullptr)
        *writtenFile = target;

    sendChangeMessage();
    return true;
}

//==============================================================================
// Forwards to the preset catalogue.
InternalPlugin* InternalPlugin::getCurrentLoadingProcessor()
{
    return currentLoadingProcessor().get().get();
}

void InternalPlugin::ReplyClient::handleDownloadFailure (const juce::String& presetName, const juce::ValueTree& reply)
{
    owner.presets->handleDownloadFailure (presetName, reply);
}

PresetCatalogue& InternalPlugin::getPresetCatalogue() noexcept
{
    return *presets;
}
InternalPlugin::Preset_Scanner* InternalPlugin::getContentRescanner() const noexcept
{
    return presets->getContentRescanner();
}
bool InternalPlugin::startContentRescan (int mode)
{
    return presets->startContentRescan (mode);
}

juce::File InternalPlugin::findPresetFile (const juce::String& productName, const juce::String& presetName) const
{
    return presets->findPresetFile (productName, presetName);
}

juce::File InternalPlugin::getPresetFile (const juce::String& name) const
{
    return presets->getPresetFile (name);
}
juce::ValueTree InternalPlugin::readPresetFile (const juce::File& file)
{
    return PresetCatalogue::readPresetFile (file);
}

juce::File InternalPlugin::getPresetSaveTarget (const juce::String& name, const juce::String& pack) const
{
    return presets->getPresetSaveTarget (name, pack);
}

juce::StringArray InternalPlugin::getPresetNames() const
{
    return presets->getPresetNames();
}
int InternalPlugin::addPresetName (const juce::String& name)
{
    return presets->addPresetName (name);
}
juce::StringArray InternalPlugin::getPackNames() const
{
    return presets->getPackNames();
}
juce::StringArray InternalPlugin::getPackPresetNames (const juce::String& pack) const
{
    return presets->getPackPresetNames (pack);
}
juce::ValueTree InternalPlugin::getPresetEntry (const juce::String& name)
{
    return presets->getPresetEntry (name);
}
void InternalPlugin::addPresetFile (const juce::File& file)
{
    presets->addPresetFile (file);
}
void InternalPlugin::dropPresetEntriesWithoutFiles()
{
    presets->dropEntriesWithoutFiles();
}
void InternalPlugin::followPresetFiles (const juce::Array<juce::File>& files)
{
    presets->followPresetFiles (files);
}
void InternalPlugin::updatePresetEntry (juce::ValueTree preset, bool force)
{
    presets->updatePresetEntry (preset, force);
}
juce::ValueTree InternalPlugin::addPresetsToLibrary()
{
    return presets->addPresetsToLibrary();
}
void InternalPlugin::refreshPresetFolders()
{
    presets->refreshPresetFolders();
}
void InternalPlugin::requestPresetByName (const juce::String& name)
{
    presets->requestPresetByName (name);
}
