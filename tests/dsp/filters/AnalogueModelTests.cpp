#include "dsp/filters/FilterFactory.h"
#include "support/FilterMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// UnifiedSVF (3), OberheimFilter (4), Korg35Filter (5), SallenKeyFilter (7), LadderFilter (11) and
// ModernLadderFilter (12): the models with feedback loops and input shapers.

namespace
{
constexpr int unified = 3, oberheim = 4, korg35 = 5, sallenKey = 7, ladder = 11, modernLadder = 12;
const int analogueTypes[] = { unified, oberheim, korg35, sallenKey, ladder, modernLadder };
const int plainModes[] = { 1, 2, 3, 4, 5, 6, 7 };

const char* typeName (int type)
{
    switch (type)
    {
        case unified: return "UnifiedSVF";
        case oberheim: return "OberheimFilter";
        case korg35: return "Korg35Filter";
        case sallenKey: return "SallenKeyFilter";
        case ladder: return "LadderFilter";
        case modernLadder: return "ModernLadderFilter";
        default: return "?";
    }
}

struct Controls
{
    float cutoff, second, third, fourth;
};

std::string describe (int type, int mode, const Controls& c, double rate = 44100.0)
{
    return std::string (typeName (type)) + " mode " + std::to_string (mode) + " controls (" + std::to_string (c.cutoff)
           + ", " + std::to_string (c.second) + ", " + std::to_string (c.third) + ", " + std::to_string (c.fourth)
           + ") rate " + std::to_string ((int) rate);
}

// The defaults the band's host parameters start from for this model and mode.
Controls defaultsFor (int type, int mode)
{
    const auto model = createFilterTopology (type);
    return { model->getParameterInfo (0, mode).defaultValue, model->getParameterInfo (1, mode).defaultValue,
             model->getParameterInfo (2, mode).defaultValue, model->getParameterInfo (3, mode).defaultValue };
}

std::unique_ptr<FilterTopology> makeModel (int type, int mode, const Controls& c, double rate = 44100.0)
{
    auto model = createFilterTopology (type);
    setUpFilter (*model, rate, mode, c.cutoff, c.second, c.third, c.fourth);
    return model;
}

double gainDb (int type, int mode, const Controls& c, double frequencyHz, float amplitude = 0.01f)
{
    auto model = makeModel (type, mode, c);
    return measureSineGainDb (*model, 44100.0, frequencyHz, amplitude);
}

double drawnDb (FilterTopology& model, double frequencyHz, double rate = 44100.0)
{
    return 20.0
           * std::log10 (
               std::max (1.0e-12, (double) model.getMagnitudeForFrequency ((float) frequencyHz, (float) rate)));
}

std::vector<float> render (FilterTopology& model, const std::vector<float>& input)
{
    std::vector<float> output;
    output.reserve (input.size());
    for (auto x : input)
        output.push_back (model.processSample (x));
    return output;
}

std::vector<float> sine (double rate, double frequencyHz, float amplitude, int length)
{
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (6.283185307179586 * frequencyHz * i / rate);
    return s;
}

const auto responseFrequencies = logSpacedFrequencies (30.0, 16000.0, 12);
} // namespace

//==============================================================================
namespace
{
/** Modes of a model at a sample rate: each has a test of its own, as every mode of a model at 96 kHz takes
    long. The Oberheim model, the slowest to run, has its modes in three tests. */
struct ModelAtRate
{
    int type;
    double rate;
    int firstMode, lastMode;
};

std::vector<ModelAtRate> everyAnalogueModelAtTwoRates()
{
    std::vector<ModelAtRate> rows;
    for (const auto type : analogueTypes)
        for (const double rate : { 44100.0, 96000.0 })
            if (type == oberheim)
                for (const auto& modes : { std::make_pair (1, 3), std::make_pair (4, 5), std::make_pair (6, 7) })
                    rows.push_back ({ type, rate, modes.first, modes.second });
            else
                rows.push_back ({ type, rate, plainModes[0], plainModes[std::size (plainModes) - 1] });
    return rows;
}

/** The case as test listings print it. */
void PrintTo (const ModelAtRate& row, std::ostream* out)
{
    *out << typeName (row.type) << " at " << row.rate << " Hz, modes " << row.firstMode << " to " << row.lastMode;
}

std::string modelAtRateName (const ::testing::TestParamInfo<ModelAtRate>& info)
{
    return std::string (typeName (info.param.type)) + "_" + std::to_string ((int) info.param.rate) + "_Modes"
           + std::to_string (info.param.firstMode) + "to" + std::to_string (info.param.lastMode);
}

class AnalogueModelDefaults : public ::testing::TestWithParam<ModelAtRate>
{
};
} // namespace

