/*
 * Exercises FFTProcessor from its two sides: audio blocks pushed into a signal and a reference
 * queue, and spectrum queries that turn queued samples into display points. Between them stands
 * the transform size, whose change empties the queues and zeroes the results, so many tests depend
 * on the order of resize, feed and query. Ramp signals, whose values equal their index, show
 * exactly which samples a queue kept. Further tests check memory use and a resize racing with both
 * sides, and the last group covers the ring buffer helper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "support/AllocationProbe.h"
#include "core/shared/MySharedData.h"
#include "processors/FFTProcessor.h"
#include "dsp/analysis/SpectrumRange.h"
#include "support/TestSupport.h"

namespace
{
/** Reads everything ready in a queue without disturbing the processor's readers. */
std::vector<float> drain (LockFreeQueue& queue)
{
    // The count is taken first and that many values are read, which leaves the queue empty, so a
    // test can count the next push from zero.
    std::vector<float> values ((size_t) queue.getNumReady());
    queue.readSamples (values.data(), (int) values.size());
    return values;
}

// A sample's value is its index, on each channel alike, so the mono mix is the index too and a
// queued value names the sample it came from.
juce::AudioBuffer<float> makeRamp (int channels, int length)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, (float) i);
    return b;
}

/** Full-scale noise, the same on both channels. */
juce::AudioBuffer<float> makeDualMonoNoise (int length, juce::int64 seed)
{
    auto b = makeNoise (2, length, 1.0f, seed);
    // Equal channels mix to mono at full level; independent noise would partly cancel in the
    // average.
    b.copyFrom (1, 0, b, 0, 0, length);
    return b;
}

/** Runs the processor's block hook on a buffer in blocks of blockSize. */
void feed (FFTProcessor& p, const juce::AudioBuffer<float>& signal, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        // The last block is shorter when the length is no multiple of blockSize, so the signal is
        // fed completely.
        const int n = juce::jmin (blockSize, signal.getNumSamples() - start);
        // Each block is a copy, so the constant signal is left as it was and a caller can feed it
        // again.
        juce::AudioBuffer<float> block (signal.getNumChannels(), n);
        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, signal, ch, start, n);
        p.process (block, midi);
    }
}
} // namespace

//==============================================================================
TEST (FFTProcessor, FreshProcessorIsTypeTwelveWithSize2048)
{
    FFTProcessor p;
    EXPECT_EQ (p.getName(), "FFT Processor");
    EXPECT_EQ (p.processorTypeId, 12);
    EXPECT_FALSE (p.loadDefaultPresetOnPrepare);
    EXPECT_EQ (p.fftSize.load(), 2048);
    // Each queue holds twice the transform size: 2 * 2048.
    EXPECT_EQ (p.signalReader.queue->getTotalSize(), 4096);
    EXPECT_EQ (p.referenceReader.queue->getTotalSize(), 4096);
    EXPECT_EQ (p.lastPushTime.load(), 0u);
    EXPECT_EQ (p.getNumQueuedSamples(), 0);
    EXPECT_EQ (p.createUIComponent(), nullptr);
}

TEST (FFTProcessor, PrepareSizesTheTransformFromATenthOfTheRate)
{
    struct Row
    {
        double rate;
        int expected;
    };
    // A tenth of the rate, rounded up to a power of two: 44100 gives 4410 and so 8192, 88200 gives
    // 8820 and so 16384, 22050 gives 2205 and so 4096.
    for (const auto row : { Row { 44100.0, 8192 }, Row { 48000.0, 8192 }, Row { 88200.0, 16384 },
                            Row { 96000.0, 16384 }, Row { 22050.0, 4096 } })
    {
        SCOPED_TRACE ("rate " + std::to_string (row.rate));
        FFTProcessor p;
        p.prepareToPlay (row.rate, 512);
        EXPECT_EQ (p.fftSize.load(), row.expected);
        EXPECT_EQ (p.signalReader.queue->getTotalSize(), 2 * row.expected);
        EXPECT_EQ (p.referenceReader.queue->getTotalSize(), 2 * row.expected);
        EXPECT_EQ (p.fft, nullptr); // nobody has asked for a spectrum yet
        // The first query builds the transform and the window, so the window's size can be checked
        // only after it.
        p.getMagnitudeSpectrum (8, false);
        EXPECT_EQ (p.window.size(), row.expected);
        // Twice the prepared block length of 512.
        EXPECT_EQ (p.monoBuffer.getNumSamples(), 1024);
    }
}

