#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <atomic>
#include <cmath>
#include <dlfcn.h>
#include <thread>
#include <vector>
#include <juce_audio_processors/juce_audio_processors.h>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include "processors/CompressorProcessor.h"
#include "processors/FervaneProcessor.h"
#include "support/AllocationProbe.h"
#include "support/BuiltVst3.h"
#include "support/GuiFixture.h"
#include "support/ProgrammeSignal.h"
#include "support/TestSupport.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#ifdef FERVANE_VST3_BUNDLE

// The audio path a host runs: the built VST3 loaded through the framework's VST3 hosting, as a DAW
// loads it.

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate, int block)
{
    juce::String error;
    auto plugin = BuiltVst3::load (FERVANE_VST3_BUNDLE, rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return plugin;
}

juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return *p;
    ADD_FAILURE() << "no parameter " << name;
    static juce::AudioParameterFloat none ("none", "none", 0.0f, 1.0f, 0.0f);
    return none;
}

/** The latency the plug-in's component reports now, read through its audio processor interface as the host
    reads it when it is told of a change; -1 when the interface is not there. */
int latencyThePluginReports (juce::AudioPluginInstance& plugin)
{
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions (visitor);
    if (visitor.component == nullptr)
        return -1;
    // The interface's identifier as its header declares it (its definition lives in the SDK's sources).
    const Steinberg::TUID audioProcessorIid = INLINE_UID (0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    Steinberg::Vst::IAudioProcessor* audioProcessor = nullptr;
    if (visitor.component->queryInterface (audioProcessorIid, (void**) &audioProcessor) != Steinberg::kResultOk
        || audioProcessor == nullptr)
        return -1;
    const auto latency = (int) audioProcessor->getLatencySamples();
    audioProcessor->release();
    return latency;
}

/** Makes the allocation probe count only what the plug-in's own code does (not the framework's host
    around it); false when the plug-in's library is not loaded. */
bool probeThePluginOnly()
{
    const juce::String library = juce::String (FERVANE_VST3_BUNDLE) + "/Contents/x86_64-linux/Fervane 5.so";
    void* handle = dlopen (library.toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    const bool found = AllocationProbe::countOnlyCallsFrom (dlsym (handle, "GetPluginFactory"));
    dlclose (handle);
    return found;
}

/** Restores a component state the way a host restores a session, and waits until the host sees its
    Threshold. */
void restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& componentState, float threshold)
{
    const auto blob = BuiltVst3::wrapAsSession (componentState);
    plugin.setStateInformation (blob.getData(), (int) blob.getSize());
    auto& hosted = parameter (plugin, "Threshold");
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return std::abs (hosted.getValue() - threshold) < 1.0e-5f; }, 60000));
}

/** The benchmark's "every stage active" settings as a saved state (with the compressor's lookahead in ms), and
    the Threshold the host sees for it. */
juce::MemoryBlock everyStageState (float& hostedThreshold, float lookaheadMs = 0.0f, float thresholdDb = -24.0f)
{
    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    auto* source = dynamic_cast<FervaneProcessor*> (owner.get());
    using Index = FervaneProcessor::Param;
    source->params[Index::driveIndex]->setCurrentValue (12.0f);
    for (int i = Index::fattenIndex; i <= Index::distEIndex; ++i)
        source->params[i]->setCurrentValue (50.0f);
    source->params[Index::loIndex]->setCurrentValue (-3.0f);
    source->params[Index::midIndex]->setCurrentValue (2.0f);
    source->params[Index::midHiIndex]->setCurrentValue (-2.0f);
    source->params[Index::hiIndex]->setCurrentValue (3.0f);
    source->params[Index::thresholdIndex]->setCurrentValue (thresholdDb);
    source->params[Index::ratioIndex]->setCurrentValue (0.75f);
    auto& compressor = source->compressor;
    compressor.params[CompressorProcessor::lookaheadIndex]->setCurrentValue (lookaheadMs);
    compressor.params[CompressorProcessor::autoMakeupIndex]->setCurrentValue (1.0f);
    compressor.params[CompressorProcessor::autoReleaseIndex]->setCurrentValue (1.0f);
    compressor.params[CompressorProcessor::enableEQIndex]->setCurrentValue (1.0f);
    hostedThreshold = source->params[Index::thresholdIndex]->getValue();
    juce::MemoryBlock state;
    source->getStateInformation (state);
    return state;
}