TEST_P (AnalogueModelDefaults, HeardMatchesDrawnInEveryMode)
{
    // The defaults each model publishes for the mode's parameter set; 0.25 dB tolerance.
    const auto type = GetParam().type;
    const auto rate = GetParam().rate;
    for (int mode = GetParam().firstMode; mode <= GetParam().lastMode; ++mode)
    {
        const auto controls = defaultsFor (type, mode);
        auto model = makeModel (type, mode, controls, rate);
        expectHeardMatchesDrawn (*model, rate, responseFrequencies, 0.25, describe (type, mode, controls, rate), 0.05f);
    }
}

INSTANTIATE_TEST_SUITE_P (AtTwoRates, AnalogueModelDefaults, ::testing::ValuesIn (everyAnalogueModelAtTwoRates()),
                          modelAtRateName);

TEST (AnalogueModels, HeardMatchesDrawnAcrossTheirControls)
{
    // Small-signal settings away from the defaults: slopes with a partial stage, resonance, boosts and cuts,
    // feedback, shelf shapes. 0.5 dB tolerance.
    struct Case
    {
        int type, mode;
        Controls controls;
    };
    const Case cases[] = {
        { unified, 1, { 1000, 0.707f, 50, 24 } },     { unified, 1, { 800, 2.0f, 100, 30 } },
        { unified, 2, { 1000, 1.5f, 60, 48 } },       { unified, 3, { 1000, 0.707f, 100, 36 } },
        { unified, 4, { 1000, 0.707f, 100, 24 } },    { unified, 5, { 300, 9.0f, 0, 30 } },
        { unified, 6, { 3000, -12.0f, 50, 24 } },     { unified, 7, { 1000, 9.0f, 100, 12 } },
        { oberheim, 1, { 1000, 3.0f, 0, 30 } },       { oberheim, 2, { 1000, 0.707f, 0, 24 } },
        { oberheim, 5, { 500, 9.0f, 50, 24 } },       { oberheim, 6, { 2000, -12.0f, 0, 30 } },
        { oberheim, 7, { 1000, 0.0f, 100, 12 } },     { korg35, 1, { 700, 0.0f, 0, 12 } },
        { korg35, 4, { 2000, 1.0f, 0, 12 } },         { sallenKey, 1, { 1000, 2.0f, 0, 0 } },
        { sallenKey, 3, { 1000, 1.0f, 50, 25 } },     { sallenKey, 5, { 400, 9.0f, 100, 50 } },
        { sallenKey, 6, { 2000, -12.0f, 0, 50 } },    { sallenKey, 7, { 1000, 6.0f, 50, 0 } },
        { ladder, 1, { 1000, 3.0f, 0, 30 } },         { ladder, 2, { 1000, 0.707f, 0, 42 } },
        { ladder, 3, { 1000, 2.0f, 0, 24 } },         { ladder, 5, { 500, 9.0f, 50, 100 } },
        { ladder, 7, { 1000, 6.0f, 50, 0 } },         { modernLadder, 1, { 1000, 5.0f, 0, 30 } },
        { modernLadder, 6, { 2000, -9.0f, 80, 50 } },
    };

    for (const auto& c : cases)
    {
        auto model = makeModel (c.type, c.mode, c.controls);
        expectHeardMatchesDrawn (*model, 44100.0, responseFrequencies, 0.5, describe (c.type, c.mode, c.controls),
                                 0.01f);
    }
}

