#include <gtest/gtest.h>

#include "core/InternalPlugin.h"
#include "online/API_Adaptor.h"
#include "ServiceStandIn.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

/** Reads the preset steps the audio thread queued, which the processor keeps to itself. */
struct InternalPluginProbe
{
    static juce::Array<int> queuedPresetSteps (InternalPlugin& p) { return p.presetSteps.peek(); }
};

namespace
{
/** The test processor with "Drive" and a trivial effect: every sample times `gain`. */
class GainProcessor : public TestProcessor
{
public:
    explicit GainProcessor (float effectGain = 3.0f) : TestProcessor (setup()), gain (effectGain) {}
    ~GainProcessor() override { stopBackgroundWork(); }

    void prepare (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
    }
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.applyGain (gain);
        TestProcessor::process (buffer, midi);
        lastEffectMidi = midi.getNumEvents();
    }

    float gain;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    int lastEffectMidi = 0;

private:
    static Setup setup()
    {
        Setup s;
        s.name = "Gain Test";
        s.knobs = 1;
        return s;
    }
};

/** A master processor prepared and with its effect faded in (the level ramp settled at 0 dB). */
std::unique_ptr<GainProcessor> makeMaster (double rate, int block, float gain = 3.0f)
{
    auto p = std::make_unique<GainProcessor> (gain);
    p->setAsMasterProcessor (true);
    p->prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < (int) (rate / block) + 2; ++i)
    {
        buffer.clear();
        p->processBlock (buffer, midi);
    }
    return p;
}

/** Runs the processor on a constant signal for about `seconds`; returns the last block. */
juce::AudioBuffer<float> runConstant (InternalPlugin& p, float value, int block, double seconds, double rate)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const int blocks = juce::jmax (1, (int) (seconds * rate / block));
    for (int i = 0; i < blocks; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, block);
        p.processBlock (buffer, midi);
    }
    return buffer;
}

juce::MidiBuffer programChange (int program)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (1, program), 0);
    return midi;
}

struct ScopedHostType
{
    explicit ScopedHostType (juce::PluginHostType::HostType t) { InternalPlugin::setHostTypeForTesting (t); }
    ~ScopedHostType() { InternalPlugin::setHostTypeForTesting (std::nullopt); }
};
} // namespace

//==============================================================================
TEST (InternalPlugin, FactoryMakesTheMasterMainProcessor)
{
    std::unique_ptr<juce::AudioProcessor> raw (createPluginFilter());
    auto* p = dynamic_cast<InternalPlugin*> (raw.get());
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (p->isMasterProcessor());
    EXPECT_EQ (p->getName(), "Fervane 5");
    EXPECT_EQ (p->getStateIdentifier().toString(), "Fervane5");
    EXPECT_EQ (p->processorTypeId, 18);
    EXPECT_EQ (p->enabledParam.getCurrentValue(), 0.0f);
    EXPECT_EQ (p->mixParam.getCurrentValue(), 100.0f);

    // The host sees the proxies of "intPlugEnabled" and "Mix" first, which share the members' stores.
    const auto& hostParams = p->getParameters();
    ASSERT_GE (hostParams.size(), 2);
    ASSERT_EQ (p->params.size(), hostParams.size());
    EXPECT_EQ (p->params[0], hostParams[0]);
    EXPECT_EQ (p->params[0]->getParameterID(), "intPlugEnabled");
    EXPECT_EQ (p->params[0]->getName (100), "intPlugEnabled");
    EXPECT_EQ (p->enabledParam.getName (100), "Enabled");
    EXPECT_EQ (p->params[1]->getParameterID(), "Mix");
    EXPECT_EQ (p->params[0]->getValueObject(), p->enabledParam.getValueObject());
    EXPECT_EQ (p->params[1]->getValueObject(), p->mixParam.getValueObject());
    EXPECT_EQ (p->params[1]->getUnits(), "%");

    juce::PluginDescription d;
    p->fillInPluginDescription (d);
    EXPECT_EQ (d.name, "Fervane 5");
    EXPECT_EQ (d.pluginFormatName, "custom");
    EXPECT_EQ (d.category, "Native");
    EXPECT_EQ (d.manufacturerName, "Quillmere Software");
    EXPECT_EQ (d.version, "9.37");
    EXPECT_EQ (d.uniqueId, 18);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_FALSE (d.isInstrument);
    EXPECT_DOUBLE_EQ (p->getVersionNumber(), 9.37);
}

