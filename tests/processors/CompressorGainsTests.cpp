/*
 * Feeds the same detector blocks to the processor's computeGains and to a reference gain computer,
 * then compares the gains sample by sample and the history points one by one. The reference reads
 * its settings from the processor under test, so a setting is made once, before both calls, and
 * holds for the whole block. Windows, envelopes and history carry over from block to block, so the
 * two must start from equal state and see the same blocks in the same order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "dsp/dynamics/GainCurve.h"
#include "support/CompressorTestSupport.h"
#include "support/ProgrammeSignal.h"

// The compressor's gains are what its earlier gain computer gave (kept below as it was: the envelope
// stepped sample by sample, the level maths run per 16-sample run), within 1e-5, over a programme with
// the threshold, attack and release moving, in every mode, with peak or RMS detection, automatic release
// and stereo link; and so is the gain history the graph draws.
namespace
{
using P = CompressorProcessor;

/** The gain computer as it was: one run of 16 samples at a time, the envelope stepped sample by sample. */
class EarlierGainComputer
{
public:
    // compute writes each block from index 0 without resizing, so a block may hold at most 4096
    // samples; the longest one the test makes is 300 + 37 x 6 = 522.
    std::array<std::vector<float>, 2> gains { std::vector<float> (4096), std::vector<float> (4096) };
    float gainHistory = 0.0f;
    int historyTick = 0;
    // Linear gains, turned into decibels where the test compares them.
    std::vector<float> historyPoints;

    /** Takes in silence as the compressor's detector did while its set-up settled (runs of 16 samples),
        so both windows sum their squares in the same stretches: at silence the automatic release reads
        whether the sum is exactly 0. */
    void takeSilence (double rate, int numSamples)
    {
        const float zeros[16] {};
        for (auto& window : windows)
        {
            // One millisecond, 48 samples at 48 kHz. compute sets the same length, so it goes on
            // with the window filled here.
            window.setWindowLength (juce::jmax (1, (int) (rate / 1000.0)));
            for (int done = 0; done < numSamples; done += 16)
                window.pushBlockAndScanPeak (zeros, std::min (16, numSamples - done));
        }
    }

