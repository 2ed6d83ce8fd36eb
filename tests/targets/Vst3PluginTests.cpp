#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>
#include <juce_audio_processors/juce_audio_processors.h>
#include <thread>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include "core/parameters/MidiParam.h"
#include "processors/FervaneProcessor.h"
#include "support/BuiltVst3.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/NameAndValueLabel.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#ifdef FERVANE_VST3_BUNDLE

namespace
{
using BuiltVst3::wrapAsSession;

std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin()
{
    juce::String error;
    auto instance = BuiltVst3::load (FERVANE_VST3_BUNDLE, 44100.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (juce::PluginDescription& description)
{
    if (! BuiltVst3::describe (FERVANE_VST3_BUNDLE, description))
        return nullptr;
    return loadBuiltPlugin();
}

/** The component's own state out of the host's session blob. */
juce::MemoryBlock componentStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock blob, state;
    plugin.getStateInformation (blob);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
        state.fromBase64Encoding (xml->getChildElementAllSubText ("IComponent", {}));
    return state;
}

void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& componentState)
{
    const auto blob = wrapAsSession (componentState);
    plugin.setStateInformation (blob.getData(), (int) blob.getSize());
}

/** Every hosted parameter's value as the host sees it. */
std::vector<float> hostedValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* p : plugin.getParameters())
        values.push_back (p->getValue());
    return values;
}

/** Each of the first expected.size() hosted parameters holds its expected value, as the host sees it. */
void expectHostedValues (juce::AudioPluginInstance& plugin, const std::vector<float>& expected, float tolerance)
{
    const auto values = hostedValues (plugin);
    ASSERT_GE (values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (values[i], expected[i], tolerance) << plugin.getParameters()[(int) i]->getName (100);
}

/** One block of a 1 kHz sine at 0.25 through the plug-in, continuing the phase; the block's RMS. */
double processSine (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, double& phase)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 1000.0 / 44100.0)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * phase));
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    return rmsOf (buffer, 0);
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
    const juce::StringArray expected { "intPlugEnabled", "Mix",    "Drive",  "Fatten",  "Dist B",   "Dist C",
                                       "Dist D",         "Dist E", "Low",    "Mid",     "MidHi",    "Hi",
                                       "Threshold",      "Ratio",  "Attack", "Release", "Post Gain" };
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

    setComponentState (*plugin, state);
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
        EXPECT_TRUE (pumpMessageLoopUntil (
            [&]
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

// A damaged or forged size in the framework's trailer at the end of a state (the size of its private
// data before the "JUCEPrivateData" marker) is refused as a whole: the host survives and every parameter
// keeps its value. The untouched state still loads.
TEST (Vst3Plugin, AForgedStateTrailerIsRefusedAndChangesNothing)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* drive = findHostedParameter (*plugin, "Drive");
    auto* mix = findHostedParameter (*plugin, "Mix");
    ASSERT_TRUE (drive != nullptr && mix != nullptr);

    drive->setValueNotifyingHost (0.9f);
    mix->setValueNotifyingHost (0.3f);
    const auto valid = componentStateOf (*plugin);
    const auto saved = hostedValues (*plugin);
    const juce::String marker ("JUCEPrivateData");
    ASSERT_GT (valid.getSize(), (size_t) marker.length() + 16);
    ASSERT_EQ (juce::String (
                   juce::CharPointer_UTF8 ((const char*) valid.getData() + valid.getSize() - (size_t) marker.length()),
                   juce::CharPointer_UTF8 ((const char*) valid.getData() + valid.getSize())),
               marker);
    const size_t sizeOffset = valid.getSize() - (size_t) marker.length() - 8;

    drive->setValueNotifyingHost (0.2f);
    mix->setValueNotifyingHost (0.7f);
    const auto before = hostedValues (*plugin);

    const auto withSize = [&] (juce::uint64 size)
    {
        auto forged = valid;
        size = juce::ByteOrder::swapIfBigEndian (size);
        std::memcpy ((char*) forged.getData() + sizeOffset, &size, sizeof (size));
        return forged;
    };
    auto flipped = valid;
    ((juce::uint8*) flipped.getData())[valid.getSize() - 16] ^= 0xff;

    const struct
    {
        const char* name;
        juce::MemoryBlock state;
    } cases[] = {
        { "byte at length - 16 flipped", flipped },   { "0x7fffffff", withSize (0x7fffffffu) },
        { "0x80000000", withSize (0x80000000u) },     { "0xffffffff", withSize (0xffffffffu) },
        { "all ones", withSize (~(juce::uint64) 0) }, { "one past the start", withSize ((juce::uint64) sizeOffset - 7) }
    };

    juce::AudioBuffer<float> buffer (2, 512);
    double phase = 0.0;
    plugin->prepareToPlay (44100.0, 512);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setComponentState (*plugin, c.state);
        pumpMessageLoop (50);
        expectHostedValues (*plugin, before, 1.0e-6f);
        processSine (*plugin, buffer, phase);
        EXPECT_TRUE (allFinite (buffer));
    }

    setComponentState (*plugin, valid);
    expectHostedValues (*plugin, saved, 1.0e-5f);
    plugin->releaseResources();
}

