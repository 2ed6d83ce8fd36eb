#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <juce_audio_processors/juce_audio_processors.h>

#include "processors/FervaneProcessor.h"
#include "support/BuiltVst3.h"
#include "support/TestSupport.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#ifdef FERVANE_VST3_BUNDLE

// The built VST3 as a host opens it from a project: a new instance prepared, then its session restored (on the
// host's message thread or its own) or values set through its edit controller, at once or a little later, with
// or without blocks running. What the host put in stays, in the host's view and in what the processor saves,
// once the instance's own start-up (its "Default" preset) has had its chance.
namespace
{
using Index = FervaneProcessor::Param;

/** Hosted parameter index and normalised value; none of them is "Default"'s. */
const std::vector<std::pair<int, float>> hostValues { { Index::mixIndex, 0.37f },      { Index::driveIndex, 0.61f },
                                                      { Index::fattenIndex, 0.37f },   { Index::distBIndex, 0.3f },
                                                      { Index::thresholdIndex, 0.4f }, { Index::ratioIndex, 0.6f },
                                                      { Index::attackIndex, 0.5f } };

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (int blockSize = 256)
{
    juce::String error;
    return BuiltVst3::load (FERVANE_VST3_BUNDLE, 48000.0, blockSize, error);
}

/** The processor node's "value" of each of hostValues' parameters in a state, by child name. */
std::map<juce::String, double> processorValues (const juce::ValueTree& state)
{
    static const auto ids = []
    {
        std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
        auto* p = dynamic_cast<FervaneProcessor*> (owner.get());
        juce::StringArray names;
        for (const auto& entry : hostValues)
            names.add (p->params[entry.first]->getStateKey());
        return std::make_pair (p->getStateIdentifier(), names);
    }();
    const auto& [nodeId, keys] = ids;
    std::map<juce::String, double> values;
    for (const auto& key : keys)
        if (const auto child = state.getChildWithName (nodeId).getChildWithName (key); child.hasProperty ("value"))
            values[key] = (double) child["value"];
    return values;
}

/** The component's part of a host's state (what the plug-in wrote), or nothing. */
juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr
        || ! component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
        return {};
    return component;
}

/** The component's part of what a hosted instance saves now, or nothing. */
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock blob;
    plugin.getStateInformation (blob);
    return componentState (blob);
}

/** What the component (the processor) of a hosted instance would save: its values, read from the host's state. */
std::map<juce::String, double> componentValues (juce::AudioPluginInstance& plugin)
{
    const auto component = componentState (plugin);
    return processorValues (juce::ValueTree::readFromData (component.getData(), component.getSize()));
}

/** A session saved by a host, and its processor's values. */
struct Session
{
    juce::MemoryBlock blob;
    std::map<juce::String, double> values;
};

/** Which of hostValues the host's view of an instance or its processor's saved state does not hold. */
juce::String missingValues (juce::AudioPluginInstance& plugin, const Session& session)
{
    juce::String missing;
    const auto params = plugin.getParameters();
    for (const auto& [index, value] : hostValues)
        if (std::abs (params[index]->getValue() - value) > 2.0e-3f)
            missing << params[index]->getName (20) << "=" << params[index]->getValue() << " ";
    const auto saved = componentValues (plugin);
    for (const auto& [key, value] : session.values)
        if (saved.count (key) == 0 || std::abs (saved.at (key) - value) > 1.0e-3 * juce::jmax (1.0, std::abs (value)))
            missing << "saved " << key << "="
                    << (saved.count (key) == 0 ? juce::String ("none") : juce::String (saved.at (key))) << " ";
    return missing;
}

enum class HostAction
{
    restore,
    setValues
};

class Blocks
{
public:
    /** Blocks of blockSize samples, restMs apart. */
    explicit Blocks (juce::AudioPluginInstance& p, int blockSize = 256, int restMs = 3) : plugin (p)
    {
        thread = std::thread (
            [this, blockSize, restMs]
            {
                juce::AudioBuffer<float> block (2, blockSize);
                juce::MidiBuffer midi;
                while (! stop.load())
                {
                    if (paused.load())
                    {
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                        continue;
                    }
                    for (int i = 0; i < block.getNumSamples(); ++i)
                        for (int ch = 0; ch < 2; ++ch)
                            block.setSample (ch, i, 0.3f * (float) std::sin (0.05 * (double) (n + i)));
                    n += block.getNumSamples();
                    plugin.processBlock (block, midi);
                    std::this_thread::sleep_for (std::chrono::milliseconds (restMs));
                }
            });
    }
    ~Blocks()
    {
        stop.store (true);
        thread.join();
    }

    /** No blocks come while paused (a host's audio thread held up by a loaded machine). */
    void pause (bool shouldPause) { paused.store (shouldPause); }

private:
    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stop { false }, paused { false };
    std::thread thread;
    juce::int64 n = 0;
};

