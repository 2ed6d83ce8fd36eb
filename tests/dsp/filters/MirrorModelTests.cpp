#include "dsp/analysis/SpectrumRange.h"
#include "dsp/filters/MirrorSVF.h"
#include "dsp/filters/SkewedMirror.h"
#include "support/FilterMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <tuple>

namespace
{
constexpr double rate = 44100.0;

std::unique_ptr<FilterTopology> makeMirror (bool skewed)
{
    if (skewed)
        return std::make_unique<SkewedMirror>();
    return std::make_unique<MirrorSVF>();
}

const char* nameOf (bool skewed)
{
    return skewed ? "SkewedMirror" : "MirrorSVF";
}

float melPosition (float hz)
{
    return convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz);
}

double drawnDb (FilterTopology& model, double hz)
{
    return 20.0 * std::log10 (std::max (1.0e-12, (double) model.getMagnitudeForFrequency ((float) hz, (float) rate)));
}

/** The frequencies of the two largest local maxima of the drawn response (a fine log grid). */
std::pair<double, double> twoDrawnPeaks (FilterTopology& model)
{
    const auto grid = logSpacedFrequencies (20.0, 20000.0, 4000);
    std::vector<std::pair<double, double>> peaks;
    for (size_t i = 1; i + 1 < grid.size(); ++i)
    {
        const auto here = drawnDb (model, grid[i]);
        if (here > drawnDb (model, grid[i - 1]) && here >= drawnDb (model, grid[i + 1]))
            peaks.push_back ({ here, grid[i] });
    }
    std::sort (peaks.rbegin(), peaks.rend());
    if (peaks.size() < 2)
        return { 0.0, 0.0 };
    return { std::min (peaks[0].second, peaks[1].second), std::max (peaks[0].second, peaks[1].second) };
}
} // namespace

TEST (MirrorModels, HeardMatchesDrawnAcrossModesAndSettings)
{
    struct Case
    {
        int mode;
        float cutoff, second, centre, slope;
    };
    const Case cases[] = {
        { 1, 1000.0f, 0.707f, 50.0f, 12.0f }, { 1, 3000.0f, 4.0f, 30.0f, 48.0f },  { 2, 500.0f, 2.0f, 70.0f, 18.0f },
        { 3, 2000.0f, 5.0f, 50.0f, 24.0f },   { 4, 1500.0f, 10.0f, 40.0f, 12.0f }, { 5, 300.0f, 12.0f, 50.0f, 30.0f },
        { 6, 4000.0f, -9.0f, 60.0f, 12.0f },  { 7, 800.0f, 15.0f, 50.0f, 60.0f },  { 7, 2500.0f, -18.0f, 25.0f, 96.0f },
        { 9, 1200.0f, 3.0f, 50.0f, 36.0f },   { 11, 900.0f, 6.0f, 75.0f, 24.0f },
    };
    const auto frequencies = logSpacedFrequencies (30.0, 15000.0, 14);

    for (auto skewed : { false, true })
        for (const auto& c : cases)
        {
            auto model = makeMirror (skewed);
            setUpFilter (*model, rate, c.mode, c.cutoff, c.second, c.centre, c.slope);
            const auto label = std::string (nameOf (skewed)) + " mode " + std::to_string (c.mode) + " cutoff "
                               + std::to_string (c.cutoff) + " second " + std::to_string (c.second) + " slope "
                               + std::to_string (c.slope);
            expectHeardMatchesDrawn (*model, rate, frequencies, 0.5, label, 0.01f, -60.0);
        }
}

TEST (MirrorModels, CutoffAtTheCentrePutsBothSidesTogether)
{
    // With the centre at 50 % and the cutoff at the mel midpoint, low-pass plus high-pass at one frequency
    // notches that frequency and passes the rest.
    const auto low = melPosition (20.0f);
    const auto top = melPosition (0.49f * (float) rate);
    const auto midpointHz = convertSpectrumFullRange_Mel (20.0f, 20000.0f, 0.5f * (low + top));

    MirrorSVF model;
    setUpFilter (model, rate, 1, midpointHz, 0.707f, 50.0f, 12.0f);

    EXPECT_LT (measureSineGainDb (model, rate, midpointHz), -30.0);
    EXPECT_NEAR (measureSineGainDb (model, rate, midpointHz / 8.0), 0.0, 0.5);
    EXPECT_NEAR (measureSineGainDb (model, rate, midpointHz * 8.0), 0.0, 0.5);
}

