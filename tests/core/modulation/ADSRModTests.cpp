/*
 * Drives an envelope modulator with constant input levels and checks the samples it produces, the
 * stage it lands in and the parameters behind it. Envelope sets round times on a fresh modulator,
 * and a test then feeds it through run or runFor. State carries over from one call to the next, so
 * the order of calls within a test is what moves the envelope through its stages. Other tests
 * cover musical lengths taken from a host clock, saving and loading, construction on a second
 * thread, and the state an editor reads.
 */
#include <gtest/gtest.h>

#include "core/modulation/ADSRMod.h"
#include "core/shared/MySharedData.h"
#include "core/InputModTestHelpers.h"
#include "support/TestSupport.h"

#include <cmath>
#include <thread>

namespace
{
/** A host clock with a fixed tempo and time signature. */
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    FixedPlayHead (double bpm, int numerator, int denominator)
    {
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
    }

    // The same position is returned on every call, so time never advances; only the tempo and time
    // signature carry information.
    juce::Optional<PositionInfo> getPosition() const override { return info; }

private:
    PositionInfo info;
};

/** One envelope with its own consumer state, at a chosen processing rate. */
struct Envelope : InputModRunner<ADSRMod>
{
    explicit Envelope (float sampleRate = 48000.0f) : InputModRunner (sampleRate, 256)
    {
        // Straight segments and round numbers unless a test says otherwise.
        mod->attack.setCurrentValue (100.0f);
        // At the default 48 kHz the times are 4800 samples of attack, 2400 of decay and 9600 of
        // release, and sustain at 50 % is an output level of 0.5. The expected indices and levels
        // in the tests are worked out from these numbers.
        mod->decay.setCurrentValue (50.0f);
        mod->release.setCurrentValue (200.0f);
        mod->sustain.setCurrentValue (50.0f);
    }
};

// Returns -1 when the level is never reached. Callers compare the result with a large expected
// index, so a miss fails the check rather than passing as sample 0.
int firstIndexAtOrAbove (const std::vector<float>& v, float level)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] >= level)
            return (int) i;
    return -1;
}

// The result counts from the start of the vector, not from the starting index given, so it can be
// compared directly with a position in the whole run.
int firstIndexAtOrBelow (const std::vector<float>& v, float level, int from = 0)
{
    for (size_t i = (size_t) from; i < v.size(); ++i)
        if (v[i] <= level)
            return (int) i;
    return -1;
}

// The default is stored as a 0..1 share, so it has to go through the parameter's own range before
// it can be compared with a value in ms or %.
float unitsAtDefault (const MidiParam& p)
{
    return p.convertFrom0to1 (p.getDefaultValue());
}
} // namespace

