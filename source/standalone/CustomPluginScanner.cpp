#include "standalone/CustomPluginScanner.h"

bool CustomPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    if (! shouldExit())
        format.findAllTypesForFile (result, fileOrIdentifier);

    return true;
}