/** Learns Drive to a controller as a user does, into the settings every new instance reads: through an
    instance of our own, which writes them when it closes. */
void learnDriveTo (int channel, int controller)
{
    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    auto* source = dynamic_cast<FervaneProcessor*> (owner.get());
    ASSERT_TRUE (pumpMessageLoopUntil (
        [source] { return source->getSettingsTree().hasProperty ("pluginName") && ! source->isLoading(); }, 60000));
    source->params[FervaneProcessor::driveIndex]->addMidiMapping (
        MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (channel, controller, 0), juce::String()));
}

void process (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}

/** Runs a signal through the plug-in in blocks of blockSize (in place). */
void processSignal (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& signal, int blockSize)
{
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const int length = juce::jmin (blockSize, signal.getNumSamples() - start);
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, length);
        process (plugin, view);
    }
}

/** After a second of silence (every ramp settled, and the host told of a latency that changed meanwhile),
    the response to a unit impulse in both channels. */
std::vector<float> impulseResponse (juce::AudioPluginInstance& plugin, double rate, int blockSize, int length)
{
    juce::AudioBuffer<float> silence (2, (int) rate);
    silence.clear();
    processSignal (plugin, silence, blockSize);
    pumpMessageLoop (200);

    juce::AudioBuffer<float> signal (2, length);
    signal.clear();
    signal.setSample (0, 0, 1.0f);
    signal.setSample (1, 0, 1.0f);
    processSignal (plugin, signal, blockSize);
    return { signal.getReadPointer (0), signal.getReadPointer (0) + length };
}

/** Where a response is centred: its first moment, the delay it gives a signal near DC (samples). */
double delayOf (const std::vector<float>& response)
{
    double sum = 0.0, moment = 0.0;
    for (size_t i = 0; i < response.size(); ++i)
    {
        sum += response[i];
        moment += (double) i * response[i];
    }
    return moment / sum;
}

/** What happens while the blocks run. */
enum class AudioCase
{
    on,
    off,
    bypassed,
    restore,
    presetLoad,
    automation,
    lookahead,
    programChange,
    learnedControl
};

/** The case's name in the test's name. */
void PrintTo (AudioCase c, std::ostream* out)
{
    const char* names[] = { "EffectOn",   "EffectOff",       "HostBypassed",  "StateRestore",      "PresetLoad",
                            "Automation", "LookaheadChange", "ProgramChange", "MidiLearnedControl" };
    *out << names[(int) c];
}

class HostedAudioPathBlocks : public testing::TestWithParam<AudioCase>
{
};
} // namespace

