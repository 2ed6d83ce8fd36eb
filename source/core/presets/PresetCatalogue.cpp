/*
 * Keeps four views of a product's presets in agreement: the files on disk, the sorted name list,
 * the index tree and the content library. Files enter the index through followPresetFiles and
 * addPresetFile, descriptions are merged by updatePresetEntry, and dropEntriesWithoutFiles removes
 * what has gone. Index lookups mostly go by display name, while entries keep the name they were
 * saved under. The name list is touched under the client's load/save lock, and the static
 * functions at the end pass library calls on or give empty results. startSearcher has to run
 * before getSearcher or stopThreads is used.
 */
#include "core/presets/PresetCatalogue.h"

#include "core/presets/PresetFiles.h"
#include "core/presets/PresetScanner.h"
#include "core/presets/PresetSearcher.h"
#include "core/shared/ClampedInt.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "core/shared/ThreadStop.h"
#include "core/shared/SharedConstants.h"
#include "core/state/TreeFiles.h"
#include "library/LibraryManager.h"

namespace
{
// Ignores case, so "ID" and "id" count as the same key when properties are merged.
bool is (const juce::Identifier& key, const char* name)
{
    return key.toString().equalsIgnoreCase (name);
}

/** Keys that never belong in an index entry. */
const char* const droppedEntryKeys[] = {
    "presetGroup", "preset_group", "group", "userEmail", "pluginVersion", "kestrava_asset_id", "kestrava_producer_name"
};

/** The process-wide name of the last preset asked for from the service. */
struct LastRequestedPreset
{
    // Guards name, since catalogues on different threads share this one record.
    juce::SpinLock lock;
    juce::String name;
};

// One record serves all catalogues in the process, so a request made through one of them changes
// what the next request through another does.
LastRequestedPreset& lastRequestedPreset()
{
    static LastRequestedPreset last;
    return last;
}

int positiveModulo (int value, int count)
{
    // In C++ the remainder keeps the sign of the dividend, hence the second step: for -1 and 5, -1
    // + 5 = 4, and 4 % 5 = 4. The count must be above zero.
    return ((value % count) + count) % count;
}

/** The entry of tree whose display name is name; invalid when none. */
juce::ValueTree findEntry (const juce::ValueTree& tree, const juce::String& name)
{
    // Only the entry's side is converted, so the caller has to pass a name that is already in
    // display form. Of several matches the first in tree order is returned.
    for (const auto& child : tree)
        if (makeDisplayName (child["name"].toString()) == name)
            return child;

    return {};
}

/** True when an entry's "path" names no preset file that is there (none, or one that went). */
bool hasNoFile (const juce::ValueTree& entry)
{
    const auto path = makeNativePath (entry["path"].toString());
    // A relative path counts as no file. It is tested before a File is built from it, because File
    // expects an absolute path.
    return path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile();
}

/** Of several copies of one preset the newest wins; of equally new ones the first found. */
juce::File newestOf (const juce::Array<juce::File>& files)
{
    juce::File best;

    for (const auto& f : files)
        if (best == juce::File() || f.getLastModificationTime() > best.getLastModificationTime())
            best = f;

    return best;
}
} // namespace

//==============================================================================
PresetCatalogue::PresetCatalogue (Client& processor, JobClient& jobs, Parts parts)
    : client (processor), jobClient (jobs), presetsTree (parts.presetsTree), packsTree (parts.packsTree),
      presetIndex (parts.presetIndex), fallbackPresetName (parts.fallbackPresetName), shared (parts.shared)
{
}

// Defined here because the header only forward-declares the searcher and the rescanner, and their
// unique_ptr members need the full types to delete them.
PresetCatalogue::~PresetCatalogue() = default;

