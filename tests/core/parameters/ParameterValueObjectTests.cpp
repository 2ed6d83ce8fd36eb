/*
 * Exercises a parameter store from four sides: its value and listeners, quantisation with range
 * sets, colours and icons, and per-sample modulation. Tests build fresh stores through one helper,
 * so no state passes between them. Quantisation is checked first as static functions over tables,
 * then through a store, where choosing a mode also selects the active range set: 0 plain, 1 beat,
 * 2 pitch. The modulation tests follow the order of an audio block: mark the store audio-rate
 * capable, prepare the buffer, write offsets, render, read the values. Two tests add a second
 * thread, and join it before they read the final results.
 */
#include <gtest/gtest.h>

#include "core/parameters/ParameterValueObject.h"
#include "support/TestSupport.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
ParameterValueObject::Ptr makeStore()
{
    return new ParameterValueObject();
}

// Appends its tag to a vector shared by several listeners, so one sequence shows both who was
// called and in which order. The vector is held by reference and must outlive the listener.
struct CountingListener : ParameterValueObject::Listener
{
    explicit CountingListener (std::vector<int>& order, int id) : calls (order), tag (id) {}
    void valueObjectChanged (ParameterValueObject&) override { calls.push_back (tag); }
    std::vector<int>& calls;
    int tag;
};
} // namespace

// Off is pitch mode 1 but beat mode 0. The stored colour has zero alpha while getColour returns
// full alpha, so the two getters are not interchangeable.
TEST (ParameterValueObject, FreshStoreDefaults)
{
    auto store = makeStore();
    EXPECT_EQ (store->getValue(), 0.0f);
    EXPECT_EQ (store->getNormalisedHostValue(), 0.0f);
    EXPECT_TRUE (store->getUnits().isEmpty());
    EXPECT_EQ (store->getPitchMode(), 1);
    EXPECT_EQ (store->getBeatMode(), 0);
    EXPECT_EQ (store->getActiveSet(), ParameterValueObject::plainSet);
    EXPECT_EQ (store->getMaxRange().start, 0.0f);
    EXPECT_EQ (store->getMaxRange().end, 1.0f);
    EXPECT_EQ (store->getRangeSet (1).units, "meas");
    EXPECT_EQ (store->getRangeSet (2).units, "semis");
    EXPECT_EQ (store->getStoredColour(), juce::Colour (0x00ffffff));
    EXPECT_EQ (store->getColour(), juce::Colour (0xffffffff));
}

// A restore on the host's or the load/save thread sets values while the message thread hears of others:
// the listener list is walked on the message thread only, and a change made elsewhere still arrives.
TEST (ParameterValueObject, ListenersHearOfChangesFromAnyThreadOnTheMessageThreadOnly)
{
    auto store = makeStore();

    struct ThreadRecorder : ParameterValueObject::Listener
    {
        void valueObjectChanged (ParameterValueObject& s) override
        {
            ++calls;
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++offThread;
            lastHeard = s.getValue();
        }
        // Atomic because the test must hold even if a callback came on the wrong thread: the
        // failure is then counted instead of becoming a data race in the recorder itself. The
        // start value -1 is never set by either writer, so it cannot pass for a heard change.
        std::atomic<int> calls { 0 }, offThread { 0 };
        std::atomic<float> lastHeard { -1.0f };
    } recorder;
    store->addListener (&recorder);

    std::atomic<bool> done { false };
    std::thread restorer (
        [&]
        {
            // Alternates two values because setting an equal value notifies nobody.
            for (int i = 0; i < 400; ++i)
                store->setValue (i % 2 == 0 ? 0.25f : 0.75f, true);
            store->setValue (0.5f, true);
            done = true;
        });

    for (int i = 0; ! done; ++i)
    {
        // The message thread writes too, so both threads compete for the value while the pump lets
        // changes made on the other thread arrive.
        store->setValue (i % 2 == 0 ? 0.1f : 0.9f, true);
        pumpMessageLoop (1);
    }
    restorer.join();
    // Changes from the restorer may still be queued after the join; without this pump the last one
    // could be missed.
    pumpMessageLoop (100);

    EXPECT_EQ (recorder.offThread.load(), 0);
    EXPECT_GT (recorder.calls.load(), 0);
    // Compares with the store and not with 0.5: this thread may pass the loop test just before
    // done is set and write 0.1 or 0.9 after the restorer's last value.
    EXPECT_FLOAT_EQ (recorder.lastHeard.load(), store->getValue()); // the last change was heard
    // The recorder is a local declared after the store and is destroyed before it, so it must
    // leave the list first.
    store->removeListener (&recorder);
}

