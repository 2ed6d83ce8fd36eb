/*
 * Runs long jobs over many presets on a low-priority background thread: refreshing them from the
 * service, fetching a pack, and exporting packs as folders and zip archives. A job is chosen by
 * start and carried out by run. Processor state is touched mostly through withProcessor, which
 * runs a function on the message thread and waits for it, while loads are followed by polling the
 * job client. Nearly every step returns false once the thread has to stop, and the jobs then end
 * early. Export copies files first and zips only after all packs have been gone through.
 */
#include "core/presets/PresetScanner.h"

#include "core/shared/DisplayMessage.h"
#include "core/shared/MessageThreadCall.h"
#include "core/shared/MySharedData.h"
#include "core/presets/PresetFiles.h"
#include "core/shared/SharedConstants.h"
#include "core/shared/ThreadStop.h"
#include "core/state/TreeFiles.h"
#include "core/presets/PresetCatalogue.h"

#include <mutex>

std::atomic<int> Preset_Scanner::waitStepMs { 100 };

namespace
{
/** Looks for the start of a load before a job goes on without it. */
constexpr int loadStartLooks = 31;
/** Quiet looks in a row that end the wait after a load. */
constexpr int quietLooks = 25;
/** Step of job 2's waits while the processor is busy. */
constexpr int busyStepMs = 30;

juce::File desktop()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
}

/** folder / each segment of a relative path, every segment through makeChildInside; an empty File
    when a segment is left with nothing. */
juce::File childInside (juce::File folder, const juce::String& relativePath)
{
    // Backslashes count as separators too, and empty pieces are dropped: "a\b//c.fx" becomes a, b,
    // c.fx.
    auto segments = juce::StringArray::fromTokens (relativePath.replaceCharacter ('\\', '/'), "/", {});
    segments.removeEmptyStrings();

    // An empty path must not yield the folder itself, which a caller would then take for a file
    // target.
    if (segments.isEmpty())
        return {};

    for (const auto& segment : segments)
    {
        folder = PresetFiles::makeChildInside (folder, segment);

        if (folder == juce::File())
            return {};
    }

    return folder;
}

/** The data folder (user or machine-wide) that holds file; an empty File for any other place. */
juce::File dataRootOf (const juce::File& file)
{
    for (const auto& root : { UserDataFolder(), MachineDataFolder() })
        if (file.isAChildOf (root))
            return root;

    return {};
}

/** Copies source to target through a temporary file; false when it could not. */
bool copyThroughTemporaryFile (const juce::File& source, const juce::File& target)
{
    juce::FileInputStream in (source);

    if (! in.openedOk())
        return false;

    // A copy with fewer bytes than the source counts as failed, so a read that breaks off is not
    // taken for a complete file.
    return writeBytesThroughTemporaryFile (target, [&in, &source] (juce::OutputStream& out)
                                           { return out.writeFromInputStream (in, -1) == source.getSize(); });
}
} // namespace

//==============================================================================
Preset_Scanner::Preset_Scanner (PresetCatalogue& owner)
    : juce::Thread ("QM Content RESCANNER"), brokenClipList (desktop().getChildFile ("broken clip list.txt")),
      packInstallerFolder (desktop().getChildFile ("pack_installers")), catalogue (owner), jobs (owner.getJobClient()),
      weakCatalogue (&owner)
{
    // Each scanner begins with an empty list, whatever an earlier one left on the desktop.
    brokenClipList.deleteFile();
    brokenClipList.create();
}

Preset_Scanner::~Preset_Scanner()
{
    // The thread uses the members below and the catalogue, so it has to end before they are
    // destroyed.
    stopThreadWithoutKilling (*this, stopTimeoutMs);
}

void Preset_Scanner::start (int newMode)
{
    // The running job reads productName without a lock, so it is stopped before the name and the
    // mode change.
    if (isThreadRunning())
        stopThreadWithoutKilling (*this, stopTimeoutMs);

    productName = catalogue.getClient().getProductName();
    mode = newMode;
    startThread (juce::Thread::Priority::low);
}

juce::File Preset_Scanner::getProductExportFolder() const
{
    // "Soft Keys" exports to a folder named "Soft_Keys"; the result is an empty File when no
    // folder can be formed from the name.
    return PresetFiles::makeChildInside (packInstallerFolder, productName.replaceCharacter (' ', '_'));
}

