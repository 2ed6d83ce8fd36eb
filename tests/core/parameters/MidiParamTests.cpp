/*
 * Exercises a parameter's mapping between the host's normalised value and the effective value,
 * then its state and settings trees, MIDI and key control, proxies and use from several threads.
 * Most cases build a parameter over a plain range, push a value through setNormalisedValue,
 * setValue or setCurrentValue, and read back both views: getCurrentValue for the effect and
 * getValue for the host. Host notifications are observed through a listener or recording
 * processors, and a helper thread imitates the host's blocks for the race cases. The cases share
 * no parameters, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "core/ParamTestHelpers.h"
#include "support/TestSupport.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace
{
/** Records the values the parameter reports to its framework listeners (what a host is told). */
struct HostValueRecorder : juce::AudioProcessorParameter::Listener
{
    // Recording starts at construction, so a test sets its starting value first and builds the
    // recorder afterwards. It must be destroyed before the parameter it refers to, which declaring
    // it after the parameter ensures.
    explicit HostValueRecorder (MidiParam& p) : param (p) { param.addListener (this); }
    ~HostValueRecorder() override { param.removeListener (this); }
    void parameterValueChanged (int, float v) override { values.push_back (v); }
    void parameterGestureChanged (int, bool) override {}
    MidiParam& param;
    std::vector<float> values;
};

juce::NormalisableRange<float> rangeOf (float start, float end)
{
    return juce::NormalisableRange<float> (start, end);
}

/** Calls change again and again (at least minCalls times) while another thread sets the parameter's value
    as the host's blocks do, until the blocks have set many values beside it, not for a fixed count. */
void whileBlocksSetValues (MidiParam& p, int minCalls, const std::function<void()>& change)
{
    // Both are atomic because this thread and the block thread touch them at the same time; plain
    // variables would be a race of the helper's own, reported beside those the tests look for.
    std::atomic<bool> stop { false };
    std::atomic<int> blocksSet { 0 };
    std::thread blocks (
        [&]
        {
            // The values cycle through 0.00 to 0.99, so successive calls differ and are not
            // dropped as equal host values.
            for (int i = 0; ! stop.load(); ++i)
            {
                p.setValue ((float) (i % 100) / 100.0f);
                blocksSet.fetch_add (1);
            }
        });
    // Both conditions must be met before the loop ends: minCalls changes alone could finish before
    // the other thread has even started, and then nothing would have overlapped.
    for (int i = 0; i < minCalls || blocksSet.load() < 1000; ++i)
        change();
    // Must come before the join, since the block thread loops until it sees this flag.
    stop = true;
    blocks.join();
}
} // namespace

//==============================================================================
TEST (MidiParam, ValueFlowTable)
{
    struct Row
    {
        const char* name;
        float start, end;
        bool integer, inverted;
        float currentStart, currentEnd; // current range (NaN: unrestricted)
        float modulationOffset;
        int beatMode, pitchMask;
        float normalised;
        float expectedEffective, expectedHost;
    };
    // NaN marks a row without a current range, and also serves as the input of the last row.
    const float none = std::numeric_limits<float>::quiet_NaN();
    // Worked rows: 0.26 of 0..10 is 2.6, which rounds to 3 and reads back as 0.3. Beat: 0.075 of
    // 0..4 is 0.3, which goes to 0.25, or 0.0625 of the range. Pitch: 0.53125 of -24..24 is 1.5,
    // which goes to 2, and (2 + 24) / 48 is 26/48. Rounding and quantising therefore show in the
    // host's value, while the current range and modulation change the effective value alone.
    const Row rows[] = {
        { "integer rounds", 0, 10, true, false, none, none, 0, 0, 1, 0.26f, 3.0f, 0.3f },
        { "inverted", 0, 1, false, true, none, none, 0, 0, 1, 0.25f, 0.75f, 0.25f },
        { "current range clamps, host keeps", 0, 10, false, false, 2, 5, 0, 0, 1, 0.9f, 5.0f, 0.9f },
        { "modulation clamps at the top", 0, 1, false, false, none, none, 0.1f, 0, 1, 0.95f, 1.0f, 0.95f },
        { "beat quantised", 0, 4, false, false, none, none, 0, 3, 1, 0.075f, 0.25f, 0.0625f },
        { "pitch quantised", -24, 24, false, false, none, none, 0, 0, 2741, 0.53125f, 2.0f, 26.0f / 48.0f },
        { "clamped below 0", 0, 10, false, false, none, none, 0, 0, 1, -3.0f, 0.0f, 0.0f },
        { "clamped above 1", 0, 10, false, false, none, none, 0, 0, 1, 7.0f, 10.0f, 1.0f },
        { "NaN reads as 0", 0, 10, false, false, none, none, 0, 0, 1, none, 0.0f, 0.0f },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        MidiParam p ("Test", rangeOf (r.start, r.end));
        auto* store = p.getValueObject();
        store->setInteger (r.integer);
        p.setInverted (r.inverted);

        // The range set is filled before the mode that selects it is switched on, and both come
        // before the value, which is computed with whatever is set at that moment.
        if (r.beatMode != 0)
        {
            store->setRangeSet (ParameterValueObject::beatSet, rangeOf (r.start, r.end));
            p.setBeatQuantisation (r.beatMode);
        }
        // A mask of 1 stands for pitch quantisation switched off, so those rows leave the pitch
        // set alone. 2741 has bits 0, 2, 4, 5, 7, 9 and 11 set, so pitch class 2 is allowed and 1
        // is not.
        if (r.pitchMask != 1)
        {
            store->setRangeSet (ParameterValueObject::pitchSet, rangeOf (r.start, r.end));
            p.setPitchQuantisation (r.pitchMask);
        }
        // The test has to be isnan, because NaN compares unequal to everything, itself included.
        if (! std::isnan (r.currentStart))
            store->setCurrentRange (r.currentStart, r.currentEnd);
        p.setModulationOffset (r.modulationOffset);

        p.setNormalisedValue (r.normalised, false);
        EXPECT_FLOAT_EQ (p.getCurrentValue(), r.expectedEffective);
        EXPECT_FLOAT_EQ (p.getValue(), r.expectedHost);
    }
}