// A host block longer than the one the host set up (prepared for 512) is processed in slices: the
// plug-in neither writes past its buffers nor changes the sound, and its parameters stay as they were.
TEST (Vst3Plugin, HostBlocksLongerThanPreparedAreProcessedInSlices)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    findHostedParameter (*plugin, "intPlugEnabled")->setValueNotifyingHost (1.0f);
    findHostedParameter (*plugin, "Threshold")->setValueNotifyingHost (1.0f);
    const auto before = hostedValues (*plugin);
    plugin->prepareToPlay (44100.0, 512);

    double phase = 0.0;
    juce::AudioBuffer<float> warmUp (2, 512);
    for (int b = 0; b < 20; ++b)
        processSine (*plugin, warmUp, phase);

    for (int length : { 513, 600, 1024, 4096, 20000 })
    {
        SCOPED_TRACE (length);
        juce::AudioBuffer<float> buffer (2, length);
        const double rms = processSine (*plugin, buffer, phase);
        EXPECT_TRUE (allFinite (buffer));
        EXPECT_NEAR (toDb (rms / (0.25 / std::sqrt (2.0))), 0.0, 1.0);
        EXPECT_NEAR (rmsOf (buffer, 1), rms, 1.0e-6);
        expectHostedValues (*plugin, before, 1.0e-6f);
    }
    plugin->releaseResources();
}

// A host may read the latency on any of its threads (a host polls it beside its own audio thread) while the
// plug-in reports a change: the restore of a session with another lookahead reports it on the host's thread,
// and the change the blocks then see on the plug-in's message thread. Run under ThreadSanitizer (README),
// which reports a read of the reported figure beside its write; the host that reads keeps the latency the
// host was told.
TEST (Vst3Plugin, TheLatencyIsSafeToReadOnAnyHostThreadWhileItChanges)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    juce::String error;
    auto plugin = BuiltVst3::load (FERVANE_VST3_BUNDLE, rate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;

    // The audio processor interface of the plug-in's component, as the host holds it.
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin->getExtensions (visitor);
    ASSERT_NE (visitor.component, nullptr);
    // The interface's identifier as its header declares it (its definition lives in the SDK's sources).
    const Steinberg::TUID audioProcessorIid = INLINE_UID (0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    Steinberg::Vst::IAudioProcessor* audioProcessor = nullptr;
    ASSERT_EQ (visitor.component->queryInterface (audioProcessorIid, (void**) &audioProcessor), Steinberg::kResultOk);

    juce::MemoryBlock states[2];
    const float lookaheads[] = { 5.0f, 0.51f };
    for (int i = 0; i < 2; ++i)
    {
        std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
        auto* source = dynamic_cast<FervaneProcessor*> (owner.get());
        source->params[FervaneProcessor::enabledIndex]->setCurrentValue (1.0f);
        source->compressor.params[CompressorProcessor::lookaheadIndex]->setCurrentValue (lookaheads[i]);
        source->getStateInformation (states[i]);
    }
    findHostedParameter (*plugin, "intPlugEnabled")->setValueNotifyingHost (1.0f);
    TestPlayHead playHead;
    playHead.setPlaying (true);
    plugin->setPlayHead (&playHead);
    plugin->prepareToPlay (rate, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                buffer.clear();
                plugin->processBlock (buffer, midi);
                playHead.advance (blockSize, rate);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    std::thread reader (
        [&]
        {
            while (! stop.load())
            {
                (void) audioProcessor->getLatencySamples();
                reads.fetch_add (1);
            }
        });

    for (int round = 0; round < 6; ++round)
    {
        const int latencyBefore = plugin->getLatencySamples();
        setComponentState (*plugin, states[round % 2]);
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return plugin->getLatencySamples() != latencyBefore; }))
            << "round " << round;
    }
    pumpMessageLoopUntil ([&] { return reads.load() > 1000; });
    stop = true;
    audio.join();
    reader.join();

    // What a host reads on its own thread is what it was told.
    EXPECT_TRUE (pumpMessageLoopUntil (
        [&] { return (int) audioProcessor->getLatencySamples() == plugin->getLatencySamples(); }));
    audioProcessor->release();
    plugin->releaseResources();
}