void PresetCatalogue::setPresetsTree (const juce::ValueTree& tree)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (tree == presetsTree)
        return;

    // Only a tree that holds entries has anything to carry over (the library's lock is not taken for nothing).
    if (tree.isValid() && presetsTree.isValid() && presetsTree.getNumChildren() > 0)
    {
        // A second handle to the same tree: the parameter is const, but what is appended through
        // this handle shows up in the caller's tree.
        auto target = tree;
        const auto carry = [&]
        {
            for (const auto& entry : presetsTree)
            {
                const auto name = makeDisplayName (entry["name"].toString());

                if (name.isEmpty())
                    continue;

                auto kept = findEntry (target, name);

                // A copy is appended because a node has one parent: adding the entry itself would
                // take it out of the tree that this loop is walking. An entry that target already
                // holds keeps its own properties, and only a dead path is replaced by a working
                // one.
                if (! kept.isValid())
                    target.appendChild (entry.createCopy(), nullptr);
                else if (hasNoFile (kept) && ! hasNoFile (entry))
                    kept.setProperty ("path", entry["path"], nullptr);
            }
        };

        if (hasLibrary (shared))
        {
            // The lock covers the whole walk, since target may be the library's own tree, which
            // other threads work on under this lock.
            const juce::ScopedLock sl (getLibraryLock (shared));
            carry();
        }
        else
        {
            carry();
        }
    }

    // Done last, because the carry-over still reads the old tree. The member is a reference, so
    // the processor's own handle changes with it.
    presetsTree = tree;
}

void PresetCatalogue::followPresetFiles (const juce::Array<juce::File>& files)
{
    JUCE_ASSERT_MESSAGE_THREAD

    for (const auto& file : files)
    {
        if (! file.existsAsFile() || ! file.hasFileExtension (PresetFiles::extension))
            continue;

        auto entry = findEntry (presetsTree, makeDisplayName (file.getFileNameWithoutExtension()));

        // An entry whose path still names a file is left alone, even when this file is another
        // copy of the same preset.
        if (! entry.isValid())
            addPresetFile (file);
        else if (hasNoFile (entry))
            entry.setProperty ("path", file.getFullPathName(), nullptr);
    }
}

void PresetCatalogue::startSearcher()
{
    searcher = std::make_unique<PresetSearcher> (*this);
}

bool PresetCatalogue::startContentRescan (int mode)
{
    // Content jobs change the catalogue's presets: the maker's staff only.
    if (! shared.isDeveloperAccount())
        return false;

    if (contentRescanner == nullptr)
        contentRescanner = std::make_unique<Preset_Scanner> (*this);

    // Reached on each call, while the rescanner object itself is made once and reused until
    // deleteContentRescanner.
    contentRescanner->start (mode);
    return true;
}

void PresetCatalogue::stopContentRescanner (int timeoutMs)
{
    // The object stays after its thread has stopped, so getContentRescanner still returns it.
    // Before the first rescan there is nothing to stop.
    if (contentRescanner != nullptr)
        stopThreadWithoutKilling (*contentRescanner, timeoutMs);
}

void PresetCatalogue::stopThreads (int searcherTimeoutMs)
{
    // Needs the searcher made by startSearcher; the pointer is used without a test.
    searcher->stopForGood (searcherTimeoutMs);
}

void PresetCatalogue::deleteContentRescanner()
{
    contentRescanner.reset();
}

//==============================================================================
juce::File PresetCatalogue::findPresetFile (const juce::String& productName, const juce::String& presetName) const
{
    const auto fileName = PresetFiles::cleanName (makeDisplayName (presetName)) + PresetFiles::extension;

    // A name that cleans down to nothing leaves the bare extension, which would search for a file
    // without a name.
    if (fileName == PresetFiles::extension)
        return {};

    // The user's folder comes first and ends the search when it has a match, so a machine-wide
    // copy is used only when the user has none, whatever the dates. Dates decide only between
    // copies below the same root.
    for (const auto& root : { UserPresetsFolder(), MachinePresetsFolder() })
    {
        const auto found = PresetFiles::findFilesNamed (PresetFiles::makeChildInside (root, productName), fileName);

        if (! found.isEmpty())
            return newestOf (found);
    }

    return {};
}

juce::File PresetCatalogue::getPresetFile (const juce::String& name) const
{
    // Narrower than findPresetFile: the name is not put into display form, only the user's folder
    // is searched, and the first match is taken instead of the newest.
    const auto fileName = PresetFiles::cleanName (name) + PresetFiles::extension;

    if (fileName == PresetFiles::extension)
        return {};

    const auto found = PresetFiles::findFilesNamed (
        PresetFiles::makeChildInside (UserPresetsFolder(), client.getProductName()), fileName);
    return found.isEmpty() ? juce::File() : found.getFirst();
}