// An unchanged host value is skipped, except on a fresh parameter, where the effective value has
// not been computed yet.
TEST (MidiParam, EqualHostValueRunsOnlyTheFirstTime)
{
    MidiParam p ("Test", rangeOf (0, 10));
    p.getValueObject()->setCurrentRange (2, 8);

    // A fresh parameter set to its current host value still computes its effective value.
    p.setNormalisedValue (0.0f, false);
    // Host value 0 is 0 in 0..10, and the current range 2..8 lifts it to 2. Skipping the first
    // call as "equal" would leave the range unapplied.
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 2.0f);

    int changes = 0;
    p.onChange = [&] { ++changes; };
    // Moves the effective value behind the host value's back. If the next call recomputed, it
    // would pull 7 back to 2, so reading 7 shows that it returned early.
    p.getValueObject()->setValue (7.0f, false);
    p.setNormalisedValue (0.0f, false); // same host value again: nothing
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 7.0f);
    EXPECT_EQ (changes, 0);
}

// While the user holds a control, automation coming in through setValue must not pull the value
// away. The gesture is opened on the store itself, so the check in setValue has to look at the
// store's state.
TEST (MidiParam, HostSetValueIsIgnoredDuringAGesture)
{
    MidiParam p ("Test", rangeOf (0, 1));
    p.setValue (0.4f);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 0.4f);

    p.getValueObject()->beginGesture();
    p.setValue (0.9f);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 0.4f);
    p.getValueObject()->endGesture();
}

// The host must be told when its view of an inverted parameter changes, even where the store's
// (uninverted) value happens to equal the host's old view.
TEST (MidiParam, InvertedParameterTellsTheHostWhatItSees)
{
    MidiParam p ("Test", rangeOf (0, 1));
    p.setInverted (true);
    p.setNormalisedValue (0.75f, true); // store 0.25, host sees 0.75
    ASSERT_FLOAT_EQ (p.getValue(), 0.75f);

    // Attached after the first set, so the list holds what the second set reports and nothing
    // earlier.
    HostValueRecorder host (p);
    p.setNormalisedValue (0.25f, true); // store 0.75 equals the host's old view
    EXPECT_FLOAT_EQ (p.getValue(), 0.25f);
    ASSERT_EQ (host.values.size(), 1u);
    EXPECT_FLOAT_EQ (host.values[0], 0.25f);
}

// 0.9 and 0.95 of 0..10 are 9 and 9.5, and both clamp to 5. Deciding by the effective value
// whether to notify would miss the change in the host's own value.
TEST (MidiParam, HostIsToldWhenItsValueMovesInsideAClampedRange)
{
    MidiParam p ("Test", rangeOf (0, 10));
    p.getValueObject()->setCurrentRange (2, 5);
    p.setNormalisedValue (0.9f, true);

    HostValueRecorder host (p);
    p.setNormalisedValue (0.95f, true); // effective value stays 5
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 5.0f);
    ASSERT_EQ (host.values.size(), 1u);
    EXPECT_FLOAT_EQ (host.values[0], 0.95f);
}

// Changing ranges or skew must recompute the effective value even when the host value stays the same.
TEST (MidiParam, SkewAndLoadRecomputeAnUnchangedHostValue)
{
    {
        SCOPED_TRACE ("setSkew");
        MidiParam p ("Test", rangeOf (0, 100));
        p.setNormalisedValue (0.5f, false);
        // The repeated set puts the parameter in the state where an equal host value is skipped,
        // so the change that follows has to recompute without help from a new value.
        p.setNormalisedValue (0.5f, false);
        p.setSkew (2.0f);
        // A skew of 2 maps proportion p to p^(1/2), so 0.5 becomes about 0.707, or 70.7 in 0..100.
        // The host value stays at 0.5.
        EXPECT_NEAR (p.getCurrentValue(), 100.0f * std::sqrt (0.5f), 1e-3);
        EXPECT_FLOAT_EQ (p.getValue(), 0.5f);
    }
    {
        SCOPED_TRACE ("setSkewForCentre");
        MidiParam p ("Test", rangeOf (0, 100));
        p.setNormalisedValue (0.5f, false);
        p.setNormalisedValue (0.5f, false);
        p.setSkewForCentre (10.0f);
        // The centre is by definition the value at proportion 0.5, which is where the host value
        // already stands.
        EXPECT_NEAR (p.getCurrentValue(), 10.0f, 1e-3);
    }
    {
        SCOPED_TRACE ("loadState");
        MidiParam p ("Test", rangeOf (0, 10));
        p.setNormalisedValue (0.5f, false);
        p.setNormalisedValue (0.5f, false);

        juce::ValueTree parent ("node");
        auto child = parent.getOrCreateChildWithName ("Test", nullptr);
        // The same 0.5 means 5 in the old range and 10 in the loaded 0..20. A load that compared
        // host values alone would leave the effective value at 5.
        child.setProperty ("UnQ_Prop_MaxRange_min", 0.0, nullptr);
        child.setProperty ("UnQ_Prop_MaxRange_max", 20.0, nullptr);
        child.setProperty ("value", 10.0, nullptr); // normalised 0.5 in the loaded range
        p.loadState (parent);
        EXPECT_FLOAT_EQ (p.getCurrentValue(), 10.0f);
    }
}

TEST (MidiParam, SetRangeWidensOrRestricts)
{
    MidiParam p ("Volume", rangeOf (0, 1));
    // -80..6 reaches outside the maximum range 0..1, so the maximum range itself is widened.
    p.setRange (-80, 6);
    EXPECT_EQ (p.getMaxRange().start, -80.0f);
    EXPECT_EQ (p.getMaxRange().end, 6.0f);

    p.setCurrentValue (-20.0f);
    // 0..3 fits inside -80..6, so the maximum range stays and the current range narrows. The value
    // -20 is then below the new start and is clamped to 0.
    p.setRange (0, 3);
    EXPECT_EQ (p.getMaxRange().start, -80.0f);
    EXPECT_EQ (p.getCurrentRange().start, 0.0f);
    EXPECT_EQ (p.getCurrentRange().end, 3.0f);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 0.0f);
}

