// The models built from plain second-order sections: BiquadFilter, MultiPeakFilter and FormantFilter.

#include "dsp/filters/BiquadFilter.h"
#include "dsp/filters/FormantFilter.h"
#include "dsp/filters/MultiPeakFilter.h"
#include "support/FilterMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

namespace
{
constexpr double rate = 44100.0;

double drawnDb (FilterTopology& model, double hz)
{
    return 20.0 * std::log10 (std::max (1.0e-12, (double) model.getMagnitudeForFrequency ((float) hz, (float) rate)));
}

std::string argsLabel (const char* model, int mode, float a, float b, float c, float d)
{
    return std::string (model) + " mode " + std::to_string (mode) + " (" + std::to_string (a) + ", "
           + std::to_string (b) + ", " + std::to_string (c) + ", " + std::to_string (d) + ")";
}
} // namespace

//==============================================================================
TEST (BiquadFilter, SlopeGivesOneSectionPerTwelveDecibels)
{
    const std::pair<float, int> cases[] = { { 12.0f, 1 }, { 24.0f, 2 }, { 30.0f, 3 }, { 48.0f, 4 }, { 96.0f, 8 } };
    for (auto [slope, sections] : cases)
    {
        SCOPED_TRACE ("slope " + std::to_string (slope));
        BiquadFilter model;
        setUpFilter (model, rate, 1, 1000.0f, 0.707f, 0.0f, slope);
        EXPECT_EQ (model.getNumActiveSections(), sections);
    }
}

TEST (BiquadFilter, FractionalSlopeSoundsRoundedUpAndDrawsBetweenSectionCounts)
{
    // 30 dB per octave is 2.5 sections: three are heard, the curve lies halfway between two and three.
    BiquadFilter one, fractional;
    setUpFilter (one, rate, 1, 1000.0f, 0.707f, 0.0f, 12.0f);
    setUpFilter (fractional, rate, 1, 1000.0f, 0.707f, 0.0f, 30.0f);

    for (auto f : { 2000.0, 4000.0 })
    {
        SCOPED_TRACE (std::to_string (f) + " Hz");
        const auto m = (double) one.getMagnitudeForFrequency ((float) f, (float) rate);
        EXPECT_NEAR (fractional.getMagnitudeForFrequency ((float) f, (float) rate), 0.5 * m * m + 0.5 * m * m * m,
                     1.0e-4);
        EXPECT_NEAR (measureSineGainDb (fractional, rate, f), 3.0 * 20.0 * std::log10 (m), 0.05);
    }
}

TEST (BiquadFilter, GainAndBoostActInDecibelsOverTheirWholeRange)
{
    // Filter set: the third argument is an output gain in dB; shelf set: the second is the boost in dB, spread
    // evenly over the sections. At 0 dB every mode is neutral where it passes.
    for (auto gainDb : { -24.0f, -12.0f, 0.0f, 6.0f, 24.0f })
    {
        SCOPED_TRACE ("gain " + std::to_string (gainDb) + " dB");
        BiquadFilter lowPass, peak, lowShelf;
        setUpFilter (lowPass, rate, 1, 4000.0f, 0.707f, gainDb, 24.0f);
        setUpFilter (peak, rate, 7, 1000.0f, gainDb, 0.707f, 36.0f);
        setUpFilter (lowShelf, rate, 5, 1000.0f, gainDb, 0.707f, 12.0f);

        EXPECT_NEAR (measureSineGainDb (lowPass, rate, 100.0), gainDb, 0.05);
        EXPECT_NEAR (measureSineGainDb (peak, rate, 1000.0), gainDb, 0.05);
        EXPECT_NEAR (measureSineGainDb (lowShelf, rate, 30.0), gainDb, 0.3);
    }
}