// When the host's setStateInformation returns, every parameter the host sees holds the restored value,
// Enabled included (a session saved with the effect on comes back on).
TEST (Vst3Plugin, RestoredValuesAreInPlaceWhenTheRestoreReturns)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    double phase = 0.0;
    for (int b = 0; b < 10; ++b)
        processSine (*plugin, buffer, phase);

    for (float amount : { 0.8f, 0.3f })
    {
        SCOPED_TRACE (amount);
        juce::MemoryBlock state;
        std::vector<float> expected;
        {
            std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
            auto* source = dynamic_cast<FervaneProcessor*> (owner.get());
            ASSERT_NE (source, nullptr);
            for (int i = 0; i < FervaneProcessor::numParams; ++i)
                source->params[i]->setNormalisedValue (i == FervaneProcessor::enabledIndex
                                                           ? (amount > 0.5f ? 1.0f : 0.0f)
                                                           : amount * (float) (i + 3) / 20.0f,
                                                       false);
            for (int i = 0; i < FervaneProcessor::numParams; ++i)
                expected.push_back (source->params[i]->getValue());
            source->getStateInformation (state);
        }

        setComponentState (*plugin, state);
        expectHostedValues (*plugin, expected, 1.0e-5f);

        // The rest of the restore finishes on the plug-in's own threads; a value it changed would reach
        // the host with the blocks processed meanwhile. The values stay.
        for (int b = 0; b < 40; ++b)
        {
            pumpMessageLoop (5);
            processSine (*plugin, buffer, phase);
        }
        expectHostedValues (*plugin, expected, 1.0e-5f);
    }
    plugin->releaseResources();
}

// The host opens the plug-in's editor in a window, resizes it and closes it. At every width the host
// asks for, the editor settles at the shell's size (the scaled layout plus its 4 px margin) and stays
// there: the host and the plug-in do not resize each other back and forth.
TEST (Vst3Plugin, OpensResizesAndClosesItsEditor)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (plugin->getActiveEditor(), editor.get());
        TestWindow window (*editor, editor->getWidth(), editor->getHeight());
        ASSERT_TRUE (window.hasPeer());
        pumpMessageLoop (300);

        // The shell opens at its layout's own size: the top bar and the main panel, at least 300 x 200.
        const int width = editor->getWidth(), height = editor->getHeight();
        EXPECT_GE (width, 300);
        EXPECT_GE (height, 200 + 4);

        // The host keeps the plug-in's aspect ratio (the framework's host asks the plug-in for it), so
        // it asks for sizes of the opening proportions.
        for (const float share : { 1.5f, 2.0f, 1.0f })
        {
            SCOPED_TRACE (share);
            const int askedWidth = juce::roundToInt ((float) width * share);
            editor->setSize (askedWidth, juce::roundToInt ((float) height * share));
            pumpMessageLoop (300);
            const auto settled = editor->getBounds();
            EXPECT_NEAR (editor->getWidth(), askedWidth, 1) << "the ratio check rounds to whole pixels";
            // Between the shell's height (the scaled layout plus 4 px) and the host's (all scaled).
            EXPECT_GE (editor->getHeight(), (int) ((float) (height - 4) * share + 4.0f) - 1);
            EXPECT_LE (editor->getHeight(), juce::roundToInt ((float) height * share) + 1);

            // A host that checks the size again with the plug-in gets the same answer.
            editor->setSize (settled.getWidth(), settled.getHeight() + 1);
            pumpMessageLoop (300);
            EXPECT_NEAR (editor->getWidth(), settled.getWidth(), 1);
            EXPECT_NEAR (editor->getHeight(), settled.getHeight(), 1);
            const auto again = editor->getBounds();
            pumpMessageLoop (300);
            EXPECT_EQ (editor->getBounds(), again) << "the size keeps changing";
        }
    }

    EXPECT_EQ (plugin->getActiveEditor(), nullptr) << "closing the window deleted the plug-in's editor";
    pumpMessageLoop (100);
    plugin.reset();
}

/** The hosted parameters a validator changes: the plug-in's own (not the wrapper's bypass switch nor the
    parameters that carry MIDI controllers), as the host sees them. */
static std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> own;
    for (auto* p : plugin.getParameters())
        if (p != plugin.getBypassParameter() && ! p->getName (100).startsWith ("MIDI CC "))
            own.push_back (p);
    return own;
}

static std::vector<float> valuesOf (const std::vector<juce::AudioProcessorParameter*>& params)
{
    std::vector<float> values;
    for (auto* p : params)
        values.push_back (p->getValue());
    return values;
}