TEST (InternalPlugin, FrameworkAnswers)
{
    GainProcessor p;
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (p.getInputChannelName (0), "1");
    EXPECT_EQ (p.getOutputChannelName (1), "2");
    p.params[2]->setName ("Drive Amount Long", true);
    EXPECT_EQ (p.getParameterName (2), "Drive Amou");
    EXPECT_EQ (p.getParameterName (7), "");
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.setCurrentProgram (3);
    p.changeProgramName (0, "x");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 1.0);

    // A null play head keeps the previous one.
    CustomPlayHead head;
    p.setPlayHead (&head);
    p.setPlayHead (nullptr);
    EXPECT_EQ (p.getPlayHead(), &head);

    // The host's bypass leaves the audio as it came.
    auto buffer = makeSine (2, 64, 44100.0, 440.0, 0.5f);
    const auto original = buffer;
    juce::MidiBuffer midi;
    p.prepareToPlay (44100.0, 64);
    p.processBlockBypassed (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));

    // The editor wraps the processor's own panel in its top bar layout (its first child).
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    ASSERT_GE (editor->getNumChildComponents(), 1);
    EXPECT_GT (editor->getChildComponent (0)->getNumChildComponents(), 1);
}

// Under Apple's validation tool (the executable name is injectable) the processor installs no look
// and so takes no icons; elsewhere "Enabled" and "Live" get theirs.
TEST (InternalPlugin, IconsOnlyOutsideTheValidationHost)
{
    for (const auto* name : { "auvaltool", "Fervane 5" })
    {
        SCOPED_TRACE (name);
        MySharedData::setExecutableNameForTesting (name);
        {
            GainProcessor p;
            const bool validation = juce::String (name) == "auvaltool";
            EXPECT_EQ (p.enabledParam.getValueObject()->mainIcon.path.isEmpty(), validation);
            EXPECT_EQ (p.liveParam.getValueObject()->mainIcon.path.isEmpty(), validation);
            EXPECT_EQ (p.sharedData->getLiveProcessors().contains (&p), ! validation);
        }
        MySharedData::setExecutableNameForTesting ({});
    }
}

TEST (InternalPlugin, BusLayouts)
{
    GainProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = { { Set::mono(), Set::mono(), true },           { Set::stereo(), Set::stereo(), true },
                           { Set::mono(), Set::stereo(), false },        { Set::stereo(), Set::mono(), false },
                           { Set::disabled(), Set::stereo(), false },    { Set::disabled(), Set::disabled(), false },
                           { Set::createLCR(), Set::createLCR(), false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.getDescription() + " -> " + c.out.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted);
    }
}