TEST (BiquadFilter, ResonantLowPassKeepsPeakPlusOutputGainAtTwentyFourDecibels)
{
    // Q 2 over eight sections peaks by 8 x 20 log10 (2) = 48.2 dB, so a +24 dB output gain becomes -24.2 dB.
    BiquadFilter model;
    setUpFilter (model, rate, 1, 2000.0f, 2.0f, 24.0f, 96.0f);
    EXPECT_NEAR (measureSineGainDb (model, rate, 50.0), 24.0 - 20.0 * std::log10 (2.0) * 8.0, 0.05);
}

TEST (BiquadFilter, ShelfModesStayFiniteAtEveryBoostAndQ)
{
    // The shelf set passes Boost (dB) second and Q third: a Boost of 0 or below must never reach the coefficient
    // makers as a Q.
    const float seconds[] = { -24.0f, 0.0f, 24.0f, -1000.0f, std::numeric_limits<float>::quiet_NaN() };
    const float thirds[] = { 0.01f, 0.707f, 10.0f, 0.0f, -5.0f };

    for (auto mode : { 5, 6, 7 })
        for (auto second : seconds)
            for (auto third : thirds)
            {
                SCOPED_TRACE (argsLabel ("BiquadFilter", mode, 1000.0f, second, third, 12.0f));
                BiquadFilter model;
                setUpFilter (model, rate, mode, 1000.0f, second, third, 12.0f);
                const auto m = measureSine (model, rate, 1000.0, 0.1f);
                EXPECT_TRUE (m.finite);
                EXPECT_TRUE (std::isfinite (model.getMagnitudeForFrequency (1000.0f, (float) rate)));
                if (second == 0.0f && third > 0.0f)
                {
                    EXPECT_NEAR (m.gainDb, 0.0, 0.01);
                }
            }
}

TEST (BiquadFilter, HeardMatchesDrawnInEveryMode)
{
    const auto frequencies = logSpacedFrequencies (30.0, 15000.0, 14);
    for (auto mode = 1; mode <= 7; ++mode)
        for (auto [q, gainDb, slope] : { std::tuple { 2.0f, 6.0f, 24.0f }, std::tuple { 0.5f, -9.0f, 36.0f } })
        {
            // The filter set takes Q then gain, the shelf set (LS, HS, Peak) gain then Q.
            const auto shelfSet = mode >= 5;
            const auto second = shelfSet ? gainDb : q, third = shelfSet ? q : gainDb;
            BiquadFilter model;
            setUpFilter (model, rate, mode, 1500.0f, second, third, slope);
            expectHeardMatchesDrawn (model, rate, frequencies, 0.1,
                                     argsLabel ("BiquadFilter", mode, 1500.0f, second, third, slope), 0.1f, -80.0);
        }
}

TEST (BiquadFilter, NonFiniteInputClearsTheSections)
{
    BiquadFilter model, fresh;
    setUpFilter (model, rate, 3, 1000.0f, 4.0f, 0.0f, 48.0f);
    setUpFilter (fresh, rate, 3, 1000.0f, 4.0f, 0.0f, 48.0f);

    EXPECT_EQ (model.processSample (std::numeric_limits<float>::infinity()), 0.0f);
    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ (model.processSample (0.5f), fresh.processSample (0.5f));
}

//==============================================================================
TEST (MultiPeakFilter, DefaultDriveIsNeutralAndDriveRaisesTheLevel)
{
    // Drive 0 % used to be read as a factor clamped to 0.1, which cut the output by 20 dB.
    MultiPeakFilter neutral, driven;
    setUpFilter (neutral, rate, 1, 1000.0f, 0.707f, 0.0f, 12.0f);
    setUpFilter (driven, rate, 1, 1000.0f, 0.707f, 50.0f, 12.0f);

    EXPECT_NEAR (measureSineGainDb (neutral, rate, 50.0, 0.001f), 0.0, 0.1);
    // 50 % is a gain of 10^0.5 at the input and again at the output.
    EXPECT_NEAR (measureSineGainDb (driven, rate, 50.0, 0.001f), 20.0, 0.2);
}