Session makeSession()
{
    Session session;
    auto source = loadPlugin();
    if (source == nullptr)
        return session;
    for (const auto& [index, value] : hostValues)
        source->getParameters()[index]->setValueNotifyingHost (value);
    source->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    source->processBlock (block, midi); // the values reach the component with a block
    pumpMessageLoop (50);
    source->getStateInformation (session.blob);
    session.values = componentValues (*source);
    source->releaseResources();
    return session;
}

/** A new instance prepared, then after delayMs the host's action; what the host put in and does not hold
    once the instance's start-up has had its chance (empty when all of it holds). */
juce::String runCase (const Session& session, HostAction action, int delayMs, bool offThread, bool audio)
{
    auto plugin = loadPlugin();
    if (plugin == nullptr)
        return "no instance";
    plugin->prepareToPlay (48000.0, 256);
    std::unique_ptr<Blocks> blocks;
    if (audio)
        blocks = std::make_unique<Blocks> (*plugin);
    pumpMessageLoop (delayMs);

    const auto act = [&]
    {
        if (action == HostAction::restore)
        {
            plugin->setStateInformation (session.blob.getData(), (int) session.blob.getSize());
            return;
        }
        for (const auto& [index, value] : hostValues)
        {
            auto* p = plugin->getParameters()[index];
            p->beginChangeGesture();
            p->setValueNotifyingHost (value);
            p->endChangeGesture();
        }
    };

    if (offThread)
    {
        std::atomic<bool> done { false };
        std::thread host (
            [&]
            {
                act();
                done.store (true);
            });
        pumpMessageLoopUntil ([&] { return done.load(); }, 60000);
        host.join();
    }
    else
    {
        act();
    }

    // The start-up's own load has had its chance; with blocks running the values have reached the component
    // and come back.
    pumpMessageLoop (500);
    const auto missing = missingValues (*plugin, session);
    blocks.reset();
    plugin->releaseResources();
    return missing;
}

} // namespace

namespace
{
/** The host's action at one delay after the prepare; its cases are each thread and with or without audio that
    apply. Each instance through the VST3 costs a second or more in the sanitised build, so each group is a test
    of its own. */
struct TimingGroup
{
    HostAction action;
    int delayMs;
};

/** The group's name in the test's name. */
void PrintTo (const TimingGroup& group, std::ostream* out)
{
    *out << (group.action == HostAction::restore ? "Restore" : "SetValues") + std::to_string (group.delayMs) + "ms";
}

class Vst3SessionRecallByTiming : public testing::TestWithParam<TimingGroup>
{
};
} // namespace

// Restores at the delays where the start-up load runs, values set over the whole window it may take. Values
// are set on the host's message thread only, where a VST3 host calls the edit controller: set on another
// thread, the framework's host keeps them for its message thread and, asked to re-read every value meanwhile
// (as any preset load asks it), puts the controller's older ones over them in its own copy.
TEST_P (Vst3SessionRecallByTiming, WhatTheHostPutsInAfterThePrepareStays)
{
    const auto [action, delayMs] = GetParam();
    const auto session = makeSession();
    ASSERT_EQ (session.values.size(), hostValues.size());

    for (bool offThread : { false, true })
        for (bool audio : { false, true })
        {
            if (action == HostAction::setValues && offThread)
                continue;
            SCOPED_TRACE (juce::String (action == HostAction::restore ? "restore" : "set values") + " "
                          + juce::String (delayMs) + " ms after the prepare, "
                          + (offThread ? "host thread" : "message thread") + (audio ? ", audio" : ", no audio"));
            EXPECT_EQ (runCase (session, action, delayMs, offThread, audio), "");
        }
}

INSTANTIATE_TEST_SUITE_P (
    , Vst3SessionRecallByTiming,
    testing::Values (TimingGroup { HostAction::restore, 0 }, TimingGroup { HostAction::restore, 1 },
                     TimingGroup { HostAction::restore, 10 }, TimingGroup { HostAction::restore, 100 },
                     TimingGroup { HostAction::setValues, 0 }, TimingGroup { HostAction::setValues, 1 },
                     TimingGroup { HostAction::setValues, 10 }, TimingGroup { HostAction::setValues, 100 },
                     TimingGroup { HostAction::setValues, 500 }));

namespace
{
/** Where a host restores a session: on its message thread or its own, with or without blocks running. */
struct ThreadGroup
{
    bool offThread, audio;
};

/** The group's name in the test's name. */
void PrintTo (const ThreadGroup& group, std::ostream* out)
{
    *out << std::string (group.offThread ? "HostThread" : "MessageThread") + (group.audio ? "Audio" : "NoAudio");
}

class Vst3SessionRecallByThread : public testing::TestWithParam<ThreadGroup>
{
};
} // namespace