TEST (FFTProcessor, LengthButtonsGiveTheNextPowerOfTwo)
{
    struct Row
    {
        float ms;
        int expected;
    };
    FFTProcessor p;
    p.prepareToPlay (44100.0, 512);
    // At 44100 Hz, 50 ms are 2205 samples and become 4096, and 250 ms are 11025 and become 16384.
    // The last two rows lie outside the allowed range and must end at its limits.
    for (const auto row : { Row { 50.0f, 4096 }, Row { 100.0f, 8192 }, Row { 250.0f, 16384 },
                            Row { 0.0f, FFTProcessor::minFFTSize }, Row { 1.0e6f, FFTProcessor::maxFFTSize } })
    {
        SCOPED_TRACE ("ms " + std::to_string (row.ms));
        p.setFFTLengthMs (row.ms, true);
        EXPECT_EQ (p.fftSize.load(), row.expected);
        EXPECT_EQ (p.fft, nullptr); // made again by the next query
        p.getMagnitudeSpectrum (8, false);
        ASSERT_NE (p.fft, nullptr);
        EXPECT_EQ ((int) p.fft->getSize(), row.expected);
        EXPECT_EQ (p.fftData.size(), 2 * row.expected);
        EXPECT_EQ (p.fftBins.size(), row.expected);
        EXPECT_EQ (p.spectrum.size(), row.expected);
    }
}

TEST (FFTProcessor, WindowIsAPeriodicHann)
{
    FFTProcessor p;
    p.setFFTSize (1024);
    // The window is filled by a query, not by the size change, so one is needed even though no
    // audio is queued.
    p.getMagnitudeSpectrum (8, false);
    ASSERT_EQ (p.window.size(), 1024);
    // With 0.5 * (1 - cos (2 pi i / 1024)), index 256 gives 0.5 and index 512 gives 1. A symmetric
    // window would divide by 1023 instead and end in a second zero, so the last check tells the
    // two forms apart.
    EXPECT_FLOAT_EQ (p.window[0], 0.0f);
    EXPECT_NEAR (p.window[512], 1.0f, 1.0e-6f);
    EXPECT_NEAR (p.window[256], 0.5f, 1.0e-6f);
    EXPECT_NEAR (p.window[1], p.window[1023], 1.0e-6f); // periodic: symmetric about n / 2
}

TEST (FFTProcessor, ASizeChangeEmptiesTheQueuesAndTheSameSizeKeepsThem)
{
    FFTProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    auto block = makeRamp (2, 512);
    // This call queues 512 samples for the signal alone; the pair push below adds 512 to each
    // queue, hence 1024 and 512 in the checks that follow.
    p.process (block, midi);
    p.pushInputAndOutput (block, block);
    ASSERT_EQ (p.referenceReader.queue->getNumReady(), 512);

    p.setFFTSize (8000); // rounds to the current 8192
    EXPECT_EQ (p.getNumQueuedSamples(), 1024);
    EXPECT_EQ (p.referenceReader.queue->getNumReady(), 512);

    p.setFFTSize (4096);
    EXPECT_EQ (p.getNumQueuedSamples(), 0);
    EXPECT_EQ (p.referenceReader.queue->getNumReady(), 0);
    for (auto v : p.spectrum)
        ASSERT_EQ (v, 0.0f);
}