//==============================================================================
TEST (ADSRMod, ParametersStartAtTheirInitialValuesAndDefaultToALinearShareOfTheRange)
{
    Envelope env;
    juce::ReferenceCountedObjectPtr<ADSRMod> fresh (new ADSRMod());

    struct Row
    {
        MidiParam* param;
        const char* id;
        float initial, defaultValue;
    };
    // Defaults are linear shares of the range: 0.05 of 0.1..6000 ms is 300.1 ms.
    const Row rows[] = {
        { &fresh->attack, "Attack", 108.55f, 0.1f + 5999.9f * 0.05f },
        { &fresh->decay, "Decay", 90.47f, 0.1f + 4999.9f * 0.1f },
        { &fresh->sustain, "Sustain", 50.0f, 50.0f },
        { &fresh->release, "Release", 500.0f, 1.0f + 4999.0f * 0.3f },
        { &fresh->attackSlope, "AttackSlope", 0.0f, -40.0f },
        { &fresh->decaySlope, "DecaySlope", 0.0f, 40.0f },
        { &fresh->releaseSlope, "ReleaseSlope", 0.0f, 40.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        EXPECT_EQ (row.param->getLearnerId(), juce::String (row.id));
        EXPECT_NEAR (row.param->getCurrentValue(), row.initial, 0.02f);
        EXPECT_NEAR (unitsAtDefault (*row.param), row.defaultValue, 0.01f);
    }

    EXPECT_EQ (fresh->getModType(), ADSRMod::typeId);
    EXPECT_FLOAT_EQ (fresh->getTriggerLevel(), 0.5f);
    EXPECT_FLOAT_EQ (fresh->getSustainLevel(), 0.5f);
    EXPECT_NEAR (fresh->getAttackMs(), 108.55f, 0.02f);
    EXPECT_FLOAT_EQ (fresh->getReleaseMs(), 500.0f);
}

TEST (ADSRMod, RunsAttackDecaySustainInTheirLengthsAtEveryRate)
{
    for (const float rate : { 44100.0f, 48000.0f, 88200.0f })
    {
        SCOPED_TRACE (rate);
        Envelope env (rate);
        // At 44.1 kHz this gives 4410 samples, and the decay 2205; the extra 2000 samples in the
        // run leave a stretch of sustain to inspect.
        const int attackSamples = (int) std::lround (0.1 * rate);
        const int decaySamples = (int) std::lround (0.05 * rate);
        const auto out = env.runFor (1.0f, attackSamples + decaySamples + 2000);

        // The first sample is already one step up, not zero: sample i of the attack holds (i + 1)
        // / attackSamples. That is why full level is expected at index attackSamples - 1.
        EXPECT_NEAR (out[0], 1.0f / (float) attackSamples, 1.0e-4f);
        // Straight segments: half way up at half the attack, half way down at half the decay.
        EXPECT_NEAR (out[(size_t) attackSamples / 2 - 1], 0.5f, 0.002f);
        EXPECT_NEAR (firstIndexAtOrAbove (out, 0.9999f), attackSamples - 1, 2);
        EXPECT_NEAR (out[(size_t) (attackSamples + decaySamples / 2)], 0.75f, 0.002f);
        // The search has to start after the attack, because the lower half of the rise is also at
        // or below 0.5 and would match at index 0.
        EXPECT_NEAR (firstIndexAtOrBelow (out, 0.5f, attackSamples), attackSamples + decaySamples - 1, 2);

        // Starts two samples late to match the tolerance allowed above for the end of the decay;
        // from there the level must hold without drift.
        for (size_t i = (size_t) (attackSamples + decaySamples + 2); i < out.size(); ++i)
            ASSERT_FLOAT_EQ (out[i], 0.5f) << "sample " << i;

        EXPECT_EQ (env.state->stage, ADSRMod::sustainStage);
    }
}

TEST (ADSRMod, SlopesBendTheSegments)
{
    // Attack level half way through the attack, for the attack slope's normalised value.
    struct Row
    {
        float slopeNormalised, expected;
    };
    // Half way through the attack a straight line reads 0.5. The lowest slope value bulges above
    // it to 0.75 and the highest sags below it to 0.25, so the middle of the range is the straight
    // case.
    for (const auto& row : { Row { 0.0f, 0.75f }, Row { 0.5f, 0.5f }, Row { 1.0f, 0.25f } })
    {
        SCOPED_TRACE (row.slopeNormalised);
        Envelope env;
        env.mod->attackSlope.setNormalisedValue (row.slopeNormalised, false);
        const auto out = env.runFor (1.0f, 2400);
        EXPECT_NEAR (out[2399], row.expected, 0.002f);
    }
}

TEST (ADSRMod, ReleasesFromTheLevelReachedAndEndsAfterTheReleaseLength)
{
    Envelope env;
    const auto rising = env.runFor (1.0f, 2400); // half the 100 ms attack
    const float reached = rising.back();
    ASSERT_NEAR (reached, 0.5f, 0.002f);

    const auto falling = env.runFor (0.0f, 12000); // release is 200 ms = 9600 samples
    EXPECT_EQ (env.state->stage, ADSRMod::idleStage);
    // The release scales down from this captured level, not from full or sustain level. Leaving
    // the attack at 0.5, it reads about 0.25 after 4800 of its 9600 samples, so the release takes
    // its full length whatever level it starts from.
    EXPECT_FLOAT_EQ (env.state->releaseStartLevel, reached);
    EXPECT_NEAR (falling[0], reached * (1.0f - 1.0f / 9600.0f), 1.0e-4f);
    EXPECT_NEAR (falling[4799], reached * 0.5f, 0.002f);
    EXPECT_NEAR (firstIndexAtOrBelow (falling, 0.0f), 9599, 2);
    EXPECT_FALSE (env.state->gate);
}

TEST (ADSRMod, RisingDuringTheReleaseRestartsTheAttackFromZero)
{
    Envelope env;
    env.runFor (1.0f, 12000); // into sustain
    // After 2560 of 9600 samples the level is about 0.5 * (1 - 0.267) = 0.37, well clear of zero,
    // so a restart from zero can be told apart from one that continues from the present level.
    env.runFor (0.0f, 2560);  // part of the release
    ASSERT_EQ (env.state->stage, ADSRMod::releaseStage);
    ASSERT_GT (env.state->outputBuffer.getLast(), 0.2f);

    const auto restarted = env.run (1.0f, 256);
    EXPECT_EQ (env.state->stage, ADSRMod::attackStage);
    EXPECT_NEAR (restarted[0], 1.0f / 4800.0f, 1.0e-4f);
}

TEST (ADSRMod, AnInputExactlyAtTheTriggerLevelNeitherStartsNorReleases)
{
    Envelope env;
    env.mod->setTriggerLevel (0.25f);

    // Both comparisons with the trigger level are strict. Equality leaves the gate as it was:
    // closed here, and still open further down, where the envelope is already in sustain.
    env.run (0.25f, 256);
    EXPECT_EQ (env.state->stage, ADSRMod::idleStage);
    EXPECT_FALSE (env.state->gate);

    env.runFor (1.0f, 12000);
    ASSERT_EQ (env.state->stage, ADSRMod::sustainStage);
    const auto held = env.run (0.25f, 256);
    EXPECT_EQ (env.state->stage, ADSRMod::sustainStage);
    EXPECT_FLOAT_EQ (held.back(), 0.5f);
}

TEST (ADSRMod, EveryBlockEndsOnItsOwnLastSample)
{
    // A shorter block after a longer one must not leave the longer block's tail as the "last value".
    Envelope env;
    env.run (1.0f, 1024);
    // The two blocks make 1280 samples of attack, so the last value is 1280 / 4800 = 0.267. A
    // leftover from the longer block would read 1024 / 4800 = 0.213 instead.
    const auto shortBlock = env.run (1.0f, 256);
    ASSERT_EQ (env.state->outputBuffer.size(), 256);
    EXPECT_NEAR (env.state->outputBuffer.getLast(), 1280.0f / 4800.0f, 1.0e-4f);
    EXPECT_EQ (shortBlock.size(), 256u);

    // Release ending late in a long block, then an idle shorter block: its value is 0, not a release sample.
    Envelope released;
    released.runFor (1.0f, 12000);
    // Leaves 800 of the 9600 release samples, so the stage changes to idle inside the next block
    // and not on its edge.
    released.runFor (0.0f, 8800);
    released.run (0.0f, 1024); // the release ends at about sample 800 of this block
    ASSERT_EQ (released.state->stage, ADSRMod::idleStage);
    const auto idle = released.run (0.0f, 256);
    ASSERT_EQ (idle.size(), 256u);
    for (size_t i = 0; i < idle.size(); ++i)
        ASSERT_EQ (idle[i], 0.0f) << "sample " << i;

    // A block longer than the buffer keeps the block's last samples.
    Envelope longBlock;
    const auto out = longBlock.run (1.0f, 10000);
    ASSERT_EQ (out.size(), 8192u);
    EXPECT_FLOAT_EQ (out.back(), 0.5f); // 10000 samples at 48 kHz are past attack and decay
}

TEST (ADSRMod, MeasureLengthsFollowTheSharedClock)
{
    struct Row
    {
        double bpm;
        int numerator;
        float measures, expectedMs;
    };
    // Expected time is 60000 / bpm * numerator * measures for these x/4 signatures: 500 ms * 4 =
    // 2000, 500 ms * 3 = 1500, and 1000 ms * 4 * 0.5 = 2000.
    const Row rows[] = { { 120.0, 4, 1.0f, 2000.0f }, { 120.0, 3, 1.0f, 1500.0f }, { 60.0, 4, 0.5f, 2000.0f } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.bpm) + " bpm, " + juce::String (row.numerator) + "/4, "
                      + juce::String (row.measures) + " meas");
        Envelope env;
        FixedPlayHead host (row.bpm, row.numerator, 4);
        env.shared->playHead.copyFrom (&host);

        // The units must be switched first, so that the value set next is taken as a number of
        // measures and not as milliseconds.
        env.mod->attack.setBeatQuantisation (3);
        env.mod->attack.setCurrentValue (row.measures);
        ASSERT_EQ (env.mod->attack.getUnits(), "meas");
        // No block is run here, so the times are brought up to date by hand once the clock and the
        // parameter are in place.
        env.mod->updateTimes();
        EXPECT_NEAR (env.mod->getAttackMs(), row.expectedMs, 0.01f);
    }
}