/** Runs what was posted to the message thread before now: a host that marshals its calls onto the
    message thread (as a validator does) makes its next call after these. */
static void runPostedMessages()
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    EXPECT_TRUE (pumpMessageLoopUntil ([done] { return done->load(); }));
}

/** True once the host reads every stepped parameter on one of its steps: the plug-in reports the step of
    a value set between two steps from the message thread, after what it was doing there (a restore's
    end on a loaded machine) is done. */
static bool hostReadsSteps (const std::vector<juce::AudioProcessorParameter*>& params)
{
    return pumpMessageLoopUntil (
        [&]
        {
            for (auto* p : params)
            {
                if (! p->isDiscrete() || p->getNumSteps() < 2 || p->getNumSteps() >= 1000)
                    continue;
                const float position = p->getValue() * (float) (p->getNumSteps() - 1);
                if (std::abs (position - std::round (position)) > 1.0e-4f)
                    return false;
            }
            return true;
        });
}

/** A host's save and restore of its session, each a call of its own on the message thread. */
static juce::MemoryBlock saveSession (juce::AudioPluginInstance& plugin)
{
    runPostedMessages();
    juce::MemoryBlock blob;
    plugin.getStateInformation (blob);
    runPostedMessages();
    return blob;
}

static void restoreSession (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& blob)
{
    runPostedMessages();
    plugin.setStateInformation (blob.getData(), (int) blob.getSize());
    runPostedMessages();
}

// A host that sets a stepped parameter (Enabled, a choice, a toggle) between two of its steps reads back
// the step the effect uses, through the built VST3 and the framework's hosting: read after the save (what
// a validator remembers) and after a restore of that save, once other values came in between.
TEST (Vst3Plugin, SteppedParametersReadBackTheirStepThroughSaveAndRestore)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    std::unique_ptr<juce::AudioProcessor> reference (createPluginFilter());

    std::vector<juce::AudioProcessorParameter*> stepped;
    std::vector<int> referenceIndex;
    const auto own = ownParameters (*plugin);
    for (size_t i = 0; i < own.size(); ++i)
    {
        if (own[i]->isDiscrete() && own[i]->getNumSteps() < 1000)
        {
            stepped.push_back (own[i]);
            referenceIndex.push_back ((int) i);
        }
    }
    ASSERT_FALSE (stepped.empty()) << "Enabled at least is a switch";
    ASSERT_EQ (stepped.front()->getName (100), "intPlugEnabled");

    for (const float offStep : { 0.23f, 0.49f, 0.51f, 0.77f, 0.97f })
    {
        SCOPED_TRACE (offStep);
        std::vector<float> snapped;
        for (size_t k = 0; k < stepped.size(); ++k)
        {
            stepped[k]->setValue (offStep);
            auto* inProcess = reference->getParameters()[referenceIndex[k]];
            inProcess->setValue (offStep);
            snapped.push_back (inProcess->getValue());
        }
        EXPECT_TRUE (hostReadsSteps (stepped));

        const auto blob = saveSession (*plugin);
        const auto remembered = valuesOf (stepped);
        for (auto* p : stepped)
            p->setValue (1.0f - offStep);
        restoreSession (*plugin, blob);

        const auto restored = valuesOf (stepped);
        for (size_t k = 0; k < stepped.size(); ++k)
        {
            const auto name = stepped[k]->getName (100);
            EXPECT_NEAR (restored[k], snapped[k], 1.0e-5f) << name << " restored";
            EXPECT_NEAR (remembered[k], snapped[k], 1.0e-5f) << name << " read after the save";
        }
    }
}

// A strict validator's round, through the built VST3: random values on every parameter, save, read
// them, other random values, restore, and every parameter reads what it read after the save. The rounds
// follow each other on one instance, each while the previous round's restore may still be finishing.
TEST (Vst3Plugin, RandomValuesComeBackAfterSaveAndRestore)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto own = ownParameters (*plugin);

    for (const juce::int64 seed : { 1, 2, 3, 4 })
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        for (auto* p : own)
            p->setValue (random.nextFloat());
        EXPECT_TRUE (hostReadsSteps (own));
        const auto blob = saveSession (*plugin);
        const auto expected = valuesOf (own);

        for (auto* p : own)
            p->setValue (random.nextFloat());
        restoreSession (*plugin, blob);

        const auto restored = valuesOf (own);
        for (size_t i = 0; i < own.size(); ++i)
            EXPECT_NEAR (restored[i], expected[i], 1.0e-5f) << own[i]->getName (100);
    }
}