juce::ValueTree PresetCatalogue::readPresetFile (const juce::File& file)
{
    const auto xml = parseXmlFile (file);
    // Text between the tags is no part of a tree: a root holding only text gives a preset without content,
    // which the preset writer would give back as a file this reader refuses.
    auto tree = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();

    // A root with attributes but no children is refused in the same way as unreadable XML. Callers
    // have to test the result with isValid, and must expect that the file may be gone afterwards.
    if (! tree.isValid() || tree.getNumChildren() == 0)
    {
        juce::Logger::writeToLog ("Preset file " + file.getFullPathName()
                                  + (xml == nullptr ? " is not readable XML" : " holds no preset"));

        // Unreadable: removed, so that the next load asks the service again.
        if (PresetFiles::isDeletablePresetFile (file))
            file.deleteFile();

        return {};
    }

    return tree;
}

juce::File PresetCatalogue::getPresetSaveTarget (const juce::String& name, const juce::String& pack) const
{
    // For other accounts the pack argument is ignored and the save goes to the user pack folder.
    const auto packName = shared.isDeveloperAccount() ? pack : juce::String (PresetFiles::userPackFolder);
    const auto productFolder = PresetFiles::makeChildInside (UserPresetsFolder(), client.getProductName());
    return PresetFiles::makeChildInside (PresetFiles::makeChildInside (productFolder, packName), name,
                                         PresetFiles::extension);
}

juce::StringArray PresetCatalogue::getPackNames() const
{
    // The names come from the library, not from the folders on disk, so without a library the list
    // is empty even when pack folders exist.
    if (auto* library = shared.getLibraryManager())
        return library->listPackNames (client.getProductName());

    return {};
}

juce::StringArray PresetCatalogue::getPackPresetNames (const juce::String& pack) const
{
    return listLibraryPresetNames (shared, client.getProductName(), pack);
}

//==============================================================================
juce::StringArray PresetCatalogue::getPresetNames() const
{
    // The list is copied under the lock, so the caller can walk the result without holding it.
    // Positions in the copy may be out of date once another thread changes the list.
    const juce::ScopedLock sl (client.getLoadSaveLock());
    return presetNames;
}

void PresetCatalogue::setPresetNames (const juce::StringArray& names)
{
    // Replaces the whole list under one lock, so readers see either the old list or the new one.
    const juce::ScopedLock sl (client.getLoadSaveLock());
    presetNames = names;
}

int PresetCatalogue::addPresetName (const juce::String& name)
{
    const juce::ScopedLock sl (client.getLoadSaveLock());

    // This test is case-sensitive, unlike the one in listPresetName: "Pad" and "pad" can both be
    // added here.
    if (! presetNames.contains (name))
    {
        presetNames.add (name);
        presetNames.sortNatural();
    }

    // Looked up after the sort, which may have moved the name: adding "B" to "A", "C" gives 1,
    // although it was appended at 2. Positions held from before the call may no longer fit.
    return presetNames.indexOf (name);
}

void PresetCatalogue::listPresetName (const juce::String& name, bool sort)
{
    const juce::ScopedLock sl (client.getLoadSaveLock());

    if (! presetNames.contains (name, true))
        presetNames.add (name);

    // A caller that adds many names can pass false and call sortPresetNames once at the end,
    // instead of sorting for each name.
    if (sort)
        presetNames.sortNatural();
}

void PresetCatalogue::sortPresetNames()
{
    const juce::ScopedLock sl (client.getLoadSaveLock());
    presetNames.sortNatural();
}

int PresetCatalogue::indexOfPresetName (const juce::String& name) const
{
    const juce::ScopedLock sl (client.getLoadSaveLock());
    // The result is valid for the list as it was under the lock; a later add or sort can shift it.
    return presetNames.indexOf (name, true);
}