// The order most hosts open a project in: a new instance prepared, then its session restored at once, on the
// host's message thread or its own, with or without blocks. Every try gets the session back;
// FERVANE_RECALL_REPEATS=100 makes a hundred tries over the four ways (a race that loses one in ten shows in a
// few).
TEST_P (Vst3SessionRecallByThread, APreparedInstanceGetsItsSessionBackEveryTime)
{
    const auto [offThread, audio] = GetParam();
    const auto session = makeSession();
    ASSERT_EQ (session.values.size(), hostValues.size());

    const int tries = juce::jmax (
        1, (juce::SystemStats::getEnvironmentVariable ("FERVANE_RECALL_REPEATS", "4").getIntValue() + 3) / 4);
    juce::StringArray lost;
    for (int i = 0; i < tries; ++i)
        if (const auto missing = runCase (session, HostAction::restore, 0, offThread, audio); missing.isNotEmpty())
            lost.add (juce::String ("try ") + juce::String (i + 1) + (offThread ? " (host thread" : " (message thread")
                      + (audio ? ", audio): " : ", no audio): ") + missing);
    EXPECT_EQ (lost.size(), 0) << lost.size() << " of " << tries << " tries lost the session:\n"
                               << lost.joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (, Vst3SessionRecallByThread,
                          testing::Values (ThreadGroup { false, false }, ThreadGroup { true, false },
                                           ThreadGroup { false, true }, ThreadGroup { true, true }));

namespace
{
/** Hosted parameter index, the session's normalised value and the one the host moves it to just before it
    restores the session: the main processor's own knobs and the ones it shows of its parts. */
struct MovedValue
{
    int index;
    float session, moved;
};
const MovedValue movedValues[] = { { Index::driveIndex, 0.61f, 0.2f },  { Index::distDIndex, 0.3f, 0.8f },
                                   { Index::midIndex, 0.35f, 0.9f },    { Index::hiIndex, 0.7f, 0.1f },
                                   { Index::attackIndex, 0.5f, 0.15f }, { Index::thresholdIndex, 0.4f, 0.85f } };

/** A session holding movedValues' session values. */
juce::MemoryBlock makeMovedSession()
{
    auto source = loadPlugin();
    if (source == nullptr)
        return {};
    for (const auto& v : movedValues)
        source->getParameters()[v.index]->setValueNotifyingHost (v.session);
    source->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    source->processBlock (block, midi);
    pumpMessageLoop (50);
    juce::MemoryBlock blob;
    source->getStateInformation (blob);
    source->releaseResources();
    return blob;
}

/** Which of movedValues the host's view of the instance, or the state it saves, does not hold at its session
    value (empty when all do). */
juce::String notRestored (juce::AudioPluginInstance& plugin)
{
    juce::String wrong;
    const auto params = plugin.getParameters();
    for (const auto& v : movedValues)
        if (std::abs (params[v.index]->getValue() - v.session) > 2.0e-3f)
            wrong << params[v.index]->getName (20) << "=" << params[v.index]->getValue() << " ";

    // The state saved now, read back into a second instance of our own.
    const auto component = componentState (plugin);
    if (component.isEmpty())
        return wrong + "no saved state";
    std::unique_ptr<juce::AudioProcessor> reader (createPluginFilter());
    reader->setStateInformation (component.getData(), (int) component.getSize());
    pumpMessageLoopUntil ([&] { return ! dynamic_cast<InternalPlugin&> (*reader).isRestorePending(); }, 60000);
    const auto readParams = reader->getParameters();
    for (const auto& v : movedValues)
        if (std::abs (readParams[v.index]->getValue() - v.session) > 2.0e-3f)
            wrong << "saved " << readParams[v.index]->getName (20) << "=" << readParams[v.index]->getValue() << " ";
    return wrong;
}

/** When the host moves the knobs after the prepare, and whether the blocks are held up between the moves and
    the restore; its cases are the delays between the moves and the restore. */
struct StartUpGroup
{
    int startUpMs;
    bool heldUp;
};

/** The group's name in the test's name. */
void PrintTo (const StartUpGroup& group, std::ostream* out)
{
    *out << std::to_string (group.startUpMs) + "msAfterThePrepare" + (group.heldUp ? "BlocksHeldUp" : "BlocksRunning");
}

class Vst3SessionRecallByStartUp : public testing::TestWithParam<StartUpGroup>
{
};
} // namespace

// A host moves knobs and a moment later restores a saved session (an undo, a project reloaded while playing):
// the session's values are what the instance ends on, in the host's view and in what it saves then, however
// the blocks fall: running all along, or held up between the moves and the restore (a loaded machine) and
// coming again after it. A value the host set before the restore call is never put back over the session.
// FERVANE_RECALL_REPEATS=n runs each group n times (the race this guards showed about once in eighty tries on
// a loaded machine).
TEST_P (Vst3SessionRecallByStartUp, ARestoreRightAfterTheHostMovedKnobsEndsOnTheSession)
{
    const auto [startUpMs, heldUp] = GetParam();
    const auto session = makeMovedSession();
    ASSERT_GT (session.getSize(), 0u);
    const int repeats = juce::jmax (
        1, juce::SystemStats::getEnvironmentVariable ("FERVANE_RECALL_REPEATS", "1").getIntValue());

    juce::StringArray lost;
    int tries = 0;
    for (int repeat = 0; repeat < repeats; ++repeat)
        for (int delayMs : { 0, 1, 10, 30 })
        {
            ++tries;
            auto plugin = loadPlugin();
            ASSERT_NE (plugin, nullptr);
            plugin->prepareToPlay (48000.0, 256);
            Blocks blocks (*plugin);
            // The instance's start-up (its "Default" preset and the parts' own restores) is under way, or over.
            pumpMessageLoop (startUpMs);

            for (const auto& v : movedValues)
            {
                auto* p = plugin->getParameters()[v.index];
                p->beginChangeGesture();
                p->setValueNotifyingHost (v.moved);
                p->endChangeGesture();
            }
            blocks.pause (heldUp);
            if (delayMs > 0)
                pumpMessageLoop (delayMs);
            plugin->setStateInformation (session.getData(), (int) session.getSize());
            blocks.pause (false);
            pumpMessageLoop (500);

            if (const auto wrong = notRestored (*plugin); wrong.isNotEmpty())
                lost.add (juce::String (startUpMs) + " ms after the prepare, restore " + juce::String (delayMs)
                          + " ms after the moves" + (heldUp ? ", blocks held up: " : ", blocks running: ") + wrong);
            plugin->releaseResources();
        }
    EXPECT_EQ (lost.size(), 0) << lost.size() << " of " << tries << " tries did not end on the session:\n"
                               << lost.joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (, Vst3SessionRecallByStartUp,
                          testing::Values (StartUpGroup { 0, false }, StartUpGroup { 0, true },
                                           StartUpGroup { 150, false }, StartUpGroup { 150, true },
                                           StartUpGroup { 600, false }, StartUpGroup { 600, true }));

namespace
{
/** What differs between two of the plug-in's states, as their trees' XML, or empty. */
juce::String stateDifference (const juce::MemoryBlock& expected, const juce::MemoryBlock& actual)
{
    if (expected == actual)
        return {};
    const auto a = juce::ValueTree::readFromData (expected.getData(), expected.getSize()).toXmlString();
    const auto b = juce::ValueTree::readFromData (actual.getData(), actual.getSize()).toXmlString();
    juce::StringArray left, right;
    left.addLines (a);
    right.addLines (b);
    // The lines between the common start and the common end, a few of each side.
    int first = 0;
    while (first < left.size() && first < right.size() && left[first] == right[first])
        ++first;
    int fromEnd = 0;
    while (fromEnd < left.size() - first && fromEnd < right.size() - first
           && left[left.size() - 1 - fromEnd] == right[right.size() - 1 - fromEnd])
        ++fromEnd;
    juce::String diff;
    for (int i = first; i < juce::jmin (left.size() - fromEnd, first + 4); ++i)
        diff << "  saved: " << left[i].trim() << "\n";
    for (int i = first; i < juce::jmin (right.size() - fromEnd, first + 4); ++i)
        diff << "  now:   " << right[i].trim() << "\n";
    return diff.isEmpty() ? juce::String ("(same tree, other bytes)\n") : diff;
}

/** A session as a host saved it: the component's part, and the whole host's state. */
struct Saved
{
    juce::MemoryBlock component, host;
};

enum class SessionKind
{
    afterDefault,
    afterAPresetAndMoves,
    neverPrepared
};

/** Waits (pumping the message loop) until the instance's own load of "Default" after its first prepare has
    ended: its state names the preset and says it is owned, which the load's end sets last, on the message
    thread. False when that did not come within the bound. */
bool waitForTheDefaultLoad (juce::AudioPluginInstance& plugin)
{
    return pumpMessageLoopUntil (
        [&plugin]
        {
            pumpMessageLoop (50);
            juce::MemoryBlock host;
            plugin.getStateInformation (host);
            const auto component = componentState (host);
            const auto state = juce::ValueTree::readFromData (component.getData(), component.getSize());
            bool named = false;
            for (const auto& node : state)
                named = named || node["loaded_preset"].toString() == "Default";
            return named && (bool) state.getProperty ("owned", false);
        },
        60000);
}

/** A session of kind saved by a host; empty when the instance did not load or saved nothing. */
Saved saveSession (SessionKind kind)
{
    auto source = loadPlugin();
    if (source == nullptr)
        return {};
    if (kind != SessionKind::neverPrepared)
    {
        source->prepareToPlay (48000.0, 256);
        // A session saved before the instance's start-up had ended would not be the settled one a host keeps.
        EXPECT_TRUE (waitForTheDefaultLoad (*source)) << "\"Default\" did not end its load after the first prepare";
    }
    if (kind == SessionKind::afterAPresetAndMoves)
    {
        // A program change steps to the next preset of the list, as a musician does from the editor.
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        for (int program : { 3, 4 })
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::programChange (1, program), 0);
            source->processBlock (block, midi);
        }
        pumpMessageLoop (1000);
    }
    for (const auto& v : movedValues)
        source->getParameters()[v.index]->setValueNotifyingHost (kind == SessionKind::afterAPresetAndMoves ? v.moved
                                                                                                           : v.session);
    if (kind != SessionKind::neverPrepared)
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        source->processBlock (block, midi);
    }
    pumpMessageLoop (100);
    Saved saved;
    source->getStateInformation (saved.host);
    saved.component = componentState (saved.host);
    source->releaseResources();
    return saved;
}