TEST (MidiParam, UnitsMeasNeedTheBeatSet)
{
    MidiParam p ("Rate", rangeOf (0, 10));
    // Without a beat range set the unit "meas" is refused and the unit stays empty, whereas an
    // ordinary unit such as "Hz" is accepted.
    p.setUnits ("meas");
    EXPECT_TRUE (p.getUnits().isEmpty());
    p.setUnits ("Hz");
    EXPECT_EQ (p.getUnits(), "Hz");

    p.setRangeSet (1, rangeOf (0.0625f, 4));
    // The beat mode overrides the reported unit while it is on. The parameter's own unit is kept
    // underneath and shows again at mode 0.
    p.setBeatQuantisation (3);
    EXPECT_EQ (p.getUnits(), "meas");
    p.setBeatQuantisation (0);
    EXPECT_EQ (p.getUnits(), "Hz"); // an LFO rate in Hz stays in Hz
}

// Covers what the parameter answers to the framework's own queries: step counts, discreteness,
// identifiers and text conversion.
TEST (MidiParam, FrameworkView)
{
    MidiParam toggle ("Switch", rangeOf (0, 1));
    toggle.getValueObject()->setInteger (true);
    EXPECT_TRUE (toggle.isBoolean());
    // An integer range has end - start + 1 steps: 2 for 0..1, which also makes it boolean, and 16
    // for 1..16 below.
    EXPECT_EQ (toggle.getNumSteps(), 2);

    MidiParam steps ("Steps", rangeOf (1, 16));
    steps.getValueObject()->setInteger (true);
    EXPECT_FALSE (steps.isBoolean());
    EXPECT_TRUE (steps.isDiscrete());
    EXPECT_EQ (steps.getNumSteps(), 16);

    MidiParam length ("Length", rangeOf (0, 10));
    length.setRangeSet (1, rangeOf (0.25f, 4));
    length.setBeatQuantisation (3);
    // Beat quantisation makes the parameter discrete, but the step count is not derived from the
    // range as it is for integer parameters.
    EXPECT_EQ (length.getNumSteps(), 32767);
    EXPECT_TRUE (length.isDiscrete());

    MidiParam gain ("Drive Amount", rangeOf (-10, 10));
    EXPECT_EQ (gain.getParameterID(), "Drive Amount");
    // The framework ID keeps the space and the learner's ID drops it, so the two cannot stand in
    // for each other as keys.
    EXPECT_EQ (gain.getLearnerId(), "DriveAmount");
    // The requested maximum length of 3 does not shorten the name.
    EXPECT_EQ (gain.getName (3), "Drive Amount");
    EXPECT_FLOAT_EQ (gain.getValueForText (gain.getText (0.75f, 100)), 0.75f);
    // Unreadable text gives 0.5, the position of the value 0 in -10..10.
    EXPECT_FLOAT_EQ (gain.getValueForText ("not a number"), 0.5f);
    gain.setCurrentValue (2.5f);
    EXPECT_EQ (gain.getCurrentValueAsText(), "2.50");
    // (2.5 + 10) / 20 is 0.625.
    EXPECT_FLOAT_EQ (gain.getCurrentValueNormalised(), 0.625f);
}

