#include "library/LibraryManager.h"

#include "core/PresetFiles.h"
#include "core/SharedConstants.h"
#include "core/TreeFiles.h"

namespace
{
constexpr int readerStopTimeoutMs = 10000;
} // namespace

/** Reads the content files into the library's trees, then marks the library loaded. */
class LibraryManager::Reader : public juce::Thread
{
public:
    explicit Reader (LibraryManager& m) : juce::Thread ("Library Reader"), owner (m) {}

    void run() override
    {
        const auto folder = UserLibraryFolder();

        for (int i = 0; i < contentNames().size(); ++i)
        {
            if (threadShouldExit())
                return;

            const auto file = folder.getChildFile (contentNames()[i]);

            if (! file.existsAsFile())
                continue;

            juce::FileInputStream in (file);

            if (! in.openedOk())
                continue;

            const auto stored = juce::ValueTree::readFromStream (in);

            if (! stored.isValid())
                continue;

            const juce::ScopedLock sl (owner.libraryLock);
            auto& target = owner.contentTree (i);
            target.copyPropertiesAndChildrenFrom (stored, nullptr);

            // The service is asked about each pack again in every run.
            if (target == owner.packs)
                for (auto product : target)
                    for (auto pack : product)
                        pack.removeProperty ("checkedServer", nullptr);
        }

        owner.loaded = true;
        owner.sendChangeMessage();
    }

private:
    LibraryManager& owner;
};

const juce::StringArray& LibraryManager::contentNames()
{
    static const juce::StringArray names { "Samples", "Tracks", "Presets", "Packs", "AudioPacks" };
    return names;
}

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
    // Each is inserted at the front, so the library lists them as AudioPacks, Packs, Presets, Samples, Tracks.
    for (auto* tree : { &tracks, &samples, &presets, &packs, &audioPacks })
        library.addChild (*tree, 0, nullptr);

    reader = std::make_unique<Reader> (*this);
    reader->startThread();
}

LibraryManager::~LibraryManager()
{
    reader->stopThread (readerStopTimeoutMs);

    // Files of a library that was never read completely are left alone: writing the partial trees
    // would replace the user's library with an empty one.
    if (loaded)
        writeContentFiles();
}

void LibraryManager::writeContentFiles()
{
    const auto folder = UserLibraryFolder();

    if (folder.existsAsFile())
        folder.deleteFile();

    if (! folder.createDirectory())
        return;

    const juce::ScopedLock sl (libraryLock);

    for (int i = 0; i < contentNames().size(); ++i)
        if (! writeTreeThroughTemporaryFile (contentTree (i), folder.getChildFile (contentNames()[i])))
            juce::Logger::writeToLog ("Could not write the library file " + contentNames()[i]);
}

bool LibraryManager::waitUntilLoaded (int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    while (! loaded && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);

    return loaded;
}

juce::ValueTree LibraryManager::getPresetTree (const juce::String& productName)
{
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

juce::ValueTree LibraryManager::getPack (const juce::String& productName, const juce::String& packName)
{
    const juce::ScopedLock sl (libraryLock);

    auto product = productName == audioPackProduct ? audioPacks
                                                   : packs.getOrCreateChildWithName (productName, nullptr);
    const auto displayName = makeDisplayName (packName);

    for (auto pack : product)
    {
        const auto name = pack["name"].toString();

        if (pack.hasType ("pack") && (name == packName || makeDisplayName (name) == displayName))
            return pack;
    }

    juce::ValueTree pack ("pack");
    pack.setProperty ("name", displayName, nullptr);
    product.appendChild (pack, nullptr);
    return pack;
}

juce::StringArray LibraryManager::listPackNames (const juce::String& productName) const
{
    juce::StringArray names;

    for (const auto& root : { MachinePresetsFolder(), UserPresetsFolder() })
    {
        const auto productFolder = PresetFiles::makeChildInside (root, productName);

        if (productFolder != juce::File())
            for (const auto& folder : productFolder.findChildFiles (juce::File::findDirectories, false))
                names.addIfNotAlreadyThere (folder.getFileName());
    }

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

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.fx"))
            names.addIfNotAlreadyThere (file.getFileNameWithoutExtension());
    }

    return names;
}

void LibraryManager::updateSample (const juce::ValueTree& info)
{
    const int id = info.getProperty ("id", -1);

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

    item.copyPropertiesAndChildrenFrom (info, nullptr);
}

bool LibraryManager::isSampleOwned (int id)
{
    return (bool) getSampleById (id).getProperty ("owned", false);
}

juce::ValueTree LibraryManager::getSampleById (int id)
{
    if (id == -1)
        return {};

    const juce::ScopedLock sl (libraryLock);
    return samples.getChildWithProperty ("id", id);
}