/** A kind of session, reopened the way hosts open projects: restored before or after the prepare, with or
    without blocks running. */
struct ReopenGroup
{
    SessionKind kind;
    bool restoreFirst, audio;
};

/** The group's name in the test's name. */
void PrintTo (const ReopenGroup& group, std::ostream* out)
{
    *out << std::string (group.kind == SessionKind::afterDefault           ? "AfterDefault"
                         : group.kind == SessionKind::afterAPresetAndMoves ? "AfterAPresetAndMoves"
                                                                           : "NeverPrepared")
                + (group.restoreFirst ? "RestoredBeforeThePrepare" : "RestoredAfterThePrepare")
                + (group.audio ? "Audio" : "NoAudio");
}

class Vst3SessionRecallBySession : public testing::TestWithParam<ReopenGroup>
{
};
} // namespace

// A session opened and saved again without a change keeps its state byte for byte, the preset name shown
// included: sessions saved by a host after the instance's "Default" loaded and after a factory preset and some
// moves, and one saved before any prepare (no preset at all), each reopened 20 times in all as hosts open
// projects (five times each way: restored before or after the prepare, with or without blocks running) and
// saved once it has settled.
TEST_P (Vst3SessionRecallBySession, ASessionReopenedAndSavedAgainKeepsItsStateByteForByte)
{
    const auto [kind, restoreFirst, audio] = GetParam();
    const auto session = saveSession (kind);
    ASSERT_GT (session.component.getSize(), 0u);

    juce::StringArray changed;
    constexpr int tries = 5;
    for (int i = 0; i < tries; ++i)
    {
        auto plugin = loadPlugin();
        ASSERT_NE (plugin, nullptr);
        if (restoreFirst)
            plugin->setStateInformation (session.host.getData(), (int) session.host.getSize());
        plugin->prepareToPlay (48000.0, 256);
        std::unique_ptr<Blocks> blocks;
        if (audio)
            blocks = std::make_unique<Blocks> (*plugin);
        if (! restoreFirst)
            plugin->setStateInformation (session.host.getData(), (int) session.host.getSize());
        pumpMessageLoop (600);
        juce::MemoryBlock again;
        plugin->getStateInformation (again);
        blocks.reset();
        if (const auto diff = stateDifference (session.component, componentState (again)); diff.isNotEmpty())
            changed.add (juce::String ("try ") + juce::String (i + 1) + ":\n" + diff);
        plugin->releaseResources();
    }
    EXPECT_EQ (changed.size(), 0) << changed.size() << " of " << tries << " reopened sessions saved another state:\n"
                                  << changed.joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (, Vst3SessionRecallBySession,
                          testing::Values (ReopenGroup { SessionKind::afterDefault, false, false },
                                           ReopenGroup { SessionKind::afterDefault, true, false },
                                           ReopenGroup { SessionKind::afterDefault, false, true },
                                           ReopenGroup { SessionKind::afterDefault, true, true },
                                           ReopenGroup { SessionKind::afterAPresetAndMoves, false, false },
                                           ReopenGroup { SessionKind::afterAPresetAndMoves, true, false },
                                           ReopenGroup { SessionKind::afterAPresetAndMoves, false, true },
                                           ReopenGroup { SessionKind::afterAPresetAndMoves, true, true },
                                           ReopenGroup { SessionKind::neverPrepared, false, false },
                                           ReopenGroup { SessionKind::neverPrepared, true, false },
                                           ReopenGroup { SessionKind::neverPrepared, false, true },
                                           ReopenGroup { SessionKind::neverPrepared, true, true }));

namespace
{
/** Ten values a host sets back to back, hosted index and normalised value: none is "Default"'s, nor
    makeMovedSession's. */
const std::pair<int, float> tenValues[] = { { Index::driveIndex, 0.83f }, { Index::fattenIndex, 0.71f },
                                            { Index::distBIndex, 0.64f }, { Index::distCIndex, 0.57f },
                                            { Index::distDIndex, 0.46f }, { Index::distEIndex, 0.39f },
                                            { Index::loIndex, 0.33f },    { Index::midIndex, 0.27f },
                                            { Index::midHiIndex, 0.22f }, { Index::hiIndex, 0.16f } };

/** When the host sets the values: after the prepare alone, or after a restore called right after it. */
enum class SetAfter
{
    prepare,
    restore
};

/** Where and when the host sets tenValues (the delay after the prepare or the restore returned); its cases are
    the instances started side by side. */
struct ValuesGroup
{
    SetAfter after;
    bool offThread;
    int delayUs;
};

/** The group's name in the test's name. */
void PrintTo (const ValuesGroup& group, std::ostream* out)
{
    *out << std::string (group.after == SetAfter::prepare ? "AfterThePrepare" : "AfterARestore")
                + (group.offThread ? "OnAnotherThread" : "OnTheMessageThread") + std::to_string (group.delayUs) + "us";
}

constexpr int instancesSideBySide = 3;

/** Which of tenValues the state a hosted instance saves, read back into a new instance of our own, does not
    hold (empty when all do). */
juce::String valuesNotSaved (juce::AudioPluginInstance& plugin, const std::map<int, float>& expected)
{
    const auto component = componentState (plugin);
    if (component.isEmpty())
        return "no saved state";
    std::unique_ptr<juce::AudioProcessor> reader (createPluginFilter());
    reader->setStateInformation (component.getData(), (int) component.getSize());
    pumpMessageLoopUntil ([&] { return ! dynamic_cast<InternalPlugin&> (*reader).isRestorePending(); });
    juce::String lost;
    const auto params = reader->getParameters();
    for (const auto& [index, value] : expected)
        if (std::abs (params[index]->getValue() - value) > 2.0e-3f)
            lost << params[index]->getName (20) << "=" << params[index]->getValue() << " ";
    return lost;
}

/** Every delay, after each call and on each thread: a group each. */
std::vector<ValuesGroup> valuesGroups()
{
    std::vector<ValuesGroup> groups;
    for (auto after : { SetAfter::prepare, SetAfter::restore })
        for (bool offThread : { false, true })
            for (int delayUs : { 0, 500, 1000, 2000, 5000 })
                groups.push_back ({ after, offThread, delayUs });
    return groups;
}

/** What each of a host's values reads as once set (hosted index to normalised value): a stepped parameter
    takes its nearest step. */
template <size_t n>
std::map<int, float> valuesAsSet (const std::pair<int, float> (&values)[n])
{
    std::map<int, float> set;
    std::unique_ptr<juce::AudioProcessor> probe (createPluginFilter());
    for (const auto& [index, value] : values)
    {
        probe->getParameters()[index]->setValue (value);
        set[index] = probe->getParameters()[index]->getValue();
    }
    return set;
}

/** A host's burst: delayUs after it is called, each value set back to back inside a gesture of its own. */
template <size_t n>
std::function<void (juce::AudioPluginInstance&)> burstAfter (int delayUs, const std::pair<int, float> (&values)[n])
{
    return [delayUs, &values] (juce::AudioPluginInstance& plugin)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (delayUs));
        for (const auto& [index, value] : values)
        {
            auto* p = plugin.getParameters()[index];
            p->beginChangeGesture();
            p->setValueNotifyingHost (value);
            p->endChangeGesture();
        }
    };
}