TEST (ParameterValueObject, BeatQuantiserTable)
{
    struct Row
    {
        int mode;
        double in, expected;
    };
    // Mode 3 rows land on powers of two, mode 2 on 0.75 times those, mode 4 on 2/3 times those,
    // and mode 5 accepts values of each kind. Halfway inputs do not go one fixed way: 3.0 rises to
    // 4.0 in mode 3, but 0.5 falls to 1/3 in mode 4. Very small input becomes 0: in mode 3, 0.003
    // is dropped while 1/256 (0.00390625) stays. Mode 1 leaves 0.3 alone, yet still zeroes 0.001.
    const Row rows[] = {
        { 3, 0.3, 0.25 },  { 3, 0.003, 0.0 }, { 3, -0.7, -0.5 },     { 3, 3.0, 4.0 },       { 2, 0.75, 0.75 },
        { 2, 1.0, 0.75 },  { 2, 1.2, 1.5 },   { 4, 0.7, 2.0 / 3.0 }, { 4, 0.5, 1.0 / 3.0 }, { 5, 0.3, 1.0 / 3.0 },
        { 5, 0.75, 0.75 }, { 5, 1.0, 1.0 },   { 1, 0.3, 0.3 },       { 1, 0.001, 0.0 },     { 3, 1.0 / 256, 1.0 / 256 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "mode " << r.mode << " of " << r.in);
        EXPECT_NEAR (ParameterValueObject::quantiseBeatValue (r.in, r.mode), r.expected, 1e-9);
    }
}

TEST (ParameterValueObject, PitchQuantiserTable)
{
    struct Row
    {
        int mask, baseKey;
        float in, expected;
    };
    // Bit n of the mask allows the pitch n semitones above baseKey. The fraction is cut towards
    // zero, then the pitch climbs to the next allowed one. Mask 2741 has bits 0, 2, 4, 5, 7, 9 and
    // 11: 1.5 becomes 1, which is not allowed, so 2. With key 2, pitch 0 is degree 10, not
    // allowed, so 1 (degree 11). Negative input needs a wrapped remainder: -14 is degree 10 and
    // moves up to -13. Mask 1 means off and keeps 3.7. Near 1.0e9 floats are 64 apart, so a
    // semitone step vanishes.
    const Row rows[] = {
        { 2741, 0, 1.5f, 2.0f },       { 2741, 0, 11.2f, 11.0f }, { 2741, 0, -0.5f, 0.0f },    { 2741, 2, 0.0f, 1.0f },
        { 2741, 2, 1.0f, 1.0f },       { 4095, 0, 3.9f, 3.0f },   { 4095, 0, -3.9f, -3.0f },   { 661, 0, 5.0f, 7.0f },
        { 661, 0, 10.0f, 12.0f },      { 1453, 0, 4.0f, 5.0f },   { 2741, 0, -14.0f, -13.0f }, { 1, 0, 3.7f, 3.7f },
        { 2741, 0, -1.0e9f, -1.0e9f },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "mask " << r.mask << " key " << r.baseKey << " of " << r.in);
        EXPECT_FLOAT_EQ (ParameterValueObject::quantisePitchValue (r.in, r.mask, r.baseKey), r.expected);
    }
}

TEST (ParameterValueObject, QuantiseUsesTheStoreModes)
{
    auto store = makeStore();
    store->setPitchQuantisation (2741);
    store->setBaseKey (2);
    EXPECT_FLOAT_EQ (store->quantise (0.0f), 1.0f);

    store->setBeatQuantisation (3); // beat mode wins and turns pitch off
    EXPECT_EQ (store->getPitchMode(), 1);
    // Were the pitch mask still in force, 0.3 would be cut to 0 and raised to 1, as above.
    EXPECT_FLOAT_EQ (store->quantise (0.3f), 0.25f);
}

TEST (ParameterValueObject, BeatModeMovesToTheBeatSetAndClamps)
{
    auto store = makeStore();
    // The plain range is widened first so that 10 lies inside it.
    store->setRangeSet (0, juce::NormalisableRange<float> (0.0f, 20.0f));
    store->setValue (10.0f, false);

    store->setBeatQuantisation (3);
    EXPECT_EQ (store->getActiveSet(), ParameterValueObject::beatSet);
    EXPECT_TRUE (store->getRangeSet (1).used);
    // The old value 10 is above the beat set's top and is clamped to 4; it is not carried over by
    // its proportion of the old range.
    EXPECT_EQ (store->getValue(), 4.0f);
    EXPECT_EQ (store->getUnits(), "meas");
}

