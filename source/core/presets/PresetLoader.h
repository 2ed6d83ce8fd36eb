#pragma once

#include <juce_data_structures/juce_data_structures.h>

class HostState;
class PresetCatalogue;

/*  A processor's preset load by name: finds the ".fx" file through the catalogue (user before machine-wide,
    newest first; a download's landing names its copy), asks the service when it is missing (unless a download of it runs), reads it once, fades the
    master out and hands the tree to the host state's restore, which takes the tree as read instead of reading
    the file again. A load the processor started on its own gives way to the host.

    Message thread or the content rescanner's thread. The loader knows its processor only through its client,
    the catalogue and the host state it is given, and the parts below.
*/
class PresetLoader
{
public:
    /** What a load calls on the processor. */
    class Client
    {
    public:
        virtual ~Client() = default;

        /** The processor's (overridable) loading check. */
        virtual bool isLoading() = 0;
        /** Starts the settings load again once the message thread is free. */
        virtual void restartSettingsLoad() = 0;
        /** Where the service's download of the preset lands, and whether a download there runs. */
        virtual juce::File getPresetDownloadTarget (const juce::String& presetName, const juce::String& pack) = 0;
        virtual bool isPresetDownloading (const juce::File& target) = 0;
        /** Takes the preset's keys into the metadata. */
        virtual void mergeHostMeta (juce::ValueTree tree) = 0;
        /** Parses a preset file; an unreadable one is deleted and reads as an invalid tree. */
        virtual juce::ValueTree readPresetFile (const juce::File& file) = 0;
    };

    /** The processor's record of its loads, kept up to date here; they outlive the loader. */
    struct Parts
    {
        /** The name the last load went for. */
        juce::String& requestedPresetName;
        /** Set by every load by name. */
        bool& presetLoadedByName;
        /** The name of the last preset that loaded without giving a state, and the current list position. */
        juce::String& fallbackPresetName;
        int& presetIndex;
    };

    PresetLoader (Client& processor, PresetCatalogue& catalogue, HostState& state, Parts parts);

    /** Without force nothing happens when it is the current preset. */
    void loadPreset (const juce::String& presetName, bool force);
    /** Loads the copy of the preset that a download just put in place (as a forced load): that file,
        not the newest of the name, and it asks the service for no newer copy, being its own. Falls
        back on the load by name when the file is no preset of the product's user folder. */
    void loadDownloadedPreset (const juce::String& presetName, const juce::File& downloaded);

    /** Loads the service's copy of a preset that shares its name with another preset here (as a forced
        load): that file and nothing else, leaving the index, whose entry of the name is the other
        preset's, as it is. Nothing when the file is no ".fx" file. */
    void loadServiceCopy (const juce::String& presetName, const juce::File& copy);

private:
    void load (const juce::String& presetName, bool force, const juce::File& downloaded, bool serviceCopy);

    /** The loaded preset is a service copy: the preset of its name here is not loaded, and loads. */
    bool serviceCopyLoaded = false;

    Client& client;
    PresetCatalogue& catalogue;
    HostState& hostState;
    Parts parts;

    JUCE_DECLARE_NON_COPYABLE (PresetLoader)
};