// Member parameters never reach the framework: it owns heap proxies with unique IDs, and the
// processor is destroyed without freeing anything twice.
TEST (InternalPlugin, RegisteredParametersAreUniqueHeapProxies)
{
    struct Twins : GainProcessor
    {
        Twins()
        {
            params.add (&first);
            params.add (&second);
            params.add (createProxy (first, "Drive"));
            registerParameters();
        }
        MidiParam first { "Amount", juce::NormalisableRange<float> (0.0f, 1.0f) };
        MidiParam second { "Amount", juce::NormalisableRange<float> (0.0f, 1.0f) };
    };

    auto p = std::make_unique<Twins>();
    const auto& hostParams = p->getParameters();
    ASSERT_EQ (hostParams.size(), 6);
    juce::StringArray ids;
    for (int i = 0; i < hostParams.size(); ++i)
    {
        auto* hosted = dynamic_cast<MidiParam*> (hostParams[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted, p->params[i]) << i;
        EXPECT_NE (hosted, &p->first);
        EXPECT_NE (hosted, &p->second);
        ids.add (hosted->getParameterID());
    }
    EXPECT_EQ (ids.joinIntoString (","), "intPlugEnabled,Mix,Drive,Amount,Amount_2,Drive_2");
    EXPECT_EQ (p->params[4]->getValueObject(), p->second.getValueObject());
    EXPECT_EQ (p->params[5]->getValueObject(), p->first.getValueObject());
    EXPECT_EQ (p->params[0]->getName (100), "Enabled");

    // Registering again adds nothing.
    p->registerParameters();
    EXPECT_EQ (p->getParameters().size(), 6);

    // The host's change reaches the member through the shared store.
    p->params[2]->setValueNotifyingHost (0.25f);
    EXPECT_FLOAT_EQ (p->drive.getCurrentValue(), 0.25f);
    p.reset();
}

// A processor deleted while one of its parameters is held (a control mid-drag) closes the host's
// gesture without calling back into the processor that is going away.
TEST (InternalPlugin, DeletedWhileAParameterIsHeld)
{
    auto p = std::make_unique<GainProcessor>();
    auto* hosted = p->params[2];
    hosted->beginGesture();
    ASSERT_TRUE (hosted->isInGesture());
    p.reset(); // the sanitisers report a call into the destroyed listener
    SUCCEED();
}

TEST (InternalPlugin, LiveModeMakesEnabledMomentary)
{
    GainProcessor p;
    p.liveParam.setNormalisedValue (1.0f, false);
    EXPECT_EQ (p.enabledParam.midiMode, (int) MidiParam::momentaryMode);
    EXPECT_EQ (p.enabledParam.getValueObject()->getColour(), juce::Colour (0xffadd8e6));
    EXPECT_EQ (p.liveParam.getCurrentValue(), 1.0f);

    p.setLiveMode (false);
    EXPECT_EQ (p.enabledParam.midiMode, (int) MidiParam::toggleMode);
    EXPECT_EQ (p.enabledParam.getValueObject()->getColour(), juce::Colour (0xffffd700));
    EXPECT_EQ (p.liveParam.getCurrentValue(), 0.0f);
    EXPECT_EQ (p.enabledParam.getMaxRange().start, 0.0f);
    EXPECT_EQ (p.enabledParam.getMaxRange().end, 1.0f);
}

//==============================================================================
// Rates, block sizes and ramp lengths after prepare, for the master and a sub-processor.
TEST (InternalPlugin, PrepareSetsRatesAndRamps)
{
    struct Case
    {
        bool master;
        double rate;
        int block;
        int factor;
        double internalRate;
        int internalBlock;
        int levelSteps;
        int mixSteps;
    };
    const Case cases[] = { { true, 44100.0, 512, 2, 88200.0, 1024, 4410, 220 },
                           { true, 96000.0, 256, 1, 96000.0, 256, 4800, 480 },
                           { false, 44100.0, 512, 1, 44100.0, 512, 2205, 220 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.master ? "master " : "sub ") + juce::String (c.rate));
        GainProcessor p;
        p.setAsMasterProcessor (c.master);
        p.prepareToPlay (c.rate, c.block);

        EXPECT_EQ (p.getOversamplingFactor(), c.factor);
        EXPECT_DOUBLE_EQ (p.preparedRate, c.internalRate);
        EXPECT_EQ (p.preparedBlock, c.internalBlock);
        EXPECT_DOUBLE_EQ (p.getSampleRate(), c.rate);
        if (c.master)
        {
            EXPECT_FLOAT_EQ (p.sharedData->getSampleRate(), (float) c.internalRate);
            EXPECT_EQ (p.sharedData->getBlockSize(), c.internalBlock);
        }

        // The level ramp stands at -100 dB; from there a move to 0 dB takes levelSteps samples.
        auto level = p.getAudioFrame().getOutputLevelRamp();
        EXPECT_EQ (level.getCurrentValue(), -100.0f);
        level.setTargetValue (0.0f);
        level.skip (c.levelSteps - 1);
        EXPECT_TRUE (level.isSmoothing());
        level.skip (1);
        EXPECT_FALSE (level.isSmoothing());

        auto mix = p.getAudioFrame().getMixRamp();
        EXPECT_EQ (mix.getCurrentValue(), 1.0f);
        mix.setTargetValue (0.0f);
        mix.skip (c.mixSteps - 1);
        EXPECT_TRUE (mix.isSmoothing());
        mix.skip (1);
        EXPECT_FALSE (mix.isSmoothing());

        // The scopes get one value per 2 ms of internal samples (lrint (rate x 0.002)).
        auto scope = p.in.getScopeQueue (0);
        juce::AudioBuffer<float> buffer (2, c.block);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        EXPECT_EQ (scope->getNumReady(), c.internalBlock / (int) std::lrint (c.internalRate * 0.002));
    }

    // Once oversampling, always oversampling: a later prepare at 96 kHz keeps the factor.
    GainProcessor p;
    p.setAsMasterProcessor (true);
    p.prepareToPlay (44100.0, 512);
    p.prepareToPlay (96000.0, 512);
    EXPECT_EQ (p.getOversamplingFactor(), 2);
    EXPECT_DOUBLE_EQ (p.preparedRate, 192000.0);
}