TEST (FFTProcessor, BlocksAreMixedToMono)
{
    struct Row
    {
        const char* name;
        int channels;
        float left, right, expected;
    };
    // The mix is the mean of the channels: 0.25 and 0.75 give 0.5. A mono block passes unscaled,
    // so 0.3 stays 0.3 and is not halved.
    for (const auto row : { Row { "opposite", 2, 1.0f, -1.0f, 0.0f }, Row { "equal", 2, 1.0f, 1.0f, 1.0f },
                            Row { "mixed", 2, 0.25f, 0.75f, 0.5f }, Row { "mono", 1, 0.3f, 0.0f, 0.3f } })
    {
        SCOPED_TRACE (row.name);
        FFTProcessor p;
        p.prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> block (row.channels, 512);
        block.clear();
        juce::FloatVectorOperations::fill (block.getWritePointer (0), row.left, 512);
        if (row.channels > 1)
            juce::FloatVectorOperations::fill (block.getWritePointer (1), row.right, 512);

        juce::MidiBuffer midi;
        p.process (block, midi);
        EXPECT_NE (p.lastPushTime.load(), 0u);
        // Emptying the queue here lets the pair push below be counted on its own.
        const auto values = drain (*p.signalReader.queue);
        ASSERT_EQ (values.size(), 512u);
        for (auto v : values)
            ASSERT_FLOAT_EQ (v, row.expected);

        // The pair push mixes the same way, input to the reference and output to the signal.
        p.pushInputAndOutput (block, block);
        const auto reference = drain (*p.referenceReader.queue);
        const auto signal = drain (*p.signalReader.queue);
        ASSERT_EQ (reference.size(), 512u);
        ASSERT_EQ (signal.size(), 512u);
        EXPECT_FLOAT_EQ (reference[100], row.expected);
        EXPECT_FLOAT_EQ (signal[100], row.expected);
    }
}

// A switched-off processor must leave the push time alone as well as the queue, so that it does
// not look as if audio had just arrived.
TEST (FFTProcessor, AnySwitchedOffProcessorPushesNothing)
{
    FFTProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.enabledParam.setNormalisedValue (0.0f, false);
    auto block = makeRamp (2, 512);
    juce::MidiBuffer midi;
    p.process (block, midi);
    EXPECT_EQ (p.getNumQueuedSamples(), 0);
    EXPECT_EQ (p.lastPushTime.load(), 0u);
}

TEST (FFTProcessor, ABlockOfNOrMorePushesOnlyItsNewestNMinusOneSamples)
{
    FFTProcessor p;
    p.prepareToPlay (44100.0, 10000);
    ASSERT_EQ (p.fftSize.load(), 8192);
    auto block = makeRamp (2, 10000);
    juce::MidiBuffer midi;
    p.process (block, midi);

    const auto values = drain (*p.signalReader.queue);
    ASSERT_EQ (values.size(), 8191u);
    // The oldest samples of the block are dropped: 10000 - 8191 = 1809 is the first index kept.
    EXPECT_EQ (values.front(), 10000.0f - 8191.0f);
    EXPECT_EQ (values.back(), 9999.0f);
}

