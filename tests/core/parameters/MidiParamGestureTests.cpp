#include <gtest/gtest.h>

#include "core/ParamTestHelpers.h"
#include "support/TestSupport.h"

namespace
{
/** A host-indexed parameter inside a recording processor. */
struct HostedParam
{
    HostedParam() : param (processor.add (new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f)))) {}

    HostRecorderProcessor processor;
    MidiParam* param;
};

bool allOnMessageThread (const std::vector<HostRecorderProcessor::Event>& events)
{
    for (const auto& e : events)
        if (e.kind != "value" && ! e.onMessageThread)
            return false;
    return true;
}

const juce::StringArray beginEnd { "begin", "end" };
} // namespace

TEST (MidiParamGestures, GateSetSendsBeginAndEndWithTheGesture)
{
    ScopedGestureGate gate (true);
    HostedParam h;

    h.param->beginGesture();
    EXPECT_EQ (h.processor.kinds(), juce::StringArray ({ "begin" }));
    EXPECT_TRUE (h.param->isInGesture());

    h.param->beginGesture(); // already in a gesture: nothing more
    for (float v : { 0.2f, 0.4f, 0.6f })
        h.param->setNormalisedValue (v, true);
    h.param->setValue (0.9f); // the host's own change is ignored while the user holds the control
    EXPECT_FLOAT_EQ (h.param->getValue(), 0.6f);

    h.param->endGesture();
    h.param->endGesture(); // no gesture: nothing

    const auto events = h.processor.events();
    ASSERT_EQ (events.size(), 5u);
    EXPECT_EQ (events[0].kind, "begin");
    EXPECT_EQ (events[1].kind, "value");
    EXPECT_EQ (events[3].kind, "value");
    EXPECT_FLOAT_EQ (events[3].value, 0.6f);
    EXPECT_EQ (events[4].kind, "end");
    EXPECT_TRUE (allOnMessageThread (events));
    EXPECT_FALSE (h.param->isInGesture());

    // The gesture flag reaches the juce::Value (widgets listen to it) on the message thread.
    EXPECT_FALSE ((bool) h.param->getValueObject()->gestureFlag.getValue());
}

// The VST3 wrapper of JUCE 7.0.5 forwards gestures only from the message thread, and telling the host of a
// value takes locks: a MIDI gesture made on the audio thread is posted there, with its value inside it,
// and a begin and end that both happen before the post runs still arrive as a pair (never an end alone).
TEST (MidiParamGestures, GesturesFromOtherThreadsArePostedToTheMessageThread)
{
    for (const bool gateSet : { true, false })
    {
        SCOPED_TRACE (gateSet ? "gate set" : "gate clear");
        ScopedGestureGate gate (gateSet);
        HostedParam h;

        runOnOtherThread ([&] { h.param->setValueFromMidi (0.8f); });
        EXPECT_TRUE (h.processor.events().empty()); // nothing sent from the other thread, the value neither
        EXPECT_FLOAT_EQ (h.param->getCurrentValue(), 0.8f);

        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return h.processor.kinds() == beginEnd; }));
        const auto events = h.processor.events();
        ASSERT_EQ (events.size(), 3u);
        EXPECT_EQ (events[1].kind, "value");
        EXPECT_FLOAT_EQ (events[1].value, 0.8f);
        for (const auto& e : events)
            EXPECT_TRUE (e.onMessageThread) << e.kind;
        EXPECT_FALSE (h.param->isInGesture());
        pumpMessageLoop (20);
        EXPECT_EQ (h.processor.kinds(), beginEnd); // nothing further arrives
    }
}

// With the gate clear the end waits until the value has rested; a gesture that starts again before then
// continues the open one.
TEST (MidiParamGestures, GateClearDefersTheEnd)
{
    ScopedGestureGate gate (false);
    HostedParam h;

    h.param->beginGesture();
    h.param->setNormalisedValue (0.3f, true);
    h.param->endGesture();
    EXPECT_EQ (h.processor.kinds(), juce::StringArray ({ "begin" })); // the end is not sent at once

    h.param->beginGesture(); // a new drag before the end went out
    h.param->setNormalisedValue (0.5f, true);
    h.param->endGesture();

    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return h.processor.kinds() == beginEnd; }));
    EXPECT_TRUE (allOnMessageThread (h.processor.events()));
    pumpMessageLoop (20);
    EXPECT_EQ (h.processor.kinds(), beginEnd);
}

TEST (MidiParamGestures, ParametersWithoutAHostIndexSendNoGestures)
{
    ScopedGestureGate gate (true);
    MidiParam p ("Loose", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.beginGesture();
    EXPECT_TRUE (p.isInGesture());
    EXPECT_TRUE (p.isEnabled()); // in a gesture counts as enabled
    p.endGesture();
    EXPECT_FALSE (p.isInGesture());
}