    // Overwrites the gains for one two-channel block and moves the carried state on. Runs start
    // afresh with each block, so 300 samples make 18 runs of 16 and one of 12, and the level is
    // read once per run, after its last sample has gone in.
    void compute (CompressorProcessor& c, const juce::AudioBuffer<float>& detector, double rate)
    {
        constexpr int chunkLength = 16;
        const int windowLength = juce::jmax (1, (int) (rate / 1000.0));
        const bool peaks = c.params[P::usePeakIndex]->getCurrentValue() != 0.0f;
        const bool autoReleaseOn = c.params[P::autoReleaseIndex]->getCurrentValue() != 0.0f;
        const float t = c.params[P::thresholdIndex]->getCurrentValue();
        const float r = c.params[P::ratioIndex]->getCurrentValue();
        const float link = c.params[P::stereoLinkIndex]->getCurrentValueNormalised();
        const auto mode = c.compressorMode.load();
        // The share of the distance to the level that is left after one sample. At 48 kHz and 5 ms
        // it is exp (-1 / 240), about 0.9958.
        const double attackCoeff = std::exp ((-1.0 / rate)
                                             * (double) (1000.0f / c.params[P::attackIndex]->getCurrentValue()));
        // Not const, since automatic release replaces it run by run. A run with an RMS of 0 keeps
        // the last value, which for the second channel can come from the first.
        double releaseCoeff = std::exp ((-1.0 / rate)
                                        * (double) (1000.0f / c.params[P::releaseIndex]->getCurrentValue()));
        const auto curve = GainCurve::make (mode, t, r, c.params[P::kneeIndex]->getCurrentValue());
        const bool quietIsUnity = mode == CompressorMode::compressDown || mode == CompressorMode::expandUp;
        const float quietDb = curve.kneeWidth > 0.1f ? t - (curve.kneeWidth - 0.1f) : t;
        // Levels under the knee have a gain of 1 in these two modes, so a quiet run can skip the
        // curve; 0.999 puts the limit just below the edge. With a threshold of -20 dB and a knee
        // width of 6, the edge is -25.9 dB and the limit about 0.051. In the other modes -1 turns
        // the shortcut off, as highest starts at 0.
        const double quietLevel = quietIsUnity ? 0.999 * std::pow (10.0, (double) quietDb / 20.0) : -1.0;
        const float pointSamples = juce::jmax (1.0f, (float) rate / 100.0f);

        const int n = detector.getNumSamples();
        const bool linked = link > 0.0f;
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& window = windows[(size_t) ch];
            window.setWindowLength (windowLength);
            const float* x = detector.getReadPointer (ch);
            const float* d0 = detector.getReadPointer (0);
            const float* d1 = linked ? detector.getReadPointer (1) : d0;
            // Serves twice: it first holds the linked detector signal for the window to read, then
            // the gains of the same run overwrite it.
            float* g = gains[(size_t) ch].data();

            for (int start = 0; start < n; start += chunkLength)
            {
                const int end = juce::jmin (n, start + chunkLength);
                // With link 0.5 and samples 0.2 and -0.6, the first channel gets 0.5 x 0.6 + 0.5 x
                // 0.2 = 0.4.
                for (int i = start; i < end; ++i)
                    g[i] = linked ? link * juce::jmax (std::abs (d0[i]), std::abs (d1[i])) + (1.0f - link) * x[i]
                                  : x[i];
                window.pushBlockAndScanPeak (g + start, end - start);
                const float rms = window.getRMS();
                const float peak = window.getPeak();
                const float level = peaks ? peak : rms;
                if (autoReleaseOn && rms > 0.0f)
                {
                    // A steady sine has a peak to RMS ratio of about 1.414, which gives 28.3 ms;
                    // the further peaks stand out, the longer the release. The check above keeps
                    // silence from dividing by 0.
                    const float releaseMs = juce::jlimit (0.005f, 5000.0f, 20.0f * peak / rms);
                    releaseCoeff = (double) std::exp ((-1.0f / (float) rate) * (1000.0f / releaseMs));
                }

                double e = envelope[(size_t) ch];
                double coefficient = 0.0;
                // One choice serves the whole run: the coefficient lies between 0 and 1, so the
                // envelope nears the level without crossing it and the comparison would come out
                // the same at each sample.
                if (mode == CompressorMode::compressDown || mode == CompressorMode::expandUp)
                    coefficient = level > e ? attackCoeff : releaseCoeff;
                else if (mode == CompressorMode::compressUp || mode == CompressorMode::expandDown)
                    coefficient = level < e ? attackCoeff : releaseCoeff;

                double followed[chunkLength];
                double highest = 0.0;
                for (int i = 0; i < end - start; ++i)
                {
                    // From 0 towards a level of 1 with the 5 ms coefficient, 16 steps reach about
                    // 0.064.
                    e = level + coefficient * (e - level);
                    followed[i] = e;
                    highest = std::max (highest, e);
                }
                if (highest < quietLevel)
                    juce::FloatVectorOperations::fill (g + start, 1.0f, end - start);
                else
                    curve.linearGains (followed, g + start, end - start, quietLevel);

                // The history follows the first channel alone.
                if (ch == 0)
                {
                    const int ticks = juce::jmax (1, (int) pointSamples);
                    const float keep = pointSamples - 1.0f, scale = 1.0f / pointSamples;
                    for (int i = start; i < end; ++i)
                    {
                        // At 48 kHz the tick runs from 0 to 479 and returns to 0 on every 480th
                        // sample, across block edges too.
                        historyTick = historyTick + 1 < ticks ? historyTick + 1 : (historyTick + 1) % ticks;
                        // Drops to a lower gain at once but climbs slowly, so short dips stay
                        // visible: from 0.5 with a gain of 1, one sample gives (0.5 x 479 + 1) /
                        // 480, about 0.501.
                        gainHistory = gainHistory > g[i] ? g[i] : (gainHistory * keep + g[i]) * scale;
                        if (historyTick == 0)
                            historyPoints.push_back (gainHistory);
                    }
                }
                // Rounded to float between runs; carrying the double over would shift later gains
                // slightly.
                envelope[(size_t) ch] = (float) e;
            }
        }
    }

private:
    std::array<SlidingWindowAnalyser, 2> windows { SlidingWindowAnalyser (1024), SlidingWindowAnalyser (1024) };
    std::array<float, 2> envelope {};
};