// skewProportion goes from the linear proportion to the skewed one: 0.25^0.5 is 0.5. This is the
// opposite direction to the setSkew case above, where the skew is undone. Input above 1 is clamped
// to 1 and NaN becomes 0.
TEST (MidiParam, SkewProportion)
{
    MidiParam p ("Test", rangeOf (0, 100));
    EXPECT_FLOAT_EQ (p.skewProportion (0.25f), 0.25f);
    p.setSkew (0.5f);
    EXPECT_FLOAT_EQ (p.skewProportion (0.25f), 0.5f);
    EXPECT_FLOAT_EQ (p.skewProportion (2.0f), 1.0f);
    EXPECT_FLOAT_EQ (p.skewProportion (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

//==============================================================================
TEST (MidiParam, StateKeysRoundTrip)
{
    MidiParam source ("Length", rangeOf (0, 10));
    source.setUnits ("ms");
    // Sets 1 and 2 are the beat and pitch ranges. They are given here and on the target, so that a
    // quantisation mode in the state has a range to work in.
    source.setRangeSet (1, rangeOf (0.015625f, 4));
    source.setRangeSet (2, rangeOf (-24, 24));
    // 1..8 lies inside 0..10, so it restricts the current range and leaves the maximum range as it
    // was. The state must carry both.
    source.setRange (1, 8);
    source.setCurrentValue (6.0f);

    juce::ValueTree node ("node");
    source.saveState (node);
    // A ValueTree is a handle to shared data, so this child also shows what the second saveState
    // into the same node writes further down.
    auto child = node.getChildWithName ("Length");
    ASSERT_TRUE (child.isValid());

    const char* keys[] = { "UnQ_Prop_CurrentRange_min",
                           "UnQ_Prop_CurrentRange_max",
                           "UnQ_Prop_MaxRange_min",
                           "UnQ_Prop_MaxRange_max",
                           "units",
                           "QIndex",
                           "pitch_QIndex",
                           "value" };
    for (int i = 0; i < (int) std::size (keys); ++i)
    {
        SCOPED_TRACE (keys[i]);
        EXPECT_EQ (child.getPropertyName (i).toString(), keys[i]); // written in this order
    }
    EXPECT_FALSE (child.hasProperty ("Beat_Prop_CurrentRange_min")); // unrestricted sets write nothing
    EXPECT_FALSE (child.hasProperty ("Pitch_Prop_CurrentRange_max"));
    EXPECT_TRUE (child.getChildWithName ("Automator").isValid());
    // The value is stored in the parameter's own units, not as a proportion; 6 would be 0.6
    // normalised.
    EXPECT_DOUBLE_EQ ((double) child["value"], 6.0);

    // Starts with another maximum range, so 0..10 and a value of 6 can only have come from the
    // state.
    MidiParam target ("Length", rangeOf (0, 1));
    target.setRangeSet (1, rangeOf (0.015625f, 4));
    target.setRangeSet (2, rangeOf (-24, 24));
    target.loadState (node);
    EXPECT_EQ (target.getMaxRange().start, 0.0f);
    EXPECT_EQ (target.getMaxRange().end, 10.0f);
    EXPECT_EQ (target.getCurrentRange().start, 1.0f);
    EXPECT_EQ (target.getCurrentRange().end, 8.0f);
    EXPECT_EQ (target.getUnits(), "ms");
    EXPECT_FLOAT_EQ (target.getCurrentValue(), 6.0f);

    // Quantisation modes come back too.
    source.setBeatQuantisation (3);
    // With the beat mode on, the current range belongs to the beat set, which is why it is saved
    // under the Beat_ key and leaves the plain set's 1..8 alone.
    source.getValueObject()->setCurrentRange (0.25f, 2.0f);
    source.saveState (node);
    EXPECT_DOUBLE_EQ ((double) child["Beat_Prop_CurrentRange_min"], 0.25);
    target.loadState (node);
    EXPECT_EQ (target.getValueObject()->getBeatMode(), 3);
    EXPECT_EQ (target.getUnits(), "meas");
    EXPECT_EQ (target.getCurrentRange().end, 2.0f);
}

// The "value" property decides whether a child counts as a saved state. Without it the default 4
// replaces the current 9, and the maximum of 50 stored beside it is not applied.
TEST (MidiParam, LoadStateWithoutValueRestoresTheDefault)
{
    MidiParam p ("Test", rangeOf (0, 10));
    p.setDefaultValue (4.0f, false);
    p.setCurrentValue (9.0f);

    juce::ValueTree node ("node");
    node.getOrCreateChildWithName ("Test", nullptr).setProperty ("UnQ_Prop_MaxRange_max", 50.0, nullptr);
    p.loadState (node);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 4.0f);
    EXPECT_EQ (p.getMaxRange().end, 10.0f); // nothing else read
}

TEST (MidiParam, SettingsKindTwoRestoresOnlyTheValue)
{
    MidiParam p ("Test", rangeOf (0, 10));
    p.settingsKind = MidiParam::SettingsKind::settingsValueOnly;
    // Disabled on purpose: loading with this kind enables the parameter again, while the stored
    // range and unit are passed over.
    p.setEnabled (false);

    juce::ValueTree node ("node");
    auto child = node.getOrCreateChildWithName ("Test", nullptr);
    child.setProperty ("UnQ_Prop_MaxRange_max", 50.0, nullptr);
    child.setProperty ("units", "dB", nullptr);
    child.setProperty ("value", 7.0, nullptr);
    p.loadState (node);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 7.0f);
    EXPECT_EQ (p.getMaxRange().end, 10.0f);
    EXPECT_TRUE (p.getUnits().isEmpty());
    EXPECT_TRUE (p.isEnabled());
}

// Older ranges are replaced on load by name and unit: the name is matched without regard to case,
// and Mix needs the unit "%" as well, so "Mix" in dB keeps 0..1.
TEST (MidiParam, MixAndPanGetTheirRangesOnLoad)
{
    struct Row
    {
        const char* name;
        const char* units;
        float expectedStart, expectedEnd;
    };
    for (const auto& r : { Row { "Mix", "%", 0, 100 }, Row { "pAN", "", -100, 100 }, Row { "Mix", "dB", 0, 1 } })
    {
        SCOPED_TRACE (r.name + juce::String (" ") + r.units);
        MidiParam p (r.name, rangeOf (0, 1));
        p.setUnits (r.units);

        juce::ValueTree node ("node");
        // The value has to be present, since a child without one restores the default and reads
        // nothing else.
        node.getOrCreateChildWithName (p.getStateKey(), nullptr).setProperty ("value", 0.5, nullptr);
        p.loadState (node);
        EXPECT_EQ (p.getMaxRange().start, r.expectedStart);
        EXPECT_EQ (p.getMaxRange().end, r.expectedEnd);
    }
}

// Outside input: ranges that are not finite or whose end is not above the start are ignored; unknown beat
// modes act as 0; a pitch mask keeps its 12 bits and nothing left means off.
TEST (MidiParam, LoadedStateIsSanitised)
{
    struct Row
    {
        const char* name;
        double maxMin, maxMax, curMin, curMax;
        int beat, pitch;
        float expMaxStart, expMaxEnd, expCurStart, expCurEnd;
        int expBeat, expPitch;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Columns are the stored maximum range, current range, beat mode and pitch mask, then what is
    // expected of each. A rejected maximum range leaves 0..10, and the current range does not go
    // past it: the reversed row stores 0..20 as current and still ends at 0..10. A rejected
    // current range falls back to the whole maximum range. For the masks, 4096 + 4 keeps its low
    // 12 bits, 4, and 4096 alone keeps none and becomes 1, which is off.
    const Row rows[] = {
        { "valid", 0, 20, 5, 15, 0, 1, 0, 20, 5, 15, 0, 1 },
        { "empty max range", 5, 5, 5, 5, 0, 1, 0, 10, 0, 10, 0, 1 },
        { "reversed max range", 20, 0, 0, 20, 0, 1, 0, 10, 0, 10, 0, 1 },
        { "NaN max", nan, 20, 0, 20, 0, 1, 0, 10, 0, 10, 0, 1 },
        { "infinite current", 0, 20, 0, inf, 0, 1, 0, 20, 0, 20, 0, 1 },
        { "reversed current", 0, 20, 15, 5, 0, 1, 0, 20, 0, 20, 0, 1 },
        { "unknown beat mode", 0, 10, 0, 10, 7, 1, 0, 10, 0, 10, 0, 1 },
        { "mask above 12 bits", 0, 10, 0, 10, 0, 4096 + 4, 0, 10, 0, 10, 0, 4 },
        { "mask without classes", 0, 10, 0, 10, 0, 4096, 0, 10, 0, 10, 0, 1 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        MidiParam p ("Test", rangeOf (0, 10));
        // The beat and pitch sets are supplied so that an expected mode of 0 or 1 comes from the
        // checks on the loaded number and not from a missing range.
        p.setRangeSet (1, rangeOf (0.015625f, 4));
        p.setRangeSet (2, rangeOf (-24, 24));

        juce::ValueTree node ("node");
        auto child = node.getOrCreateChildWithName ("Test", nullptr);
        child.setProperty ("UnQ_Prop_MaxRange_min", r.maxMin, nullptr);
        child.setProperty ("UnQ_Prop_MaxRange_max", r.maxMax, nullptr);
        child.setProperty ("UnQ_Prop_CurrentRange_min", r.curMin, nullptr);
        child.setProperty ("UnQ_Prop_CurrentRange_max", r.curMax, nullptr);
        child.setProperty ("QIndex", r.beat, nullptr);
        child.setProperty ("pitch_QIndex", r.pitch, nullptr);
        child.setProperty ("value", 1.0, nullptr);
        p.loadState (node);

        // Set 0 is read directly because getMaxRange and getCurrentRange follow the active mode,
        // and the row with mask 4 has pitch quantisation on.
        const auto& plain = p.getValueObject()->getRangeSet (0);
        EXPECT_EQ (plain.maxRange.start, r.expMaxStart);
        EXPECT_EQ (plain.maxRange.end, r.expMaxEnd);
        EXPECT_EQ (plain.currentRange.start, r.expCurStart);
        EXPECT_EQ (plain.currentRange.end, r.expCurEnd);
        EXPECT_EQ (p.getValueObject()->getBeatMode(), r.expBeat);
        EXPECT_EQ (p.getValueObject()->getPitchMode(), r.expPitch);
        // Whatever was rejected, the effective value must not end up as NaN or infinity.
        EXPECT_TRUE (std::isfinite (p.getCurrentValue()));
    }
}

TEST (MidiParam, SettingsRoundTripInvertedLearnDataAndState)
{
    juce::ValueTree settings ("Fervane5");
    float savedValue = 0.0f;
    {
        // This scope destroys the first parameter before the checks, so what the second one
        // restores can only come from the tree.
        MidiParam p ("Drive", rangeOf (0, 10));
        p.settingsKind = MidiParam::SettingsKind::settings;
        p.loadSettings (settings); // the learner now writes into the settings
        p.setInverted (true);
        p.setCurrentValue (3.0f);
        p.startLearning();
        // While learning, the controller event in this buffer becomes the mapping; the buffer is
        // built in place and holds this one event.
        p.handleMidiBuffer (
            []
            {
                juce::MidiBuffer b;
                b.addEvent (juce::MidiMessage::controllerEvent (1, 74, 10), 0);
                return b;
            }(),
            {}, 0.0f);
        p.setMappedKey (juce::KeyPress ('d'));
        p.saveSettings (settings);
        // Read after the learning and compared as it stands, so the test does not depend on
        // whether the learned event also moved the value away from 3.
        savedValue = p.getCurrentValue();
    }

    auto child = settings.getChildWithName ("Drive");
    ASSERT_TRUE (child.isValid());
    EXPECT_TRUE ((bool) child["inverted"]);
    // The settings nest two children of the same name: the outer one holds "inverted", the inner
    // one the learned mappings, the mapped key and, for this kind, the state.
    auto inner = child.getChildWithName ("Drive");
    ASSERT_TRUE (inner.isValid());
    EXPECT_EQ (inner.getChildWithName ("midiMap").getNumChildren(), 1);
    EXPECT_TRUE (inner.hasProperty ("mappedKey"));
    EXPECT_TRUE (inner.hasProperty ("value")); // kind 1 keeps its state in the settings

    MidiParam reloaded ("Drive", rangeOf (0, 10));
    reloaded.settingsKind = MidiParam::SettingsKind::settings;
    reloaded.loadSettings (settings);
    EXPECT_TRUE (reloaded.isInverted());
    EXPECT_EQ (reloaded.getMidiMappings().size(), 1);
    EXPECT_TRUE (reloaded.getMappedKey() == juce::KeyPress ('d'));
    EXPECT_FLOAT_EQ (reloaded.getCurrentValue(), savedValue);
}

//==============================================================================
TEST (MidiParam, MidiModes)
{
    // Velocity 0 builds a note-off, so one helper gives both presses and releases.
    auto noteBuffer = [] (int note, juce::uint8 velocity)
    {
        juce::MidiBuffer b;
        b.addEvent (velocity > 0 ? juce::MidiMessage::noteOn (1, note, velocity) : juce::MidiMessage::noteOff (1, note),
                    0);
        return b;
    };

    {
        SCOPED_TRACE ("toggle");
        MidiParam p ("Bypass", rangeOf (0, 1));
        // In toggle mode a press flips the value and a release leaves it: press gives 1, release
        // stays at 1, the next press gives 0. Reacting to the release too would turn the switch
        // off as soon as the key is let go.
        p.midiMode = MidiParam::toggleMode;
        p.addMidiMapping (MidiLearner::MapEntry (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::String()));

        p.handleMidiBuffer (noteBuffer (60, 100), {}, p.getValue());
        EXPECT_EQ (p.getCurrentValue(), 1.0f);
        p.handleMidiBuffer (noteBuffer (60, 0), {}, p.getValue());
        EXPECT_EQ (p.getCurrentValue(), 1.0f);
        p.handleMidiBuffer (noteBuffer (60, 90), {}, p.getValue());
        EXPECT_EQ (p.getCurrentValue(), 0.0f);
        EXPECT_FALSE (p.isInGesture()); // each event is one complete gesture
    }
    {
        // Held means a last value above 0: velocity 100 (0.79) holds as well as 127.
        SCOPED_TRACE ("momentary");
        MidiParam p ("Hold", rangeOf (0, 1));
        p.midiMode = MidiParam::momentaryMode;
        p.addMidiMapping (MidiLearner::MapEntry (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::String()));
        // Two notes control one parameter, so the value may not drop until the last of them is
        // released; following the latest event alone would drop it when note 60 goes up.
        p.addMidiMapping (MidiLearner::MapEntry (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), juce::String()));

        p.handleMidiBuffer (noteBuffer (60, 100), {}, p.getValue());
        EXPECT_EQ (p.getCurrentValue(), 1.0f);
        p.handleMidiBuffer (noteBuffer (62, 100), {}, p.getValue());
        p.handleMidiBuffer (noteBuffer (60, 0), {}, p.getValue());
        EXPECT_EQ (p.getCurrentValue(), 1.0f); // 62 is still held
        p.handleMidiBuffer (noteBuffer (62, 0), {}, p.getValue());
        EXPECT_EQ (p.getCurrentValue(), 0.0f);
    }
    {
        SCOPED_TRACE ("continuous");
        MidiParam p ("Cutoff", rangeOf (0, 127));
        p.addMidiMapping (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 74, 0), juce::String()));
        juce::MidiBuffer b;
        b.addEvent (juce::MidiMessage::controllerEvent (1, 74, 64), 0);
        p.handleMidiBuffer (b, {}, p.getValue());
        // Controller value 64 of 127 is spread over the range 0..127, which gives 64 again.
        EXPECT_FLOAT_EQ (p.getCurrentValue(), 64.0f);
    }
}