TEST (ADSRMod, StateRoundTripRestoresEveryKey)
{
    Envelope source;
    auto& m = *source.mod;
    // The times, sustain, slopes and trigger level all differ from a new envelope's initial
    // values, so one that failed to load would show up.
    m.attack.setCurrentValue (12.0f);
    m.decay.setCurrentValue (345.0f);
    m.sustain.setCurrentValue (20.0f);
    m.release.setCurrentValue (1500.0f);
    m.attackSlope.setCurrentValue (-60.0f);
    m.decaySlope.setCurrentValue (10.0f);
    m.releaseSlope.setCurrentValue (90.0f);
    m.getRangeParam().setCurrentValue (0.0f);
    m.getSyncParam().setCurrentValue (1.0f);
    m.setTriggerLevel (0.125f);

    juce::ValueTree node ("mod");
    m.saveState (node);

    for (const char* key :
         { "Attack", "Decay", "Sustain", "Release", "AttackSlope", "DecaySlope", "ReleaseSlope", "Range", "Sync" })
        EXPECT_TRUE (node.getChildWithName (key).isValid()) << key;
    EXPECT_FALSE (node.getChildWithName ("LoopMode").isValid());

    juce::ReferenceCountedObjectPtr<ADSRMod> restored (new ADSRMod());
    // Loading replaces the links as well: the saved envelope had none, so this one must be gone
    // afterwards.
    restored->addLink (&restored->attack, 0.5f);
    restored->loadState (node);

    EXPECT_TRUE (restored->getNumLinks() == 0);
    EXPECT_NEAR (restored->attack.getCurrentValue(), 12.0f, 1.0e-3f);
    EXPECT_NEAR (restored->decay.getCurrentValue(), 345.0f, 1.0e-2f);
    EXPECT_NEAR (restored->sustain.getCurrentValue(), 20.0f, 1.0e-3f);
    EXPECT_NEAR (restored->release.getCurrentValue(), 1500.0f, 1.0e-2f);
    EXPECT_NEAR (restored->attackSlope.getCurrentValue(), -60.0f, 1.0e-3f);
    EXPECT_NEAR (restored->decaySlope.getCurrentValue(), 10.0f, 1.0e-3f);
    EXPECT_NEAR (restored->releaseSlope.getCurrentValue(), 90.0f, 1.0e-3f);
    EXPECT_EQ (restored->getRangeParam().getCurrentValue(), 0.0f);
    EXPECT_EQ (restored->getSyncParam().getCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ (restored->getTriggerLevel(), 0.125f);
    EXPECT_NEAR (restored->getDecayMs(), 345.0f, 1.0e-2f);
    EXPECT_NEAR (restored->getSustainLevel(), 0.2f, 1.0e-5f);
    EXPECT_EQ (restored->sustain.getUnits(), "%");

    // A node without "triggerLevel" keeps the present value.
    node.removeProperty ("triggerLevel", nullptr);
    // 0.75 is neither the initial 0.5 nor the 0.125 saved earlier, so a reset to either would be
    // noticed.
    restored->setTriggerLevel (0.75f);
    restored->loadState (node);
    EXPECT_FLOAT_EQ (restored->getTriggerLevel(), 0.75f);
}

TEST (ADSRMod, SoftStartResumesTheAttackFromThePresentLevel)
{
    Envelope env;
    env.runFor (1.0f, 1200); // a quarter of the attack
    // Read before the gate is restarted, because the hard start below sets the buffer's last value
    // to zero.
    const float present = env.state->outputBuffer.getLast();

    // A soft start finds the time at which the attack would have the present level: 0.25 of a
    // straight 100 ms attack is 25 ms. The hard start below goes back to time zero instead.
    env.mod->startGate (false, env.state.get());
    EXPECT_NEAR (env.state->stageTimeMs, 25.0f, 0.05f);

    env.mod->startGate (true, env.state.get());
    EXPECT_EQ (env.state->stageTimeMs, 0.0f);
    EXPECT_EQ (env.state->outputBuffer.getLast(), 0.0f);
    EXPECT_GT (present, 0.2f);
}

TEST (ADSRMod, BuiltOffTheMessageThreadItListensOnceTheMessageThreadRuns)
{
    auto shared = MySharedData::getInstance();

    // Change listeners may only be added on the message thread (the framework asserts otherwise): building
    // envelopes, parameters included, on a loader thread must not assert at all.
    juce::ReferenceCountedObjectPtr<ADSRMod> mod;
    juce::ReferenceCountedObjectPtr<ADSRMod> gone;
    // A JUCE assertion logs the source file it fired in, so looking for that file name in the
    // captured text shows whether a listener was added on the wrong thread.
    testing::internal::CaptureStderr();
    std::thread loader (
        [&]
        {
            mod = new ADSRMod();
            gone = new ADSRMod();
        });
    loader.join();
    const juce::String log (testing::internal::GetCapturedStderr());
    EXPECT_FALSE (log.contains ("juce_ChangeBroadcaster")) << log;

    // Has to happen before the message loop is pumped, while the registration is still waiting in
    // the queue.
    gone = nullptr; // its posted registration must find it gone and do nothing

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } editor;
    mod->addChangeListener (&editor);

    // The registrations announce what changed meanwhile; wait for that catch-up so it cannot pass for the change below.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return editor.count > 0; }));
    editor.count = 0;
    mod->decay.setCurrentValue (777.0f);
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return editor.count > 0; }));
    EXPECT_NEAR (mod->getDecayMs(), 777.0f, 0.01f);
    // The broadcaster holds a plain pointer, and the listener, declared later, is destroyed before
    // the envelope, so it must be taken off first.
    mod->removeChangeListener (&editor);
}

TEST (ADSRMod, TheStateItRunsBecomesCurrentForTheEditor)
{
    Envelope env;
    const auto initial = env.mod->getCurrentState();
    ASSERT_NE (initial, nullptr);

    env.runFor (1.0f, 2400);
    // Compares the pointers: the editor must see the very state that was processed, not a copy and
    // not the one present at the start.
    EXPECT_EQ (env.mod->getCurrentState().get(), env.state.get());
    EXPECT_NEAR (env.mod->getLastOutput(), 0.5f, 0.002f);
}

TEST (ADSRMod, DisabledOrBlankDoesNothing)
{
    Envelope env;
    env.run (1.0f, 256);
    // A copy, so the comparison below is with the contents from before the call.
    const auto before = env.state->outputBuffer;

    env.mod->setEnabled (false);
    // Were this block processed, the low input would start a release and the buffer would grow to
    // 512 samples, so both the stage and the buffer would give it away.
    env.run (0.0f, 512);
    EXPECT_EQ (env.state->outputBuffer, before);
    EXPECT_EQ (env.state->stage, ADSRMod::attackStage);

    env.mod->process (nullptr);
}
