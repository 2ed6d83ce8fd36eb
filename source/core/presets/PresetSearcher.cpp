#include "core/presets/PresetSearcher.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "core/presets/FactoryPresets.h"
#include "core/presets/PresetCatalogue.h"
#include "core/presets/PresetFiles.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "core/shared/ThreadStop.h"
#include "core/state/TreeFiles.h"

namespace
{
constexpr int searchTimerMs = 400;
// A job stops within one preset file; a loaded machine can take seconds over one.
constexpr int destructorStopMs = 10000;
/** How long the index job waits for the library reader before it works on what is there. */
constexpr int libraryWaitMs = 5000;

/*  What the index takes from a preset file, kept for the process: every instance's index job reads the same
    files, and parsing one makes a pooled identifier (a process-wide lock) of every name in it, so instances
    starting side by side spent most of their start-up waiting on each other. A file is read again when its
    size, its time (to the nanosecond, where the framework's is in whole seconds) or its identity changes (a
    write through a temporary file makes a new one). One file is read at a time; the others wait for it and take its result. Nothing kept
    here is a tree: it outlives the framework's leak counters.
*/
class IndexedFiles
{
public:
    struct Found
    {
        juce::NamedValueSet properties; ///< the root's, "state" aside, with "pack"
        juce::ValueTree asset;          ///< the "asset" child (a tree of its own), invalid when none
    };

    /** Whether the file holds a preset that parses; found gets a copy of what it holds. Any thread. */
    bool read (const juce::File& file, Found& found)
    {
        const auto size = file.getSize();
        const auto identity = file.getFileIdentifier();
        std::error_code error;
        const auto modified = (juce::int64) std::filesystem::last_write_time (file.getFullPathName().toStdString(),
                                                                              error)
                                  .time_since_epoch()
                                  .count();
        const std::lock_guard<std::mutex> lock (mutex);
        if (files.size() >= maxFiles)
            files.clear();
        auto& known = files[file.getFullPathName().toStdString()];

        if (! known.valid || error || known.size != size || known.modified != modified || known.identity != identity)
        {
            known = {};
            known.size = size;
            known.modified = modified;
            known.identity = identity;

            if (const auto xml = parseXmlFile (file))
            {
                const auto preset = juce::ValueTree::fromXml (*xml);
                for (int i = 0; i < preset.getNumProperties(); ++i)
                    if (const auto name = preset.getPropertyName (i); name.toString() != "state")
                        known.properties.set (name, preset.getProperty (name));
                known.properties.set ("pack", file.getParentDirectory().getFileName());
                if (const auto asset = preset.getChildWithName ("asset"); asset.isValid())
                    known.asset = asset.toXmlString();
                known.parsed = true;
            }
            known.valid = true;
        }

        found.properties = known.properties;
        found.asset = known.asset.isEmpty() ? juce::ValueTree() : juce::ValueTree::fromXml (known.asset);
        return known.parsed;
    }

private:
    struct Entry
    {
        juce::int64 size = -1, modified = 0;
        juce::uint64 identity = 0;
        bool valid = false, parsed = false;
        juce::NamedValueSet properties;
        juce::String asset;
    };
    static constexpr size_t maxFiles = 100000;
    std::mutex mutex;
    std::map<std::string, Entry> files;
};

IndexedFiles& getIndexedFiles()
{
    static IndexedFiles files;
    return files;
}
} // namespace

PresetSearcher::PresetSearcher (PresetCatalogue& owner)
    : juce::Thread ("Preset Searching"), catalogue (&owner), sharedData (MySharedData::getInstance())
{
    startTimer (searchTimerMs);
}

PresetSearcher::~PresetSearcher()
{
    stopForGood (destructorStopMs);
}

bool PresetSearcher::stopForGood (int timeoutMs)
{
    {
        const juce::ScopedLock sl (startLock);
        stoppedForGood = true;
    }
    stopTimer();
    return stopThreadWithoutKilling (*this, timeoutMs);
}