TEST (FFTProcessor, BlocksLongerThanTheMonoBufferArePushedWhole)
{
    // Prepared for 64-sample blocks, the mono buffer holds 128 samples; longer blocks go through it in slices.
    FFTProcessor p;
    p.prepareToPlay (44100.0, 64);
    ASSERT_EQ (p.monoBuffer.getNumSamples(), 128);
    juce::MidiBuffer midi;

    // 1000 samples need at least eight slices of 128. A slice lost, repeated or out of order would
    // show as a value that differs from its index.
    auto block = makeRamp (2, 1000);
    auto input = makeRamp (2, 5000);
    // One channel against the input's two: the sides of a pair may differ in channel count.
    auto output = makeRamp (1, 5000);
    {
        // The probe counts allocations while it is in scope, so the test buffers are made before
        // it and drained after it.
        AllocationProbe probe;
        p.process (block, midi);
        EXPECT_EQ (probe.count(), 0);
    }
    auto values = drain (*p.signalReader.queue);
    ASSERT_EQ (values.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (values[(size_t) i], (float) i) << "sample " << i;

    {
        AllocationProbe probe;
        p.pushInputAndOutput (input, output);
        EXPECT_EQ (probe.count(), 0);
    }
    const auto reference = drain (*p.referenceReader.queue);
    values = drain (*p.signalReader.queue);
    ASSERT_EQ (reference.size(), 5000u);
    ASSERT_EQ (values.size(), 5000u);
    EXPECT_EQ (reference[4999], 4999.0f);
    EXPECT_EQ (values[4321], 4321.0f);
}

TEST (FFTProcessor, TheReturnedSpectrumStaysInPlaceAcrossSizeChanges)
{
    // The view draws from the returned values after the query; a size change in between must not free them.
    FFTProcessor p;
    p.prepareToPlay (44100.0, 512);
    const float* before = p.getMagnitudeSpectrum (300, true);
    // The largest size comes first: if the storage were made to fit the current size, growing it
    // would move the values and change the address.
    for (const int n : { 131072, 16, 16384 })
    {
        p.setFFTSize (n);
        EXPECT_EQ (p.spectrum.getRawDataPointer(), before) << "size " << n;
    }
    EXPECT_EQ (p.getMagnitudeSpectrum (300, true), before);
    EXPECT_EQ (p.getDifferenceSpectrum (300), before);
}

// The spectrum's storage comes zeroed and a size change zeroes only what queries wrote: every value still
// reads zero after a size change, also past the points of the last query and after a larger query.
TEST (FFTProcessor, ASizeChangeZeroesEverythingQueriesWrote)
{
    FFTProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto noise = makeDualMonoNoise (3 * p.fftSize.load(), 7);
    // The second round asks for 5000 points while the size is 4096, so the query writes past the
    // first 4096 values. The change back to 8192 then brings those values into the range that the
    // zero check walks.
    for (const int points : { 300, 5000 })
    {
        SCOPED_TRACE ("points " + std::to_string (points));
        feed (p, noise, 512);
        const float* values = p.getMagnitudeSpectrum (points, true);
        // Shows that the query really wrote up to its last point; otherwise the zeros checked
        // below would prove nothing.
        ASSERT_NE (values[points - 1], 0.0f);

        // Alternates between two sizes so that each round makes a real change; asking for the
        // current size would keep everything.
        p.setFFTSize (p.fftSize.load() == 4096 ? 8192 : 4096);
        for (auto v : p.spectrum)
            ASSERT_EQ (v, 0.0f);
        // Asks for 100 points more than the last query wrote, so values never written are checked
        // along with those that were zeroed.
        ASSERT_EQ (p.getMagnitudeSpectrum (points + 100, true), values);
        for (int i = 0; i < points + 100; ++i)
            ASSERT_EQ (values[i], 0.0f) << i; // nothing new queued: the zeroed result comes back
    }
}

#ifdef __linux__
// A feed prepared at 96 kHz sizes its queues for N = 16384, but only the values written are resident: a
// feed whose owner pushes only the signal queue never touches its reference queue, and a spectrum nobody
// queried costs nothing. Once audio ran, the first query works and the pushes allocate nothing.
TEST (FFTProcessor, AFeedIsResidentOnlyWhereAudioOrAQueryWrote)
{
    // Counts the memory pages behind an array that are resident, without reading the array, which
    // could itself bring pages in. mincore wants a page-aligned address, so the inner check also
    // fails if the storage does not start on a page boundary.
    const auto resident = [] (const float* data, int count)
    {
        const auto page = (size_t) sysconf (_SC_PAGESIZE);
        const auto bytes = (size_t) count * sizeof (float);
        // One flag per page, with a partly used last page counted in; mincore reports residency in
        // the lowest bit.
        std::vector<unsigned char> flags ((bytes + page - 1) / page);
        EXPECT_EQ (mincore (const_cast<float*> (data), bytes, flags.data()), 0);
        return (int) std::count_if (flags.begin(), flags.end(), [] (unsigned char f) { return (f & 1) != 0; });
    };

    FFTProcessor p;
    p.prepareToPlay (96000.0, 512);
    ASSERT_EQ (p.fftSize.load(), 16384);
    auto* reference = p.referenceReader.queue.get();
    auto* signal = p.signalReader.queue.get();
    // Checked before any audio: preparing must size the storage without writing to it, since a
    // single write would make a page resident.
    EXPECT_EQ (resident (reference->samples.getRawDataPointer(), reference->samples.size()), 0);
    EXPECT_EQ (resident (signal->samples.getRawDataPointer(), signal->samples.size()), 0);
    EXPECT_EQ (resident (p.spectrum.getRawDataPointer(), p.spectrum.capacity()), 0);

    const auto noise = makeDualMonoNoise (96000, 3);
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        // Declared after the block and the MIDI buffer, so that only copying and pushing are
        // counted.
        AllocationProbe probe;
        // Only whole blocks are pushed: 187 of them, 95744 samples. That is more than the queue
        // can hold, so the allocation check also covers pushes that meet a full queue.
        for (int start = 0; start + 512 <= noise.getNumSamples(); start += 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, noise, ch, start, 512);
            p.process (block, midi);
        }
        EXPECT_EQ (probe.count(), 0);
    }
    EXPECT_EQ (resident (reference->samples.getRawDataPointer(), reference->samples.size()), 0);
    EXPECT_GT (resident (signal->samples.getRawDataPointer(), signal->samples.size()), 0);

    const float* values = p.getMagnitudeSpectrum (200, true);
    float peak = -100.0f;
    for (int i = 0; i < 200; ++i)
        peak = juce::jmax (peak, values[i]);
    EXPECT_GT (peak, 0.0f); // full-scale noise over 16384 bins sums well above 1
    // 200 floats take 800 bytes, so starting on a page boundary they touch a single page.
    EXPECT_EQ (resident (p.spectrum.getRawDataPointer(), p.spectrum.capacity()), 1);
}
#endif

