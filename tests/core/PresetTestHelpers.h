#pragma once

#include <gtest/gtest.h>

#include "core/InternalPlugin.h"
#include "core/presets/PresetFiles.h"
#include "core/presets/PresetCatalogue.h"
#include "core/presets/PresetSearcher.h"
#include "core/shared/SharedConstants.h"
#include "core/state/HostState.h"
#include "library/LibraryManager.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"

namespace presettest
{
inline constexpr const char* product = "Test Synth";

/** The test processor without knobs, named product; records the loading processor its getName sees. */
class PresetProcessor : public TestProcessor
{
public:
    PresetProcessor() : TestProcessor (setup()) {}
    ~PresetProcessor() override { stopBackgroundWork(); }

    const juce::String getName() const override
    {
        if (auto* p = InternalPlugin::getCurrentLoadingProcessor())
            seenLoadingProcessor = p;
        return product;
    }

    mutable InternalPlugin* seenLoadingProcessor = nullptr;
    /** Travels in the processor node, as a processor's own keys do. */
    juce::String marker;
    void saveExtraState (juce::ValueTree node) override { node.setProperty ("marker", marker, nullptr); }
    void loadExtraState (juce::ValueTree node) override { marker = node["marker"].toString(); }

private:
    static Setup setup()
    {
        Setup s;
        s.name = product;
        s.knobs = 0;
        return s;
    }
};

inline juce::File userProductFolder()
{
    return UserPresetsFolder().getChildFile (product);
}
inline juce::File machineProductFolder()
{
    return MachinePresetsFolder().getChildFile (product);
}

/** The XML text of a preset tree with the given properties and a processor node holding "marker". */
inline juce::ValueTree makePresetTree (const juce::String& name, const juce::String& marker,
                                       const juce::NamedValueSet& extra = {})
{
    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", name, nullptr);
    preset.setProperty ("product_name", product, nullptr);

    for (const auto& v : extra)
        preset.setProperty (v.name, v.value, nullptr);

    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    juce::ValueTree node ("TestSynth");
    node.setProperty ("marker", marker, nullptr);
    preset.appendChild (node, nullptr);
    return preset;
}

/** Writes a preset file (folders created) and gives it the modification time given, when set. */
inline juce::File writePreset (const juce::File& file, const juce::ValueTree& tree, juce::Time modified = {})
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText (tree.createXml()->toString())) << file.getFullPathName();

    if (modified != juce::Time())
        file.setLastModificationTime (modified);

    return file;
}

/** The "marker" of the state that the processor would restore. */
inline juce::String loadedMarker (InternalPlugin& p)
{
    return p.getStateTree()["marker"].toString();
}

/** Every test points the service at a port that refuses connections, so nothing leaves the machine. */
class PresetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        API_Adaptor::setBaseAddress ("http://127.0.0.1:9/");
        UserPresetsFolder().createDirectory();
        MachinePresetsFolder().createDirectory();
    }
};

/** The content jobs' calls on a processor, doing nothing, for fake catalogue clients; each fake says what
    its metadata is and overrides what its test watches. */
class QuietJobClient : public PresetCatalogue::JobClient
{
public:
    void loadPreset (const juce::String&, bool) override {}
    bool isBusy() override { return false; }
    void onPresetExport (bool) override {}
    bool savePresetFile() override { return false; }
    void requestPresetFromServer (bool) override {}
    void refreshAssetInfo (bool) override {}
    bool isDownloading() override { return false; }
    void downloadClip (int) override {}
    void uploadPreset (const juce::ValueTree&, const juce::File&) override {}
};
} // namespace presettest