TEST (AnalogueModels, ShelfBoostIsHeardInDecibelsWhateverTheOtherShelfControls)
{
    // Low shelf far below and high shelf far above a 1 kHz cutoff reach the Boost in dB; 0 dB leaves the
    // signal alone.
    for (const auto type : analogueTypes)
    {
        if (type == korg35)
            continue; // a low-pass in every mode

        for (const float boost : { -12.0f, 0.0f, 12.0f })
            for (const float third : { 0.0f, 100.0f })
            {
                // Slope (Unified, Oberheim), Saturation (Sallen-Key) or Shape (ladders) as the fourth control.
                const auto fourth = (type == ladder || type == modernLadder || type == sallenKey) ? 50.0f : 24.0f;
                const Controls controls { 1000.0f, boost, third, fourth };
                SCOPED_TRACE (describe (type, 5, controls));
                const auto lowShelfDb = gainDb (type, 5, controls, 20.0, 0.001f);
                const auto highShelfDb = gainDb (type, 6, controls, 19000.0, 0.001f);
                // The ladders keep their loop at Res 0.707 in the shelf modes: its feedback (k = 0.019) takes 2 %
                // off the shelf's depth, and the modern ladder's output gain 1 + k adds 0.13 dB.
                const auto tolerance = (type == ladder || type == modernLadder) ? 0.7 : 0.3;
                EXPECT_NEAR (lowShelfDb, boost, tolerance);
                EXPECT_NEAR (highShelfDb, boost, tolerance + 0.3);
            }
    }
}

//==============================================================================
TEST (UnifiedSvf, DriveSetsTheGlobalFeedbackOverItsWholeTravel)
{
    // Two stages (24 dB): the negative feedback lowers the pass band to 1 / (1 + fb), fb = 0.995 x Drive.
    for (const float drive : { 0.0f, 10.0f, 25.0f, 50.0f, 75.0f, 100.0f })
    {
        SCOPED_TRACE (drive);
        const auto expected = -20.0 * std::log10 (1.0 + 0.995 * drive / 100.0);
        EXPECT_NEAR (gainDb (unified, 1, { 1000, 0.707f, drive, 24 }, 20.0), expected, 0.05);
    }

    // One stage (12 dB) has no global loop: Drive changes nothing.
    auto plain = makeModel (unified, 1, { 1000, 0.707f, 0, 12 });
    auto driven = makeModel (unified, 1, { 1000, 0.707f, 100, 12 });
    const auto input = sine (44100.0, 800.0, 0.5f, 2000);
    EXPECT_EQ (render (*plain, input), render (*driven, input));
}

TEST (UnifiedSvf, FeedbackOnAResonantCascadeStaysStable)
{
    // Full Drive on sharp stages: the loop is held below its stability limit, so it adds little to the
    // cascade's own ringing and a loud burst dies away.
    auto burstResponse = [] (const Controls& controls, int mode, float& peak, float& tail)
    {
        auto model = makeModel (unified, mode, controls);
        juce::Random random (7);
        peak = tail = 0.0f;
        for (int i = 0; i < 44100 * 3; ++i)
        {
            const auto y = model->processSample (i < 4410 ? random.nextFloat() * 2.0f - 1.0f : 0.0f);
            ASSERT_TRUE (std::isfinite (y));
            peak = juce::jmax (peak, std::abs (y));
            if (i >= 44100 * 3 - 100)
                tail = juce::jmax (tail, std::abs (y));
        }
    };

    for (const float res : { 2.0f, 10.0f })
        for (const float slope : { 24.0f, 48.0f, 96.0f })
            for (const int mode : { 1, 2, 3 })
            {
                SCOPED_TRACE (describe (unified, mode, { 500, res, 100, slope }));
                float peakFree, tailFree, peakFed, tailFed;
                burstResponse ({ 500, res, 0, slope }, mode, peakFree, tailFree);
                burstResponse ({ 500, res, 100, slope }, mode, peakFed, tailFed);
                EXPECT_LT (peakFed, 1.6f * peakFree);
                EXPECT_LT (tailFed, 1.0e-6f * peakFed);
            }
}