TEST (MirrorModels, RaisingTheCutoffLowersTheMirroredSideByTheSameMelDistance)
{
    const auto low = melPosition (20.0f);
    const auto top = melPosition (0.49f * (float) rate);

    // Pairs whose mirror stays inside the range (the mirror is pinned to its ends otherwise).
    const std::pair<float, float> cases[] = { { 35.0f, 100.0f },  { 35.0f, 700.0f }, { 50.0f, 300.0f },
                                              { 50.0f, 5000.0f }, { 65.0f, 800.0f }, { 75.0f, 3000.0f } };
    for (auto [centrePercent, cutoff] : cases)
    {
        SCOPED_TRACE ("centre " + std::to_string (centrePercent) + " %, cutoff " + std::to_string (cutoff));
        MirrorSVF model;
        setUpFilter (model, rate, 3, cutoff, 9.0f, centrePercent, 12.0f);

        const auto [lowPeak, highPeak] = twoDrawnPeaks (model);
        ASSERT_GT (lowPeak, 0.0);
        const auto centre = (top - low) * centrePercent / 100.0f + low;
        EXPECT_NEAR (melPosition ((float) lowPeak) + melPosition ((float) highPeak), 2.0f * centre, 0.01f);
    }
}

TEST (MirrorModels, SkewedMirrorWithTheCutoffAtTwentyHertzHearsOnlyTheCutoffSide)
{
    // High-pass at 20 Hz on the cutoff side, low-pass near the top on the mirrored side: only the first is heard,
    // so 1 kHz passes at unity (the plain mirror sums both sides there).
    SkewedMirror skewed;
    setUpFilter (skewed, rate, 2, 20.0f, 0.707f, 50.0f, 12.0f);
    EXPECT_NEAR (measureSineGainDb (skewed, rate, 1000.0), 0.0, 0.2);

    MirrorSVF plain;
    setUpFilter (plain, rate, 2, 20.0f, 0.707f, 50.0f, 12.0f);
    EXPECT_GT (measureSineGainDb (plain, rate, 1000.0), 4.0);
}

TEST (MirrorModels, NotchDepthFollowsTheResonance)
{
    // Compensation 1 - 10^(-0.12 x resonance): about 0.003 at 0.01 (almost no notch), 0.94 at 10 (deep notches).
    for (auto [resonance, lowestDb, highestDb] :
         { std::tuple { 0.01f, -0.3, 0.1 }, std::tuple { 10.0f, -200.0, -15.0 } })
    {
        SCOPED_TRACE ("resonance " + std::to_string (resonance));
        MirrorSVF model;
        setUpFilter (model, rate, 4, 3000.0f, resonance, 50.0f, 12.0f);
        const auto atCutoff = measureSineGainDb (model, rate, 3000.0);
        EXPECT_GE (atCutoff, lowestDb);
        EXPECT_LE (atCutoff, highestDb);
    }
}

TEST (MirrorModels, BoostIsReadInDecibelsByBothModels)
{
    // Boost 0 leaves a shelf flat; +-24 dB stays within +-24 dB in total (the skewed model used to turn +24 dB into
    // about +92 dB), and a larger boost never lowers the shelf.
    for (auto skewed : { false, true })
        for (auto mode : { 5, 6 })
        {
            const auto probeHz = mode == 5 ? 40.0 : 15000.0;
            double previous = -1000.0;
            for (auto boost : { -24.0f, -12.0f, 0.0f, 12.0f, 24.0f })
            {
                SCOPED_TRACE (std::string (nameOf (skewed)) + " mode " + std::to_string (mode) + " boost "
                              + std::to_string (boost));
                auto model = makeMirror (skewed);
                setUpFilter (*model, rate, mode, 1000.0f, boost, 50.0f, 12.0f);
                const auto gain = measureSineGainDb (*model, rate, probeHz);

                if (boost == 0.0f)
                {
                    EXPECT_NEAR (gain, 0.0, 0.05);
                }
                EXPECT_LE (std::abs (gain), 24.5);
                EXPECT_GE (gain, previous - 0.05);
                previous = gain;
            }
        }
}

TEST (MirrorModels, NonFiniteOutputResetsTheStates)
{
    for (auto skewed : { false, true })
    {
        SCOPED_TRACE (nameOf (skewed));
        auto model = makeMirror (skewed);
        setUpFilter (*model, rate, 1, 1000.0f, 0.707f, 50.0f, 24.0f);

        EXPECT_EQ (model->processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
        // Cleared states: the next sample is filtered from rest, as by a fresh model.
        auto fresh = makeMirror (skewed);
        setUpFilter (*fresh, rate, 1, 1000.0f, 0.707f, 50.0f, 24.0f);
        for (int i = 0; i < 64; ++i)
            EXPECT_FLOAT_EQ (model->processSample (0.25f), fresh->processSample (0.25f));
    }
}
