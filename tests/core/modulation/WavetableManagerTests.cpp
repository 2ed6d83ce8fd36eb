/*
 * Checks the wavetable code at two depths. Some tests drive the manager that getInstance hands
 * out: request a table, start its render thread, pump the message loop until the table is
 * published, then look it up. The others call the static render functions on a local grid and
 * compare samples or spectrum with values worked out here. The manager is shared by the tests of
 * one process, so its published tables and running thread carry over from test to test, and the
 * order of the tests matters.
 */
#include <gtest/gtest.h>

#include "support/BusyMachine.h"
#include "support/TestSupport.h"
#include "core/modulation/WavetableManager.h"
#include <cmath>
#include <complex>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Magnitude of one bin of a 2048-point frame.
double binMagnitude (const float* frame, int bin)
{
    std::complex<double> sum = 0.0;
    for (int i = 0; i < 2048; ++i)
        sum += (double) frame[i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * bin * i / 2048.0);
    return std::abs (sum) / 1024.0;
}

juce::File writeWav (const juce::File& folder, const juce::String& name, int numSamples)
{
    auto file = folder.getChildFile (name);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
    // A successful createWriterFor takes over the stream, so the unique_ptr must let go of it or
    // it would be deleted twice. When no writer is made, the stream is still owned here and is
    // deleted on return.
    if (writer != nullptr)
        stream.release();
    juce::AudioBuffer<float> buffer (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, 0.5f * std::sin ((float) i * 0.01f));
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    return file;
}
} // namespace

TEST (WavetableManager, DefaultTableIsOneFrameOfSineAtEveryLevel)
{
    auto manager = WavetableManager::getInstance();
    EXPECT_EQ (manager, WavetableManager::getInstance());
    // Nothing has rendered this table yet, so the lookup falls back to the default table instead
    // of returning null.
    auto table = manager->findTable ("ALG_2");
    ASSERT_EQ (table, manager->getDefaultTable());
    EXPECT_TRUE (table->isUsable());
    EXPECT_EQ (table->samplesPerFrame, 2048);
    EXPECT_EQ (table->numFrames, 1);
    for (int level = 0; level < WavetableGrid::numLevels; ++level)
        for (int i : { 0, 512, 1000, 2047 })
            EXPECT_NEAR (table->getFrame (level, 0)[i], std::sin (twoPi * (float) i / 2048.0f), 1.0e-6f)
                << "level " << level;
}

TEST (WavetableManager, RequestsAreQueuedOnceAndPublishedOnce)
{
    auto manager = WavetableManager::getInstance();
    // Needs a manager whose thread has not been started and for which table 3 has not been
    // published. The second request finds the first one waiting, so the queue stays at one.
    manager->requestAlgorithmTable (3);
    manager->requestAlgorithmTable (3);
    EXPECT_EQ (manager->getQueueLength(), 1);
    EXPECT_FALSE (manager->isThreadRunning()); // only startWhenSafe starts it, from the message thread

    std::shared_ptr<const WavetableGrid> viaAudioPath;
    // The lookup succeeds before the table exists and hands out the default sine, so a caller has
    // something to play meanwhile.
    ASSERT_TRUE (manager->tryFindAlgorithmTable (3, viaAudioPath));
    EXPECT_EQ (viaAudioPath, manager->getDefaultTable());

    // The counter belongs to the shared manager and may not be zero here, so the test measures its
    // growth. Two requests and two starts must still add exactly one.
    const auto countBefore = manager->getPublishCount();
    manager->startWhenSafe();
    manager->startWhenSafe();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return manager->isPublished ("ALG_3"); }, 60000));
    EXPECT_TRUE (manager->isThreadRunning());
    EXPECT_EQ (manager->getPublishCount(), countBefore + 1);

    auto table = manager->findTable ("ALG_3");
    EXPECT_TRUE (table->isUsable());
    EXPECT_EQ (table->numFrames, 65);
    ASSERT_TRUE (manager->tryFindAlgorithmTable (3, viaAudioPath));
    EXPECT_EQ (viaAudioPath, table);

    manager->requestAlgorithmTable (3); // already published: nothing queued
    EXPECT_EQ (manager->getQueueLength(), 0);
}

