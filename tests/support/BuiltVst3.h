#pragma once

#include <map>
#include <memory>
#include <juce_audio_processors/juce_audio_processors.h>

/**
    The built VST3 loaded as a host loads it: through the framework's VST3 hosting, from the bundle the build
    names (FERVANE_VST3_BUNDLE in targets_tests and the chain benchmark). Header-only, so the benchmarks use
    it without the test support library. Message thread.
*/
namespace BuiltVst3
{
/** The bundle's one plug-in as the host describes it; false when the bundle does not hold exactly one. The
    scan builds an instance of its own, so its answer is kept for the process (per bundle: the chain benchmark
    loads two builds side by side). */
inline bool describe (const juce::String& bundle, juce::PluginDescription& description)
{
    static std::map<juce::String, juce::PluginDescription> scanned;
    auto found = scanned.find (bundle);
    if (found == scanned.end())
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle);
        if (types.size() != 1)
            return false;
        found = scanned.emplace (bundle, *types[0]).first;
    }
    description = found->second;
    return true;
}

/** A new instance at rate and block size (not prepared); nullptr, with the reason in error, when it does
    not load. */
inline std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& bundle, double rate, int blockSize,
                                                        juce::String& error)
{
    juce::PluginDescription description;
    if (! describe (bundle, description))
    {
        error = "no single plug-in in " + bundle;
        return nullptr;
    }
    juce::VST3PluginFormat format;
    return format.createInstanceFromDescription (description, rate, blockSize, error);
}

/** A component's state as the framework's VST3 hosting keeps it in a session (its base 64 in an XML
    element), ready for setStateInformation. */
inline juce::MemoryBlock wrapAsSession (const juce::MemoryBlock& componentState)
{
    juce::XmlElement session ("VST3PluginState");
    session.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (session, blob);
    return blob;
}
} // namespace BuiltVst3
