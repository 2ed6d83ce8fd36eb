#include "core/presets/PresetLoader.h"

#include "core/presets/PresetCatalogue.h"
#include "core/presets/PresetFiles.h"
#include "core/shared/SharedConstants.h"
#include "core/state/HostState.h"

namespace
{
constexpr int fadeStepMs = 10;
constexpr int fadeSteps = 50;
constexpr int loadSaveStopMs = 6000;
} // namespace

PresetLoader::PresetLoader (Client& processor, PresetCatalogue& presets, HostState& state, Parts p)
    : client (processor), catalogue (presets), hostState (state), parts (p)
{
}

void PresetLoader::loadPreset (const juce::String& presetName, bool force)
{
    load (presetName, force, {}, false);
}

void PresetLoader::loadDownloadedPreset (const juce::String& presetName, const juce::File& downloaded)
{
    load (presetName, true, downloaded, false);
}

void PresetLoader::loadServiceCopy (const juce::String& presetName, const juce::File& copy)
{
    if (copy.hasFileExtension (PresetFiles::extension) && copy.existsAsFile())
        load (presetName, true, copy, true);
}

void PresetLoader::load (const juce::String& presetName, bool force, const juce::File& downloaded, bool serviceCopy)
{
    auto& processor = catalogue.getClient();

    // A load the processor started on its own stops nothing once the host has acted.
    if (hostState.shouldGiveWay())
        return;
    parts.presetLoadedByName = true;

    const auto name = makeDisplayName (presetName);
    if (! force && ! serviceCopyLoaded && processor.getPresetName().equalsIgnoreCase (name))
        return;

    // A copy that just came is the one to load: other copies' dates (whole seconds on some file
    // systems) would let an older copy of the name win.
    const auto productFolder = PresetFiles::makeChildInside (UserPresetsFolder(), processor.getProductName());
    const bool isDownload = downloaded.hasFileExtension (PresetFiles::extension) && downloaded.existsAsFile()
                            && productFolder != juce::File() && downloaded.isAChildOf (productFolder);
    const auto file = serviceCopy || isDownload ? downloaded
                                                : catalogue.findPresetFile (processor.getProductName(), name);

    if (client.isLoading())
    {
        // A settings load cut short here starts again once this load is done (after the restore
        // when there is one, at once when the preset must come from the service).
        const bool settingsWereLoading = hostState.isUnappliedSettingsLoadRunning();
        hostState.stopLoadSaveThread (loadSaveStopMs);

        if (settingsWereLoading && processor.isMaster())
            client.restartSettingsLoad();
    }

    parts.requestedPresetName = name;

    // Only a download of this very preset makes the request unnecessary; its completion loads it.
    const bool haveFile = file != juce::File() && file.existsAsFile();
    const auto downloadTarget = haveFile ? file
                                         : client.getPresetDownloadTarget (
                                             name, catalogue.getPresetEntry (name)["pack"].toString());

    if (downloadTarget != juce::File() && client.isPresetDownloading (downloadTarget))
        return;

    if (! haveFile)
    {
        catalogue.requestPresetByName (name);
        return;
    }

    auto tree = client.readPresetFile (file);

    if (! tree.isValid())
        return;

    // The restore takes the file as read here (the tree itself changes on its way).
    const HostState::PresetFileRead asRead { file, tree.createCopy() };

    if (force)
        PresetCatalogue::forgetLastRequest();

    // A copy older than the library's (or without a version) is used now and replaced later; the
    // service's own copy would only come again.
    const double fileVersion = tree.hasProperty ("product_version")
                                   ? tree["product_version"].toString().getDoubleValue()
                                   : -1.0;

    if (! isDownload && ! serviceCopy && fileVersion < catalogue.getLibraryVersion (name, tree))
        catalogue.requestPresetByName (name);

    // Silent from the fade until the restore job reports its load: no blip of the old preset between them.
    hostState.beginLoadOnCaller();
    hostState.waitForOutputFade (fadeStepMs, fadeSteps);

    client.mergeHostMeta (tree);
    if (hostState.hasGivenWay())
    {
        hostState.endLoadOnCaller();
        return;
    }
    // The index's entry of the name is another preset's: a service copy leaves it alone.
    if (! serviceCopy)
        catalogue.updatePresetEntry (tree, false);

    hostState.requestRestore (tree, false, asRead);
    hostState.endLoadOnCaller();

    // A load the processor started on its own that the host overtook changed nothing.
    if (hostState.hasGivenWay())
        return;

    serviceCopyLoaded = serviceCopy;

    if (serviceCopy)
    {
        parts.fallbackPresetName.clear();
        return;
    }

    if (hostState.getStateTree().getNumChildren() > 0 || hostState.getStateTree().getNumProperties() > 0)
    {
        parts.fallbackPresetName.clear();
        tree.removeProperty ("state", nullptr);
        catalogue.updatePresetEntry (tree, false);
        processor.catalogueChanged();
    }
    else
    {
        parts.fallbackPresetName = name;
        {
            const juce::ScopedLock sl (processor.getLoadSaveLock());
            parts.presetIndex = catalogue.indexOfPresetName (name);
        }
        hostState.resetMetaAndState();
    }
}