// No block the host runs allocates, frees or waits on a lock, along the whole hosted path (the framework's
// VST3 wrapper included; the probe counts the plug-in library's calls on the audio thread): with
// the effect on, off and bypassed by the host (switched during the run too), while the host restores a
// state, while a preset loads (the first prepare's default preset), while the host automates several of
// our parameters (the changes arrive in the blocks; Enabled also between its steps) and while a restore
// changes the lookahead and so the latency, while MIDI program changes step the presets and while a
// controller drives a parameter learned to it, in stereo and in mono, with the transport playing. The
// host still hears the learned parameter's value (from the message thread).
TEST_P (HostedAudioPathBlocks, NoBlockAllocatesFreesOrLocks)
{
    using Case = AudioCase;
    const Case c = GetParam();
    ASSERT_TRUE (AllocationProbe::countsEveryCaller());
    float threshold = 0.0f;
    const auto state = everyStageState (threshold);
    constexpr int learnedChannel = 1, learnedController = 21;
    learnDriveTo (learnedChannel, learnedController);
    float otherThreshold = 0.0f;
    const auto otherLookahead = everyStageState (otherThreshold, 5.0f, -18.0f);

    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE ("channels " + juce::String (channels));
        constexpr double rate = 48000.0;
        constexpr int blockSize = 512;
        auto plugin = loadPlugin (rate, blockSize);
        ASSERT_NE (plugin, nullptr);
        const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (plugin->setBusesLayout (layout));
        ASSERT_TRUE (probeThePluginOnly());
        // The transport plays, as in a DAW: the plug-in then takes parameter changes from the blocks only.
        TestPlayHead playHead;
        playHead.setPlaying (true);
        plugin->setPlayHead (&playHead);

        if (c != Case::presetLoad && c != Case::restore)
            restore (*plugin, state, threshold);
        parameter (*plugin, "intPlugEnabled").setValueNotifyingHost (c == Case::off ? 0.0f : 1.0f);
        plugin->getBypassParameter()->setValueNotifyingHost (c == Case::bypassed ? 1.0f : 0.0f);
        plugin->prepareToPlay (rate, blockSize);

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 }, allocations { -1 }, frees { -1 }, locks { -1 }, lastController { -1 };
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> buffer (channels, blockSize);
                juce::MidiBuffer midi;
                midi.ensureSize (256);
                double phase = 0.0;
                AllocationProbe probe;
                for (int block = 0; ! stop.load(); ++block)
                {
                    for (int i = 0; i < blockSize; ++i, phase += 220.0 / rate)
                        for (int ch = 0; ch < channels; ++ch)
                            buffer.setSample (ch, i,
                                              0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * phase));
                    midi.clear();
                    // A program one up, then one down, every few blocks: the next preset, the previous.
                    if (c == Case::programChange && block % 4 == 0)
                        midi.addEvent (juce::MidiMessage::programChange (1, 10 + (block / 4) % 2), 0);
                    if (c == Case::learnedControl)
                    {
                        const int value = (block * 5) % 128;
                        midi.addEvent (juce::MidiMessage::controllerEvent (learnedChannel, learnedController, value),
                                       blockSize / 2);
                        lastController = value;
                    }
                    plugin->processBlock (buffer, midi);
                    blocks.fetch_add (1);
                }
                allocations = probe.count();
                frees = probe.frees();
                locks = probe.locks();
            });

        const auto runBlocks = [&] (int count)
        {
            const int until = blocks.load() + count;
            EXPECT_TRUE (pumpMessageLoopUntil ([&] { return blocks.load() >= until; }, 60000));
        };
        runBlocks (20);
        if (c == Case::restore)
            restore (*plugin, state, threshold);
        if (c == Case::lookahead)
        {
            const int latencyBefore = plugin->getLatencySamples();
            restore (*plugin, otherLookahead, otherThreshold);
            runBlocks (8);
            EXPECT_TRUE (pumpMessageLoopUntil ([&] { return plugin->getLatencySamples() != latencyBefore; }, 60000));
        }
        if (c == Case::automation)
        {
            const char* automated[] = { "Drive", "Dist B", "Fatten", "Threshold", "Ratio", "Attack", "Mix" };
            auto& enabled = parameter (*plugin, "intPlugEnabled");
            for (int step = 0; step < 24; ++step)
            {
                for (int i = 0; i < (int) std::size (automated); ++i)
                    parameter (*plugin, automated[i])
                        .setValueNotifyingHost (0.2f + 0.6f * (float) ((step + i) % 5) / 4.0f);
                // A host's ramp passes between the steps of a switch.
                if (step % 6 == 5)
                    enabled.setValueNotifyingHost (step % 12 == 5 ? 0.7f : 1.0f);
                runBlocks (2);
            }
        }
        if (c == Case::bypassed)
            for (int toggle = 0; toggle < 8; ++toggle)
            {
                plugin->getBypassParameter()->setValueNotifyingHost (toggle % 2 == 0 ? 0.0f : 1.0f);
                runBlocks (4);
            }
        // A second and a half of host time: a preset load (and its fades) is over within it.
        runBlocks ((int) (1.5 * rate / blockSize));
        stop = true;
        audio.join();

        if (c == Case::learnedControl)
        {
            auto& drive = parameter (*plugin, "Drive");
            const float sent = (float) lastController.load() / 127.0f;
            EXPECT_TRUE (pumpMessageLoopUntil ([&] { return std::abs (drive.getValue() - sent) < 1.0e-3f; }, 60000))
                << drive.getValue() << " != " << sent;
        }
        EXPECT_EQ (allocations.load(), 0);
        EXPECT_EQ (frees.load(), 0);
        EXPECT_EQ (locks.load(), 0);
        plugin->releaseResources();
        AllocationProbe::countOnlyCallsFrom (nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P (, HostedAudioPathBlocks,
                          testing::Values (AudioCase::on, AudioCase::off, AudioCase::bypassed, AudioCase::restore,
                                           AudioCase::presetLoad, AudioCase::automation, AudioCase::lookahead,
                                           AudioCase::programChange, AudioCase::learnedControl));

namespace
{
/** A lookahead and a host rate; the block sizes are its cases. */
struct LatencyGroup
{
    float lookaheadMs;
    double rate;
};

/** The group's name in the test's name. */
void PrintTo (const LatencyGroup& group, std::ostream* out)
{
    *out << "Lookahead" << juce::String (group.lookaheadMs).replaceCharacter ('.', '_') << "msAt" << (int) group.rate
         << "Hz";
}

std::vector<LatencyGroup> latencyGroups()
{
    std::vector<LatencyGroup> groups;
    for (float lookaheadMs : { 0.0f, 0.51f, 5.0f })
        for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
            groups.push_back ({ lookaheadMs, rate });
    return groups;
}

class HostedAudioPathLatency : public testing::TestWithParam<LatencyGroup>
{
};
} // namespace

// The delay the plug-in reports is the delay its audio has: with the effect switched on at Mix 0 (the
// dry signal through the whole frame, oversampler and the dry delay that follows the compressor's
// lookahead), an impulse comes out centred on the reported delay within half a sample, at every host
// rate (those below 96 kHz run oversampled), block size and lookahead (none, an odd number of samples
// at the internal rate, 5 ms).
TEST_P (HostedAudioPathLatency, ReportedLatencyIsTheDelayTheAudioHas)
{
    const auto [lookaheadMs, rate] = GetParam();
    juce::MemoryBlock state;
    float threshold = 0.0f;
    {
        std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
        auto* source = dynamic_cast<FervaneProcessor*> (owner.get());
        source->params[FervaneProcessor::mixIndex]->setCurrentValue (0.0f);
        source->params[FervaneProcessor::thresholdIndex]->setCurrentValue (0.0f);
        source->compressor.params[CompressorProcessor::lookaheadIndex]->setCurrentValue (lookaheadMs);
        threshold = source->params[FervaneProcessor::thresholdIndex]->getValue();
        source->getStateInformation (state);
    }
    for (int blockSize : { 64, 512 })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (blockSize) + ", lookahead "
                      + juce::String (lookaheadMs) + " ms");
        auto plugin = loadPlugin (rate, blockSize);
        ASSERT_NE (plugin, nullptr);
        restore (*plugin, state, threshold);
        parameter (*plugin, "intPlugEnabled").setValueNotifyingHost (1.0f);
        plugin->prepareToPlay (rate, blockSize);
        // The host hears of a latency through a message.
        pumpMessageLoop (300);

        const auto response = impulseResponse (*plugin, rate, blockSize, 8192);
        EXPECT_NEAR (delayOf (response), plugin->getLatencySamples(), 0.5);
        plugin->releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P (, HostedAudioPathLatency, testing::ValuesIn (latencyGroups()));

namespace
{
/** The first of five rounds through the lookaheads. */
class HostedAudioPathLatencyRounds : public testing::TestWithParam<int>
{
};
} // namespace

// A lookahead that changes while the host plays (a session restored while blocks run on their own thread,
// the transport playing; the lookahead has no host parameter) reaches the host as one latency change, and the latency the host then holds is the delay the audio has
// (an impulse centred on it within half a sample); each step from one lookahead to the next, many times
// over (ten rounds, five in each test), since a stale latency showed only now and then.
TEST_P (HostedAudioPathLatencyRounds, LatencyChangedWhilePlayingReachesTheHostOnce)
{
    const int firstRound = GetParam();
    struct LatencyWatch : juce::AudioProcessorListener
    {
        void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
            {
                const int at = changes.fetch_add (1);
                if (at < 256)
                    seen[(size_t) at] = p->getLatencySamples();
            }
        }
        std::array<int, 256> seen {};
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        std::atomic<int> changes { 0 };
    };

    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    auto plugin = loadPlugin (rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    TestPlayHead playHead;
    playHead.setPlaying (true);
    plugin->setPlayHead (&playHead);
    LatencyWatch watch;
    plugin->addListener (&watch);

    // Lookaheads whose latencies all differ, as sessions of the effect switched on at Mix 0.
    struct Step
    {
        float lookaheadMs;
        juce::MemoryBlock state;
        float threshold = 0.0f;
    } steps[] = { { 5.0f, {} }, { 0.0f, {} }, { 0.51f, {} }, { 2.5f, {} } };
    for (auto& step : steps)
    {
        std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
        auto* source = dynamic_cast<FervaneProcessor*> (owner.get());
        source->params[FervaneProcessor::enabledIndex]->setCurrentValue (1.0f);
        source->params[FervaneProcessor::mixIndex]->setCurrentValue (0.0f);
        source->params[FervaneProcessor::thresholdIndex]->setCurrentValue (0.0f);
        source->compressor.params[CompressorProcessor::lookaheadIndex]->setCurrentValue (step.lookaheadMs);
        step.threshold = source->params[FervaneProcessor::thresholdIndex]->getValue();
        source->getStateInformation (step.state);
    }
    restore (*plugin, steps[3].state, steps[3].threshold);
    plugin->prepareToPlay (rate, blockSize);
    pumpMessageLoop (300);
    int stale = 0, notToldOnce = 0;
    for (int round = firstRound; round < firstRound + 5; ++round)
        for (const auto& step : steps)
        {
            SCOPED_TRACE ("round " + juce::String (round) + ", lookahead " + juce::String (step.lookaheadMs) + " ms");
            const int changesBefore = watch.changes.load();
            const int latencyBefore = plugin->getLatencySamples();
            std::atomic<bool> stop { false };
            std::atomic<int> blocks { 0 };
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
                        blocks.fetch_add (1);
                        std::this_thread::sleep_for (std::chrono::milliseconds (2));
                    }
                });
            restore (*plugin, step.state, step.threshold);
            // Every other time the host stops right after the restore and measures at once.
            if (round % 2 == 0)
                pumpMessageLoop (400);
            stop = true;
            audio.join();

            const auto response = impulseResponse (*plugin, rate, blockSize, 4096);
            const int reported = plugin->getLatencySamples();
            const int told = watch.changes.load() - changesBefore;
            if (std::abs (delayOf (response) - reported) > 0.5)
                ++stale;
            if (told != (reported != latencyBefore ? 1 : 0))
                ++notToldOnce;
            EXPECT_NEAR (delayOf (response), reported, 0.5);
            EXPECT_NE (reported, latencyBefore);
            EXPECT_EQ (told, 1);
            if (told != 1)
            {
                juce::String heard;
                for (int i = changesBefore; i < juce::jmin (256, watch.changes.load()); ++i)
                    heard << watch.seen[(size_t) i] << " ";
                ADD_FAILURE() << "before " << latencyBefore << ", the host heard " << heard;
            }
        }
    EXPECT_EQ (stale, 0);
    EXPECT_EQ (notToldOnce, 0);
    plugin->removeListener (&watch);
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (, HostedAudioPathLatencyRounds, testing::Values (0, 5));

