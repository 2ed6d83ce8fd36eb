// Writes the user's "Default" preset with a plug-in state whose rack holds one modulator of each type,
// each linked to a parameter, and two macros, so a test can start the program (which loads the
// "Default" preset when it starts playing) and look at every modulator editor at once. Given an
// application name, it also writes that program's settings with the JACK server as its audio device, so
// the program plays (and loads the preset) where no other device exists. Both go under $HOME.
// Usage: fervane_standalone_state [<application name>]
// Exit code 0 when the files were written; 1 otherwise; 2 on misuse.

#include <cstdio>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/InternalPlugin.h"
#include "core/shared/SharedConstants.h"
#include "core/state/TreeFiles.h"
#include "support/EveryModulator.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
bool writeDefaultPreset()
{
    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    auto* processor = dynamic_cast<InternalPlugin*> (plugin.get());
    if (processor == nullptr)
        return false;

    addEveryModulator (*processor);

    processor->getMeta().setProperty ("name", "Default", nullptr);

    // The processor may still be reading its settings; a save waits for that.
    for (int i = 0; i < 600 && processor->isLoading(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    return processor->savePresetFile();
}
bool writeJackSettings (const juce::String& applicationName)
{
    juce::ValueTree settings (applicationName);
    settings.setProperty (
        "audioDevice",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"/>",
        nullptr);
    return writeTreeThroughTemporaryFile (settings, UserSettingsFolder().getChildFile (applicationName + ".settings"));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 2)
    {
        std::fprintf (stderr, "usage: fervane_standalone_state [<application name>]\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    bool written = writeDefaultPreset();
    if (! written)
        std::fprintf (stderr, "the preset was not written\n");
    if (written && argc == 2 && ! writeJackSettings (juce::String::fromUTF8 (argv[1])))
    {
        std::fprintf (stderr, "the settings were not written\n");
        written = false;
    }
    return written ? 0 : 1;
}