TEST (AnalogueModels, UnifiedAndOberheimCutoffsAboveAQuarterOfTheRateSoundAndDrawAlike)
{
    // Their integrator gain is held at 0.97 (about 0.243 x the rate); the drawing follows what is heard.
    for (const auto type : { unified, oberheim })
    {
        SCOPED_TRACE (typeName (type));
        auto a = makeModel (type, 1, { 12000, 0.707f, 0, 24 });
        auto b = makeModel (type, 1, { 19000, 0.707f, 0, 24 });
        const auto input = sine (44100.0, 5000.0, 0.5f, 1000);
        EXPECT_EQ (render (*a, input), render (*b, input));
        EXPECT_NEAR (a->getMagnitudeForFrequency (9000.0f, 44100.0f), b->getMagnitudeForFrequency (9000.0f, 44100.0f),
                     1.0e-6f);
        expectHeardMatchesDrawn (*b, 44100.0, responseFrequencies, 0.25, describe (type, 1, { 19000, 0.707f, 0, 24 }),
                                 0.01f);
    }
}

TEST (OberheimFilterModel, PeakModeIsLowPlusHighMinusTwiceBandAndIgnoresBoost)
{
    auto cut = makeModel (oberheim, 7, { 1000, -12.0f, 0, 12 });
    auto boost = makeModel (oberheim, 7, { 1000, 12.0f, 0, 12 });
    const auto input = sine (44100.0, 1000.0, 0.05f, 3000);
    EXPECT_EQ (render (*cut, input), render (*boost, input));

    // Shape 0 gives the stage damping 0.99: LP + HP - 2 BP = (1 - jW)^2 / (1 - W^2 + j 0.99 W) is 2 / 0.99 at W = 1.
    const auto shapeZero = makeModel (oberheim, 7, { 1000, 0.0f, 0, 12 });
    EXPECT_NEAR (drawnDb (*shapeZero, 1000.0), 20.0 * std::log10 (2.0 / 0.99), 0.1);
    EXPECT_NEAR (measureSineGainDb (*shapeZero, 44100.0, 1000.0, 0.01f), drawnDb (*shapeZero, 1000.0), 0.1);

    // Shape raises the resonance, and with it the peak.
    const auto shapeFull = makeModel (oberheim, 7, { 1000, 0.0f, 100, 12 });
    EXPECT_GT (drawnDb (*shapeFull, 1000.0), drawnDb (*shapeZero, 1000.0) + 3.0);
}

TEST (OberheimFilterModel, DriveRaisesTheLevelAndSaturates)
{
    const Controls clean { 1000, 0.707f, 0, 12 }, driven { 1000, 0.707f, 100, 12 };
    // Small signals: drive 10 into the clipper, then the level raise (10 - 1) x 0.15 + 1 = 2.35.
    EXPECT_NEAR (gainDb (oberheim, 1, driven, 100.0, 0.001f) - gainDb (oberheim, 1, clean, 100.0, 0.001f),
                 20.0 * std::log10 (10.0 * 2.35), 0.3);

    // A loud input is clipped at the saturator's ceiling rather than folded back: harmonics rise, the level holds.
    auto model = makeModel (oberheim, 1, driven);
    const auto loud = measureSine (*model, 44100.0, 100.0, 1.0f);
    EXPECT_GT (loud.gainDb, 0.0);
    EXPECT_GT (loud.thirdHarmonicDb, -30.0);
}

TEST (Korg35FilterModel, FiltersTheSameInEveryModeAndDrawsTheSame)
{
    const Controls controls { 1000, 0.707f, 30, 12 };
    auto reference = makeModel (korg35, 1, controls);
    const auto input = sine (44100.0, 700.0, 0.8f, 2000);
    const auto expected = render (*reference, input);

    for (int mode = 0; mode <= 12; ++mode)
    {
        SCOPED_TRACE (mode);
        auto model = makeModel (korg35, mode, controls);
        EXPECT_EQ (render (*model, input), expected);
        EXPECT_EQ (model->getMagnitudeForFrequency (640.0f, 44100.0f),
                   reference->getMagnitudeForFrequency (640.0f, 44100.0f));
    }
}