TEST (FFTProcessor, APushThatMeetsASizeChangeIsSkipped)
{
    FFTProcessor p;
    p.prepareToPlay (44100.0, 512);
    auto block = makeRamp (2, 512);
    juce::MidiBuffer midi;

    // Another thread holds the size lock, as setFFTSize does while it resizes the queues.
    juce::WaitableEvent locked, release;
    // The lock has to be held by a second thread: a JUCE critical section is re-entrant, so the
    // test's own thread could take it again and the pushes would go through.
    std::thread holder (
        [&]
        {
            const juce::ScopedLock sl (p.sizeLock);
            locked.signal();
            release.wait (30000);
        });
    // Pushing starts only once the lock is known to be held; otherwise a push could slip in first
    // and be queued.
    ASSERT_TRUE (locked.wait (30000));

    // Both pushes must return at once with nothing queued and no push time set. An audio thread
    // must not wait for a resize, so the block is given up instead.
    p.process (block, midi);
    p.pushInputAndOutput (block, block);
    EXPECT_EQ (p.getNumQueuedSamples(), 0);
    EXPECT_EQ (p.referenceReader.queue->getNumReady(), 0);
    EXPECT_EQ (p.lastPushTime.load(), 0u);

    release.signal();
    holder.join();

    // The skip lasts only as long as the lock is held: the next block is queued as usual.
    p.process (block, midi);
    EXPECT_EQ (p.getNumQueuedSamples(), 512);
}

TEST (FFTProcessor, SizeChangesDuringPushesAndQueriesStayInBounds)
{
    // The sanitizer build turns any access to a resized array into a failure.
    auto shared = MySharedData::getInstance();
    shared->setLiveSampleRate (48000.0f);
    FFTProcessor p;
    p.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    // Each thread counts its completed passes, which lets the main thread tell that a given size
    // really met both of them.
    std::atomic<int> audioPasses { 0 }, renderPasses { 0 };
    std::thread audio (
        [&]
        {
            auto block = makeDualMonoNoise (256, 1);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                p.process (block, midi);
                p.pushInputAndOutput (block, block);
                ++audioPasses;
            }
        });
    std::thread render (
        [&]
        {
            while (! stop.load())
            {
                p.getNumQueuedSamples();
                p.getMagnitudeSpectrum (300, true);
                p.getDifferenceSpectrum (300);
                ++renderPasses;
            }
        });

    // Each size must meet pushes and queries: wait for both threads to pass twice after every change.
    const int sizes[] = { 256, 4096, 1024, 16384, 512, 8192 };
    bool overlapped = true;
    for (int round = 0; round < 60 && overlapped; ++round)
    {
        // Read before the size change. The first pass counted afterwards may have begun under the
        // old size, but the second begins after this reading, so two are awaited.
        const int audioBefore = audioPasses.load(), renderBefore = renderPasses.load();
        p.setFFTSize (sizes[round % 6]);
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (audioPasses.load() < audioBefore + 2 || renderPasses.load() < renderBefore + 2)
        {
            // A deadline turns a deadlock between the threads into a reported failure instead of a
            // test that never ends.
            if (juce::Time::getMillisecondCounter() > deadline)
            {
                ADD_FAILURE() << "round " << round << ": the audio and render threads stopped passing";
                // Leaves the outer loop as well, yet still reaches the stop and the joins below;
                // destroying a thread that was not joined would end the whole program.
                overlapped = false;
                break;
            }
            std::this_thread::yield();
        }
    }

    stop = true;
    audio.join();
    render.join();
    // Sixty rounds go through the six sizes ten times, so the last one set is 8192.
    EXPECT_EQ (p.fftSize.load(), 8192);
}

