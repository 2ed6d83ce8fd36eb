// Writes the standalone program's settings file with a plug-in state whose rack holds one modulator of
// each type, each linked to a parameter, and two macros, so a test can start the program and look at
// every modulator editor at once. The file goes where the standalone reads it, under $HOME.
// Usage: fervane_standalone_state <application name>
// Exit code 0 when the file was written; 1 otherwise; 2 on misuse.

#include <cstdio>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/InternalPlugin.h"
#include "support/EveryModulator.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
bool writeSettings (const juce::String& applicationName)
{
    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    auto* processor = dynamic_cast<InternalPlugin*> (plugin.get());
    if (processor == nullptr)
        return false;

    addEveryModulator (*processor);

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    if (state.isEmpty())
        return false;

    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    juce::PropertiesFile settings (options);
    settings.setValue ("filterState", state.toBase64Encoding());
    return settings.save();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fervane_standalone_state <application name>\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const bool written = writeSettings (juce::String::fromUTF8 (argv[1]));
    if (! written)
        std::fprintf (stderr, "the settings file was not written\n");
    return written ? 0 : 1;
}
