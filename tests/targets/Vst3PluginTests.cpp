#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/TestSupport.h"

#ifdef FERVANE_VST3_BUNDLE

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (juce::PluginDescription& description)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, FERVANE_VST3_BUNDLE);
    if (types.size() != 1)
        return nullptr;
    description = *types[0];

    juce::String error;
    auto instance = format.createInstanceFromDescription (description, 44100.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}
} // namespace

// The built "Fervane 5.vst3", loaded in this process through the framework's VST3 hosting: the host
// sees the product's identity, buses, MIDI input and parameters, and audio passes through it.
TEST (Vst3Plugin, LoadsInProcessWithItsIdentityAndProcessesAudio)
{
    ASSERT_TRUE (juce::File (FERVANE_VST3_BUNDLE).isDirectory()) << FERVANE_VST3_BUNDLE;

    juce::PluginDescription d;
    auto plugin = loadBuiltPlugin (d);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (d.name, "Fervane 5");
    EXPECT_EQ (d.manufacturerName, "Quillmere Software");
    EXPECT_EQ (d.version, "9.42");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);

    EXPECT_EQ (plugin->getName(), "Fervane 5");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "In");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Out");
    EXPECT_EQ (plugin->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_LE (plugin->getNumPrograms(), 1);
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 1.0);

    // The main processor's parameters in their index order, then the bypass switch that the VST3 wrapper adds
    // (and the wrapper's parameters that carry MIDI controllers to the plug-in); all IDs distinct.
    juce::StringArray names, ids;
    for (auto* p : plugin->getParameters())
    {
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            ids.add (withId->getParameterID());
        if (! p->getName (100).startsWith ("MIDI CC "))
            names.add (p->getName (100));
    }
    const juce::StringArray expected { "intPlugEnabled", "Mix", "Drive", "Fatten", "Dist B", "Dist C", "Dist D",
                                       "Dist E", "Low", "Mid", "MidHi", "Hi", "Post Gain" };
    ASSERT_EQ (names.size(), expected.size() + 1) << names.joinIntoString (",");
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (names[i], expected[i]) << i;
    EXPECT_EQ (plugin->getParameters()[1]->getLabel(), "%");
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getBypassParameter()->getName (100), names[expected.size()]);
    juce::StringArray uniqueIds (ids);
    uniqueIds.removeDuplicates (false);
    EXPECT_EQ (uniqueIds.size(), ids.size());

    // Switched on with every stage neutral, the chain gives back the sine at about its level.
    plugin->getParameters()[0]->setValueNotifyingHost (1.0f);
    plugin->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0, rms = 0.0;
    for (int b = 0; b < 60; ++b)
    {
        for (int i = 0; i < 512; ++i, phase += 1000.0 / 44100.0)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * phase));
        plugin->processBlock (buffer, midi);
        rms = rmsOf (buffer, 0);
    }
    EXPECT_TRUE (allFinite (buffer));
    // Within a dB: the crossover EQ's split is an all-pass sum, close to flat but not exactly.
    EXPECT_NEAR (toDb (rms / (0.25 / std::sqrt (2.0))), 0.0, 1.0);
    EXPECT_NEAR (rmsOf (buffer, 1), rms, 1.0e-6);
    plugin->releaseResources();
}

/** Sets the hosted parameter whose name is given to a normalised value. */
static void setHostedParameter (juce::AudioPluginInstance& plugin, const juce::String& name, float normalised)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
        {
            p->setValueNotifyingHost (normalised);
            return;
        }
    ADD_FAILURE() << "no parameter " << name;
}

// Every stage active: drive, soft clip, the four shapers, a half mix and post gain, at two block sizes.
TEST (Vst3Plugin, ProcessesASineWithEveryStageActive)
{
    juce::PluginDescription d;
    auto plugin = loadBuiltPlugin (d);
    ASSERT_NE (plugin, nullptr);

    setHostedParameter (*plugin, "intPlugEnabled", 1.0f);
    setHostedParameter (*plugin, "Mix", 0.7f);
    setHostedParameter (*plugin, "Drive", 0.9f);
    for (auto name : { "Fatten", "Dist B", "Dist C", "Dist D", "Dist E" })
        setHostedParameter (*plugin, name, 0.8f);
    setHostedParameter (*plugin, "Post Gain", 0.25f);

    for (int blockSize : { 512, 64 })
    {
        SCOPED_TRACE (blockSize);
        plugin->prepareToPlay (44100.0, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0, peak = 0.0;
        bool finite = true;
        for (int b = 0; b < 44100 / blockSize; ++b)
        {
            for (int i = 0; i < blockSize; ++i, phase += 220.0 / 44100.0)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.9f * (float) std::sin (juce::MathConstants<double>::twoPi * phase));
            plugin->processBlock (buffer, midi);
            finite = finite && allFinite (buffer);
            peak = juce::jmax (peak, (double) peakOf (buffer, 0));
        }
        EXPECT_TRUE (finite);
        EXPECT_GT (peak, 0.1);
        plugin->releaseResources();
    }
}

#else

TEST (Vst3Plugin, BundlePathIsKnown)
{
    FAIL() << "FERVANE_VST3_BUNDLE is not defined: the build did not tell the tests where the plug-in is";
}

#endif