/** A hosted instance playing the benchmark's "every stage active" session with Drive at +12 dB and Post Gain
    up (lookahead in ms), at rate; prepared at firstRate before when that differs (a master once prepared below
    96 kHz keeps oversampling). The transport plays, so the host's bypass reaches it with the blocks. */
std::unique_ptr<juce::AudioPluginInstance> loadLoudSession (double rate, double firstRate, float lookaheadMs,
                                                            TestPlayHead& playHead)
{
    float threshold = 0.0f;
    const auto state = everyStageState (threshold, lookaheadMs);
    auto plugin = loadPlugin (firstRate, 512);
    if (plugin == nullptr)
        return nullptr;
    if (firstRate != rate)
        plugin->prepareToPlay (firstRate, 512);
    restore (*plugin, state, threshold);
    parameter (*plugin, "intPlugEnabled").setValueNotifyingHost (1.0f);
    parameter (*plugin, "Post Gain").setValueNotifyingHost (0.5f);
    playHead.setPlaying (true);
    plugin->setPlayHead (&playHead);
    plugin->prepareToPlay (rate, 512);
    // The host hears of a latency through a message: the session's blocks need the one the plug-in reports.
    EXPECT_TRUE (
        pumpMessageLoopUntil ([&] { return plugin->getLatencySamples() == latencyThePluginReports (*plugin); }, 60000))
        << "the host holds " << plugin->getLatencySamples() << ", the plug-in reports "
        << latencyThePluginReports (*plugin);
    return plugin;
}