TEST (MidiParam, KeyPresses)
{
    // Created before any key is learned, so that the toast announcing the mapping is recorded.
    ToastRecorder toasts;

    struct Row
    {
        const char* name;
        juce::KeyPress mapped, pressed;
        bool used;
    };
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    // A mapping without modifiers also accepts the key pressed with shift. A mapping with ctrl
    // needs that ctrl: neither the plain key nor shift in its place will do.
    const Row rows[] = {
        { "exact key", juce::KeyPress ('a'), juce::KeyPress ('a'), true },
        { "extra modifier on a plain mapping", juce::KeyPress ('a'), juce::KeyPress ('a', shift, 'A'), true },
        { "other key", juce::KeyPress ('a'), juce::KeyPress ('b'), false },
        { "exact ctrl key", juce::KeyPress ('a', ctrl, 0), juce::KeyPress ('a', ctrl, 0), true },
        { "ctrl mapping, plain key", juce::KeyPress ('a', ctrl, 0), juce::KeyPress ('a'), false },
        { "ctrl mapping, shift key", juce::KeyPress ('a', ctrl, 0), juce::KeyPress ('a', shift, 'A'), false },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        MidiParam p ("Key", rangeOf (0, 1));
        p.setMappedKey (r.mapped);
        // The return value tells the caller whether the key was used up. A key that does not match
        // must return false and leave the value at 0, so it can go on to others.
        EXPECT_EQ (p.handleKeyPress (r.pressed, true), r.used);
        EXPECT_EQ (p.getCurrentValue(), r.used ? 1.0f : 0.0f);
        if (r.used)
        {
            // Outside toggle mode the key acts as a momentary switch, so the release is also used
            // and returns the value to 0.
            EXPECT_TRUE (p.handleKeyPress (r.pressed, false));
            EXPECT_EQ (p.getCurrentValue(), 0.0f);
        }
    }

    MidiParam learner ("Key", rangeOf (0, 1));
    EXPECT_FALSE (learner.handleKeyPress (juce::KeyPress ('x'), true)); // nothing mapped
    learner.setKeyLearning (true);
    // The press that is learned is used up by the mapping and ends the learning. It does not move
    // the value, or the first toggle below would give 0 instead of 1.
    EXPECT_TRUE (learner.handleKeyPress (juce::KeyPress ('x'), true));
    EXPECT_FALSE (learner.isKeyLearning());
    EXPECT_EQ (toasts.texts().strings.getLast(), "Mapped Key: " + juce::KeyPress ('x').getTextDescription());

    learner.midiMode = MidiParam::toggleMode;
    EXPECT_TRUE (learner.handleKeyPress (juce::KeyPress ('x'), true));
    EXPECT_TRUE (learner.handleKeyPress (juce::KeyPress ('x'), false)); // a release is used and does nothing
    EXPECT_EQ (learner.getCurrentValue(), 1.0f);
    learner.handleKeyPress (juce::KeyPress ('x'), true);
    EXPECT_EQ (learner.getCurrentValue(), 0.0f);
}

