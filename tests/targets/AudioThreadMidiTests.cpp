#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/InternalPlugin.h"
#include "support/AllocationProbe.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"

// Learned MIDI as the audio thread applies it to a parameter (the processor hands each block's MIDI to
// every parameter of its array), with the probe counting this program's own calls: only this program counts
// locks. The hosted path cannot reach these cases, since no shipped parameter is a momentary switch for
// MIDI and a host cannot arm learning.
namespace
{
struct AudioThreadCounts
{
    int allocations = -1, frees = -1, locks = -1;
};

/** One block holding message, applied to p on a thread of its own as the processor's audio thread does,
    while the message thread waits in join (not in its loop). */
AudioThreadCounts applyOnAudioThread (MidiParam& p, const juce::MidiMessage& message)
{
    juce::MidiBuffer midi;
    midi.addEvent (message, 0);
    const juce::String noDevice;
    AudioThreadCounts counts;
    std::thread audio (
        [&]
        {
            AllocationProbe probe;
            p.handleMidiBuffer (midi, noDevice, p.getValue());
            counts = { probe.count(), probe.frees(), probe.locks() };
        });
    audio.join();
    return counts;
}

void expectNothingTaken (const AudioThreadCounts& counts)
{
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
}

/** The last value the host heard of the processor's parameter at index. */
struct HostWatch : juce::AudioProcessorListener
{
    explicit HostWatch (int watchedIndex) : index (watchedIndex) {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float value) override
    {
        if (i == index)
            heard = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    const int index;
    std::atomic<float> heard { -1.0f };
};
} // namespace

// A learned momentary switch pressed and released from the audio thread (by a controller and by a note:
// the release asks whether another trigger is still held) takes no lock, allocates and frees nothing,
// and the host hears each value; a message learned on the audio thread while learning is armed neither
// (the message thread adds the trigger).
TEST (AudioThreadMidi, LearnedMessagesTakeNoLockAndAllocateNothing)
{
    ASSERT_TRUE (AllocationProbe::countsEveryCaller());
    AllocationProbe::countOnlyCallsFrom (nullptr);

    struct SwitchCase
    {
        const char* name;
        juce::MidiMessage press, release;
    };
    const SwitchCase switchCases[] = {
        { "controller", juce::MidiMessage::controllerEvent (1, 64, 127),
          juce::MidiMessage::controllerEvent (1, 64, 0) },
        { "note", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::noteOff (1, 60) },
    };
    for (const auto& c : switchCases)
    {
        SCOPED_TRACE (c.name);
        TestProcessor::Setup setup;
        setup.knobs = 1;
        TestProcessor processor (setup);
        auto* hold = processor.param ("Drive");
        ASSERT_NE (hold, nullptr);
        makeToggleParam (*hold, true);
        hold->addMidiMapping (MidiLearner::MapEntry (c.press, juce::String()));
        HostWatch host (hold->getParameterIndex());
        processor.addListener (&host);

        for (const auto& [message, value] : { std::pair (c.press, 1.0f), std::pair (c.release, 0.0f) })
        {
            SCOPED_TRACE (value > 0.0f ? "press" : "release");
            expectNothingTaken (applyOnAudioThread (*hold, message));
            EXPECT_EQ (hold->getCurrentValue(), value);
            EXPECT_TRUE (pumpMessageLoopUntil ([&, expected = value] { return host.heard.load() == expected; }))
                << host.heard.load();
        }
        processor.removeListener (&host);
    }

    {
        SCOPED_TRACE ("learning");
        TestProcessor::Setup setup;
        setup.knobs = 1;
        TestProcessor processor (setup);
        auto* drive = processor.param ("Drive");
        ASSERT_NE (drive, nullptr);
        drive->startLearning();
        expectNothingTaken (applyOnAudioThread (*drive, juce::MidiMessage::controllerEvent (1, 21, 40)));
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return drive->getMidiMappings().size() == 1; }));
        EXPECT_FALSE (drive->isLearning());
    }
}