//==============================================================================
void Preset_Scanner::run()
{
    switch (mode.load())
    {
        case refreshCurrentMode: refreshCurrent(); break;
        case refreshAllMode: refreshAll(); break;
        case downloadPackMode: downloadAllPackPresets(); break;
        case exportAllMode: exportAll(); break;
        case exportCurrentMode:
        {
            // The name is read on the message thread, and nothing is exported when that call did
            // not run.
            juce::String name;
            if (withProcessor ([&name] (PresetCatalogue& c) { name = c.getClient().getPresetName(); }))
                exportPreset (name);
            break;
        }
        default: break;
    }
}

bool Preset_Scanner::withProcessor (std::function<void (PresetCatalogue&)> call)
{
    // The call may use this thread's locals: once the wait is over (or given up) it never runs.
    struct Pending
    {
        std::mutex lock;
        bool abandoned = false;
        bool ran = false;
        std::function<void (PresetCatalogue&)> call;
    };

    // Shared ownership keeps this alive for a message that is delivered after the wait has timed
    // out and this method has returned.
    auto pending = std::make_shared<Pending>();
    pending->call = std::move (call);

    const bool finished = callOnMessageThreadAndWait (
        [weak = weakCatalogue, pending]
        {
            // The lock is held during the whole call. If the wait runs out in the middle of it,
            // this method blocks below until the call is done, so the caller's locals stay valid.
            const std::lock_guard<std::mutex> sl (pending->lock);

            if (auto* p = weak.get(); p != nullptr && ! pending->abandoned)
            {
                pending->call (*p);
                pending->ran = true;
            }
        },
        stopTimeoutMs);

    const std::lock_guard<std::mutex> sl (pending->lock);
    pending->abandoned = true;
    // False does not prove that the call had no effect: it may have run and the thread been told
    // to stop meanwhile.
    return finished && pending->ran && ! threadShouldExit();
}

bool Preset_Scanner::pause (int ms)
{
    // The thread's wait gives true when it is woken early, so true here means the full time has
    // passed and no stop was requested.
    return ! wait (ms) && ! threadShouldExit();
}

bool Preset_Scanner::waitWhileBusy (int ms)
{
    while (jobs.isBusy())
        if (! pause (ms))
            return false;

    return ! threadShouldExit();
}

bool Preset_Scanner::refreshCurrent()
{
    jobs.requestPresetFromServer (true);

    if (threadShouldExit())
        return false;

    jobs.refreshAssetInfo (true);

    // The replies are applied on the message thread: the next step sees them.
    return withProcessor ([] (PresetCatalogue&) {});
}

// Starts the load on the message thread, then watches it in three stages: wait for it to begin,
// wait while it is busy, and wait until things have stayed quiet. False means that the load could
// not be started or the wait was interrupted, not that the preset was bad.
bool Preset_Scanner::loadPresetAndWait (const juce::String& name)
{
    if (! withProcessor ([name] (PresetCatalogue& c) { c.getJobClient().loadPreset (name, false); }))
        return false;

    const int step = juce::jmax (1, waitStepMs.load());
    bool started = false;

    // At the default step of 100 ms this allows about 3.1 seconds for a start.
    for (int look = 0; look < loadStartLooks && ! started; ++look)
    {
        started = jobs.isBusy();

        if (! started && ! pause (step))
            return false;
    }

    // No visible start is not a failure: the load is not forced, so a preset that is already
    // current may need none.
    if (! started)
        return ! threadShouldExit();

    if (! waitWhileBusy (step))
        return false;

    // A load can set off downloads or further work a moment later, so a single quiet look is not
    // enough. At 100 ms per step, 25 looks take about 2.5 seconds, and activity after 24 of them
    // starts the count again from zero.
    for (int quiet = 0; quiet < quietLooks;)
    {
        if (! pause (step))
            return false;

        quiet = jobs.isBusy() || jobs.isDownloading() ? 0 : quiet + 1;
    }

    return true;
}

