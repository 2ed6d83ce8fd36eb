// A ".settings" file of the user's settings folder, read by the shared data on first use of its name.
// A file that is not exactly one tree gives empty settings; a readable one gives its tree; the file stays
// as it was either way.

#include "FuzzSupport.h"

#include "core/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"

#include <memory>

namespace
{
std::shared_ptr<MySharedData> shared;
int counter = 0;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::start();
    shared = MySharedData::getInstance();
    fuzz::require (UserSettingsFolder().createDirectory().wasOk(), "the settings folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Every name is read once per process, so each input gets a name of its own.
    const juce::String name ("Fuzz " + juce::String (++counter));
    const auto file = UserSettingsFolder().getChildFile (name + ".settings");
    fuzz::require (file.replaceWithData (data, size), "the settings file is written");

    const auto settings = shared->getSettings (name);
    fuzz::require (settings.isValid() && settings.getType().toString() == name, "the settings tree has its name");

    juce::MemoryBlock after;
    // An empty file is no file at all (the framework's writer deletes it).
    fuzz::require (size == 0 ? ! file.exists() : (file.loadFileAsData (after) && after == fuzz::blockOf (data, size)),
                   "reading leaves the file as it was");

    if (! InternalPlugin::isWellFormedTreeStream (data, size))
        fuzz::require (settings.getNumProperties() == 0 && settings.getNumChildren() == 0,
                       "a file that is not one tree gives empty settings");
    else
    {
        const auto stored = juce::ValueTree::readFromData (data, size);
        fuzz::require (settings.getNumProperties() == stored.getNumProperties()
                           && settings.getNumChildren() == stored.getNumChildren(),
                       "a readable file gives its tree");
    }

    // What the settings hold stays small: the tree is dropped with its file.
    shared->getSettings (name).removeAllProperties (nullptr);
    shared->getSettings (name).removeAllChildren (nullptr);
    file.deleteFile();
    return 0;
}
