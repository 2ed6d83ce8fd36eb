#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "core/parameters/MidiLearner.h"
#include "core/presets/FactoryPresets.h"
#include "core/shared/MySharedData.h"
#include "processors/FervaneProcessor.h"
#include "support/TestSupport.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// A new instance as a host opens it from a saved project, in every order and timing hosts use: the
// prepare's "Default" load may be under way, the restore may come on the message thread or another one,
// audio may be running. What the host restored or set wins, from the moment the call returns.
namespace
{
using Index = FervaneProcessor::Param;

/** The values a musician left, normalised as the host sees them: none of them is "Default"'s. */
const std::map<int, float> sessionValues { { Index::mixIndex, 0.37f },   { Index::fattenIndex, 0.37f },
                                           { Index::driveIndex, 0.61f }, { Index::thresholdIndex, 0.4f },
                                           { Index::ratioIndex, 0.6f },  { Index::distBIndex, 0.3f },
                                           { Index::attackIndex, 0.5f } };

struct Master
{
    Master() : owner (createPluginFilter()), p (dynamic_cast<FervaneProcessor*> (owner.get())) {}

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::unique_ptr<juce::AudioProcessor> owner;
    FervaneProcessor* p;
};

/** The "value" of every parameter child of the processor node in a processor's chunk, by child name. */
std::map<juce::String, double> chunkValues (FervaneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    std::map<juce::String, double> values;
    const auto state = juce::ValueTree::readFromData (block.getData(), block.getSize());
    for (const auto& child : state.getChildWithName (p.getStateIdentifier()))
        if (child.hasProperty ("value"))
            values[child.getType().toString()] = (double) child["value"];
    return values;
}

/** The session, and the chunk values it holds for the parameters above. */
std::map<juce::String, double> sessionChunkValues;

juce::MemoryBlock makeSession (bool namesDefault)
{
    Master source;
    for (const auto& [index, value] : sessionValues)
        source.p->params[index]->setValueNotifyingHost (value);
    const auto all = chunkValues (*source.p);
    for (const auto& [index, value] : sessionValues)
        sessionChunkValues[source.p->params[index]->getStateKey()] = all.at (source.p->params[index]->getStateKey());

    // A session saved while "Default" was the loaded preset names it.
    juce::MemoryBlock session;
    source.p->getStateInformation (session);
    if (! namesDefault)
        return session;
    auto tree = juce::ValueTree::readFromData (session.getData(), session.getSize());
    tree.setProperty ("name", "Default", nullptr);
    tree.getChildWithName (source.p->getStateIdentifier()).setProperty ("loaded_preset", "Default", nullptr);
    session.reset();
    juce::MemoryOutputStream out (session, false);
    tree.writeToStream (out);
    return session;
}

/** Which of the session's values a processor (as the host sees it) or its chunk does not hold. */
juce::String missingValues (FervaneProcessor& p, bool fromChunk)
{
    const auto chunk = fromChunk ? chunkValues (p) : std::map<juce::String, double> {};
    juce::String missing;
    for (const auto& [index, value] : sessionValues)
    {
        auto* param = p.params[index];
        const auto key = param->getStateKey();
        if (fromChunk)
        {
            const auto found = chunk.find (key);
            const double held = found != chunk.end() ? found->second : -1.0e9;
            if (std::abs (held - sessionChunkValues[key]) > 1.0e-3 * juce::jmax (1.0, std::abs (held)))
                missing << key << "=" << held << " ";
        }
        else if (std::abs (param->getValue() - value) > 1.0e-3f)
        {
            missing << key << "=" << param->getValue() << " ";
        }
    }
    return missing;
}

/** Runs blocks of a sine on a thread of its own, as a host's audio thread does. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioProcessor& processor) : p (processor)
    {
        thread = std::thread (
            [this]
            {
                juce::AudioBuffer<float> block (2, 256);
                juce::MidiBuffer midi;
                double phase = 0.0;
                while (! stop.load())
                {
                    for (int i = 0; i < block.getNumSamples(); ++i, phase += 0.0575)
                        for (int ch = 0; ch < 2; ++ch)
                            block.setSample (ch, i, 0.5f * (float) std::sin (phase));
                    p.processBlock (block, midi);
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }
            });
    }

    ~AudioThread()
    {
        stop.store (true);
        thread.join();
    }

private:
    juce::AudioProcessor& p;
    std::atomic<bool> stop { false };
    std::thread thread;
};

/** How the host puts its values in: a saved session, or values set with a gesture (a musician turning
    knobs, automation, a template). */
enum class HostAction
{
    restore,
    setValues
};

struct RecallCase
{
    bool actFirst;  // the host acts, then prepares (else prepares, then acts)
    int delayMs;    // between the two
    bool offThread; // the host acts on a thread of its own (else on the message thread)
    bool audio;     // blocks run from the prepare on
    HostAction action;
};

void hostActs (FervaneProcessor& p, HostAction action, const juce::MemoryBlock& session, juce::String& missingAtOnce)
{
    if (action == HostAction::restore)
    {
        p.setStateInformation (session.getData(), (int) session.getSize());
    }
    else
    {
        for (const auto& [index, value] : sessionValues)
        {
            auto* param = p.params[index];
            param->beginChangeGesture();
            param->setValueNotifyingHost (value);
            param->endChangeGesture();
        }
    }
    // A host reads the state back at once (a validator's next step, an undo snapshot).
    missingAtOnce = missingValues (p, true);
}

void runCase (const RecallCase& c, const juce::MemoryBlock& session)
{
    Master m;
    std::unique_ptr<AudioThread> audio;
    juce::String missingAtOnce;

    const auto prepare = [&]
    {
        m.p->prepareToPlay (48000.0, 256);
        if (c.audio)
            audio = std::make_unique<AudioThread> (*m.p);
    };

    const auto act = [&]
    {
        if (! c.offThread)
        {
            hostActs (*m.p, c.action, session, missingAtOnce);
            return;
        }
        std::atomic<bool> done { false };
        std::thread host (
            [&]
            {
                hostActs (*m.p, c.action, session, missingAtOnce);
                done.store (true);
            });
        pumpMessageLoopUntil ([&] { return done.load(); }, 60000);
        host.join();
    };

    if (c.actFirst)
    {
        act();
        pumpMessageLoop (c.delayMs);
        prepare();
    }
    else
    {
        prepare();
        pumpMessageLoop (c.delayMs);
        act();
    }

    EXPECT_EQ (missingAtOnce, "") << "read back as soon as the host's call returned";

    // Whatever the prepare scheduled has had its chance.
    pumpMessageLoopUntil ([&] { return m.p->getSettingsTree().hasProperty ("pluginName") && ! m.p->isLoading(); },
                          60000);
    pumpMessageLoop (100);
    EXPECT_EQ (missingValues (*m.p, false), "") << "held once settled";
    EXPECT_EQ (missingValues (*m.p, true), "") << "saved once settled";
    audio.reset();
}
} // namespace