int PresetCatalogue::findStepTarget (int direction) const
{
    // Works on a copy, so the load/save lock is not held during the file searches below.
    const auto names = getPresetNames();
    const int count = names.size();

    if (count == 0)
        return -1;

    // The start is settled in steps: the known list position, then the current preset's name, then
    // the fallback name.
    int i = presetIndex;

    if (i < 0)
        i = names.indexOf (client.getPresetName(), true);

    if (i < 0 && fallbackPresetName.isNotEmpty())
        i = names.indexOf (fallbackPresetName, true);

    // Going round at both ends with five names: from 4, a step of +1 gives 5 % 5 = 0, and from 0,
    // a step of -1 gives 4.
    const int start = positiveModulo (i + direction, count);

    // The loop ends after count tries even when no name has a file. With a known start and a step
    // of one, the current preset is tried last, so it is the answer when it alone has a file.
    for (int n = 0, k = start; n < count; ++n, k = positiveModulo (k + direction, count))
        if (findPresetFile (client.getProductName(), names[k]).existsAsFile())
            return k;

    return -1;
}

//==============================================================================

juce::ValueTree PresetCatalogue::getPresetEntry (const juce::String& presetName)
{
    auto name = makeDisplayName (presetName);
    const auto current = client.getPresetName();

    // A name that differs from the current preset's only in case takes the current spelling. The
    // search below is case-sensitive and would otherwise add a second entry for the same preset.
    if (name.equalsIgnoreCase (current) && name != current)
        name = makeDisplayName (current);

    // Entries keep the name their file was saved under; they are found by its display form.
    juce::ValueTree entry;

    for (const auto& child : presetsTree)
    {
        if (makeDisplayName (child["name"].toString()) == name)
        {
            entry = child;
            break;
        }
    }

    // A lookup can therefore change the index: an unknown name gets an entry with nothing but its
    // name. Callers can set properties on the result without testing it.
    if (! entry.isValid())
    {
        entry = juce::ValueTree ("Preset");
        entry.setProperty ("name", name, nullptr);
        presetsTree.appendChild (entry, nullptr);
    }

    return entry;
}

void PresetCatalogue::addPresetFile (const juce::File& file)
{
    const auto xml = parseXmlFile (file);

    if (xml == nullptr)
    {
        // Matches the stored name against the file name exactly, without the display form. The
        // entry is removed even when the file may not be deleted.
        const auto stale = presetsTree.getChildWithProperty ("name", file.getFileNameWithoutExtension());

        if (stale.isValid())
            presetsTree.removeChild (stale, nullptr);

        if (PresetFiles::isDeletablePresetFile (file))
            file.deleteFile();

        return;
    }

    if (xml->getFirstChildElement() == nullptr)
    {
        if (PresetFiles::isDeletablePresetFile (file))
            file.deleteFile();

        return;
    }

    const auto tree = juce::ValueTree::fromXml (*xml);

    // A root without attributes describes no preset to index. The file stays where it is.
    if (tree.getNumProperties() == 0)
        return;

    // The name is taken from "name", then from "preset_name", then from the file's own name, so a
    // file without either attribute can still be listed.
    auto name = tree["name"].toString();

    if (name.isEmpty())
        name = tree["preset_name"].toString();

    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();

    // A loose file in the product's folder goes into its pack.
    auto location = file;
    const auto productFolder = PresetFiles::makeChildInside (UserPresetsFolder(), client.getProductName());

    // Only a file directly in the product folder is moved; one already inside a pack folder stays.
    // The empty File is ruled out first, as it stands for no folder at all.
    if (productFolder != juce::File() && file.getParentDirectory() == productFolder)
    {
        const auto packFolder = PresetFiles::makeChildInside (productFolder,
                                                              tree.getProperty ("pack", "User").toString());

        if (packFolder != juce::File() && packFolder.createDirectory())
        {
            const auto moved = packFolder.getChildFile (file.getFileName());

            // The location changes only when the move succeeded, so the path stored below names
            // the place where the file really is.
            if (file.moveFileTo (moved))
                location = moved;
        }
    }

    auto entry = getPresetEntry (name);
    // The copy overwrites the entry and removes properties the file does not have, an earlier
    // "path" among them. The path is therefore set after this line.
    entry.copyPropertiesAndChildrenFrom (tree, nullptr);

    // Without a path (or a service id) the index tidy would drop the entry of a user preset.
    entry.setProperty ("path", location.getFullPathName(), nullptr);

    // The list holds display names, while the entry keeps the name from the file. Sorting at once
    // can shift positions held by others.
    listPresetName (makeDisplayName (name), true);
}

