/*
 * Checks the plug-in's identity at two levels: the build's JucePlugin macros, compared without
 * creating anything, and a processor built by createPluginFilter, asked for its name, buses, tail
 * and programs. That same instance then answers which channel layouts it accepts.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// The identity every format reports comes from the build definition; hosts key their projects on it.
TEST (PluginIdentity, BuildDefinitionMatchesTheProduct)
{
    EXPECT_STREQ (JucePlugin_Name, "Fervane 5");
    EXPECT_STREQ (JucePlugin_Manufacturer, "Quillmere Software");
    EXPECT_EQ (JucePlugin_ManufacturerCode, 0x516d5377); // 'QmSw'
    EXPECT_EQ (JucePlugin_PluginCode, 0x46764e65);       // 'FvNe'
    EXPECT_STREQ (JucePlugin_VersionString, "9.42");
    // One byte per version part, major first: 9 gives 0x09 and 42 gives 0x2A, hence 0x00092A00.
    EXPECT_EQ (JucePlugin_VersionCode, 0x00092A00);
    EXPECT_EQ (JucePlugin_WantsMidiInput, 1);
    EXPECT_EQ (JucePlugin_ProducesMidiOutput, 0);
    EXPECT_EQ (JucePlugin_IsSynth, 0);
}

TEST (PluginIdentity, FactoryProcessorHasTheMainBusesAndLayouts)
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    // Stops the test here on null, since every later check dereferences p.
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "Fervane 5");
    EXPECT_EQ (p->getBus (true, 0)->getName(), "In");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Out");
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
    EXPECT_DOUBLE_EQ (p->getTailLengthSeconds(), 1.0);
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getProgramName (0), "");

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Input and output must match, and only as mono or stereo: 5.1 to 5.1 matches yet is refused.
    const Case cases[] = { { Set::mono(), Set::mono(), true },
                           { Set::stereo(), Set::stereo(), true },
                           { Set::mono(), Set::stereo(), false },
                           { Set::stereo(), Set::mono(), false },
                           { Set::create5point1(), Set::create5point1(), false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.getDescription() + " -> " + c.out.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        // One bus per direction, as the processor has; a differing bus count would be refused
        // whatever the channels.
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // Only a query: the processor's current layout stays as it was, so the cases don't affect
        // each other.
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.accepted);
    }
}