//==============================================================================
class FFTProcessorSpectrum : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Kept in the fixture so that the shared object, with the rate set here, lives through the
        // whole test. The rate matches the 48000 Hz at which the tests below prepare their
        // processors.
        shared = MySharedData::getInstance();
        shared->setLiveSampleRate (48000.0f);
    }

    std::shared_ptr<MySharedData> shared;
};

TEST_F (FFTProcessorSpectrum, ASinePeaksAtItsMelPosition)
{
    for (const double hz : { 1000.0, 250.0, 6000.0 })
    {
        SCOPED_TRACE ("sine " + std::to_string (hz) + " Hz");
        FFTProcessor p;
        p.prepareToPlay (48000.0, 512);
        feed (p, makeSine (2, 16384, 48000.0, hz, 0.5f), 512);

        const int points = 400;
        const float* values = p.getMagnitudeSpectrum (points, false);
        int peak = 0;
        for (int j = 1; j < points; ++j)
            if (values[j] > values[peak])
                peak = j;

        // The mel conversion gives a position from 0 to 1 across the display, which times the
        // number of points is the index where the peak should be. One point of tolerance allows
        // for rounding to bins and points.
        const float position = convertSpectrumNormalized_Mel (20.0f, 20000.0f, (float) hz) * points;
        EXPECT_NEAR ((float) peak, position, 1.0f);

        // With the log flag the same query gives the base-10 logarithm of the level.
        feed (p, makeSine (2, 16384, 48000.0, hz, 0.5f), 512);
        // The signal was fed again because a query without enough new samples returns the earlier
        // values, which here would be the linear ones.
        const float* logValues = p.getMagnitudeSpectrum (points, true);
        EXPECT_GT (logValues[peak], 1.0f); // a bin of a windowed half-scale sine is in the thousands
    }
}

TEST_F (FFTProcessorSpectrum, TooFewNewSamplesKeepThePreviousResult)
{
    FFTProcessor p;
    p.prepareToPlay (48000.0, 512);
    feed (p, makeSine (2, 8192, 48000.0, 1000.0, 0.5f), 512);
    const float* firstValues = p.getMagnitudeSpectrum (200, true);
    // Copied, because a query returns the processor's own storage: comparing two pointers into it
    // would compare the values with themselves.
    const std::vector<float> first (firstValues, firstValues + 200);

    // 1024 samples are N / 8, not more.
    feed (p, makeDualMonoNoise (1024, 3), 512);
    const float* again = p.getMagnitudeSpectrum (200, true);
    for (int j = 0; j < 200; ++j)
        ASSERT_EQ (again[j], first[(size_t) j]) << "point " << j;
}

TEST_F (FFTProcessorSpectrum, PointsWithoutABinRepeatTheirLeftNeighbour)
{
    FFTProcessor p;
    p.prepareToPlay (48000.0, 512);
    // Set before feeding, since a size change empties the queues.
    p.setFFTSize (256); // bins 187.5 Hz apart: the low points hold no bin
    feed (p, makeDualMonoNoise (4096, 5), 256);
    const float* values = p.getMagnitudeSpectrum (500, false);
    EXPECT_EQ (values[1], values[2]);
    EXPECT_EQ (values[2], values[3]);
    // A point without a bin must not bring in an infinity or a NaN, as averaging over no bins
    // would.
    for (int j = 0; j < 500; ++j)
        ASSERT_TRUE (std::isfinite (values[j])) << "point " << j;
}