//==============================================================================
TEST (MidiParam, ProxySharesTheStore)
{
    MidiParam source ("Drive Amount", rangeOf (0, 10));
    // Set before the proxies are built, because the constructor turns the source's suffix into the
    // proxy's prefix text.
    source.displaySuffix = ":1";
    MidiParam proxy (source);
    MidiParam named ("Other", source);

    EXPECT_EQ (proxy.getValueObject(), source.getValueObject());
    EXPECT_EQ (proxy.getParameterID(), "DriveAmount"); // the framework ID is fixed at construction
    EXPECT_EQ (named.getParameterID(), "Other");
    EXPECT_EQ (proxy.getDisplayName(), "Drive Amount");
    EXPECT_EQ (proxy.prefixText, ":1");

    source.setCurrentValue (4.0f);
    EXPECT_FLOAT_EQ (proxy.getCurrentValue(), 4.0f);
    // Sharing works both ways: 0.9 set on the proxy is 9 in 0..10, and the source reads it without
    // any copying.
    proxy.setNormalisedValue (0.9f, false);
    EXPECT_FLOAT_EQ (source.getCurrentValue(), 9.0f);

    // Copying from null detaches the proxy: it gets a store of its own, so later changes no longer
    // reach the source, and it is disabled.
    proxy.copyFrom (nullptr, false);
    EXPECT_NE (proxy.getValueObject(), source.getValueObject());
    EXPECT_FALSE (proxy.isEnabled());
}

// A change driven through a parameter the host does not know (a sub-processor's, or the base "intPlugEnabled"
// set by "Live") reaches the host through the registered proxy sharing its store; so do its gestures and
// its learning.
TEST (MidiParam, UnregisteredSourceReachesTheHostThroughItsProxy)
{
    HostRecorderProcessor sub, master;
    auto* source = sub.add (new MidiParam ("intPlugEnabled", rangeOf (0, 1)));
    auto* proxy = master.add (new MidiParam (*source));

    // Declared after the processors, so it is destroyed before them and the list of masters does
    // not outlive the parameters it points to.
    ScopedMasterArray masters;
    masters.add (proxy);
    // The links are looked up after the proxy is in the array. The source finds the proxy through
    // their common store; the proxy is registered itself and so has no master.
    source->updateMasterLink();
    proxy->updateMasterLink();
    ASSERT_EQ (source->getMaster(), proxy);
    EXPECT_TRUE (proxy->isRegistered());
    EXPECT_FALSE (source->isRegistered());
    EXPECT_EQ (proxy->getMaster(), nullptr);

    source->beginGesture();
    source->setNormalisedValue (1.0f, true);
    source->endGesture();

    const auto events = master.events();
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].kind, "begin");
    EXPECT_EQ (events[1].kind, "value");
    EXPECT_FLOAT_EQ (events[1].value, 1.0f);
    // The event must carry the proxy's index, as that is the one the master's host knows.
    EXPECT_EQ (events[1].index, proxy->getParameterIndex());
    EXPECT_EQ (events[2].kind, "end");

    // Learning on the source belongs to the proxy.
    source->addMidiMapping (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 3, 0), juce::String()));
    // The qualified call reads the proxy's own learner directly, which shows that the mapping was
    // stored there and not merely forwarded when asked for.
    EXPECT_EQ (proxy->MidiLearner::getMidiMappings().size(), 1);
    EXPECT_TRUE (source->hasMappings());
}