namespace
{
/** The host's rate, and the rate it first prepared the plug-in at; the lookaheads are its cases. */
struct BypassGroup
{
    double rate, firstRate;
};

/** The group's name in the test's name. */
void PrintTo (const BypassGroup& group, std::ostream* out)
{
    *out << (int) group.rate << "HzFirstPreparedAt" << (int) group.firstRate << "Hz";
}

class HostedAudioPathBypass : public testing::TestWithParam<BypassGroup>
{
};
} // namespace

// Bypassed by the host, the plug-in gives the host's input delayed by the latency it reports, whatever its
// own settings: with Drive at +12 dB, Post Gain up and every stage active, programme goes in, the host
// switches to bypass a second in, and from a little after the crossfade the output is the input, delayed,
// sample for sample (within -90 dB): no channel strip, mix, limiter or effect acts on it. At every rate and
// oversampling factor, with and without the compressor's lookahead (which adds to the latency).
TEST_P (HostedAudioPathBypass, HostBypassGivesTheInputDelayedByTheReportedLatency)
{
    const auto r = GetParam();
    for (float lookaheadMs : { 0.0f, 5.0f })
    {
        SCOPED_TRACE (juce::String (r.rate) + " Hz (first prepared at " + juce::String (r.firstRate)
                      + " Hz), lookahead " + juce::String (lookaheadMs) + " ms");
        TestPlayHead playHead;
        auto plugin = loadLoudSession (r.rate, r.firstRate, lookaheadMs, playHead);
        ASSERT_NE (plugin, nullptr);
        const int latency = plugin->getLatencySamples();

        const auto input = ProgrammeSignal::make (r.rate, -23.0f);
        juce::AudioBuffer<float> output (input);
        const int switchAt = (int) r.rate;
        float processedPeak = 0.0f;
        for (int start = 0; start < output.getNumSamples(); start += 512)
        {
            if (start >= switchAt)
                plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
            const int length = juce::jmin (512, output.getNumSamples() - start);
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, length);
            process (*plugin, view);
            if (start + length <= switchAt)
                processedPeak = juce::jmax (processedPeak, view.getMagnitude (0, 0, length));
        }
        EXPECT_EQ (plugin->getLatencySamples(), latency);
        // The session itself is loud: the bypass has something to leave out.
        EXPECT_GT (processedPeak, 2.0f * input.getMagnitude (0, 0, switchAt));

        float worst = 0.0f;
        int worstAt = -1;
        const int settledFrom = switchAt + 512 + (int) (0.1 * r.rate);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = settledFrom; i < output.getNumSamples(); ++i)
            {
                const float error = std::abs (output.getSample (ch, i) - input.getSample (ch, i - latency));
                if (error > worst)
                {
                    worst = error;
                    worstAt = i;
                }
            }
        EXPECT_LT (juce::Decibels::gainToDecibels (worst, -200.0f), -90.0f)
            << "worst at sample " << worstAt << " of " << output.getNumSamples() << ", latency " << latency;
        plugin->releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P (, HostedAudioPathBypass,
                          testing::Values (BypassGroup { 44100.0, 44100.0 }, BypassGroup { 48000.0, 48000.0 },
                                           BypassGroup { 96000.0, 96000.0 }, BypassGroup { 96000.0, 44100.0 }));