TEST (ParameterValueObject, ModesSixAndNineOnlyMarkInteger)
{
    for (int mode : { 6, 9 })
    {
        SCOPED_TRACE (mode);
        // A new store per mode, so the integer mark left by 6 cannot make 9 pass.
        auto store = makeStore();
        store->setBeatQuantisation (mode);
        EXPECT_TRUE (store->isInteger());
        EXPECT_EQ (store->getBeatMode(), 0);
        EXPECT_EQ (store->getActiveSet(), ParameterValueObject::plainSet);
    }
}

// Outside input: a beat mode the menu never offers acts as off, and a pitch mask keeps only its
// 12 pitch-class bits (nothing left means off).
TEST (ParameterValueObject, UnknownModesAndMasksAreSanitised)
{
    struct Row
    {
        int mode, expectedMode, expectedSet;
    };
    // Mode 5 is the control row: a valid mode must still be kept and select the beat set.
    for (const auto& r : { Row { 7, 0, 0 }, Row { -3, 0, 0 }, Row { 42, 0, 0 }, Row { 5, 5, 1 } })
    {
        SCOPED_TRACE (testing::Message() << "beat mode " << r.mode);
        auto store = makeStore();
        store->setBeatQuantisation (r.mode);
        EXPECT_EQ (store->getBeatMode(), r.expectedMode);
        EXPECT_EQ (store->getActiveSet(), r.expectedSet);
    }

    struct MaskRow
    {
        int mask, expectedMode, expectedSet;
    };
    // 4096 is bit 12, the first one beyond the pitch classes, so nothing remains and the mode is 1
    // (off), while 4096 + 4 keeps 4. Negative masks are off as a whole: cutting -5 to 12 bits
    // would leave 4091, not nothing.
    for (const auto& r : { MaskRow { 4096, 1, 0 }, MaskRow { 4096 + 4, 4, 2 }, MaskRow { 0, 1, 0 },
                           MaskRow { -5, 1, 0 }, MaskRow { 2741, 2741, 2 } })
    {
        SCOPED_TRACE (testing::Message() << "pitch mask " << r.mask);
        auto store = makeStore();
        store->setPitchQuantisation (r.mask);
        EXPECT_EQ (store->getPitchMode(), r.expectedMode);
        EXPECT_EQ (store->getActiveSet(), r.expectedSet);
    }
}

// Switching quantisation off must bring back the plain set's own units; "meas" or "semis" must never
// overwrite them (an LFO rate in Hz would later be read as measures).
TEST (ParameterValueObject, UnitsComeBackWhenQuantisationIsSwitchedOff)
{
    auto store = makeStore();
    store->setUnits ("Hz");

    store->setBeatQuantisation (3);
    EXPECT_EQ (store->getUnits(), "meas");
    store->setBeatQuantisation (0);
    EXPECT_EQ (store->getUnits(), "Hz");
    // Looks into the stored plain set as well, since getUnits alone could be right while the set
    // had been overwritten.
    EXPECT_EQ (store->getRangeSet (0).units, "Hz");

    // The same store goes on to the pitch set, so the plain units must survive two round trips.
    store->setPitchQuantisation (2741);
    EXPECT_EQ (store->getUnits(), "semis");
    store->setPitchQuantisation (1);
    EXPECT_EQ (store->getUnits(), "Hz");
    EXPECT_EQ (store->getRangeSet (0).units, "Hz");
}

TEST (ParameterValueObject, TinyValuesBecomeZeroAndNotify)
{
    auto store = makeStore();
    // Starts away from 0; on a fresh store the tiny value would become the 0 already held, and no
    // listener would be called.
    store->setValue (0.5f, false);

    std::vector<int> calls;
    CountingListener first (calls, 1), second (calls, 2);
    store->addListener (&first);
    store->addListener (&second);
    store->addListener (&second); // added once
    store->addListener (nullptr);

    store->setValue (1.0e-9f, true);
    EXPECT_EQ (store->getValue(), 0.0f);
    // Negative zero compares equal to 0, so the sign needs its own check.
    EXPECT_FALSE (std::signbit (store->getValue()));
    // Read without pumping: on this thread the listeners run inside setValue. Two entries also
    // prove that the duplicate and the null listener were not added.
    EXPECT_EQ (calls, (std::vector<int> { 2, 1 })); // most recently added first

    calls.clear();
    store->setValue (0.0f, true); // equal: nothing happens
    EXPECT_TRUE (calls.empty());

    store->removeListener (&first);
    store->removeListener (&second);
}

