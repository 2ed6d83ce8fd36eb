#include "core/InternalPlugin.h"

// Until preset files are in, there is no file to find for a state's "loaded_preset".
juce::File InternalPlugin::findPresetFile (const juce::String&, const juce::String&)
{
    return {};
}

juce::ValueTree InternalPlugin::readPresetFile (const juce::File&)
{
    return {};
}