// The source is built before its master is listed and nobody calls updateMasterLink here, so
// beginGesture has to find the link by itself. Otherwise the gesture would never reach the host.
TEST (MidiParam, MasterLinkFollowsTheArraysLazily)
{
    HostRecorderProcessor sub, master;
    auto* source = sub.add (new MidiParam ("Mix", rangeOf (0, 100)));
    auto* proxy = master.add (new MidiParam (*source));
    EXPECT_EQ (source->getMaster(), nullptr); // no live master yet

    ScopedMasterArray masters;
    masters.add (proxy); // the master registers after the source was built

    source->beginGesture(); // message thread: the link is looked up again
    source->setNormalisedValue (0.3f, true);
    source->endGesture();
    EXPECT_EQ (source->getMaster(), proxy);
    // The value is sent between the two as well, but kinds() lists the gesture events without it.
    EXPECT_EQ (master.kinds(), juce::StringArray ({ "begin", "end" }));
}

// A modulator restored by the load/save thread builds its parameters there. Broadcasters take listeners on the
// message thread only (the framework asserts otherwise), so the parameter's own refresher is registered there
// later; one destroyed first must leave that posted call nothing to touch.
TEST (MidiParam, BuiltOffTheMessageThreadItListensOnceTheLoopRuns)
{
    // The fallback of -1 lies outside the range 0..1, so it can only mean that no value has been
    // written to the tree yet.
    const auto storedValue = [] (const MidiParam& p) { return (double) p.getStateTree().getProperty ("value", -1.0); };

    // Three lifetimes are covered: one parameter outlives the posted registration, one is
    // destroyed on the message thread before it runs, and one is destroyed on the loader thread
    // that built it.
    std::unique_ptr<MidiParam> survivor, goneHere, goneThere;
    // A framework assertion is printed to stderr and does not fail a test by itself, so the output
    // is captured and searched for the broadcaster's source file name.
    testing::internal::CaptureStderr();
    std::thread loader (
        [&]
        {
            survivor = std::make_unique<MidiParam> ("Survivor", rangeOf (0, 1));
            goneHere = std::make_unique<MidiParam> ("Gone Here", rangeOf (0, 1));
            goneThere = std::make_unique<MidiParam> ("Gone There", rangeOf (0, 1));
            survivor->setNormalisedValue (0.25f, true); // nobody listens yet: the tree goes stale
            goneThere.reset();
        });
    // The join comes first, so the pointers the loader filled are complete before this thread
    // reads them.
    loader.join();
    const juce::String log (testing::internal::GetCapturedStderr());
    EXPECT_FALSE (log.contains ("juce_ChangeBroadcaster")) << log;

    goneHere.reset(); // before the loop runs its posted registration
    // The value did change on the loader thread, but the message loop has not run, so nothing has
    // refreshed the tree.
    EXPECT_EQ (storedValue (*survivor), -1.0);

    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return storedValue (*survivor) == 0.25; }))
        << "the change made before registration is caught up";

    // Registered now: a change on another thread reaches the refresher through the change message.
    std::thread mover ([&] { survivor->setNormalisedValue (0.75f, true); });
    mover.join();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return storedValue (*survivor) == 0.75; }));

    survivor.reset(); // after the loop: its listener is removed on the message thread
}

// A restore sets a parameter's own skew centre again (Drive's, after the stored state) while the host's blocks
// set values, which go through the range: the same centre writes nothing those blocks read. Run under
// ThreadSanitizer (README), which reports the write.
TEST (MidiParam, TheSameSkewCentreSetWhileBlocksSetValuesWritesNothing)
{
    MidiParam drive ("Drive", rangeOf (-100.0f, 24.0f));
    drive.setSkewForCentre (0.0f);
    // Remembered so that the exact comparison at the end also catches a rewrite that merely comes
    // close to the same skew.
    const auto skew = drive.getValueObject()->getMaxRange().skew;

    whileBlocksSetValues (drive, 200, [&] { drive.setSkewForCentre (0.0f); });

    EXPECT_EQ (drive.getValueObject()->getMaxRange().skew, skew);
    // Value 0 is the centre, so it goes to 0.5 and back. The tolerance allows for the rounding in
    // the skew's power functions.
    EXPECT_NEAR (drive.convertFrom0to1 (drive.convertTo0to1 (0.0f)), 0.0f, 1.0e-3f);
}

// A restore brings a state with another Drive range (an older session's), then the processor puts its own
// range back, while the host's blocks set values, which go through the range. Run under ThreadSanitizer
// (README), which reports a range read beside the rewrite.
TEST (MidiParam, ADifferentRangeRestoredWhileBlocksSetValuesIsSafeToRead)
{
    MidiParam drive ("Drive", rangeOf (-100.0f, 24.0f));
    drive.setSkewForCentre (0.0f);
    juce::ValueTree stored ("state");
    {
        // The older state differs in both ranges, maximum -50..10 and current -40..5, so every
        // load below really rewrites what the block thread is reading.
        MidiParam older ("Drive", rangeOf (-50.0f, 10.0f));
        older.setRange (-40.0f, 5.0f);
        older.setCurrentValue (2.0f);
        older.saveState (stored);
    }

    whileBlocksSetValues (drive, 50,
                          [&]
                          {
                              drive.loadState (stored);
                              // What the processor does after every restore: its own range and centre hold.
                              drive.setMaxRange (-100.0f, 24.0f);
                              // The order matters. The maximum range comes first, then setRange
                              // lifts the -40..5 restriction the state brought in, and the centre
                              // comes last because the skew is worked out from the range's start
                              // and end: value 0 lies at 100/124 of -100..24.
                              drive.setRange (-100.0f, 24.0f);
                              drive.setSkewForCentre (0.0f);
                          });

    // The block thread has been joined by now, so these reads see the settled range. The last set
    // then shows that values still go through it.
    EXPECT_EQ (drive.getMaxRange().start, -100.0f);
    EXPECT_EQ (drive.getMaxRange().end, 24.0f);
    EXPECT_NEAR (drive.convertFrom0to1 (drive.convertTo0to1 (0.0f)), 0.0f, 1.0e-3f);
    drive.setValue (0.25f);
    EXPECT_NEAR (drive.getCurrentValue(), drive.convertFrom0to1 (0.25f), 1.0e-3f);
}