TEST (Korg35FilterModel, ResonanceRaisesThePeakAndLowersItsFrequency)
{
    // 1 / ((k + 1) s^2 + s + 1) with k = 2 Res (at most 1.98): the peak sits at about fc / sqrt(k + 1).
    struct Case
    {
        float res;
        double k;
    };
    for (const auto c : { Case { 0.0f, 0.0 }, Case { 0.707f, 1.414 }, Case { 5.0f, 1.98 } })
    {
        SCOPED_TRACE (c.res);
        auto model = makeModel (korg35, 1, { 1000, c.res, 0, 12 });
        const auto W = 1.0 / std::sqrt (c.k + 1.0);
        const auto expectedPeak = 1.0 / std::sqrt (std::pow (1.0 - (c.k + 1.0) * W * W, 2.0) + W * W);
        const auto peakHz = 44100.0 / juce::MathConstants<double>::pi
                            * std::atan (W * std::tan (juce::MathConstants<double>::pi * 1000.0 / 44100.0));
        EXPECT_NEAR (drawnDb (*model, peakHz), 20.0 * std::log10 (expectedPeak), 0.05);
        EXPECT_NEAR (measureSineGainDb (*model, 44100.0, peakHz, 0.01f), drawnDb (*model, peakHz), 0.1);
    }
}

TEST (Korg35FilterModel, DriveActsOverItsWholeTravelWithoutCrushingLoudInput)
{
    // Small signals get louder with every step of Drive (the gain into the clipper, 1 to 10 with make-up);
    // a full-scale sine keeps its level within 3 dB at every setting.
    const auto loudAtZero = gainDb (korg35, 1, { 1000, 0.707f, 0, 12 }, 100.0, 1.0f);
    auto previousSmall = -100.0;
    for (const float drive : { 0.0f, 6.0f, 25.0f, 50.0f, 75.0f, 100.0f })
    {
        SCOPED_TRACE (drive);
        const Controls controls { 1000, 0.707f, drive, 12 };
        const auto small = gainDb (korg35, 1, controls, 100.0, 0.001f);
        EXPECT_GT (small, previousSmall + 0.5);
        previousSmall = small;
        EXPECT_NEAR (gainDb (korg35, 1, controls, 100.0, 1.0f), loudAtZero, 3.0);
    }
    EXPECT_NEAR (gainDb (korg35, 1, { 1000, 0.707f, 0, 12 }, 100.0, 0.001f), 0.17, 0.1); // neutral at 0 %
}