namespace
{
/** The host's action, whether it comes before the prepare, and the delay between them; its cases are each
    thread and with or without audio. */
struct OrderGroup
{
    HostAction action;
    bool actFirst;
    int delayMs;
};

/** The group's name in the test's name. */
void PrintTo (const OrderGroup& group, std::ostream* out)
{
    *out << (group.action == HostAction::restore ? "Restore" : "SetValues")
         << (group.actFirst ? "ThenPrepare" : "AfterPrepare") << group.delayMs << "ms";
}

std::vector<OrderGroup> orderGroups()
{
    std::vector<OrderGroup> groups;
    for (auto action : { HostAction::restore, HostAction::setValues })
        for (bool actFirst : { false, true })
            for (int delayMs : { 0, 1, 10, 100 })
                if (! actFirst || delayMs <= 1) // the prepare's own load is the race; a late prepare changes nothing
                    groups.push_back ({ action, actFirst, delayMs });
    return groups;
}

class SessionRecallByOrder : public testing::TestWithParam<OrderGroup>
{
};
} // namespace

TEST_P (SessionRecallByOrder, WhatTheHostRestoresOrSetsWinsInEveryOrderAndTiming)
{
    const auto [action, actFirst, delayMs] = GetParam();
    FactoryPresets::installMissing();
    const juce::MemoryBlock sessions[] = { makeSession (false), makeSession (true) };

    // One run of each case here; FERVANE_RECALL_REPEATS=20 hunts a rare race.
    const int repeats = juce::SystemStats::getEnvironmentVariable ("FERVANE_RECALL_REPEATS", "1").getIntValue();
    for (bool offThread : { false, true })
        for (bool audio : { false, true })
        {
            const RecallCase c { actFirst, delayMs, offThread, audio, action };
            for (int r = 0; r < repeats * (action == HostAction::restore ? 2 : 1); ++r)
            {
                // Restores alternate between a session that names no preset and one naming "Default".
                const auto& session = sessions[r % 2];
                SCOPED_TRACE (juce::String (action == HostAction::restore ? "restore" : "set values")
                              + (actFirst ? " then prepare" : " after prepare") + ", " + juce::String (delayMs)
                              + " ms, " + (offThread ? "host thread" : "message thread")
                              + (audio ? ", audio" : ", no audio") + ", run " + juce::String (r)
                              + (r % 2 == 0 ? "" : ", names Default"));
                runCase (c, session);
                if (HasFailure())
                    return;
            }
        }
}