class Vst3HostValuesAfterStartUp : public testing::TestWithParam<ValuesGroup>
{
};
} // namespace

// A host sets ten values back to back a moment after a new instance's prepare (or after a restore right after
// it), on its message thread or another, while blocks run and the instance's start-up (its "Default" preset,
// its parts' restores, the restore's job) goes on on the plug-in's own threads; a few instances start side by
// side, each while the ones before it are still starting. Every value the host set is in the state the
// instance saves. FERVANE_RECALL_REPEATS=n runs each group n times (3 by default).
TEST_P (Vst3HostValuesAfterStartUp, EveryValueSetIsSaved)
{
    const auto [after, offThread, delayUs] = GetParam();
    const auto session = after == SetAfter::restore ? makeMovedSession() : juce::MemoryBlock();
    ASSERT_TRUE (after == SetAfter::prepare || session.getSize() > 0);

    const auto expected = valuesAsSet (tenValues);
    const auto setValues = burstAfter (delayUs, tenValues);

    const int repeats = juce::jmax (
        1, juce::SystemStats::getEnvironmentVariable ("FERVANE_RECALL_REPEATS", "3").getIntValue());
    juce::StringArray lost;
    int tries = 0;
    for (int repeat = 0; repeat < repeats; ++repeat)
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
        for (int i = 0; i < instancesSideBySide; ++i)
        {
            plugins.push_back (loadPlugin());
            ASSERT_NE (plugins.back(), nullptr);
        }

        std::vector<std::unique_ptr<Blocks>> blocks;
        std::vector<std::thread> setters;
        std::atomic<int> settersDone { 0 };
        for (auto& plugin : plugins)
        {
            plugin->prepareToPlay (48000.0, 256);
            blocks.push_back (std::make_unique<Blocks> (*plugin));
            // The delay runs from the host's return from the call: a value set on another thread while the call
            // runs may reach the plug-in before the restore does (the framework's host hands the values it
            // holds to the controller first).
            if (after == SetAfter::restore)
                plugin->setStateInformation (session.getData(), (int) session.getSize());
            if (offThread)
                setters.emplace_back (
                    [&setValues, &settersDone, p = plugin.get()]
                    {
                        setValues (*p);
                        ++settersDone;
                    });
            else
                setValues (*plugin);
        }
        // The framework's host hands values set on another thread to the controller from its message thread.
        pumpMessageLoopUntil ([&] { return settersDone.load() == (int) setters.size(); });
        for (auto& setter : setters)
            setter.join();

        // The start-ups have had their chance, and the values have reached the components with blocks.
        pumpMessageLoop (600);
        blocks.clear();

        for (size_t i = 0; i < plugins.size(); ++i)
        {
            ++tries;
            if (const auto missing = valuesNotSaved (*plugins[i], expected); missing.isNotEmpty())
                lost.add ("instance " + juce::String ((int) i + 1) + ": " + missing);
            plugins[i]->releaseResources();
        }
    }
    EXPECT_EQ (lost.size(), 0) << lost.size() << " of " << tries << " instances lost values the host set:\n"
                               << lost.joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (, Vst3HostValuesAfterStartUp, testing::ValuesIn (valuesGroups()));