TEST (MultiPeakFilter, PeakModeBoostsByTheBoostAndSlopeSetsTheQ)
{
    // Boost 0 is flat whatever the slope (the slope used to turn into a fixed +24 dB).
    for (auto slope : { 12.0f, 96.0f })
    {
        SCOPED_TRACE ("slope " + std::to_string (slope));
        MultiPeakFilter flat, boosted;
        setUpFilter (flat, rate, 7, 1000.0f, 0.0f, 0.0f, slope);
        setUpFilter (boosted, rate, 7, 1000.0f, 12.0f, 0.0f, slope);

        for (auto f : { 100.0, 1000.0, 1500.0, 8000.0 })
            EXPECT_NEAR (measureSineGainDb (flat, rate, f), 0.0, 0.01) << f << " Hz";
        EXPECT_GT (measureSineGainDb (boosted, rate, 1000.0), 10.0);
    }

    // With narrow peaks (steep slope) each section's peak reaches about the boost or the cut on its own.
    MultiPeakFilter narrowBoost, narrowCut, wideBoost;
    setUpFilter (narrowBoost, rate, 7, 1000.0f, 12.0f, 0.0f, 96.0f);
    setUpFilter (narrowCut, rate, 7, 1000.0f, -12.0f, 0.0f, 96.0f);
    setUpFilter (wideBoost, rate, 7, 1000.0f, 12.0f, 0.0f, 12.0f);
    EXPECT_NEAR (measureSineGainDb (narrowBoost, rate, 2000.0), 12.0, 2.0);
    EXPECT_LT (measureSineGainDb (narrowCut, rate, 2000.0), -6.0);

    // A steeper slope narrows the peaks.
    EXPECT_GT (measureSineGainDb (wideBoost, rate, 5000.0), measureSineGainDb (narrowBoost, rate, 5000.0) + 3.0);
}

TEST (MultiPeakFilter, NotchModeDipsAtEachSectionFrequency)
{
    MultiPeakFilter model;
    setUpFilter (model, rate, 4, 1000.0f, 10.0f, 0.0f, 12.0f);

    for (auto multiple : MultiPeakFilter::sectionMultiples)
    {
        const auto f = 1000.0 * (double) multiple;
        SCOPED_TRACE ("notch at " + std::to_string (f) + " Hz");

        // The lowest point of the drawn response around f sits at f, well below the edges of the window.
        const auto grid = logSpacedFrequencies (f * 0.92, f * 1.08, 161);
        const auto lowest = *std::min_element (grid.begin(), grid.end(),
                                               [&model] (double a, double b)
                                               { return drawnDb (model, a) < drawnDb (model, b); });
        EXPECT_NEAR (lowest, f, 0.01 * f);
        EXPECT_LT (drawnDb (model, f), drawnDb (model, grid.front()) - 1.0);
        EXPECT_LT (drawnDb (model, f), drawnDb (model, grid.back()) - 1.0);
        EXPECT_NEAR (measureSineGainDb (model, rate, f), drawnDb (model, f), 0.2);
    }
}

TEST (MultiPeakFilter, HeardMatchesDrawnInEveryMode)
{
    const auto frequencies = logSpacedFrequencies (30.0, 15000.0, 16);
    for (auto mode = 1; mode <= 7; ++mode)
        for (auto [second, third, slope] : { std::tuple { 0.707f, 0.0f, 12.0f }, std::tuple { 6.0f, 30.0f, 48.0f } })
        {
            MultiPeakFilter model;
            setUpFilter (model, rate, mode, 800.0f, second, third, slope);
            // Small input: the saturator in front of the sections then passes its input unchanged.
            expectHeardMatchesDrawn (model, rate, frequencies, 0.2,
                                     argsLabel ("MultiPeakFilter", mode, 800.0f, second, third, slope), 0.0005f, -70.0);
        }
}