INSTANTIATE_TEST_SUITE_P (, SessionRecallByOrder, testing::ValuesIn (orderGroups()));

// A validator's two state checks back to back, on a thread of its own while the message thread runs, as
// validators do: random values, a save and a restore; then a save, random values and a restore of that
// save, read back at once. Every host-visible value, Enabled among them, is the restored one, never the
// value it had before the restore.
TEST (SessionRecall, AStateReadRightAfterARestoreHoldsTheRestoredValues)
{
    FactoryPresets::installMissing();
    const int repeats = juce::SystemStats::getEnvironmentVariable ("FERVANE_RECALL_REPEATS", "1").getIntValue();

    for (int seed = 1; seed <= 12 * repeats; ++seed)
    {
        SCOPED_TRACE ("seed " + juce::String (seed));
        Master m;
        m.p->prepareToPlay (44100.0, 512);
        juce::Random random (seed);
        juce::String failure;
        std::atomic<bool> done { false };

        std::thread validator (
            [&]
            {
                const auto params = m.p->getParameters();
                const auto randomise = [&]
                {
                    for (auto* p : params)
                        p->setValue (random.nextFloat());
                };
                juce::MemoryBlock state;

                randomise();
                m.p->getStateInformation (state);
                m.p->setStateInformation (state.getData(), (int) state.getSize());

                m.p->getStateInformation (state);
                std::vector<float> saved;
                for (auto* p : params)
                    saved.push_back (p->getValue());
                randomise();
                m.p->setStateInformation (state.getData(), (int) state.getSize());
                for (int i = 0; i < params.size(); ++i)
                    if (std::abs (params[i]->getValue() - saved[(size_t) i]) > 1.0e-3f)
                        failure << params[i]->getName (30) << ": " << params[i]->getValue() << " instead of "
                                << saved[(size_t) i] << "; ";
                done.store (true);
            });
        pumpMessageLoopUntil ([&] { return done.load(); }, 60000);
        validator.join();
        EXPECT_EQ (failure, "");
        pumpMessageLoopUntil ([&] { return ! m.p->isLoading(); }, 60000);
        if (HasFailure())
            return;
    }
}

// A controller learned to Drive, moved on the audio thread while a restore is still finishing (a musician
// playing the moment the project opens): the last value it sent is the value Drive keeps and the host
// hears, not one the host heard of earlier in the restore. The message thread stops while the restore
// waits for its sub-processors, so the second value is the last one before the restore ends.
TEST (SessionRecall, ALearnedControllerMovedWhileARestoreFinishesKeepsItsLastValue)
{
    const auto session = makeSession (false);
    constexpr int channel = 1, controller = 21;
    int raced = 0;
    // What the host last heard of Drive.
    struct Heard : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float v) override { value = v; }
        void parameterGestureChanged (int, bool) override {}
        std::atomic<float> value { -1.0f };
    };
    for (int attempt = 0; attempt < 5 && raced == 0; ++attempt)
    {
        Heard heard; // outlives the processor, which holds it as a listener
        Master m;
        ASSERT_TRUE (pumpMessageLoopUntil (
            [&] { return m.p->getSettingsTree().hasProperty ("pluginName") && ! m.p->isLoading(); }, 60000));
        auto* drive = m.p->params[Index::driveIndex];
        drive->addMidiMapping (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (channel, controller, 0), {}));
        m.p->prepareToPlay (48000.0, 256);

        // A block of a loud sine with the controller at value, on an audio thread of its own while the
        // message thread waits.
        const auto block = [&] (int value)
        {
            std::thread audio (
                [&]
                {
                    juce::AudioBuffer<float> buffer (2, 256);
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        for (int ch = 0; ch < 2; ++ch)
                            buffer.setSample (ch, i, 0.7f * (float) std::sin (0.0575 * i));
                    juce::MidiBuffer midi;
                    if (value >= 0)
                        midi.addEvent (juce::MidiMessage::controllerEvent (channel, controller, value), 128);
                    m.p->processBlock (buffer, midi);
                });
            audio.join();
        };
        for (int i = 0; i < 8; ++i)
            block (-1);

        drive->addListener (&heard);
        m.p->setStateInformation (session.getData(), (int) session.getSize());
        block (20);
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return std::abs (heard.value * 127.0f - 20.0f) < 0.01f; }, 60000));
        const bool subRestoresStarted = pumpMessageLoopUntil (
            [&] {
                return m.p->crossoverEQ.isRestorePending() || m.p->compressor.isRestorePending()
                       || ! m.p->isRestorePending();
            },
            60000);
        ASSERT_TRUE (subRestoresStarted);
        if (! m.p->isRestorePending())
            continue; // the whole restore ended between two looks
        ++raced;
        block (90);
        for (int i = 0; i < 1000 && m.p->isRestorePending(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        ASSERT_FALSE (m.p->isRestorePending());

        EXPECT_TRUE (pumpMessageLoopUntil (
            [&] { return ! m.p->compressor.isRestorePending() && ! m.p->crossoverEQ.isRestorePending(); }, 60000));
        pumpMessageLoop (200);
        EXPECT_NEAR (drive->getValue() * 127.0f, 90.0f, 0.01f) << "attempt " << attempt;
        EXPECT_NEAR (heard.value * 127.0f, 90.0f, 0.01f) << "what the host heard last";
        m.p->releaseResources();
    }
    EXPECT_GT (raced, 0) << "the restore ended before the controller's second value every time";
}

