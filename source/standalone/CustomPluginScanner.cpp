#include "standalone/CustomPluginScanner.h"

#include "core/MySharedData.h"

bool CustomPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    if (! shouldExit())
        format.findAllTypesForFile (result, fileOrIdentifier);

    return true;
}

std::unique_ptr<juce::KnownPluginList::CustomScanner> MySharedData::createPluginScanner()
{
    return std::make_unique<CustomPluginScanner>();
}