// What a host shows of a parameter is what its knob shows: at every parameter's minimum, default and
// maximum the built plug-in's text for the host value is the knob's value text for the same value (same
// number, same unit), and the host reading that text back lands on a value shown by the same text.
TEST (Vst3Plugin, HostTextsAreTheKnobsValueTexts)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto hosted = ownParameters (*plugin);
    const std::unique_ptr<juce::AudioProcessor> local (createPluginFilter());
    const auto& knobs = local->getParameters();
    ASSERT_EQ ((int) hosted.size(), knobs.size());

    for (size_t i = 0; i < hosted.size(); ++i)
    {
        auto* host = hosted[i];
        auto* knob = dynamic_cast<MidiParam*> (knobs[(int) i]);
        ASSERT_NE (knob, nullptr) << knobs[(int) i]->getName (100);
        ASSERT_EQ (host->getName (100), knob->getName (100));

        const std::pair<const char*, float> points[] = { { "minimum", 0.0f },
                                                         { "default", knob->getDefaultValue() },
                                                         { "maximum", 1.0f } };
        for (const auto& [where, value] : points)
        {
            SCOPED_TRACE (knob->getName (100) + " at its " + where);
            knob->setValue (value);
            const auto shown = NameAndValueLabel::formatValueText (*knob).trim();
            EXPECT_EQ (host->getText (knob->getValue(), 128), shown);
            EXPECT_EQ (knob->getText (knob->getValue(), 128), shown);

            const auto readBack = host->getValueForText (shown);
            EXPECT_EQ (host->getText (readBack, 128), shown) << "read back as " << readBack;
            EXPECT_NEAR (readBack, knob->getValue(), 0.02f) << shown;
        }
    }
}

// The parameters that carry MIDI controllers (16 channels of 130 controllers, after the plug-in's own and
// the bypass switch), as a host sees them through the built VST3: their names and IDs in order, no steps,
// not automatable, a default of 0, values shown and read as plain numbers, and the values a host gives them
// kept by the plug-in's controller (a restore makes the host read every value back from it).
TEST (Vst3Plugin, MidiControllerParametersKeepTheirInfoTextAndValues)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto params = plugin->getParameters();
    constexpr int channels = 16, controllers = 130;
    const int first = params.size() - channels * controllers;
    ASSERT_EQ (first, (int) ownParameters (*plugin).size() + 1);

    const auto idOf = [&] (int index)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[index]);
        return hosted != nullptr ? hosted->getParameterID().getLargeIntValue() : -1;
    };
    const auto firstId = idOf (first);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < controllers; ++i)
        {
            const int index = first + c * controllers + i;
            auto* p = params[index];
            ASSERT_EQ (p->getName (100), "MIDI CC " + juce::String (c) + "|" + juce::String (i));
            ASSERT_EQ (idOf (index), firstId + index - first);
            ASSERT_TRUE (p->getLabel().isEmpty()) << index;
            ASSERT_FALSE (p->isAutomatable()) << index;
            ASSERT_FALSE (p->isDiscrete()) << index;
            ASSERT_EQ (p->getDefaultValue(), 0.0f) << index;
            ASSERT_EQ (p->getValue(), 0.0f) << index;
        }

    auto* cc = params[first + 5 * controllers + 7];
    EXPECT_EQ (cc->getText (0.5f, 100), "0.5000");
    EXPECT_EQ (cc->getText (1.0f, 100), "1.0000");
    EXPECT_EQ (cc->getText (0.0f, 3), "0.0");
    EXPECT_FLOAT_EQ (cc->getValueForText ("0.25"), 0.25f);
    EXPECT_FLOAT_EQ (cc->getValueForText ("not a number"), 0.0f);

    const auto own = ownParameters (*plugin);
    const auto ownBefore = valuesOf (own);
    runPostedMessages();
    params[first]->setValue (0.5f);
    cc->setValue (1.5f);
    params[params.size() - 1]->setValue (0.25f);
    pumpMessageLoop (100);
    restoreSession (*plugin, saveSession (*plugin));

    EXPECT_FLOAT_EQ (params[first]->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (cc->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (params[params.size() - 1]->getValue(), 0.25f);
    EXPECT_EQ (params[first + 1]->getValue(), 0.0f);
    const auto ownAfter = valuesOf (own);
    for (size_t i = 0; i < own.size(); ++i)
        EXPECT_NEAR (ownAfter[i], ownBefore[i], 1.0e-6f) << own[i]->getName (100);
}

#else

TEST (Vst3Plugin, BundlePathIsKnown)
{
    FAIL() << "FERVANE_VST3_BUNDLE is not defined: the build did not tell the tests where the plug-in is";
}

#endif