TEST (InternalPlugin, UnpreparedOrSilencedBlocks)
{
    GainProcessor p;
    auto buffer = makeSine (2, 128, 44100.0, 440.0, 0.5f);
    const auto original = buffer;
    auto midi = programChange (3);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.processCalls.load(), 0);
    EXPECT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ (buffer.getSample (0, 10), original.getSample (0, 10));

    // "No Audio Processing" silences every block and drops its MIDI.
    p.prepareToPlay (44100.0, 128);
    p.sharedData->noAudioProcessing = true;
    p.processBlock (buffer, midi);
    p.sharedData->noAudioProcessing = false;
    EXPECT_EQ (peakOf (buffer, 0), 0.0f);
    EXPECT_EQ (peakOf (buffer, 1), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (p.processCalls.load(), 0);
}

//==============================================================================
// Without oversampling (96 kHz) the crossfade is exact: Enabled 0 gives the dry signal after the
// 5 ms ramp, Mix 50 the mean of dry and wet, Mix 100 the wet signal.
TEST (InternalPlugin, MixAndEnabledCrossfade)
{
    struct Case
    {
        float enabled;
        float mix;
        float expected;
    };
    const float in = 0.1f, gain = 3.0f;
    const Case cases[] = { { 0.0f, 100.0f, in },
                           { 1.0f, 50.0f, 0.5f * (in + gain * in) },
                           { 1.0f, 100.0f, gain * in },
                           { 1.0f, 0.0f, in },
                           { 0.0f, 50.0f, in } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("enabled " + juce::String (c.enabled) + " mix " + juce::String (c.mix));
        auto p = makeMaster (96000.0, 256, gain);
        p->enabledParam.setNormalisedValue (c.enabled, false);
        p->mixParam.setCurrentValue (c.mix);
        const auto out = runConstant (*p, in, 256, 0.05, 96000.0);
        EXPECT_NEAR (out.getSample (0, 255), c.expected, 1.0e-6f);
        EXPECT_NEAR (out.getSample (1, 0), c.expected, 1.0e-6f);
    }
}

// With oversampling (44.1 kHz) the same holds for the level of a sine in the pass band.
TEST (InternalPlugin, MixAtOversampledRate)
{
    auto p = makeMaster (44100.0, 512, 0.0f);
    p->enabledParam.setNormalisedValue (1.0f, false);
    p->mixParam.setCurrentValue (50.0f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);
    double phase = 0.0;
    double rms = 0.0;
    for (int b = 0; b < 40; ++b)
    {
        for (int i = 0; i < 512; ++i, phase += 1000.0 / 44100.0)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * phase));
        p->processBlock (buffer, midi);
        rms = rmsOf (buffer, 0);
    }
    EXPECT_NEAR (rms, 0.5 * 0.4 / std::sqrt (2.0), 0.005);
    EXPECT_TRUE (allFinite (buffer));
}

