#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The custom scanner of the shared known-plug-in list: it scans each file in this process, as the
    plug-ins do inside a host.
*/
class CustomPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    CustomPluginScanner() = default;

    /** Adds the descriptions of the plug-ins in fileOrIdentifier to result. Scanning thread. */
    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPluginScanner)
};