TEST (Korg35FilterModel, StatesStayBoundedAndRecoverFromNonFiniteInput)
{
    // A full-scale square at the sharpest resonance and full drive never comes near the states' guard.
    auto model = makeModel (korg35, 1, { 200, 10.0f, 100, 12 });
    float peak = 0.0f;
    for (int i = 0; i < 44100; ++i)
        peak = juce::jmax (peak, std::abs (model->processSample ((i / 100) % 2 ? 1000.0f : -1000.0f)));
    EXPECT_LT (peak, 3.0f);

    // A NaN sample gives 0 and the next sample starts from cleared states, like a fresh model.
    auto fresh = makeModel (korg35, 1, { 1000, 0.707f, 0, 12 });
    auto hit = makeModel (korg35, 1, { 1000, 0.707f, 0, 12 });
    EXPECT_EQ (hit->processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    const auto input = sine (44100.0, 300.0, 0.3f, 500);
    EXPECT_EQ (render (*hit, input), render (*fresh, input));
}

TEST (SallenKeyFilterModel, ResonanceSetsTheSectionFeedback)
{
    // k = 3 - 1 / max(Res, 0.5), at most 2.95: the low-pass peaks at 1 / (3 - k) at the cutoff.
    struct Case
    {
        float res;
        double expectedDb;
    };
    for (const auto c : { Case { 0.3f, -6.02 }, Case { 0.5f, -6.02 }, Case { 0.707f, -3.01 }, Case { 2.0f, 6.02 },
                          Case { 10.0f, 20.0 } })
    {
        SCOPED_TRACE (c.res);
        auto model = makeModel (sallenKey, 1, { 1000, c.res, 0, 50 });
        EXPECT_NEAR (drawnDb (*model, 1000.0), c.expectedDb, 0.05);
        // Above Res 2 both states leak a little (1.5e-4 per unit of Res above 2), which the drawing leaves out.
        if (c.res <= 2.0f)
        {
            EXPECT_NEAR (measureSineGainDb (*model, 44100.0, 1000.0, 0.001f), c.expectedDb, 0.3);
        }
    }
}

TEST (SallenKeyFilterModel, SaturationIsNeutralAtItsDefaultAndShapesOverItsTravel)
{
    // Small signals pass at unity from 0 % to the default 50 %; above it Saturation drives the shaper harder.
    for (const float saturation : { 0.0f, 25.0f, 50.0f })
        EXPECT_NEAR (gainDb (sallenKey, 1, { 1000, 0.707f, 0, saturation }, 100.0, 0.001f), 0.0, 0.05) << saturation;
    EXPECT_GT (gainDb (sallenKey, 1, { 1000, 0.707f, 0, 100 }, 100.0, 0.001f), 15.0);

    // More saturation, more harmonics on a loud sine; the level of a full-scale sine stays within 3 dB.
    double previousThird = -300.0;
    for (const float saturation : { 0.0f, 50.0f, 100.0f })
    {
        SCOPED_TRACE (saturation);
        auto model = makeModel (sallenKey, 1, { 5000, 0.707f, 0, saturation });
        const auto m = measureSine (*model, 44100.0, 200.0, 1.0f);
        EXPECT_GT (m.thirdHarmonicDb, previousThird + 3.0);
        EXPECT_NEAR (m.gainDb, 0.0, 3.0);
        previousThird = m.thirdHarmonicDb;
    }
}

TEST (SallenKeyFilterModel, ShapeSetsTheShelfContourNotItsGain)
{
    auto plain = makeModel (sallenKey, 6, { 1000, 9.0f, 0, 50 });
    auto steep = makeModel (sallenKey, 6, { 1000, 9.0f, 100, 50 });
    EXPECT_NEAR (gainDb (sallenKey, 6, { 1000, 9.0f, 100, 50 }, 19000.0), 9.0, 0.6);
    // Shape raises the shelf's Q from 0.707 to 2: a dip below the cutoff and an overshoot above it.
    EXPECT_LT (drawnDb (*steep, 500.0), drawnDb (*plain, 500.0) - 1.0);
    EXPECT_GT (drawnDb (*steep, 1500.0), drawnDb (*plain, 1500.0) + 1.0);
}

TEST (Ladders, SlopeBlendsTheStageTaps)
{
    // Order = Slope / 12: 24 dB is the second stage alone, 48 dB the fourth; the small feedback of Res 0.707
    // (k = 0.019) puts the low-pass at 1 / ((1 + jW)^n D) at the cutoff.
    for (const auto type : { ladder, modernLadder })
    {
        const auto k = (type == ladder ? 3.75 : 3.0) * 0.0707 * 0.0707;
        const auto outputGainDb = type == modernLadder ? 20.0 * std::log10 (1.0 + k) : 0.0;
        struct Case
        {
            float slope;
            double expectedDb;
        };
        for (const auto c : { Case { 12.0f, -3.01 }, Case { 24.0f, -6.02 }, Case { 48.0f, -12.04 } })
        {
            SCOPED_TRACE (describe (type, 1, { 1000, 0.707f, 0, c.slope }));
            auto model = makeModel (type, 1, { 1000, 0.707f, 0, c.slope });
            EXPECT_NEAR (drawnDb (*model, 1000.0), c.expectedDb + outputGainDb, 0.1);
            EXPECT_NEAR (measureSineGainDb (*model, 44100.0, 1000.0, 0.01f), drawnDb (*model, 1000.0), 0.1);
        }

        // 30 dB: half the second and half the third stage, mixed as complex values.
        auto half = makeModel (type, 1, { 1000, 0.707f, 0, 30 });
        expectHeardMatchesDrawn (*half, 44100.0, responseFrequencies, 0.1, describe (type, 1, { 1000, 0.707f, 0, 30 }),
                                 0.01f);
    }
}

TEST (Ladders, FullResonanceFeedbackAndOutputGain)
{
    // LadderFilter at Res 10: k = 3.75 and no output gain, so the pass band sits at 1 / (1 + k).
    // ModernLadderFilter at Res 10: k = 3, output x (1 + k) = 4, so the pass band stays at unity.
    EXPECT_NEAR (gainDb (ladder, 1, { 1000, 10.0f, 0, 48 }, 20.0, 0.001f), -20.0 * std::log10 (4.75), 0.1);
    EXPECT_NEAR (gainDb (modernLadder, 1, { 1000, 10.0f, 0, 48 }, 20.0, 0.001f), 0.0, 0.1);

    auto model = makeModel (ladder, 1, { 1000, 10.0f, 0, 48 });
    EXPECT_NEAR (drawnDb (*model, 20.0), -20.0 * std::log10 (4.75), 0.05);
}

TEST (Ladders, PeakShelfAtShapeZeroIsTheBoostedFirstBandPass)
{
    // Peak, Boost 6 dB, Shape 0 (order 1): |1 + (10^(6/20) - 1) x 2 (y1 - y2)| with y1, y2 of the loop at Res 0.707.
    for (const auto type : { ladder, modernLadder })
    {
        auto model = makeModel (type, 7, { 1000, 6.0f, 50, 0 });
        const auto k = (type == ladder ? 3.75 : 3.0) * 0.0707 * 0.0707;
        const auto W = 1.0; // at the cutoff
        const std::complex<double> pole (1.0, W);
        const auto u = 1.0 / (1.0 + k / std::pow (pole, 4));
        const auto y1 = u / pole, y2 = y1 / pole;
        auto expected = std::abs (1.0 + (std::pow (10.0, 6.0 / 20.0) - 1.0) * 2.0 * (y1 - y2));
        if (type == modernLadder)
            expected *= 1.0 + k;
        EXPECT_NEAR (model->getMagnitudeForFrequency (1000.0f, 44100.0f), expected, 1.0e-3) << typeName (type);
    }
}

TEST (Ladders, SilentLaddersAtFullResonanceRingTheSameWayEveryTime)
{
    // The noise generator starts from a fixed seed: two fresh ladders fed silence give identical outputs,
    // and the noise alone makes them ring.
    for (const auto type : { ladder, modernLadder })
    {
        SCOPED_TRACE (typeName (type));
        auto first = makeModel (type, 1, { 2000, 10.0f, 0, 48 });
        auto second = makeModel (type, 1, { 2000, 10.0f, 0, 48 });
        const std::vector<float> silence (44100, 0.0f);
        const auto a = render (*first, silence);
        const auto b = render (*second, silence);
        EXPECT_EQ (a, b);

        float peak = 0.0f;
        for (size_t i = a.size() / 2; i < a.size(); ++i)
            peak = juce::jmax (peak, std::abs (a[i]));
        EXPECT_GT (peak, 1.0e-7f);
        EXPECT_LT (peak, 1.0e-3f);
    }
}

//==============================================================================
namespace
{
class AnalogueModelHostile : public ::testing::TestWithParam<int>
{
};

std::string modelTypeName (const ::testing::TestParamInfo<int>& info)
{
    return typeName (info.param);
}
} // namespace

// Each model in a process of its own: all six in one took over a fifth of the time limit on a busy machine.
TEST_P (AnalogueModelHostile, OutputStaysFiniteForNonFiniteAndExtremeInputAndTargets)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    const std::vector<float> hostile { nan, 1.0f, inf, -inf, big, -big, 1.0e30f, -1.0e30f, 1.0e-40f, nan, 0.5f, -0.5f };
    const auto type = GetParam();

    for (const auto mode : { 1, 2, 3, 5, 7 })
        for (const auto& controls : { Controls { 20, 0.01f, 0, 12 }, Controls { 20000, 10.0f, 100, 96 },
                                      Controls { 1000, 24.0f, 100, 100 }, Controls { 1000, -24.0f, 0, 0 } })
        {
            const auto label = describe (type, mode, controls);
            auto model = makeModel (type, mode, controls);
            for (int repeat = 0; repeat < 50; ++repeat)
                for (auto x : hostile)
                    ASSERT_TRUE (std::isfinite (model->processSample (x))) << label;

            // Afterwards (without a reset) the model filters a sine as loud as a fresh one does.
            auto fresh = makeModel (type, mode, controls);
            const auto input = sine (44100.0, 300.0, 0.1f, 44100);
            const auto afterHostile = render (*model, input);
            const auto reference = render (*fresh, input);
            double sumAfter = 0.0, sumFresh = 0.0;
            for (size_t i = input.size() / 2; i < input.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (afterHostile[i])) << label;
                sumAfter += (double) afterHostile[i] * afterHostile[i];
                sumFresh += (double) reference[i] * reference[i];
            }
            EXPECT_NEAR (10.0 * std::log10 (sumAfter + 1.0e-30), 10.0 * std::log10 (sumFresh + 1.0e-30), 1.0) << label;
            for (const float f : { 20.0f, 1000.0f, 20000.0f })
                EXPECT_TRUE (std::isfinite (model->getMagnitudeForFrequency (f, 44100.0f))) << label;
        }

    // Non-finite targets fall back to usable values.
    for (const auto mode : { 1, 5 })
    {
        auto model = makeModel (type, mode, { nan, inf, -inf, nan });
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE (std::isfinite (model->processSample (0.5f * (float) std::sin (0.1 * i)))) << typeName (type);
        EXPECT_TRUE (std::isfinite (model->getMagnitudeForFrequency (1000.0f, 44100.0f))) << typeName (type);
    }
}