TEST (ParameterValueObject, ColourAndIcons)
{
    auto store = makeStore();
    store->setColour (juce::Colour (0x80ff0000), false);
    // The same call gives three results: getColour forces full alpha, onIcon keeps the 0x80 alpha,
    // and mainIcon is dimmed to a third of it because the flag is false.
    EXPECT_EQ (store->getColour(), juce::Colour (0xffff0000));
    EXPECT_EQ (store->onIcon.strokeFill.colour, juce::Colour (0x80ff0000));
    EXPECT_EQ (store->mainIcon.strokeFill.colour, juce::Colour (0x80ff0000).withMultipliedAlpha (0.33f));

    store->setColour (juce::Colour (0xff00ff00), true);
    EXPECT_EQ (store->mainIcon.strokeFill.colour, juce::Colour (0xff00ff00));

    juce::Path p;
    p.addEllipse (0, 0, 1, 1);
    store->setOffIcon (p);
    // The off path goes into mainIcon; onIcon is not given a copy.
    EXPECT_FALSE (store->mainIcon.path.isEmpty());
    EXPECT_TRUE (store->onIcon.path.isEmpty());
}

TEST (ParameterValueObject, DefaultFollowsTheSetInUse)
{
    auto store = makeStore();
    store->setRangeSet (0, juce::NormalisableRange<float> (-10.0f, 10.0f));
    store->setDefaultValue (5.0f, false);
    // A false flag passes a value in range units, and the default is read back normalised: (5 +
    // 10) / 20 = 0.75.
    EXPECT_FLOAT_EQ (store->getDefaultValue(), 0.75f);

    store->setBeatQuantisation (3);
    // With true the number is already normalised and is kept as it is. It belongs to the beat set,
    // so the plain set's 0.75 is there again after switching back.
    store->setDefaultValue (0.25f, true);
    EXPECT_FLOAT_EQ (store->getDefaultValue(), 0.25f);

    store->setBeatQuantisation (0);
    EXPECT_FLOAT_EQ (store->getDefaultValue(), 0.75f);
}

//==============================================================================
TEST (ParameterValueObject, AudioRateRenderingReadsNaNAsUnmodulated)
{
    auto store = makeStore();
    store->setRangeSet (0, juce::NormalisableRange<float> (0.0f, 10.0f));
    store->setValue (5.0f, false);
    store->audioRateCapable = true;

    store->prepareAudioRateBuffer (4);
    auto* buffer = store->getAudioRateBuffer();
    ASSERT_NE (buffer, nullptr);
    buffer[0] = 0.1f;
    buffer[1] = std::numeric_limits<float>::quiet_NaN();
    buffer[2] = -0.2f;
    buffer[3] = 1.0f;

    store->renderAudioRateValues (4);
    ASSERT_TRUE (store->isRendered());
    const float* values = store->getAudioRateValues();
    // The value 5 in 0 to 10 is 0.5 normalised, and each offset is added to that: 0.5 + 0.1 gives
    // 6, NaN counts as no offset and gives 5, 0.5 - 0.2 gives 3, and 0.5 + 1.0 is clamped to the
    // top, 10.
    EXPECT_FLOAT_EQ (values[0], 6.0f);
    EXPECT_FLOAT_EQ (values[1], 5.0f);
    EXPECT_FLOAT_EQ (values[2], 3.0f);
    EXPECT_FLOAT_EQ (values[3], 10.0f);
    // The block's extremes are the raw offsets, not the clamped results, and the NaN does not
    // disturb them.
    EXPECT_FLOAT_EQ (store->blockModHigh.load(), 1.0f);
    EXPECT_FLOAT_EQ (store->blockModLow.load(), -0.2f);
    EXPECT_EQ (store->modDisplayWriteIndex.load(), 4);

    // A second render in the same block does nothing.
    buffer[0] = 0.5f;
    store->renderAudioRateValues (4);
    EXPECT_FLOAT_EQ (store->getAudioRateValues()[0], 6.0f);

    store->resetModulation();
    EXPECT_FALSE (store->isRendered());
    // Sample 0 held 0.5 just before, so this shows that the reset clears the offsets along with
    // the rendered mark and the display index.
    EXPECT_EQ (store->getAudioRateBuffer()[0], 0.0f);
    EXPECT_EQ (store->modDisplayWriteIndex.load(), 0);
}

