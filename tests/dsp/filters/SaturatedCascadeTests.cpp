#include "dsp/filters/FilterFactory.h"
#include "dsp/filters/SaturatedSVF.h"
#include "support/FilterMeasure.h"

#include <gtest/gtest.h>

#include <cmath>

// SaturatedSVF (type 1) and SaturatedStageSVF (type 2): saturating SVF cascades, drawn as their linear
// small-signal response.

namespace
{
std::string describe (int type, int mode, float second, float drive, float slope)
{
    return "type " + std::to_string (type) + " mode " + std::to_string (mode) + " second " + std::to_string (second)
           + " drive " + std::to_string (drive) + " slope " + std::to_string (slope);
}

const auto responseFrequencies = logSpacedFrequencies (50.0, 16000.0, 11);

// SaturatedStageSVF is heard as drawn with one stage only (its level rises with the drive over several):
// 12 dB in the filter modes, 96 dB in the shelf modes, any slope in Peak.
std::vector<float> slopesHeardAsDrawn (int type, int mode)
{
    if (type == 1 || mode == FilterMode::Peak)
        return { 12.0f, 30.0f, 96.0f };
    if (mode == FilterMode::LS || mode == FilterMode::HS)
        return { 96.0f };
    return { 12.0f };
}
} // namespace

namespace
{
/** A cascade type in a mode: each has a test of its own, as every drive, slope and second control of one
    takes long. */
struct CascadeMode
{
    int type, mode;
};

std::vector<CascadeMode> everyCascadeMode()
{
    std::vector<CascadeMode> rows;
    for (const int type : { 1, 2 })
        for (const int mode : { 1, 2, 4, 5, 6, 7 })
            rows.push_back ({ type, mode });
    return rows;
}

/** The case as test listings print it. */
void PrintTo (const CascadeMode& row, std::ostream* out)
{
    *out << "type " << row.type << " mode " << row.mode;
}

std::string cascadeModeName (const ::testing::TestParamInfo<CascadeMode>& info)
{
    return "Type" + std::to_string (info.param.type) + "_Mode" + std::to_string (info.param.mode);
}

class SaturatedCascadeModes : public ::testing::TestWithParam<CascadeMode>
{
};
} // namespace

TEST_P (SaturatedCascadeModes, SmallSignalsAreHeardAsDrawnAtEveryDrive)
{
    const auto type = GetParam().type;
    const auto mode = GetParam().mode;
    for (const float drive : { 0.0f, 25.0f, 100.0f })
        for (const float slope : slopesHeardAsDrawn (type, mode))
            for (const float second :
                 FilterMode::isShelf (mode) ? std::vector<float> { 9.0f, -12.0f } : std::vector<float> { 0.707f, 4.0f })
            {
                auto model = createFilterTopology (type);
                setUpFilter (*model, 48000.0, mode, 1000.0f, second, drive, slope);
                expectHeardMatchesDrawn (*model, 48000.0, responseFrequencies, 0.5,
                                         describe (type, mode, second, drive, slope), 0.001f);
            }
}

INSTANTIATE_TEST_SUITE_P (EveryMode, SaturatedCascadeModes, ::testing::ValuesIn (everyCascadeMode()), cascadeModeName);

TEST (SaturatedCascades, BandPassIsHeardAndDrawnWithUnityPeak)
{
    for (const int type : { 1, 2 })
        for (const float resonance : { 0.707f, 5.0f })
        {
            SCOPED_TRACE (describe (type, 3, resonance, 0.0f, 12.0f));
            auto model = createFilterTopology (type);
            setUpFilter (*model, 48000.0, FilterMode::BP, 1000.0f, resonance, 0.0f, 12.0f);
            for (const auto& p :
                 compareHeardWithDrawn (*model, 48000.0, logSpacedFrequencies (300.0, 3000.0, 7), 0.001f))
                EXPECT_NEAR (p.heardDb, p.drawnDb, 0.3) << p.frequencyHz << " Hz"; // drawn with unity peak too
            EXPECT_NEAR (measureSineGainDb (*model, 48000.0, 1000.0, 0.001f), 0.0, 0.3);
        }
}