INSTANTIATE_TEST_SUITE_P (EachModel, AnalogueModelHostile, ::testing::ValuesIn (analogueTypes), modelTypeName);

TEST (AnalogueModels, LoudInputIsClippedNotFoldedBack)
{
    // At full drive a sine ten times full scale comes out about as loud as a full-scale one: the input
    // shapers hold their input at the saturator's peak instead of letting loud input fall back toward zero.
    for (const auto type : analogueTypes)
    {
        if (type == unified)
            continue; // linear: no input shaper
        const auto fourth = type == sallenKey ? 100.0f : 12.0f;
        const Controls controls { 5000, 0.707f, 100, fourth };
        SCOPED_TRACE (describe (type, 1, controls));
        const auto fullScale = gainDb (type, 1, controls, 100.0, 1.0f);
        const auto tenTimes = gainDb (type, 1, controls, 100.0, 10.0f) + 20.0; // as a level, not a gain
        EXPECT_NEAR (tenTimes, fullScale, 3.0);
    }
}

TEST (AnalogueModels, ModeChangesReadTheControlsOfTheNewSet)
{
    // The band may switch between the filter and the shelf set without a new setFilter: the model reads its
    // stored controls again, so a second control of 9 becomes a 9 dB boost.
    for (const auto type : { unified, oberheim, sallenKey, ladder, modernLadder })
    {
        SCOPED_TRACE (typeName (type));
        const auto fourth = (type == ladder || type == modernLadder || type == sallenKey) ? 50.0f : 12.0f;
        auto model = makeModel (type, 1, { 1000, 9.0f, 0, fourth });
        model->setFilterMode (5);
        auto direct = makeModel (type, 5, { 1000, 9.0f, 0, fourth });
        EXPECT_NEAR (model->getMagnitudeForFrequency (30.0f, 44100.0f),
                     direct->getMagnitudeForFrequency (30.0f, 44100.0f), 1.0e-6f);
        EXPECT_NEAR (measureSineGainDb (*model, 44100.0, 20.0), 9.0, 0.3);
    }
}