namespace
{
/** The burst a host sends right after inserting the plug-in, hosted index and normalised value: none is
    "Default"'s. */
const std::pair<int, float> insertionValues[] = { { Index::driveIndex, 0.72f },    { Index::fattenIndex, 0.5f },
                                                  { Index::distBIndex, 0.3f },     { Index::distCIndex, 0.2f },
                                                  { Index::loIndex, 0.62f },       { Index::hiIndex, 0.4f },
                                                  { Index::thresholdIndex, 0.4f }, { Index::ratioIndex, 0.6f },
                                                  { Index::attackIndex, 0.5f },    { Index::postGainIndex, 0.5f } };

/** Where the host sets the burst, and how long after the prepare. */
struct InsertionGroup
{
    bool offThread;
    int delayUs;
};

void PrintTo (const InsertionGroup& group, std::ostream* out)
{
    *out << std::string (group.offThread ? "OnTheHostsThread" : "OnTheMessageThread") + std::to_string (group.delayUs)
                + "us";
}

std::vector<InsertionGroup> insertionGroups()
{
    std::vector<InsertionGroup> groups;
    for (bool offThread : { true, false })
        for (int delayUs : { 0, 500, 1000, 2000, 5000 })
            groups.push_back ({ offThread, delayUs });
    return groups;
}

/** Threads that keep cores busy while they live, as other programs on a loaded machine do. */
class BusyLoops
{
public:
    explicit BusyLoops (int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back (
                [this]
                {
                    volatile double x = 1.0;
                    while (! stop.load (std::memory_order_relaxed))
                        for (int k = 0; k < 10000; ++k)
                            x = x * 1.0000001 + 1.0e-9;
                });
    }
    ~BusyLoops()
    {
        stop.store (true);
        for (auto& t : threads)
            t.join();
    }

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};

/** Blocks of 512 samples at the pace of a 48 kHz device, for a while. */
void runBlocksFor (std::vector<std::unique_ptr<juce::AudioPluginInstance>>& plugins, int milliseconds)
{
    std::vector<std::unique_ptr<Blocks>> blocks;
    for (auto& plugin : plugins)
        blocks.push_back (std::make_unique<Blocks> (*plugin, 512, 10));
    pumpMessageLoop (milliseconds);
}

/** A host's own listener of each value (its automation lanes, its generic view), as slow as a host thread that
    a loaded machine holds up now and then: a burst of values then spans more than one of the framework's
    hand-overs to the controller. */
class HostListener : private juce::AudioProcessorParameter::Listener
{
public:
    explicit HostListener (juce::AudioPluginInstance& p) : plugin (p)
    {
        for (auto* param : plugin.getParameters())
            param->addListener (this);
    }
    ~HostListener() override
    {
        for (auto* param : plugin.getParameters())
            param->removeListener (this);
    }

private:
    void parameterValueChanged (int, float) override
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (2);
        while (std::chrono::steady_clock::now() < until)
        {
        }
    }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioPluginInstance& plugin;
};