TEST (ParameterValueObject, DisplayRingIsDecimatedToAboutEightSamplesPerBlock)
{
    // 512 samples are thinned to one in 64, giving 8. Short blocks are not thinned, so 12 samples
    // write 12 entries, more than eight.
    for (const auto& [n, expected] : { std::pair { 512, 8 }, std::pair { 4, 4 }, std::pair { 12, 12 } })
    {
        SCOPED_TRACE (n);
        auto store = makeStore();
        store->audioRateCapable = true;
        store->prepareAudioRateBuffer (n);
        store->renderAudioRateValues (n);
        // The write index wraps at the ring size, so the expected count must wrap as well.
        EXPECT_EQ (store->modDisplayWriteIndex.load(), expected % ParameterValueObject::modDisplayRingSize);
    }
}

// Oversampled host blocks can be longer than the 8192-sample arrays: nothing may index past them, and a
// long block must not make the audio thread reallocate every block.
TEST (ParameterValueObject, BlocksLongerThanTheAudioRateCapacityStayInside)
{
    auto store = makeStore();
    store->audioRateCapable = true;

    store->prepareAudioRateBuffer (20000);
    float* first = store->getAudioRateBuffer();
    ASSERT_NE (first, nullptr);
    // Fills the whole capacity with a non-zero value, so that the clearing done by the next
    // prepare can be seen.
    std::fill (first, first + ParameterValueObject::maxAudioRateSamples, 0.25f);

    store->prepareAudioRateBuffer (20000);
    // The same address means that the over-long block did not cause a new allocation.
    EXPECT_EQ (store->getAudioRateBuffer(), first);
    EXPECT_EQ (first[ParameterValueObject::maxAudioRateSamples - 1], 0.0f);

    first[ParameterValueObject::maxAudioRateSamples - 1] = 0.5f;
    store->renderAudioRateValues (20000); // address sanitizer would flag any read or write past capacity
    // The last sample within capacity is still rendered: value 0 in the range 0 to 1 plus 0.5
    // gives 0.5.
    EXPECT_FLOAT_EQ (store->getAudioRateValues()[ParameterValueObject::maxAudioRateSamples - 1], 0.5f);
}

TEST (ParameterValueObject, PublishingModulation)
{
    auto store = makeStore();
    store->modulationOffset = 0.25f;
    store->publishModulation();
    EXPECT_EQ (store->publishedAmount.load(), 0.25f);

    store->clearModulationBuffer();
    EXPECT_EQ (store->publishedAmount.load(), 0.0f);

    store->addToBlockSum (0.5f);
    store->addToBlockSum (-0.125f);
    // Taking the sum returns 0.5 - 0.125 and empties it in one call, so a block's contributions
    // are not counted again in the next.
    EXPECT_FLOAT_EQ (store->takeBlockSum(), 0.375f);
    EXPECT_EQ (store->blockSum.load(), 0.0f);
}

// A restore rewrites the maximum range (another session's, then the processor's own) while the audio thread
// turns audio-rate modulation into values through it: the values come from one range or the other, and under
// ThreadSanitizer (README) no block reads a range the restore writes.
TEST (ParameterValueObject, AudioRateValuesRenderedWhileARestoreRewritesTheRangeComeFromAWholeRange)
{
    auto store = makeStore();
    store->audioRateCapable = true;
    store->setMaxRange (-100.0f, 24.0f);
    // Zero lies inside both ranges used below, so neither rewrite has to clamp it.
    store->setValue (0.0f, false);
    // Allocated before the audio thread starts.
    store->allocateAudioRateArrays();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, outside { 0 };
    std::thread audio (
        [&]
        {
            while (! stop.load())
            {
                store->prepareAudioRateBuffer (64);
                // Written anew for each block because prepare clears the buffer. An offset of 1
                // pushes any value to the top of the range, so the result depends on the range
                // alone.
                store->getAudioRateBuffer()[0] = 1.0f; // the top of the range
                store->renderAudioRateValues (64);
                const float top = store->getAudioRateValues()[0];
                // Exact comparison works because the top is the range's end, a whole number: 10
                // for -50 to 10 and 24 for -100 to 24. Anything else would come from a mixture of
                // the two.
                if (top != 10.0f && top != 24.0f)
                    outside.fetch_add (1);
                blocks.fetch_add (1);
            }
        });
    // Until the blocks have rendered many times while the range was rewritten, not for a fixed count.
    for (int i = 0; i < 50 || blocks.load() < 1000; ++i)
    {
        store->setMaxRange (-50.0f, 10.0f);
        store->setMaxRange (-100.0f, 24.0f);
    }
    stop = true;
    audio.join();
    EXPECT_EQ (outside.load(), 0);
}