TEST_F (FFTProcessorSpectrum, DifferenceSpectrumMeasuresTheGainBetweenInputAndOutput)
{
    FFTProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto input = makeDualMonoNoise (16384, 7);
    auto output = input;
    // Halving the level gives 20 * log10 (0.5) = -6.0206 dB at each frequency, whatever the noise
    // contains.
    output.applyGain (0.5f);
    for (int start = 0; start < 16384; start += 512)
    {
        juce::AudioBuffer<float> in (2, 512), out (2, 512);
        for (int ch = 0; ch < 2; ++ch)
        {
            in.copyFrom (ch, 0, input, ch, start, 512);
            out.copyFrom (ch, 0, output, ch, start, 512);
        }
        p.pushInputAndOutput (in, out);
    }

    // Above 100 Hz every display point holds FFT bins (below, some points have none and stay at 0 on both sides).
    const float* diff = p.getDifferenceSpectrum (300);
    int checked = 0;
    for (int j = 0; j < 300; ++j)
    {
        if (convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) j / 300.0f) < 100.0f)
            continue;
        ASSERT_NEAR (diff[j], -6.0206f, 0.01f) << "point " << j;
        ++checked;
    }
    // Makes sure that the skip above left most of the display to compare.
    EXPECT_GT (checked, 200);
}

TEST_F (FFTProcessorSpectrum, DifferenceWithoutReferenceIsTwentyTimesTheSignalLevel)
{
    // Two processors get the same signal, because a second query on one of them would find too few
    // new samples and would share its result storage with the first.
    FFTProcessor withPair, plain;
    withPair.prepareToPlay (48000.0, 512);
    plain.prepareToPlay (48000.0, 512);
    const auto signal = makeSine (2, 16384, 48000.0, 2000.0, 0.25f);
    feed (withPair, signal, 512); // the signal queue only; the reference stays empty
    feed (plain, signal, 512);

    const float* diff = withPair.getDifferenceSpectrum (250);
    const float* level = plain.getMagnitudeSpectrum (250, true);
    // An empty reference counts as level 0 in the logarithm, so the difference is the signal's
    // base-10 logarithm times 20, which is its level in decibels.
    for (int j = 0; j < 250; ++j)
        ASSERT_NEAR (diff[j], 20.0f * level[j], 1.0e-3f) << "point " << j;
}