// Turning Enabled back on at Mix 100 % ramps from dry to wet; it must not jump in one sample.
TEST (InternalPlugin, EnablingAgainRampsFromDry)
{
    const float in = 0.1f, gain = 3.0f;
    auto p = makeMaster (96000.0, 64, gain);
    p->enabledParam.setNormalisedValue (0.0f, false);
    auto out = runConstant (*p, in, 64, 0.05, 96000.0);
    ASSERT_NEAR (out.getSample (0, 63), in, 1.0e-6f);

    p->enabledParam.setNormalisedValue (1.0f, false);
    out = runConstant (*p, in, 64, 64.0 / 96000.0, 96000.0);
    const float step = (gain * in - in) / 480.0f; // 5 ms at 96 kHz
    EXPECT_NEAR (out.getSample (0, 0), in, 1.0e-6f);
    EXPECT_NEAR (out.getSample (0, 63), in + 63.0f * step, 1.0e-5f);

    out = runConstant (*p, in, 64, 0.02, 96000.0);
    EXPECT_NEAR (out.getSample (0, 63), gain * in, 1.0e-6f);
}

// After prepare the effect fades in over 50 ms from the dry signal.
TEST (InternalPlugin, EffectFadesInAfterPrepare)
{
    const float in = 0.1f, gain = 3.0f;
    GainProcessor p (gain);
    p.setAsMasterProcessor (true);
    p.enabledParam.setNormalisedValue (1.0f, false);
    p.prepareToPlay (96000.0, 480);
    auto out = runConstant (p, in, 480, 480.0 / 96000.0, 96000.0);
    EXPECT_NEAR (out.getSample (0, 0), in, 1.0e-6f);
    EXPECT_GT (out.getSample (0, 479), in);
    EXPECT_LT (out.getSample (0, 479), gain * in);
    out = runConstant (p, in, 480, 0.06, 96000.0);
    EXPECT_NEAR (out.getSample (0, 479), gain * in, 1.0e-6f);
}

// A sub-processor runs the effect only: no oversampling, crossfade, limiter or program changes.
TEST (InternalPlugin, SubProcessorSkipsMasterSteps)
{
    GainProcessor p (4.0f);
    p.enabledParam.setNormalisedValue (0.0f, false);
    p.prepareToPlay (44100.0, 256);
    EXPECT_EQ (p.getOversamplingFactor(), 1);

    juce::AudioBuffer<float> buffer (2, 256);
    for (int b = 0; b < 20; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 256);
        auto midi = programChange (b);
        p.processBlock (buffer, midi);
    }
    // Wet (no crossfade despite Enabled 0) and not limited to 0 dB.
    EXPECT_NEAR (buffer.getSample (0, 255), 2.0f, 1.0e-6f);
    EXPECT_EQ (p.getLastProgramChange(), -1);
    EXPECT_TRUE (InternalPluginProbe::queuedPresetSteps (p).isEmpty());

    // The master's limiter holds the same signal at 0 dB.
    auto master = makeMaster (96000.0, 256, 4.0f);
    master->enabledParam.setNormalisedValue (1.0f, false);
    const auto out = runConstant (*master, 0.5f, 256, 0.2, 96000.0);
    EXPECT_LE (peakOf (out, 0), 1.0f + 1.0e-4f);
}