// Switching the host's bypass under automation while a sine plays crossfades both ways: no step between
// neighbouring samples is much larger than the steepest step of the processed or the bypassed signal alone (a
// jump between them, or a chain that comes back with what it held when it stopped, would be). Quiet defaults and
// the loud session; the switches come at uneven distances, some within a crossfade or right after one, some
// after the chain has rested.
TEST (HostedAudioPath, HostBypassCrossfadesWithoutAClick)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr double hz = 200.0;
    const int toggleGaps[] = { 40, 3, 60, 1, 25, 80, 6, 50, 2, 70 };
    for (bool loud : { false, true })
    {
        SCOPED_TRACE (loud ? "Drive +12 dB, Post Gain up" : "defaults");
        TestPlayHead playHead;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        if (loud)
            plugin = loadLoudSession (rate, rate, 0.0f, playHead);
        else
        {
            plugin = loadPlugin (rate, blockSize);
            ASSERT_NE (plugin, nullptr);
            parameter (*plugin, "intPlugEnabled").setValueNotifyingHost (1.0f);
            parameter (*plugin, "Threshold").setValueNotifyingHost (1.0f);
        }
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, blockSize);

        const float amplitude = loud ? 0.1f : 0.5f;
        int numBlocks = 80;
        for (int gap : toggleGaps)
            numBlocks += gap;
        numBlocks += 80;
        auto signal = makeSine (2, numBlocks * blockSize, rate, hz, amplitude);

        // Which blocks lie near a switch (a crossfade and the warm-up around it): the rest are steady.
        std::vector<bool> nearSwitch ((size_t) numBlocks, false);
        std::vector<int> switchBlocks;
        for (int b = 80, i = 0; i < (int) std::size (toggleGaps); b += toggleGaps[i++])
            switchBlocks.push_back (b);
        for (int b : switchBlocks)
            for (int n = b - 1; n < juce::jmin (numBlocks, b + 30); ++n)
                nearSwitch[(size_t) n] = true;

        double steadyStep = 0.0, switchStep = 0.0;
        int switchStepAt = -1;
        float last = 0.0f;
        size_t nextSwitch = 0;
        for (int b = 0; b < numBlocks; ++b)
        {
            if (nextSwitch < switchBlocks.size() && b == switchBlocks[nextSwitch])
            {
                plugin->getBypassParameter()->setValueNotifyingHost (nextSwitch % 2 == 0 ? 1.0f : 0.0f);
                ++nextSwitch;
            }
            juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
            process (*plugin, view);
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = view.getSample (0, i);
                const double step = std::abs (x - last);
                last = x;
                if (b < 20)
                    continue;
                if (! nearSwitch[(size_t) b])
                    steadyStep = juce::jmax (steadyStep, step);
                else if (step > switchStep)
                {
                    switchStep = step;
                    switchStepAt = b * blockSize + i;
                }
            }
        }
        // A sine's own steepest step, for a scale when the processed signal is quieter.
        const double sineStep = amplitude * juce::MathConstants<double>::twoPi * hz / rate;
        EXPECT_LT (switchStep, 1.25 * juce::jmax (steadyStep, sineStep))
            << "at sample " << switchStepAt << "; steady steps up to " << steadyStep;
        plugin->releaseResources();
    }
}