//==============================================================================
TEST (FormantFilter, SlopeMorphsThroughTheVowelsAndCutoffScalesTheFormants)
{
    struct Case
    {
        float cutoff, slope;
        std::array<float, 4> hz;
    };
    const Case cases[] = {
        { 1000.0f, 12.0f, { 700.0f, 1200.0f, 2600.0f, 3800.0f } },
        { 1000.0f, 22.5f, { 485.0f, 1750.0f, 2800.0f, 3800.0f } }, // vowel 0.5: halfway between vowels 0 and 1
        { 1000.0f, 96.0f, { 300.0f, 870.0f, 2600.0f, 3800.0f } },
        { 2000.0f, 12.0f, { 1400.0f, 2400.0f, 5200.0f, 7600.0f } },
        { 50.0f, 54.0f, { 40.0f, 200.0f, 260.0f, 380.0f } }, // vowel 2 at the lowest scale, 0.1
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("cutoff " + std::to_string (c.cutoff) + ", slope " + std::to_string (c.slope));
        FormantFilter model;
        setUpFilter (model, rate, 1, c.cutoff, 0.707f, 0.0f, c.slope);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (model.getFormantFrequency (i), c.hz[(size_t) i], 0.01f * c.hz[(size_t) i])
                << "formant " << i + 1;
    }
}

TEST (FormantFilter, DefaultDriveIsHeardNearUnityAndDriveLiftsTheLevel)
{
    // Drive 0 % used to give an output factor of 0: the model was silent at its defaults.
    FormantFilter neutral, driven;
    setUpFilter (neutral, rate, 1, 1000.0f, 0.707f, 0.0f, 12.0f);
    setUpFilter (driven, rate, 1, 1000.0f, 0.707f, 100.0f, 12.0f);

    const auto grid = logSpacedFrequencies (100.0, 5000.0, 400);
    auto loudest = -200.0;
    for (auto f : grid)
        loudest = std::max (loudest, drawnDb (neutral, f));
    // The formants' alternating signs take a few dB off the loudest point; the level stays near unity.
    EXPECT_GT (loudest, -6.0);
    EXPECT_LT (loudest, 3.0);

    const auto atFirstFormant = measureSineGainDb (neutral, rate, 700.0);
    EXPECT_GT (atFirstFormant, -6.0);
    EXPECT_NEAR (measureSineGainDb (driven, rate, 700.0) - atFirstFormant, 20.0 * std::log10 (2.5), 0.05);
}

TEST (FormantFilter, ShelfSetBoostSetsTheFormantLevel)
{
    FormantFilter plain, boosted;
    setUpFilter (plain, rate, 7, 1000.0f, 0.0f, 0.0f, 12.0f);
    setUpFilter (boosted, rate, 7, 1000.0f, 12.0f, 0.0f, 12.0f);
    EXPECT_NEAR (measureSineGainDb (boosted, rate, 700.0) - measureSineGainDb (plain, rate, 700.0), 12.0, 0.05);
}

TEST (FormantFilter, HeardMatchesDrawnForSeveralVowels)
{
    const auto frequencies = logSpacedFrequencies (60.0, 12000.0, 20);
    for (auto [cutoff, resonance, slope] : { std::tuple { 1000.0f, 0.707f, 12.0f }, std::tuple { 1000.0f, 4.0f, 40.0f },
                                             std::tuple { 2500.0f, 8.0f, 96.0f }, std::tuple { 400.0f, 0.01f, 70.0f } })
    {
        FormantFilter model;
        setUpFilter (model, rate, 3, cutoff, resonance, 20.0f, slope);
        expectHeardMatchesDrawn (model, rate, frequencies, 0.2,
                                 argsLabel ("FormantFilter", 3, cutoff, resonance, 20.0f, slope), 0.1f, -70.0);
    }
}