// Program changes step through the presets: up to 10 up loads the next, up to 10 down the previous;
// the first change and any larger jump are only recorded.
TEST (InternalPlugin, ProgramChangeTable)
{
    struct Case
    {
        std::vector<int> programs;
        std::vector<int> steps;
    };
    const Case cases[] = { { { 3 }, {} },
                           { { 3, 5 }, { 1 } },
                           { { 5, 3 }, { -1 } },
                           { { 5, 20 }, {} },
                           { { 5, 20, 21 }, { 1 } },
                           { { 5, 5 }, {} },
                           { { 10, 20, 10, 0 }, { 1, -1, -1 } },
                           { { 30, 19 }, {} } };
    for (const auto& c : cases)
    {
        juce::String name;
        for (auto program : c.programs)
            name << program << " ";
        SCOPED_TRACE ("programs " + name);

        auto p = makeMaster (96000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        for (auto program : c.programs)
        {
            auto midi = programChange (program);
            p->processBlock (buffer, midi);
        }
        EXPECT_EQ (p->getLastProgramChange(), c.programs.back());
        const auto queued = InternalPluginProbe::queuedPresetSteps (*p);
        EXPECT_EQ (std::vector<int> (queued.begin(), queued.end()), c.steps);
    }
}

TEST (InternalPlugin, HeldNotesCount)
{
    GainProcessor p;
    p.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);

    struct Case
    {
        juce::MidiMessage message;
        int held;
    };
    const Case cases[] = { { juce::MidiMessage::noteOn (1, 60, 0.5f), 1 },
                           { juce::MidiMessage::noteOn (1, 62, 0.5f), 2 },
                           { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 1 },
                           { juce::MidiMessage::noteOff (1, 62), 0 },
                           { juce::MidiMessage::noteOff (1, 64), -1 },
                           { juce::MidiMessage::controllerEvent (1, 7, 10), -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message.getDescription());
        juce::MidiBuffer midi;
        midi.addEvent (c.message, 3);
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.getHeldNotes(), c.held);
    }
}

// A processor that does not oversample copies work channels 0, 1, 0, 1 back into wider buffers.
TEST (InternalPlugin, CopyBackRepeatsTheFirstTwoChannels)
{
    for (int channels : { 3, 4 })
    {
        SCOPED_TRACE (juce::String (channels) + " channels");
        GainProcessor p (2.0f);
        p.prepareToPlay (44100.0, 32);
        juce::AudioBuffer<float> buffer (channels, 32);
        juce::MidiBuffer midi;
        for (int b = 0; b < 100; ++b)
        {
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1f * (float) (ch + 1), 32);
            p.processBlock (buffer, midi);
        }
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_NEAR (buffer.getSample (ch, 31), 2.0f * 0.1f * (float) (ch % 2 + 1), 1.0e-6f) << ch;
    }
}

// A host block longer than prepared (and, oversampled, longer than 8192 internal samples) is run in
// slices: the result equals running the same audio and MIDI in prepared-size blocks.
TEST (InternalPlugin, LongBlocksRunInSlices)
{
    const int prepared = 512, total = 9000;
    auto reference = makeMaster (44100.0, prepared, 0.5f);
    auto sliced = makeMaster (44100.0, prepared, 0.5f);
    for (auto* p : { reference.get(), sliced.get() })
        p->enabledParam.setNormalisedValue (1.0f, false);
    ASSERT_EQ (sliced->getAudioFrame().getMaxSliceLength(), prepared);

    auto input = makeSine (2, total, 44100.0, 300.0, 0.3f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 100);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 4000);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 5), 8999);

    auto whole = input;
    auto wholeMidi = midi;
    sliced->processBlock (whole, wholeMidi);

    juce::AudioBuffer<float> pieces (2, total);
    juce::MidiBuffer pieceMidiOut;
    for (int start = 0; start < total; start += prepared)
    {
        const int n = juce::jmin (prepared, total - start);
        juce::AudioBuffer<float> block (2, n);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);
        juce::MidiBuffer blockMidi;
        blockMidi.addEvents (midi, start, n, -start);
        reference->processBlock (block, blockMidi);
        for (int ch = 0; ch < 2; ++ch)
            pieces.copyFrom (ch, start, block, ch, 0, n);
        pieceMidiOut.addEvents (blockMidi, 0, n, start);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            ASSERT_EQ (whole.getSample (ch, i), pieces.getSample (ch, i)) << "channel " << ch << " sample " << i;

    ASSERT_EQ (wholeMidi.getNumEvents(), 3);
    auto a = wholeMidi.begin();
    for (const auto m : pieceMidiOut)
    {
        EXPECT_EQ ((*a).samplePosition, m.samplePosition);
        ++a;
    }
    EXPECT_EQ (reference->getHeldNotes(), sliced->getHeldNotes());

    // Prepared for 8192 host samples, an oversampled slice would hold 16384: slices are halved.
    auto big = makeMaster (44100.0, 8192, 0.5f);
    EXPECT_EQ (big->getAudioFrame().getMaxSliceLength(), 4096);
    auto longInput = makeSine (2, 8192, 44100.0, 300.0, 0.3f);
    juce::MidiBuffer none;
    big->processBlock (longInput, none);
    EXPECT_TRUE (allFinite (longInput));
}