namespace
{
/** A host rate; the signals and block sizes are its cases. */
class HostedAudioPathCeiling : public testing::TestWithParam<double>
{
};
} // namespace

// With every stage active and the limiter at its 0 dBFS ceiling, no sample the host receives goes
// above it: programme pushed hard, a full-scale square wave and a signal whose peaks fall between samples
// (a quarter-rate sine sampled at 45 degrees), at every rate, oversampling factor and block size.
TEST_P (HostedAudioPathCeiling, OutputCeilingHoldsAtTheHostsOutput)
{
    float threshold = 0.0f;
    const auto state = everyStageState (threshold);
    const double rate = GetParam();
    auto plugin = loadPlugin (rate, 512);
    ASSERT_NE (plugin, nullptr);
    restore (*plugin, state, threshold);
    parameter (*plugin, "intPlugEnabled").setValueNotifyingHost (1.0f);

    const int length = (int) (2 * rate);
    auto programme = ProgrammeSignal::make (rate, -6.0f);
    juce::AudioBuffer<float> square (2, length), interSample (2, length);
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            square.setSample (ch, i, (i / (int) (rate / 200.0)) % 2 == 0 ? 1.0f : -1.0f);
            interSample.setSample (
                ch, i,
                (float) std::sin (juce::MathConstants<double>::halfPi * i + 0.25 * juce::MathConstants<double>::pi)
                    / (float) std::sqrt (0.5));
        }
    const struct
    {
        const char* name;
        const juce::AudioBuffer<float>& signal;
    } signals[] = { { "programme", programme }, { "square", square }, { "inter-sample peaks", interSample } };

    for (int blockSize : { 32, 512, 4096 })
        for (const auto& s : signals)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (blockSize) + ", " + s.name);
            plugin->prepareToPlay (rate, juce::jmin (blockSize, 512));
            juce::AudioBuffer<float> buffer (s.signal);
            processSignal (*plugin, buffer, blockSize);
            float peak = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                peak = juce::jmax (peak, peakOf (buffer, ch));
            EXPECT_LE (peak, 1.0f);
            EXPECT_GT (peak, 0.5f);
        }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (, HostedAudioPathCeiling, testing::Values (44100.0, 48000.0, 96000.0));

#endif