TEST (WavetableManager, BasicWaves)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    struct Row
    {
        int type;
        float theta;
        float expected;
    };
    // Type 9 has no wave of its own and gives the sine's value. Types 1 and 2 are opposite in sign
    // at a quarter turn. For type 4, theta equal to pi already belongs to the negative half.
    const Row rows[] = {
        { 0, pi / 2, 1 }, { 9, pi / 2, 1 }, { 1, 0, 0 },           { 1, pi / 2, -0.5f }, { 2, pi / 2, 0.5f },
        { 3, 0, 0 },      { 3, pi / 2, 1 }, { 3, 3 * pi / 2, -1 }, { 4, 0.1f, 1 },       { 4, pi, -1 },
    };
    for (auto& row : rows)
        EXPECT_NEAR (WavetableManager::basicWave (row.type, row.theta), row.expected, 1.0e-5f)
            << "type " << row.type << " theta " << row.theta;

    for (int i = 0; i < 100; ++i)
    {
        const float noise = WavetableManager::basicWave (5, 1.0f);
        ASSERT_TRUE (noise >= -1.0f && noise < 1.0f);
    }
}

TEST (WavetableManager, AlgorithmTableFramesAndBandLimits)
{
    WavetableGrid grid;
    WavetableManager::renderAlgorithmTable (grid, 0);
    // The render function is called directly here, without the manager, so the test marks the grid
    // ready itself before asking whether it is usable.
    grid.ready = true;
    ASSERT_TRUE (grid.isUsable());
    EXPECT_EQ (grid.numFrames, 65);
    EXPECT_EQ (grid.samplesPerFrame, 2048);

    // Frame 32 is the plain sine; frames 0 and 64 are bent by skew -1 and +1 (and lose their DC).
    auto bent = [] (float phi, float skew) { return std::sin (phi + skew * std::cos (phi)); };
    // The mean of a bent sine is not zero: it is about -0.44 for skew -1 and +0.44 for skew +1.
    // The table has that offset removed, so it must be subtracted from the expected samples too.
    double meanDown = 0.0, meanUp = 0.0;
    for (int j = 0; j < 2048; ++j)
    {
        meanDown += bent ((float) j / 2048.0f * twoPi, -1.0f) / 2048.0;
        meanUp += bent ((float) j / 2048.0f * twoPi, 1.0f) / 2048.0;
    }
    for (int j : { 100, 700, 1500 })
    {
        const float phi = (float) j / 2048.0f * twoPi;
        EXPECT_NEAR (grid.getFrame (0, 32)[j], std::sin (phi), 1.0e-4f) << "j " << j;
        EXPECT_NEAR (grid.getFrame (0, 0)[j], bent (phi, -1.0f) - meanDown, 2.0e-3f) << "j " << j;
        EXPECT_NEAR (grid.getFrame (0, 64)[j], bent (phi, 1.0f) - meanUp, 2.0e-3f) << "j " << j;
    }

    // Every level of a square table: no DC, no Nyquist; level 10 keeps only bins 1 to 4.
    WavetableManager::renderAlgorithmTable (grid, 4);
    for (int level = 0; level < WavetableGrid::numLevels; ++level)
    {
        SCOPED_TRACE (testing::Message() << "level " << level);
        const float* frame = grid.getFrame (level, 40);
        // The plain sum is the DC bin and the sum with alternating signs is the Nyquist bin, 1024.
        // Dividing each by 2048 gives the mean level at that frequency.
        double sum = 0.0, alternating = 0.0;
        for (int i = 0; i < 2048; ++i)
        {
            sum += frame[i];
            alternating += (i % 2 == 0 ? 1.0 : -1.0) * frame[i];
        }
        EXPECT_NEAR (sum / 2048.0, 0.0, 1.0e-4);
        EXPECT_NEAR (alternating / 2048.0, 0.0, 1.0e-4);
    }
    const float* top = grid.getFrame (10, 32);
    EXPECT_GT (binMagnitude (top, 1), 1.0); // the square's fundamental, 4 / pi
    EXPECT_NEAR (binMagnitude (top, 3), 4.0 / (3.0 * juce::MathConstants<double>::pi) * 0.5,
                 0.05); // half-way down the fade
    // These are odd bins, where an unfiltered square has energy: 4 / (5 pi), about 0.25, at bin 5
    // and about 0.013 at bin 101. Values below 0.001 therefore show the band limit at work.
    for (int bin : { 5, 7, 9, 101 })
        EXPECT_LT (binMagnitude (top, bin), 1.0e-3) << "bin " << bin;
    // An unfiltered square has roughly 0.0025 at bin 511 and 0.0022 at bin 577, both above the
    // threshold. The pair thus places the upper limit of level 1 between them.
    const float* level1 = grid.getFrame (1, 32);
    EXPECT_GT (binMagnitude (level1, 511), 1.0e-3);
    EXPECT_LT (binMagnitude (level1, 577), 1.0e-3);
}