// Bitwig Studio gets its gestures from the message thread; the host type is injectable.
TEST (InternalPlugin, BitwigClearsTheGestureGate)
{
    {
        ScopedHostType host (juce::PluginHostType::AbletonLive10);
        GainProcessor p;
        p.setAsMasterProcessor (true);
        p.prepareToPlay (44100.0, 64);
        EXPECT_TRUE (MidiParam::isGestureGateSet());
    }
    ScopedHostType host (juce::PluginHostType::BitwigStudio);
    GainProcessor p;
    p.prepareToPlay (44100.0, 64);
    EXPECT_TRUE (MidiParam::isGestureGateSet()); // only the master decides
    p.setAsMasterProcessor (true);
    p.prepareToPlay (44100.0, 64);
    EXPECT_FALSE (MidiParam::isGestureGateSet());
    MidiParam::setGestureGate (true);
}

// Inside a host the master copies the host's position into the shared clock; the standalone
// program (wrapper type injected) advances the clock itself; sub-processors leave it alone.
TEST (InternalPlugin, TempoClock)
{
    struct HostHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (140.0);
            info.setPpqPosition (8.0);
            info.setIsPlaying (true);
            return info;
        }
    } hostHead;

    auto bpm = [] (InternalPlugin& p) { return *p.sharedData->playHead.getPositionInfo().getBpm(); };
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    GainProcessor sub;
    sub.setPlayHead (&hostHead);
    sub.prepareToPlay (44100.0, 64);
    sub.processBlock (buffer, midi);
    EXPECT_EQ (bpm (sub), 120.0);

    sub.setAsMasterProcessor (true);
    sub.processBlock (buffer, midi);
    EXPECT_EQ (bpm (sub), 140.0);

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    GainProcessor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    juce::PluginDescription d;
    standalone.fillInPluginDescription (d);
    EXPECT_TRUE (d.isInstrument);

    standalone.setAsMasterProcessor (true);
    standalone.setPlayHead (&hostHead);
    standalone.prepareToPlay (96000.0, 64);
    const auto before = standalone.sharedData->playHead.getPositionInfo().getTimeInSamples().orFallback (0);
    standalone.processBlock (buffer, midi);
    EXPECT_EQ (standalone.sharedData->playHead.getPositionInfo().getTimeInSamples().orFallback (0) - before, 64);
}

// The first factory call with somebody signed in asks for the account in the background: the
// factory returns while the service has not answered, and the answer is merged afterwards.
TEST (InternalPlugin, AccountRefreshDoesNotBlockTheFactory)
{
    ServiceStandIn server ([] (const ServiceStandIn::Request&)
                           { return juce::String (R"({"email":"ann@x.org","name":"Ann","userId":5})"); });
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    auto shared = MySharedData::getInstance();
    shared->getUserData().setProperty ("email", "ann@x.org", nullptr);

    server.hold();
    std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
    ASSERT_TRUE (server.waitForRequests (1));
    EXPECT_EQ (server.getRequests()[0].path, "/registration/get_user_info/");
    EXPECT_EQ (shared->getUserName(), "");

    server.release();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return shared->getUserName() == "Ann"; }));

    // Once per process.
    std::unique_ptr<juce::AudioProcessor> second (createPluginFilter());
    pumpMessageLoop (200);
    EXPECT_EQ (server.getRequests().size(), 1);
}