// The compressor's lookahead sets the latency, so the host's restore puts it in on the host's thread; the
// compressor's own restore of an older session (a restore or the start-up load still finishing on its
// thread) must not write it beside that. Both start together, many times over: right after the host's call
// returns, the lookahead is the session's, and one writer only ever touches it (the thread sanitizer build
// reports two). The part's restore starts up to 40 ms after the host's, so they meet at every point.
TEST (SessionRecall, TheLookaheadIsWrittenByTheHostsRestoreAloneWhateverThePartsOwnRestoreDoes)
{
    Master source;
    auto& lookahead = *source.p->compressor.params[CompressorProcessor::lookaheadIndex];
    lookahead.setCurrentValue (2.0f);
    const auto olderCompressorNode = source.p->compressor.writeStateNode();
    lookahead.setCurrentValue (5.0f);
    juce::MemoryBlock session;
    source.p->getStateInformation (session);

    Master target;
    target.p->prepareToPlay (48000.0, 256);
    auto& restored = *target.p->compressor.params[CompressorProcessor::lookaheadIndex];

    int wrong = 0;
    constexpr int rounds = 40;
    for (int round = 0; round < rounds; ++round)
    {
        restored.setCurrentValue (0.0f);
        std::atomic<int> ready { 0 };
        const auto together = [&ready]
        {
            ready.fetch_add (1);
            while (ready.load() < 2)
                std::this_thread::yield();
        };
        std::thread host (
            [&]
            {
                together();
                target.p->setStateInformation (session.getData(), (int) session.getSize());
            });
        std::thread part (
            [&]
            {
                together();
                // Started a little later each round, so the two meet at every point of the host's restore.
                std::this_thread::sleep_for (std::chrono::microseconds (round * 1000));
                // What the compressor's restore job does with its node on its own thread.
                target.p->compressor.restoreHostVisibleState (olderCompressorNode.createCopy(), false);
            });
        host.join();
        part.join();
        if (std::abs (restored.getCurrentValue() - 5.0f) > 1.0e-3f)
            ++wrong;
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! target.p->isLoading(); }, 60000));
    }
    EXPECT_EQ (wrong, 0) << wrong << " of " << rounds << " restores ended on the older lookahead";
}

namespace
{
/** Counts the program changes a processor reports to its hosts. */
struct ProgramChangeCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++programChanges;
    }
    std::atomic<int> programChanges { 0 };
};
} // namespace

// A VST3 host that hears of a program change re-reads every value from the edit controller, and Ardour sends
// the values it sets with its next block only, without telling the controller: a program change between the
// host's set and that block took the host's values back to the controller's older ones. The first prepare's
// "Default" load on a new instance changes no value, so it reports no program change.
TEST (SessionRecall, TheFirstPreparesDefaultLoadThatChangesNoValueReportsNoProgramChange)
{
    FactoryPresets::installMissing();
    Master m;
    // The instance's own values: the settings' (Enabled among them) are the user's setup.
    std::map<MidiParam*, float> before;
    for (auto* p : m.p->params)
        if (p->settingsKind == MidiParam::SettingsKind::processorNode)
            before[p] = p->getValue();

    ProgramChangeCounter counter;
    m.p->addListener (&counter);
    m.p->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return m.p->getPresetName() == "Default" && ! m.p->isLoading(); }, 60000))
        << "the prepare's \"Default\" load never ran";
    pumpMessageLoop (100);
    m.p->removeListener (&counter);

    juce::String changed;
    for (const auto& [p, value] : before)
        if (p->getValue() != value)
            changed << p->getName (20) << " ";
    ASSERT_EQ (changed, "") << "\"Default\" changed values of a new instance";
    EXPECT_EQ (counter.programChanges.load(), 0);
}