bool PresetSearcher::startJob (int newMode, juce::Thread::Priority priority)
{
    const juce::ScopedLock sl (startLock);

    auto* c = catalogue.get();

    if (c == nullptr || stoppedForGood || isThreadRunning())
        return false;

    productName = c->getClient().getProductName();
    mode = newMode;
    return startThread (priority);
}

void PresetSearcher::timerCallback()
{
    auto* c = catalogue.get();

    if (c == nullptr)
        return;

    if (! c->getClient().isMaster() || indexBuilt)
    {
        stopTimer();
        return;
    }

    startJob (indexMode, juce::Thread::Priority::low);
}

void PresetSearcher::run()
{
    switch (mode.load())
    {
        case searchMode: search(); break;
        case foldersMode: normaliseFolders(); break;
        case indexMode: rebuildPresetIndex(); break;
        default: break;
    }
}

//==============================================================================
void PresetSearcher::rebuildPresetIndex()
{
    if (indexBuilt || ! PresetCatalogue::hasLibrary (*sharedData))
        return;

    // Entries that the reader has not put in yet would be tidied as missing.
    for (int waited = 0;
         ! PresetCatalogue::isLibraryLoaded (*sharedData) && waited < libraryWaitMs && ! threadShouldExit();
         waited += 20)
        juce::Thread::sleep (20);

    auto tree = PresetCatalogue::getLibraryPresetTree (*sharedData, productName);

    // The presets that ship with the program are listed even before anything loaded one.
    {
        const juce::ScopedLock sl (PresetCatalogue::getLibraryLock (*sharedData));
        FactoryPresets::addToIndex (tree, productName);
    }

    // The tree is the library's, which the message thread reads and the reader writes under its lock: each
    // entry is read and written under it, and the preset files are read without it.
    for (int i = 0; ! threadShouldExit(); ++i)
    {
        juce::ValueTree entry;
        {
            const juce::ScopedLock sl (PresetCatalogue::getLibraryLock (*sharedData));
            if (i >= tree.getNumChildren())
                break;
            entry = tree.getChild (i);
            if (entry.hasProperty ("id"))
                continue;
        }

        indexEntry (entry);
    }

    if (threadShouldExit())
        return;

    tidyPresetTree();

    if (threadShouldExit())
        return;

    indexBuilt = true;

    if (auto* c = catalogue.get())
        c->getClient().catalogueChanged();
}

void PresetSearcher::indexEntry (juce::ValueTree entry)
{
    auto* c = catalogue.get();
    auto& libraryLock = PresetCatalogue::getLibraryLock (*sharedData);
    const auto name = [&]
    {
        const juce::ScopedLock sl (libraryLock);
        return entry["name"].toString();
    }();

    if (c == nullptr || name.isEmpty())
        return;

    const auto file = c->findPresetFile (productName, name);

    if (! file.existsAsFile())
        return;

    IndexedFiles::Found preset;

    if (! getIndexedFiles().read (file, preset))
        return;

    {
        const juce::ScopedLock sl (libraryLock);
        entry.removeProperty ("state", nullptr);

        for (const auto& property : preset.properties)
            if (! entry.hasProperty (property.name))
                entry.setProperty (property.name, property.value, nullptr);

        entry.getOrCreateChildWithName ("asset", nullptr);
    }

    if (preset.asset.isValid())
        c->getClient().applyOwnershipFromIndex (name, preset.asset);
}

