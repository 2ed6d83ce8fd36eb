#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "processors/FervaneProcessor.h"
#include "support/TestSupport.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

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
                                       "Dist E", "Low", "Mid", "MidHi", "Hi", "Threshold", "Ratio",
                                       "Attack", "Release", "Post Gain" };
    ASSERT_EQ (names.size(), expected.size() + 1) << names.joinIntoString (",");
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (names[i], expected[i]) << i;
    EXPECT_EQ (plugin->getParameters()[1]->getLabel(), "%");
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getBypassParameter()->getName (100), names[expected.size()]);
    juce::StringArray uniqueIds (ids);
    uniqueIds.removeDuplicates (false);
    EXPECT_EQ (uniqueIds.size(), ids.size());

    // Switched on with every stage neutral (the compressor's threshold at 0 dBFS), the chain gives
    // back the sine at about its level.
    plugin->getParameters()[0]->setValueNotifyingHost (1.0f);
    plugin->getParameters()[12]->setValueNotifyingHost (1.0f);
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

/** The hosted parameter whose name is given. */
static juce::AudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    ADD_FAILURE() << "no parameter " << name;
    return nullptr;
}

// Every stage active: drive, soft clip, the four shapers, the crossover EQ, the compressor with its
// detector EQ and lookahead, a part mix and post gain, at two block sizes. The compressor's hidden
// settings reach the plug-in the way a host's session brings them: in a saved state.
TEST (Vst3Plugin, ProcessesASineWithEveryStageActive)
{
    juce::PluginDescription d;
    auto plugin = loadBuiltPlugin (d);
    ASSERT_NE (plugin, nullptr);

    constexpr float lookaheadMs = 5.0f;
    juce::MemoryBlock state;
    {
        std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
        auto* source = dynamic_cast<FervaneProcessor*> (owner.get());
        ASSERT_NE (source, nullptr);
        using Index = FervaneProcessor::Param;
        source->params[Index::mixIndex]->setCurrentValue (70.0f);
        source->params[Index::driveIndex]->setCurrentValue (12.0f);
        for (int i = Index::fattenIndex; i <= Index::distEIndex; ++i)
            source->params[i]->setCurrentValue (80.0f);
        source->params[Index::loIndex]->setCurrentValue (-4.0f);
        source->params[Index::hiIndex]->setCurrentValue (3.0f);
        source->params[Index::thresholdIndex]->setCurrentValue (-30.0f);
        source->params[Index::ratioIndex]->setCurrentValue (0.2f);
        source->params[Index::postGainIndex]->setCurrentValue (6.0f);
        auto& compressor = source->compressor;
        compressor.params[CompressorProcessor::lookaheadIndex]->setCurrentValue (lookaheadMs);
        compressor.params[CompressorProcessor::enableEQIndex]->setCurrentValue (1.0f);
        compressor.detectorEQ.selectBand (0);
        source->getStateInformation (state);
    }

    // What a VST3 host keeps of a session: the component's state, as the framework's host wraps it.
    juce::XmlElement session ("VST3PluginState");
    session.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
    juce::MemoryBlock sessionBlob;
    juce::AudioProcessor::copyXmlToBinary (session, sessionBlob);
    plugin->setStateInformation (sessionBlob.getData(), (int) sessionBlob.getSize());
    // The restore runs on the plug-in's load/save thread, started from a message-thread call; then the
    // host hears the restored values.
    {
        std::unique_ptr<juce::AudioProcessor> reference (createPluginFilter());
        reference->setStateInformation (state.getData(), (int) state.getSize());
        auto* expected = dynamic_cast<FervaneProcessor*> (reference.get());
        ASSERT_TRUE (pumpMessageLoopUntil ([expected] { return ! expected->isRestorePending(); }));
        auto* threshold = findHostedParameter (*plugin, "Threshold");
        ASSERT_NE (threshold, nullptr);
        const float restored = expected->params[FervaneProcessor::thresholdIndex]->getValue();
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return std::abs (threshold->getValue() - restored) < 1.0e-5f; }))
            << threshold->getValue() << " != " << restored;
    }
    // The power switch is a setting of the user's, not part of the state.
    findHostedParameter (*plugin, "intPlugEnabled")->setValueNotifyingHost (1.0f);

    for (int blockSize : { 512, 64 })
    {
        SCOPED_TRACE (blockSize);
        plugin->prepareToPlay (44100.0, blockSize);
        // The restore runs on the plug-in's load/save thread, started from a message-thread call; the
        // lookahead it brings is part of what the host is told to compensate.
        const int lookaheadSamples = (int) (lookaheadMs * 44100.0 / 1000.0);
        EXPECT_TRUE (pumpMessageLoopUntil ([&]
                                           {
                                               juce::AudioBuffer<float> silence (2, blockSize);
                                               silence.clear();
                                               juce::MidiBuffer none;
                                               plugin->processBlock (silence, none);
                                               return plugin->getLatencySamples() >= lookaheadSamples;
                                           }));
        EXPECT_LE (plugin->getLatencySamples(), lookaheadSamples + 6);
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