bool PresetCatalogue::isEntryFileGone (const juce::ValueTree& entry) const
{
    const auto path = makeNativePath (entry["path"].toString());

    // Without an absolute path there is no file to miss, so such an entry is not reported as gone.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;

    const juce::File file (path);

    // The search through the folders comes last and runs only when the stored path has already
    // failed. A copy in either Presets folder is enough to keep the entry.
    return file.hasFileExtension (PresetFiles::extension) && ! file.existsAsFile()
           && ! findPresetFile (client.getProductName(), entry["name"].toString()).existsAsFile();
}

void PresetCatalogue::dropEntriesWithoutFiles()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& tree = presetsTree;

    // Runs backwards because entries are removed on the way: taking out index 1 of three moves
    // index 2 down to 1, and that one has been visited already.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto entry = tree.getChild (i);
        const auto path = makeNativePath (entry["path"].toString());

        // These entries are left as they are: no usable path, a file that is still there, or a
        // path to something other than a preset file.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || juce::File (path).existsAsFile()
            || ! juce::File (path).hasFileExtension (PresetFiles::extension))
            continue;

        const auto name = entry["name"].toString();

        // A file moved to another pack folder keeps its entry.
        if (const auto moved = findPresetFile (client.getProductName(), name); moved.existsAsFile())
        {
            entry.setProperty ("path", moved.getFullPathName(), nullptr);
            continue;
        }

        tree.removeChild (i, nullptr);
        // Taken only for the list change and released at the end of this round, so the file
        // searches of the other entries do not hold up loads and saves.
        const juce::ScopedLock sl (client.getLoadSaveLock());
        presetNames.removeString (makeDisplayName (name), true);
    }
}

void PresetCatalogue::updatePresetEntry (juce::ValueTree preset, bool force)
{
    // Does not wait: while another thread holds the lock, for instance during a restore, the
    // update is dropped and the caller is not told.
    const juce::ScopedTryLock tl (client.getLoadSaveLock());

    if (! tl.isLocked())
        return;

    const auto name = preset["name"].toString();

    // Passes over descriptions of other products, since this index holds one product. A forced
    // update must carry an "id", as it may replace the whole entry.
    if (name.isEmpty() || preset["product_name"].toString() != client.getProductName()
        || (force && ! preset.hasProperty ("id")))
        return;

    auto entry = getPresetEntry (name);

    // Trees compare by node, so this is true when the caller passed the index entry itself. There
    // is nothing to merge then, and the replacement below would empty its own source.
    if (entry == preset)
        return;

    // A missing id reads as -1, which the tests below take as "no id".
    const int entryId = clampedInt (entry, "id", -1);
    const int presetId = clampedInt (preset, "id", -1);

    // The two carry different ids. With 7 in the entry and 9 in the preset, and names equal apart
    // from case, the entry is emptied and takes the preset's content. With 7 and no id, unforced,
    // the code goes on to the merge and the 7 stays.
    if (entryId != -1 && entryId != presetId)
    {
        // The entry was found by display form, so the stored names can still differ. Then the two
        // ids belong to different presets and the entry is kept.
        if (! entry["name"].toString().equalsIgnoreCase (name))
            return;

        if (force || presetId != -1)
        {
            entry.removeAllProperties (nullptr);
            entry.removeAllChildren (nullptr);
            entry.copyPropertiesAndChildrenFrom (preset, nullptr);
            return;
        }
    }

    // For a tree of type "asset" no properties are merged; only the unwanted keys are removed and
    // the client is told.
    if (! preset.hasType ("asset"))
    {
        for (int i = 0; i < preset.getNumProperties(); ++i)
        {
            const auto key = preset.getPropertyName (i);
            const auto& value = preset.getProperty (key);

            if (is (key, "state") || is (key, "dirty"))
                continue;

            // An empty name would make the entry impossible to find by name.
            if ((is (key, "name") || is (key, "preset_name")) && value.toString().isEmpty())
                continue;

            if (is (key, "id"))
            {
                const int currentId = clampedInt (entry, "id", -1);

                // An entry without an id takes the preset's, say 12. A preset without one leaves
                // an existing 12 in place.
                if (presetId != -1 && (force || ! entry.hasProperty ("id") || currentId == -1))
                    entry.setProperty ("id", value, nullptr);

                continue;
            }

            if (is (key, "owned"))
            {
                // Ownership is only ever raised here.
                if (! (bool) entry.getProperty ("owned", false) && (bool) value)
                    entry.setProperty ("owned", true, nullptr);

                continue;
            }

            if (is (key, "download_link") && value.toString().endsWith ("fx"))
                continue;

            // Compared as text, so the number 5 and the text "5" count as equal and the stored
            // value keeps its type.
            if (entry[key].toString() != value.toString())
                entry.setProperty (key, value, nullptr);
        }
    }

    for (const auto* key : droppedEntryKeys)
        entry.removeProperty (key, nullptr);

    // Called with the load/save lock still held. The lock is re-entrant for this thread, but a
    // client that waits here for another thread needing it would deadlock.
    client.catalogueChanged();
}