void PresetSearcher::tidyPresetTree()
{
    if (! PresetCatalogue::hasLibrary (*sharedData))
        return;

    const juce::ScopedLock sl (PresetCatalogue::getLibraryLock (*sharedData));
    auto tree = PresetCatalogue::getLibraryPresetTree (*sharedData, productName);
    juce::StringArray seen;

    for (int i = tree.getNumChildren(); --i >= 0 && ! threadShouldExit();)
    {
        auto entry = tree.getChild (i);
        const auto name = makeDisplayName (entry["name"].toString());

        if (name.isEmpty())
        {
            tree.removeChild (i, nullptr);
            continue;
        }

        entry.removeProperty ("state", nullptr);
        const auto pack = entry["pack"].toString();

        // An entry is removed for one reason only; a removed entry's key is not remembered, so it
        // never takes a valid entry with it as a "duplicate".
        if (pack.equalsIgnoreCase (productName))
        {
            const auto path = makeNativePath (entry["path"].toString());

            if (juce::File::isAbsolutePath (path))
            {
                const juce::File file (path);

                if (PresetFiles::isDeletablePresetFile (file) && file.existsAsFile())
                    file.deleteFile();
            }

            tree.removeChild (i, nullptr);
        }
        else if (! entry.hasProperty ("id") && ! entry.hasProperty ("path"))
        {
            tree.removeChild (i, nullptr);
        }
        else if (auto* c = catalogue.get(); c != nullptr && c->isEntryFileGone (entry))
        {
            tree.removeChild (i, nullptr);
        }
        else if (seen.contains (name + pack))
        {
            tree.removeChild (i, nullptr);
        }
        else
        {
            seen.add (name + pack);
        }
    }
}

//==============================================================================
void PresetSearcher::normaliseFolders()
{
    if (catalogue.get() == nullptr || ! PresetCatalogue::hasLibrary (*sharedData))
        return;

    auto tree = PresetCatalogue::getLibraryPresetTree (*sharedData, productName);

    if (threadShouldExit())
        return;

    const auto userFolder = UserPresetsFolder();

    if (userFolder.existsAsFile())
        userFolder.deleteFile();

    userFolder.createDirectory();

    normalisePresetFolder (PresetFiles::makeChildInside (MachinePresetsFolder(), productName));
    normalisePresetFolder (PresetFiles::makeChildInside (userFolder, productName));

    // The message thread reads the "presets" tree, so it takes the library's tree there.
    juce::MessageManager::callAsync (
        [weak = catalogue, tree]
        {
            if (auto* c = weak.get())
                c->setPresetsTree (tree);
        });

    if (auto* c = catalogue.get())
        c->sortPresetNames();

    mode = idleMode;
}

void PresetSearcher::normalisePresetFolder (const juce::File& folder)
{
    PresetCatalogue::getLibraryPresetTree (*sharedData, productName);

    for (const auto& file : PresetFiles::findAllPresetFiles (folder))
    {
        if (threadShouldExit())
            return;

        if (! file.existsAsFile())
            continue;

        const auto base = file.getFileNameWithoutExtension();
        const auto display = makeDisplayName (base);

        if (base != display)
        {
            const auto target = PresetFiles::makeChildInside (file.getParentDirectory(), display,
                                                              PresetFiles::extension);

            // A musician's file beside its display-named twin keeps its own name: it may hold other work.
            if (target != juce::File())
            {
                if (! target.exists())
                    file.moveFileTo (target);
                else if (PresetFiles::isDeletablePresetFile (file))
                    file.deleteFile();
            }
        }

        if (auto* c = catalogue.get())
            c->listPresetName (makeDisplayName (display), false);
    }
}

//==============================================================================
void PresetSearcher::search()
{
    auto* c = catalogue.get();

    if (c == nullptr)
        return;

    static const char* const keys[] = { "name", "group", "comments", "tags", "title", "preset_name", "pack_name" };
    juce::StringArray words;
    words.addTokens (query.search, " \t\r\n", "\"");
    words.removeEmptyStrings();

    if (words.isEmpty())
        return;

    const auto presets = c->getPresetsTree();

    for (const auto& child : presets)
    {
        if (threadShouldExit())
            return;

        for (const auto* key : keys)
        {
            if (! child.hasProperty (key))
                continue;

            const auto value = child[key].toString();
            const bool matched = std::any_of (words.begin(), words.end(),
                                              [&] (const juce::String& w) { return value.containsIgnoreCase (w); });

            if (matched)
            {
                results.appendChild (child.createCopy(), nullptr);
                break;
            }
        }
    }
}