//==============================================================================
TEST (AppendToRingBuffer, WritesWrapsAndRamps)
{
    struct Row
    {
        const char* name;
        int ringLength, position, sourceLength;
        float startGain, endGain;
    };
    // The rows cover writes with and without a wrap, start positions outside the ring on either
    // side, and sources as long as the ring or longer. Position 205 in a ring of 100 means 5, and
    // -5 means 95.
    const Row rows[] = {
        { "fits", 100, 10, 20, 1.0f, 1.0f },
        { "wraps", 100, 90, 20, 1.0f, 1.0f },
        { "wraps with ramp", 100, 90, 20, 0.0f, 1.0f },
        { "position past the end", 100, 205, 20, 0.5f, 0.25f },
        { "negative position", 100, -5, 20, 1.0f, 0.0f },
        { "longer than the ring", 10, 3, 25, 0.0f, 1.0f },
        { "exactly the ring", 16, 4, 16, 1.0f, 2.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        juce::AudioBuffer<float> ring (2, row.ringLength);
        ring.clear();
        auto source = makeRamp (2, row.sourceLength);
        // The second channel is negative and shifted by one, so swapped channels would show even
        // at index 0.
        for (int i = 0; i < row.sourceLength; ++i)
            source.setSample (1, i, -(float) (i + 1));

        appendToRingBuffer (ring, row.position, source, row.startGain, row.endGain);

        // Reference: the samples written one by one, wrapping, each with its ramp gain.
        juce::AudioBuffer<float> expected (2, row.ringLength);
        expected.clear();
        // The remainder of a negative number is negative in C++, so the length is added before a
        // second remainder: -5 becomes 95, while 205 becomes 5, then 105, then 5 again.
        const int start = ((row.position % row.ringLength) + row.ringLength) % row.ringLength;
        for (int i = 0; i < row.sourceLength; ++i)
        {
            // The ramp divides by the length, so the end gain is reached one sample after the
            // last: 20 samples from 0 to 1 end at 0.95, and a following block can carry on from 1
            // without repeating a gain.
            const float gain = row.startGain + (float) i * (row.endGain - row.startGain) / (float) row.sourceLength;
            for (int ch = 0; ch < 2; ++ch)
                expected.setSample (ch, (start + i) % row.ringLength, source.getSample (ch, i) * gain);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < row.ringLength; ++i)
                ASSERT_NEAR (ring.getSample (ch, i), expected.getSample (ch, i), 1.0e-4f)
                    << "channel " << ch << " index " << i;
    }
}

TEST (AppendToRingBuffer, HandlesOnlyTheSharedChannelsAndEmptyBuffers)
{
    juce::AudioBuffer<float> ring (1, 100);
    ring.clear();
    auto source = makeRamp (2, 20);
    // The ring has one channel and the source two, so only the first is written. Ten samples fit
    // from 90 to 99 and the other ten go to 0 to 9; index 10 stays untouched.
    appendToRingBuffer (ring, 90, source, 1.0f, 1.0f);
    EXPECT_EQ (ring.getSample (0, 90), 0.0f);
    EXPECT_EQ (ring.getSample (0, 99), 9.0f);
    EXPECT_EQ (ring.getSample (0, 0), 10.0f);
    EXPECT_EQ (ring.getSample (0, 9), 19.0f);
    EXPECT_EQ (ring.getSample (0, 10), 0.0f);

    juce::AudioBuffer<float> empty (2, 0);
    // A position cannot be wrapped into a length of zero, since the remainder would divide by
    // zero, so an empty ring has to be handled first.
    appendToRingBuffer (empty, 3, source, 1.0f, 1.0f); // nothing to write into
    appendToRingBuffer (ring, 50, empty, 1.0f, 1.0f);  // nothing to write
    EXPECT_EQ (ring.getSample (0, 50), 0.0f);
}

// A feed nobody reads fills its queue; from then on a block adds nothing (and is not mixed), and a queue with
// a little room takes the oldest of the block's samples that fit, as the queue's own write does. What a view
// reads later is therefore what it read when every block was mixed.
TEST (FFTProcessor, AFullQueueTakesNothingAndANearlyFullOneTheOldestSamplesThatFit)
{
    FFTProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.setFFTSize (256);
    auto& queue = *p.signalReader.queue;
    // One place of a queue stays free, so these 512 places hold at most 511 samples.
    ASSERT_EQ (queue.getTotalSize(), 512);
    juce::MidiBuffer midi;

    auto first = makeRamp (2, 500);
    // 500 samples are more than N - 1, so the newest 255 are taken: indices 245 to 499.
    p.process (first, midi); // 255 (N - 1) queued
    auto second = makeRamp (2, 200);
    // Each block gets its own gain, so a value read later tells which block it came from as well
    // as which sample.
    second.applyGain (-1.0f);
    p.process (second, midi); // 200 more: 455 of 511
    auto third = makeRamp (2, 200);
    third.applyGain (2.0f);
    p.process (third, midi); // 56 fit: the block's first 56
    // These blocks are scaled by 100, so a sample let in by mistake would stand out among the
    // values checked below.
    for (int k = 0; k < 5; ++k)
    {
        auto more = makeRamp (2, 200);
        more.applyGain (100.0f);
        p.process (more, midi); // full: nothing
    }
    auto reference = makeRamp (2, 400), output = makeRamp (2, 400);
    // The two queues are filled independently: the full signal queue refuses the output while the
    // empty reference queue takes the input.
    p.pushInputAndOutput (reference, output);

    const auto values = drain (queue);
    ASSERT_EQ (values.size(), 511u);
    EXPECT_EQ (values[0], 245.0f);
    EXPECT_EQ (values[254], 499.0f);
    EXPECT_EQ (values[255], -0.0f);
    // The second block ends at 255 + 200 - 1 = 454 with its index 199 negated. The third starts at
    // 455, and its sample 55, doubled to 110, fills the last place.
    EXPECT_EQ (values[454], -199.0f);
    EXPECT_EQ (values[455], 0.0f);
    EXPECT_EQ (values[510], 110.0f);
    // The reference queue was empty: it took the newest 400 of the input.
    const auto referenceValues = drain (*p.referenceReader.queue);
    ASSERT_EQ (referenceValues.size(), 400u);
    EXPECT_EQ (referenceValues.back(), 399.0f);

    // Read, it takes blocks again.
    auto after = makeRamp (2, 100);
    p.process (after, midi);
    EXPECT_EQ (drain (queue).size(), 100u);
}