juce::ValueTree PresetCatalogue::addPresetsToLibrary()
{
    if (auto* library = shared.getLibraryManager())
    {
        for (const auto& entry : presetsTree)
        {
            const auto pack = entry["pack"].toString();

            // A nameless pack would only be an empty record in the library.
            if (pack.isNotEmpty())
                library->getPack (client.getProductName(), pack).getOrCreateChildWithName ("presets", nullptr);
        }
    }

    return packsTree;
}

void PresetCatalogue::refreshPresetFolders()
{
    // Does nothing before startSearcher has run or when the client is not the master. The searcher
    // is tested first because the next condition reads through it.
    if (searcher != nullptr && searcher->catalogue.get() != nullptr && client.isMaster())
        searcher->startJob (PresetSearcher::foldersMode, juce::Thread::Priority::normal);
}

void PresetCatalogue::requestPresetByName (const juce::String& name)
{
    {
        auto& last = lastRequestedPreset();
        // The spin lock covers only the comparison and the store. It is released before the index
        // lookup and the client call, which could take long while other threads spin.
        const juce::SpinLock::ScopedLockType sl (last.lock);

        // The second request for one name in a row is dropped; a third goes through.
        if (name == last.name)
        {
            last.name.clear();
            return;
        }

        // Only the latest name is kept, so requests for A, B and A again all go through.
        last.name = name;
    }

    // An unknown name gets a new index entry here, and the request then goes out with an empty
    // pack.
    client.requestPresetDownload (name, getPresetEntry (name)["pack"].toString());
}

void PresetCatalogue::handleDownloadFailure (const juce::String& name, const juce::ValueTree& reply)
{
    auto& refreshing = refreshingPresetName;

    // Background updates fail quietly: the copy at hand is used.
    if (refreshing.isEmpty() || ! refreshing.equalsIgnoreCase (makeDisplayName (name)))
        return;

    // A name from outside is cut so that the message stays short.
    const auto shown = shortenedForMessage (refreshing);
    // Ends the wait, so a further failure for the same name stays quiet. The text for the message
    // was copied just before.
    refreshing.clear();

    const auto status = clampedInt (reply, "download_status", 0);
    juce::String why;

    // The order matters: a missing status reads as 0 and counts as no connection, and the damage
    // flag is tested before the status codes, so a reply with status 200 and the flag set is
    // reported as damaged.
    if (status == 0)
        why = "The server could not be reached to refresh \"" + shown + "\"";
    else if ((bool) reply["damaged"])
        why = "The server's copy of \"" + shown + "\" is damaged";
    else if (status == 404)
        why = "The server does not know \"" + shown + "\"";
    else
        why = "The server refused \"" + shown + "\" (" + reply["error_message"].toString() + ")";

    tellMusician (why + ". Your copy is kept.");
}