//==============================================================================
void Preset_Scanner::refreshAll()
{
    // This is a copy, so names added or sorted in during the run do not shift the positions walked
    // here.
    const auto names = catalogue.getPresetNames();
    const int count = names.size();
    juce::String last;

    for (int x = 1; x <= count && ! threadShouldExit(); ++x)
    {
        const auto& name = names[x - 1];
        showDisplayMessage ("REFRESH - " + name + " " + juce::String (x * 100.0 / count, 1));

        // Only a repeat directly after the same name is skipped; that is also why last is set
        // before the load.
        if (name.isEmpty() || name == last)
            continue;

        last = name;

        // False means the thread should stop or the processor could not be reached, so the whole
        // job ends rather than going on to the next name.
        if (! loadPresetAndWait (name) || ! refreshCurrent())
            return;

        resaveAndUpload (true);
    }
}

void Preset_Scanner::downloadAllPackPresets()
{
    juce::String pack;

    // The pack is that of the preset loaded now, read from the processor's metadata.
    if (! withProcessor ([&pack] (PresetCatalogue& c) { pack = c.getJobClient().getMeta()["pack"].toString(); }))
        return;

    const auto reply = client.fetch (API_Adaptor::makeAddress ("presets/get_pack/")
                                         .withParameter ("product_name", productName)
                                         .withParameter ("pack_name", pack),
                                     true);
    // Without a "presets" child this is an invalid tree with no properties or children, so both
    // loops below do nothing.
    const auto list = reply.tree.getChildWithName ("presets");

    // The service lists the names as values, or as preset descriptions with a "name".
    juce::StringArray names;
    for (int i = 0; i < list.getNumProperties(); ++i)
        names.add (list[list.getPropertyName (i)].toString());
    for (const auto& preset : list)
        names.add (preset["name"].toString());
    names.removeEmptyStrings();

    for (const auto& name : names)
    {
        // The waits around each step keep one preset's load and refresh from overlapping the next,
        // since the processor holds a single current preset.
        if (! waitWhileBusy (busyStepMs) || ! loadPresetAndWait (name) || ! waitWhileBusy (busyStepMs)
            || ! refreshCurrent() || ! waitWhileBusy (busyStepMs))
            return;
    }
}

// Copies one preset and its media clip into the export folder of its pack. The folder a preset
// lies in decides its pack; if its own data names another, it is loaded, corrected and saved
// before the copy.
void Preset_Scanner::exportPreset (const juce::String& name)
{
    juce::String entryPack;
    juce::ValueTree asset;

    if (! withProcessor (
            [&entryPack, &asset, name] (PresetCatalogue& c)
            {
                const auto entry = c.getPresetEntry (name);
                entryPack = entry.getProperty ("pack", "User").toString();
                // The copy is taken on the message thread, so this thread can read the asset later
                // while the index changes.
                asset = entry.getChildWithName ("asset").createCopy();
            }))
        return;

    auto file = catalogue.findPresetFile (productName, name);
    const auto root = dataRootOf (file);
    const auto pack = file.getParentDirectory().getFileName();

    // A preset lying directly in the product's folder has that folder's name as its pack, so it is
    // left out like the "User" ones.
    if (! file.existsAsFile() || root == juce::File() || pack.isEmpty() || pack == productName || pack == "User")
        return;

    // Paths from the data folder that holds the file, so a machine-wide preset lands inside too.
    const auto packFolder = PresetFiles::makeChildInside (getProductExportFolder(), pack);
    const auto target = childInside (packFolder, file.getRelativePathFrom (root));

    // An already exported file is kept, so repeating an export adds only presets that are not
    // there yet. To export a changed preset again, its old copy has to be removed first.
    if (packFolder == juce::File() || target == juce::File() || target.existsAsFile())
        return;

    // The file must name its folder as its pack before it is shipped in that pack.
    if (entryPack.isEmpty() || entryPack != pack)
    {
        if (! loadPresetAndWait (name))
            return;

        bool resave = false;

        if (! withProcessor (
                [&resave, pack] (PresetCatalogue& c)
                {
                    // The index may lag behind the file, so the loaded metadata is asked again and
                    // the preset is saved only when that differs as well.
                    const auto loadedPack = c.getJobClient().getMeta().getProperty ("pack", "User").toString();

                    if (loadedPack.isEmpty() || loadedPack != pack)
                    {
                        c.getJobClient().getMeta().setProperty ("pack", pack, nullptr);
                        resave = true;
                    }
                }))
            return;

        if (resave)
        {
            resaveAndUpload (false);

            // The save may have written to another place, so the file is looked up again; if none
            // is found, the earlier one is shipped.
            if (const auto saved = catalogue.findPresetFile (productName, name); saved.existsAsFile())
                file = saved;
        }
    }

    if (threadShouldExit() || ! target.getParentDirectory().createDirectory()
        || ! copyThroughTemporaryFile (file, target))
        return;

    const auto media = API_Adaptor::getLocalFileForURL (juce::URL (asset["download_link"].toString()), false);

    if (! media.existsAsFile())
        jobs.downloadClip (asset.getProperty ("id", -1));

    // The disk is asked a second time, so a clip that downloadClip has put in place by now is
    // included. Media outside both data folders is not copied, as it has no relative path to keep.
    if (const auto mediaRoot = dataRootOf (media); media.existsAsFile() && mediaRoot != juce::File())
    {
        const auto mediaTarget = childInside (packFolder, media.getRelativePathFrom (mediaRoot));

        // Presets of a pack may share a clip; the first one copies it and the others find it
        // there.
        if (mediaTarget != juce::File() && ! mediaTarget.existsAsFile()
            && mediaTarget.getParentDirectory().createDirectory())
            copyThroughTemporaryFile (media, mediaTarget);
    }
}