TEST (CompressorGains, EqualTheEarlierGainComputerOverAProgrammeWithMovingSettings)
{
    struct Row
    {
        const char* name;
        int mode;
        bool peak, autoRelease;
        float link, knee;
    };
    const Row rows[] = {
        { "compress down, RMS, soft knee", 0, false, false, 0.0f, 0.5f },
        { "compress down, peak, hard knee, linked", 0, true, false, 100.0f, 0.0f },
        { "compress down, automatic release, half linked", 0, false, true, 50.0f, 0.25f },
        { "compress up", 1, false, false, 0.0f, 0.5f },
        { "expand down, peak", 2, true, false, 0.0f, 0.5f },
        { "expand up, automatic release", 3, false, true, 0.0f, 0.0f },
    };
    const double rate = 48000.0;
    const auto programme = ProgrammeSignal::make (rate, -14.0f);
    const int length = programme.getNumSamples() / 2; // a bar: kick, snare, hats, bass and chord

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto c = makeCompressor (rate, 512);
        c->setCompressorMode (row.mode);
        setParam (*c, P::usePeakIndex, row.peak ? 1.0f : 0.0f);
        setParam (*c, P::autoReleaseIndex, row.autoRelease ? 1.0f : 0.0f);
        setParam (*c, P::stereoLinkIndex, row.link);
        setParam (*c, P::kneeIndex, row.knee);
        setParam (*c, P::attackIndex, 5.0f);
        setParam (*c, P::releaseIndex, 120.0f);
        setTransportPlaying (*c, true);

        // Both start from the same (settled) envelopes, windows and history.
        EarlierGainComputer earlier;
        earlier.takeSilence (rate, (int) (rate * 0.25));
        // The reference starts with zero envelopes, tick and history, so the processor's are set
        // to match. Emptying the queue drops points left from the set-up, which would upset the
        // count below.
        for (int ch = 0; ch < 2; ++ch)
            c->envelope[(size_t) ch] = 0.0f;
        c->historyTick = 0;
        c->gainHistory = 0.0f;
        c->gainHistoryQueue->fifo.reset();

        double worst = 0.0;
        int block = 0;
        for (int start = 0; start < length; ++block)
        {
            // Odd block lengths, and the threshold sweeping down from 0 dB, the attack and release moving.
            const int n = juce::jmin (length - start, 300 + 37 * (block % 7));
            setParam (*c, P::thresholdIndex, -40.0f * (float) start / (float) length);
            setParam (*c, P::attackIndex, 1.0f + (float) (block % 5) * 4.0f);
            setParam (*c, P::releaseIndex, 40.0f + (float) (block % 3) * 150.0f);

            juce::AudioBuffer<float> detector (2, n);
            for (int ch = 0; ch < 2; ++ch)
                detector.copyFrom (ch, 0, programme, ch, start, n);

            c->computeGains (detector);
            earlier.compute (*c, detector, rate);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const double expected = earlier.gains[(size_t) ch][(size_t) i];
                    const double actual = c->getChannelGains (ch)[i];
                    // Relative to the expected gain, so a gain of 0.1 must match within 1e-6.
                    worst = std::max (worst, std::abs (actual - expected) / expected);
                }
            start += n;
        }
        EXPECT_LE (worst, 1.0e-5);

        // The gain history, one point per 480 samples.
        const int points = c->gainHistoryQueue->getNumReady();
        // Stops the row on a mismatch, since the loop below indexes both lists by this count.
        ASSERT_EQ (points, (int) earlier.historyPoints.size());
        std::vector<float> feed ((size_t) points);
        c->gainHistoryQueue->readSamples (feed.data(), points);
        for (int k = 0; k < points; ++k)
        {
            // The queue holds decibels, so the reference is converted the same way. A history of 0
            // gives minus infinity, which becomes -100 and then -60.
            const float earlierDb = juce::jlimit (
                -60.0f, 60.0f, juce::jmax (-100.0f, 20.0f * std::log10 (earlier.historyPoints[(size_t) k])));
            EXPECT_NEAR (feed[(size_t) k], earlierDb, 1.0e-4) << "point " << k;
        }
    }
}
} // namespace