//==============================================================================
TEST (ObjectWithParamArray, PlaceholdersAndStores)
{
    ObjectWithParamArray array;
    array.params.add (new MidiParam ("A", rangeOf (0, 1)));
    array.params.add (new MidiParam ("B", rangeOf (0, 1)));
    array.params.add (new MidiParam ("C", rangeOf (0, 1)));

    EXPECT_EQ (array.getParam (-1), nullptr);
    // Asking for index 5 in an array of three creates placeholders at 3, 4 and 5, named after
    // their index and without a display name. A negative index creates nothing and returns null.
    auto* p = array.getParam (5);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (array.getNumParams(), 6);
    EXPECT_EQ (array.params[3]->getName (100), "Parameter3");
    EXPECT_EQ (array.params[4]->getName (100), "Parameter4");
    EXPECT_EQ (p->getName (100), "Parameter5");
    EXPECT_TRUE (p->getDisplayName().isEmpty());
    EXPECT_EQ (array.getValueObjectAt (1).get(), array.params[1]->getValueObject());
    // Unlike getParam, this lookup does not extend the array: 6 is one past the end and gives
    // null.
    EXPECT_EQ (array.getValueObjectAt (6), nullptr);
}

TEST (ObjectWithParamArray, ParamMenu)
{
    struct ProcessorArray : HostRecorderProcessor, ObjectWithParamArray
    {
        // A derived destructor runs before those of its bases, so the list is emptied while the
        // processor's parameters still exist.
        ~ProcessorArray() override { params.clear(); } // the processor owns them
    };

    // Turns a menu into comparable text: section headers in brackets, other items as ID and name,
    // with a star when ticked.
    auto collect = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.add (item.isSectionHeader
                           ? "[" + item.text + "]"
                           : juce::String (item.itemID) + " " + item.text + (item.isTicked ? " *" : ""));
        }
        return items;
    };

    ProcessorArray processor;
    auto* drive = processor.add (new MidiParam ("Drive", rangeOf (0, 1)));
    auto* tone = processor.add (new MidiParam ("Tone", rangeOf (0, 1)));
    auto* hidden = processor.add (new MidiParam ("Hidden", rangeOf (0, 1)));
    // A parameter without a name is left out of the menu but keeps its index, so Mix gets 30003
    // and not 30002.
    hidden->setName ({}, false);
    auto* mix = processor.add (new MidiParam ("Mix", rangeOf (0, 1)));
    processor.params.addArray (juce::Array<MidiParam*> { drive, tone, hidden, mix });
    // The group spans indices 0 to 1, and its name appears as a header before the first of them.
    processor.paramGroups.add ({ 0, 1, "Drive Stage" });

    // The menu is given a proxy instead of Tone itself. Tone is still ticked, so the match goes by
    // the shared store and not by the parameter's address.
    MidiParam proxyOfTone (*tone);
    EXPECT_EQ (collect (processor.getParamMenu (&proxyOfTone)),
               juce::StringArray ({ "[Drive Stage]", "30000 Drive", "30001 Tone *", "30003 Mix" }));

    ObjectWithParamArray modulator;
    modulator.params.add (new MidiParam ("Rate", rangeOf (0, 1)));
    EXPECT_EQ (collect (modulator.getParamMenu (nullptr)), juce::StringArray ({ "30000 Rate" }));
}

// A host that sets a switch or a choice between two of its steps reads back the step the value took, as
// from the framework's own switches and choices, and the same after the state is saved and restored.
TEST (MidiParam, SteppedParametersReadBackTheirStep)
{
    struct Row
    {
        const char* name;
        float start, end;
        bool inverted;
    };
    const Row rows[] = {
        { "switch", 0, 1, false },
        { "inverted switch", 0, 1, true },
        { "five choices", 0, 4, false },
        { "steps from one", 1, 16, false },
    };

    for (const auto& r : rows)
    {
        // The positions fall between steps or just beside the ends. With five choices, 0.23 * 4 is
        // 0.92, which goes to step 1 and must read back as 0.25.
        for (const float offStep : { 0.04f, 0.23f, 0.49f, 0.51f, 0.77f, 0.97f })
        {
            SCOPED_TRACE (juce::String (r.name) + " at " + juce::String (offStep));
            MidiParam p ("Stepped", rangeOf (r.start, r.end));
            p.getValueObject()->setInteger (true);
            p.setInverted (r.inverted);
            p.setValue (offStep);

            const int numSteps = p.getNumSteps();
            ASSERT_EQ (numSteps, (int) (r.end - r.start) + 1);
            const float read = p.getValue();
            // Measured in steps, the value read back must be a whole number.
            const float position = read * (float) (numSteps - 1);
            EXPECT_NEAR (position, std::round (position), 1.0e-4f) << "reads " << read;
            // The nearest step is at most half a step away: 0.125 with five choices, plus a little
            // for rounding.
            EXPECT_NEAR (std::abs (read - offStep), 0.0f, 0.5f / (float) (numSteps - 1) + 1.0e-6f)
                << "the nearest step";

            // What the effect uses is the step the host reads.
            const float used = r.inverted ? r.end - (p.getCurrentValue() - r.start) : p.getCurrentValue();
            EXPECT_NEAR (p.convertTo0to1 (used), read, 1.0e-6f);

            juce::ValueTree node ("node");
            p.saveState (node);
            MidiParam restored ("Stepped", rangeOf (r.start, r.end));
            // The integer flag and inversion are set by hand on the new parameter, so that it
            // reads the stored value in the same way as the one that saved it.
            restored.getValueObject()->setInteger (true);
            restored.setInverted (r.inverted);
            // Starts from the mirrored position, which for most inputs is another step, so a load
            // that did nothing would be noticed.
            restored.setValue (1.0f - offStep);
            restored.loadState (node);
            EXPECT_FLOAT_EQ (restored.getValue(), read);
        }
    }
}