void Preset_Scanner::exportAll()
{
    juce::ValueTree packs;

    // The packs are copied on the message thread, because the loop below runs for a long time
    // while the originals may change.
    if (! withProcessor ([&packs] (PresetCatalogue& c) { packs = c.addPresetsToLibrary().createCopy(); }))
        return;

    const bool haveLibrary = PresetCatalogue::hasLibrary (catalogue.getSharedData());

    for (const auto& pack : packs)
    {
        const auto packName = pack["name"].toString();

        if (packName.isEmpty() || packName == "User" || ! haveLibrary)
            continue;

        const auto names = PresetCatalogue::listLibraryPresetNames (catalogue.getSharedData(), productName, packName);

        for (int x = 0; x < names.size(); ++x)
        {
            if (threadShouldExit())
                return;

            // The percentage counts finished presets: four names show 0.0, 25.0, 50.0 and 75.0.
            showDisplayMessage ("EXPORT - " + packName + " : " + names[x] + " "
                                + juce::String (x * 100.0 / names.size(), 1) + "%");
            exportPreset (names[x]);
        }
    }

    if (! threadShouldExit())
        zipExport();
}

void Preset_Scanner::zipExport()
{
    const auto folder = getProductExportFolder();

    if (folder == juce::File() || ! folder.createDirectory())
        return;

    // Only directories are listed, so archives from an earlier run, which lie beside the pack
    // folders, are not packed again.
    for (const auto& packFolder : folder.findChildFiles (juce::File::findDirectories, false, "*"))
    {
        juce::ZipFile::Builder builder;

        for (const auto& file : packFolder.findChildFiles (juce::File::findFiles, true, "*"))
        {
            if (threadShouldExit())
                return;

            // Zip entries use forward slashes on every platform, and paths are relative to the
            // pack folder, so its own name does not appear in them. Level 9 is the strongest
            // compression.
            builder.addFile (file, 9, file.getRelativePathFrom (packFolder).replaceCharacter ('\\', '/'));
        }

        const auto archive = folder.getChildFile (packFolder.getFileName() + ".zip");
        writeBytesThroughTemporaryFile (archive, [&builder] (juce::OutputStream& out)
                                        { return builder.writeToStream (out, nullptr); });
    }
}

// Saves the processor's current preset and, if asked, sends it to the service. Saving happens on
// the message thread, the upload on this one, so a slow transfer does not hold up the interface.
void Preset_Scanner::resaveAndUpload (bool upload)
{
    juce::ValueTree metaCopy;
    juce::File file;

    if (! withProcessor (
            [upload, &metaCopy, &file] (PresetCatalogue& c)
            {
                auto& processor = c.getJobClient();

                if (upload)
                    processor.onPresetExport (true);

                // After a failed save the file variable stays empty, and the check below then
                // skips the upload.
                if (processor.savePresetFile())
                {
                    // The upload gets a snapshot, since the live metadata may change as soon as
                    // this call returns.
                    metaCopy = processor.getMeta().createCopy();
                    file = c.getPresetFile (c.getClient().getPresetName());
                }
            }))
        return;

    // The reply reaches the processor's reply table, which updates the index and says "Preset Saved".
    if (upload && file.existsAsFile())
        jobs.uploadPreset (metaCopy, file);
}