TEST (WavetableManager, TablesFromAudioFiles)
{
    // Used for its unique path, which is then made into a directory.
    juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    ASSERT_TRUE (folder.createDirectory());

    struct Row
    {
        int numSamples;
        int frames;
    };
    // Frames are whole blocks of 2048 samples: 5000 samples give 2 and the remaining 904 are
    // dropped, 600000 would give 292 but stop at 256, and 1000 do not fill one, so the default
    // sine is used.
    const Row rows[] = { { 5000, 2 }, { 600000, 256 }, { 1000, 1 } };
    for (auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.numSamples << " samples");
        const auto file = writeWav (folder, juce::String (row.numSamples) + ".wav", row.numSamples);
        WavetableGrid grid;
        WavetableManager::renderFromAudioFile (grid, file.getFullPathName());
        grid.ready = true;
        EXPECT_EQ (grid.numFrames, row.frames);
        // Sample 5 of frame 1 is sample 2048 + 5 = 2053 of the file, about 0.497. It shows that
        // frames follow each other without a gap and that the level of 0.5 is not normalised.
        if (row.numSamples >= 2048)
            EXPECT_NEAR (grid.getFrame (0, 1)[5], 0.5f * std::sin (2053.0f * 0.01f), 1.0e-3f);
        else
            EXPECT_NEAR (grid.getFrame (0, 0)[512], 1.0f, 1.0e-6f); // the sine table
    }

    WavetableGrid missing;
    WavetableManager::renderFromAudioFile (missing, folder.getChildFile ("none.wav").getFullPathName());
    EXPECT_EQ (missing.numFrames, 1);
    // The file 5000.wav would give two frames, so a single frame shows that the relative path was
    // not loaded and the sine was used, as for a missing file.
    WavetableGrid relative;
    WavetableManager::renderFromAudioFile (relative, "../5000.wav");
    EXPECT_EQ (relative.numFrames, 1);
    folder.deleteRecursively();
}

// The framework's shutdown (the program's quit, or a host letting the last instance go) stops the render thread,
// also while it renders, on a machine that gives it a core only now and then: the shutdown waits for it and kills
// nothing (a killed thread ends the program). A later use starts the thread again.
TEST (WavetableManager, ShutdownWaitsForTheRenderThreadAndKillsNothing)
{
    auto manager = WavetableManager::getInstance();
    manager->startWhenSafe();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return manager->isThreadRunning(); }));

    for (const int table : { 4, -1 }) // rendering, then idle
    {
        SCOPED_TRACE (table);
        if (table >= 0)
            manager->requestAlgorithmTable (table);

        // Lives to the end of the pass, so both the shutdown and the restart run under load. The
        // count of holds below proves that the load really acted; without it a pass would say
        // little.
        BusyMachine busy (1500);
        juce::DeletedAtShutdown::deleteAll();
        EXPECT_FALSE (manager->isThreadRunning());
        EXPECT_GT (busy.getHoldsSent(), 0);

        // Restarting here checks the later use and also gives the second pass a running thread to
        // stop.
        manager->startWhenSafe();
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return manager->isThreadRunning(); }));
    }
}