void PresetCatalogue::tellMusician (const juce::String& text)
{
    // There is room for one message: a newer one replaces a notice that has not been read yet.
    if (noticeReaders > 0)
        notice = text;
    else
        showDisplayMessage (text);
}

juce::String PresetCatalogue::takeNotice()
{
    // Returns the text and leaves the member empty in one step, so a second call gives nothing.
    return std::exchange (notice, {});
}

void PresetCatalogue::forgetLastRequest()
{
    auto& last = lastRequestedPreset();
    const juce::SpinLock::ScopedLockType sl (last.lock);
    // With the stored name empty, the next request for a named preset matches nothing and is sent,
    // even for the name asked for last.
    last.name.clear();
}

double PresetCatalogue::getLibraryVersion (const juce::String& name, const juce::ValueTree& file) const
{
    if (auto* library = shared.getLibraryManager())
    {
        // The entry is the library's own, which the preset index fills in on its worker under this lock.
        const juce::ScopedLock sl (library->libraryLock);
        const auto entry = library->findPreset (client.getProductName(), name);
        // A namesake (another account's preset, or its copy from the service) is no newer copy of this file:
        // asking the service for the name would write its preset over the musician's file. A library preset
        // with an id is this file's only when the file carries the same id.
        const int entryId = clampedInt (entry, "id", -1);
        // With 7 in the library and no id in the file, 7 differs from -1 and the answer is 0. With
        // 7 in both, the version is read. A library preset without an id passes this test too.
        if (entryId > 0 && entryId != clampedInt (file, "id", -1))
            return 0.0;

        if (entry.hasProperty ("product_version"))
            return entry["product_version"].toString().getDoubleValue();
    }

    return 0.0;
}

//==============================================================================
PresetCatalogue::LibraryPtr PresetCatalogue::createLibrary()
{
    // The deleter is a plain function made here, where LibraryManager is complete, so the owner of
    // the pointer can destroy it knowing only the forward declaration.
    return { new LibraryManager(), [] (LibraryManager* library) { delete library; } };
}

bool PresetCatalogue::hasLibrary (const MySharedData& shared)
{
    return shared.getLibraryManager() != nullptr;
}

bool PresetCatalogue::isLibraryLoaded (const MySharedData& shared)
{
    auto* library = shared.getLibraryManager();
    // A library can exist before its content has been loaded, so this is a stronger test than
    // hasLibrary.
    return library != nullptr && library->isLoaded();
}

juce::ValueTree PresetCatalogue::getLibraryPresetTree (const MySharedData& shared, const juce::String& productName)
{
    if (auto* library = shared.getLibraryManager())
        return library->getPresetTree (productName);

    return {};
}

juce::CriticalSection& PresetCatalogue::getLibraryLock (const MySharedData& shared)
{
    // The assertion works in debug builds only. Callers test hasLibrary first, as setPresetsTree
    // does, because there is no lock to return without a library.
    jassert (hasLibrary (shared));
    return shared.getLibraryManager()->libraryLock;
}

juce::StringArray PresetCatalogue::listLibraryPresetNames (const MySharedData& shared, const juce::String& productName,
                                                           const juce::String& pack)
{
    if (auto* library = shared.getLibraryManager())
        return library->listPresetNames (productName, pack);

    return {};
}

void PresetCatalogue::updateLibrarySample (const MySharedData& shared, const juce::ValueTree& info)
{
    // Without a library the description is dropped, not kept for later.
    if (auto* library = shared.getLibraryManager())
        library->updateSample (info);
}

bool PresetCatalogue::isLibrarySampleOwned (const MySharedData& shared, int id)
{
    auto* library = shared.getLibraryManager();
    // False also when there is no library, so it does not prove that the sample is not owned.
    return library != nullptr && library->isSampleOwned (id);
}

juce::ValueTree PresetCatalogue::getLibrarySample (const MySharedData& shared, int id)
{
    if (auto* library = shared.getLibraryManager())
        return library->getSampleById (id);

    return {};
}