TEST (SaturatedCascades, DrawnCurveIgnoresTheDrive)
{
    for (const int type : { 1, 2 })
    {
        auto model = createFilterTopology (type);
        setUpFilter (*model, 44100.0, FilterMode::LP, 800.0f, 2.0f, 0.0f, 48.0f);
        std::vector<float> atZero;
        for (auto f : responseFrequencies)
            atZero.push_back (model->getMagnitudeForFrequency ((float) f, 44100.0f));

        setUpFilter (*model, 44100.0, FilterMode::LP, 800.0f, 2.0f, 100.0f, 48.0f);
        for (size_t i = 0; i < atZero.size(); ++i)
            EXPECT_FLOAT_EQ (model->getMagnitudeForFrequency ((float) responseFrequencies[i], 44100.0f), atZero[i])
                << "type " << type << " at " << responseFrequencies[i] << " Hz";
    }
}

TEST (SaturatedCascades, NonFiniteTargetsGiveAFiniteFilter)
{
    for (const int type : { 1, 2 })
        for (const int mode : { 1, 3, 5, 7 })
        {
            SCOPED_TRACE ("type " + std::to_string (type) + " mode " + std::to_string (mode));
            auto model = createFilterTopology (type);
            setUpFilter (*model, 44100.0, mode, NAN, INFINITY, NAN, -INFINITY);
            EXPECT_TRUE (measureSine (*model, 44100.0, 440.0, 0.5f).finite);
            EXPECT_TRUE (std::isfinite (model->getMagnitudeForFrequency (440.0f, 44100.0f)));
        }
}

//==============================================================================
TEST (SaturatedSvf, InstancesAreDetunedDifferently)
{
    SaturatedSVF first, second;
    auto differing = 0;
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_GE (first.getTolerance (i), 0.985f);
        EXPECT_LE (first.getTolerance (i), 1.015f);
        differing += first.getTolerance (i) != second.getTolerance (i) ? 1 : 0;
    }
    EXPECT_GT (differing, 0);

    // Their drawn curves differ accordingly, while each still draws what it lets through.
    setUpFilter (first, 44100.0, FilterMode::HP, 1000.0f, 0.707f, 0.0f, 96.0f);
    setUpFilter (second, 44100.0, FilterMode::HP, 1000.0f, 0.707f, 0.0f, 96.0f);
    EXPECT_NE (first.getMagnitudeForFrequency (900.0f, 44100.0f), second.getMagnitudeForFrequency (900.0f, 44100.0f));
    expectHeardMatchesDrawn (first, 44100.0, { 900.0 }, 0.3, "first", 0.001f);
    expectHeardMatchesDrawn (second, 44100.0, { 900.0 }, 0.3, "second", 0.001f);
}

TEST (SaturatedSvf, LoudSignalsSaturateEvenWithoutDrive)
{
    SaturatedSVF model;
    setUpFilter (model, 48000.0, FilterMode::LP, 1000.0f, 0.707f, 0.0f, 12.0f);

    const auto quiet = measureSine (model, 48000.0, 1000.0, 0.001f);
    const auto loud = measureSine (model, 48000.0, 1000.0, 1.0f);
    EXPECT_LT (quiet.thirdHarmonicDb, -80.0);
    EXPECT_GT (loud.thirdHarmonicDb, -50.0); // odd harmonics from the saturating loop
    EXPECT_LT (loud.secondHarmonicDb, loud.thirdHarmonicDb - 20.0);
    EXPECT_TRUE (loud.finite);

    // Far beyond full scale the states stay bounded.
    EXPECT_TRUE (measureSine (model, 48000.0, 100.0, 1000.0f).finite);
}