class Vst3HostValuesBeforeBlocks : public testing::TestWithParam<InsertionGroup>
{
};
} // namespace

// A host inserts the plug-in and sets ten values at once, a moment after the prepare and before its audio
// starts (held up on a loaded machine), on its own thread or its message thread, while the instance's own
// start-up ("Default") runs on the plug-in's message thread; several instances side by side, beside busy loops.
// After the blocks, the host's view of every parameter is the plug-in's, and a new instance restored from the
// state it saves holds every value the host set. FERVANE_RECALL_REPEATS=n runs each group n times (1 by default).
TEST_P (Vst3HostValuesBeforeBlocks, TheHostsValuesWinAndTheHostSeesThem)
{
    const auto [offThread, delayUs] = GetParam();
    const BusyLoops busy (2);

    const auto expected = valuesAsSet (insertionValues);
    const auto setValues = burstAfter (delayUs, insertionValues);

    const int repeats = juce::jmax (
        1, juce::SystemStats::getEnvironmentVariable ("FERVANE_RECALL_REPEATS", "1").getIntValue());
    juce::StringArray lost;
    int tries = 0;
    for (int repeat = 0; repeat < repeats; ++repeat)
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
        for (int i = 0; i < instancesSideBySide; ++i)
        {
            plugins.push_back (loadPlugin (512));
            ASSERT_NE (plugins.back(), nullptr);
        }
        std::vector<std::unique_ptr<HostListener>> listeners;
        for (auto& plugin : plugins)
            listeners.push_back (std::make_unique<HostListener> (*plugin));

        // On the host's thread, each instance is prepared and given its values there, while the message thread
        // runs (the host's timers hand those values to the controllers meanwhile).
        std::vector<std::thread> hostThreads;
        std::atomic<int> hostThreadsDone { 0 };
        for (auto& plugin : plugins)
        {
            if (offThread)
            {
                hostThreads.emplace_back (
                    [&setValues, &hostThreadsDone, p = plugin.get()]
                    {
                        p->prepareToPlay (48000.0, 512);
                        setValues (*p);
                        ++hostThreadsDone;
                    });
                continue;
            }
            plugin->prepareToPlay (48000.0, 512);
            setValues (*plugin);
        }
        pumpMessageLoopUntil ([&] { return hostThreadsDone.load() == (int) hostThreads.size(); });
        for (auto& thread : hostThreads)
            thread.join();

        // The audio starts once the burst is over.
        runBlocksFor (plugins, 1500);

        std::vector<std::unique_ptr<juce::AudioPluginInstance>> reopened;
        for (auto& plugin : plugins)
        {
            juce::MemoryBlock saved;
            plugin->getStateInformation (saved);
            reopened.push_back (loadPlugin (512));
            ASSERT_NE (reopened.back(), nullptr);
            reopened.back()->prepareToPlay (48000.0, 512);
            reopened.back()->setStateInformation (saved.getData(), (int) saved.getSize());
        }
        runBlocksFor (reopened, 1500);

        for (size_t i = 0; i < plugins.size(); ++i)
        {
            ++tries;
            juce::String missing;
            const auto seen = plugins[i]->getParameters();
            const auto restored = reopened[i]->getParameters();
            for (const auto& [index, value] : expected)
            {
                if (std::abs (restored[index]->getValue() - value) > 2.0e-3f)
                    missing << "saved " << restored[index]->getName (20) << "=" << restored[index]->getValue() << " ";
                if (std::abs (seen[index]->getValue() - value) > 2.0e-3f)
                    missing << "host's view " << seen[index]->getName (20) << "=" << seen[index]->getValue() << " ";
            }
            // What the plug-in holds, as the reopened instance's host reads it from its controller.
            for (int p = 0; p < seen.size() && p < restored.size(); ++p)
                if (std::abs (seen[p]->getValue() - restored[p]->getValue()) > 2.0e-3f)
                    missing << "host's view " << seen[p]->getName (20) << "=" << seen[p]->getValue() << " (plug-in "
                            << restored[p]->getValue() << ") ";
            if (missing.isNotEmpty())
                lost.add ("instance " + juce::String ((int) i + 1) + ": " + missing);
        }
        for (auto& plugin : reopened)
            plugin->releaseResources();
        for (auto& plugin : plugins)
            plugin->releaseResources();
    }
    EXPECT_EQ (lost.size(), 0) << lost.size() << " of " << tries << " instances lost values the host set:\n"
                               << lost.joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (, Vst3HostValuesBeforeBlocks, testing::ValuesIn (insertionGroups()));
#endif