TEST (SaturatedSvf, ResonanceRaisesThePeakOutsideTheShelfModes)
{
    SaturatedSVF model;
    setUpFilter (model, 48000.0, FilterMode::LP, 1000.0f, 0.707f, 0.0f, 24.0f);
    const auto low = measureSineGainDb (model, 48000.0, 1000.0, 0.001f);
    setUpFilter (model, 48000.0, FilterMode::LP, 1000.0f, 8.0f, 0.0f, 24.0f);
    const auto high = measureSineGainDb (model, 48000.0, 1000.0, 0.001f);
    EXPECT_GT (high, low + 10.0);
}

//==============================================================================
TEST (SaturatedStageSvf, KeepsPolarityAndLevelAtEveryDriveWithOneStage)
{
    // The saturator's bias stays in its rising region, so the drive never cancels or inverts a stage.
    for (const float drive : { 0.0f, 10.0f, 20.0f, 25.0f, 50.0f, 100.0f })
    {
        SCOPED_TRACE (drive);
        auto model = createFilterTopology (2);
        setUpFilter (*model, 48000.0, FilterMode::LP, 5000.0f, 0.707f, drive, 12.0f);

        EXPECT_NEAR (measureSineGainDb (*model, 48000.0, 200.0, 0.001f), 0.0, 0.2);

        const auto impulse = measureImpulseResponse (*model, 200, 0.001f);
        auto sum = 0.0;
        for (auto v : impulse)
            sum += v;
        EXPECT_NEAR (sum / 0.001, 1.0, 0.1); // positive: in phase with the input
    }
}

TEST (SaturatedStageSvf, SmallSignalsKeepTheDrawnLevelWhateverTheDriveOverSeveralStages)
{
    // Each stage applies its drive and divides it out again, so the drive shapes the harmonics, not the level: with
    // four stages the level once rose by three times the drive in dB, and a shelf at 0 dB boost added 12 dB.
    for (const float drive : { 0.0f, 25.0f, 100.0f })
    {
        SCOPED_TRACE (drive);
        auto model = createFilterTopology (2);
        setUpFilter (*model, 48000.0, FilterMode::LP, 5000.0f, 0.707f, drive, 48.0f);
        EXPECT_NEAR (measureSineGainDb (*model, 48000.0, 200.0, 0.0001f), 0.0, 0.3);

        auto shelf = createFilterTopology (2);
        setUpFilter (*shelf, 48000.0, FilterMode::LS, 1000.0f, 0.0f, drive, 12.0f);
        EXPECT_NEAR (measureSineGainDb (*shelf, 48000.0, 200.0, 0.0001f), 0.0, 0.3) << "low shelf at 0 dB boost";
    }
}

TEST (SaturatedStageSvf, SilenceStaysSilentAndLoudSignalsGainEvenHarmonics)
{
    auto model = createFilterTopology (2);
    setUpFilter (*model, 48000.0, FilterMode::LP, 5000.0f, 0.707f, 25.0f, 24.0f);

    model->reset();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (model->processSample (0.0f), 0.0f) << "sample " << i;

    const auto loud = measureSine (*model, 48000.0, 200.0, 0.5f);
    EXPECT_GT (loud.secondHarmonicDb, -40.0);
    EXPECT_NEAR (loud.dc, 0.0, 1.0e-3); // the trackers remove the bias's DC
}

TEST (SaturatedStageSvf, NonFiniteInputResetsTheFilter)
{
    auto model = createFilterTopology (2);
    setUpFilter (*model, 48000.0, FilterMode::LP, 1000.0f, 0.707f, 25.0f, 24.0f);
    const auto fresh = measureImpulseResponse (*model, 64);

    for (int i = 0; i < 100; ++i)
        model->processSample (0.3f);
    EXPECT_EQ (model->processSample (NAN), 0.0f);

    for (size_t i = 0; i < fresh.size(); ++i)
        EXPECT_FLOAT_EQ (model->processSample (i == 0 ? 1.0f : 0.0f), fresh[i]) << "sample " << i;
}
