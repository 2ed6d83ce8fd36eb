/*
 * These tests run the two linear cascades through createFilterTopology and hold what is heard, the
 * gain of a measured sine, against the drawn curve, a known decibel value or a second model used
 * as reference. setUpFilter takes rate, mode, cutoff, second value, spread and slope, with an
 * optional side last; the measuring helpers then drive the configured model. Stage layout is
 * cached inside CleanSVF, so the last two tests call setFilterMode, setFilter and forceStageUpdate
 * themselves, and there the order and number of calls decide the result.
 */
#include "dsp/filters/FilterFactory.h"
#include "support/FilterMeasure.h"

#include <gtest/gtest.h>

#include <cmath>

// CleanSVF (type 0) and LinearSVF (type 13): the linear state-variable cascades.

namespace
{
std::string describe (int type, int mode, double rate, float second, float slope)
{
    return "type " + std::to_string (type) + " mode " + std::to_string (mode) + " rate " + std::to_string ((int) rate)
           + " second " + std::to_string (second) + " slope " + std::to_string (slope);
}

const auto responseFrequencies = logSpacedFrequencies (30.0, 16000.0, 12);

/** A cascade and a sample rate: each in a process of its own, as all four in one took over a fifth of the time
    limit on a busy machine. */
struct CascadeAtRate
{
    int type;
    double rate;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// CascadeAtRate; without it a failure would print the raw bytes of the row.
void PrintTo (const CascadeAtRate& row, std::ostream* out)
{
    *out << "type " << row.type << " at " << row.rate << " Hz";
}

std::string cascadeAtRateName (const ::testing::TestParamInfo<CascadeAtRate>& info)
{
    // Test names may hold only letters, digits and underscores, so the rate is cut to an int:
    // 44100.0 gives "CleanSVF_44100", while std::to_string of the double would add a decimal
    // point. Any type other than 0 is named LinearSVF, so a third type at the same rates would
    // produce duplicate names.
    return std::string (info.param.type == 0 ? "CleanSVF" : "LinearSVF") + "_" + std::to_string ((int) info.param.rate);
}

class LinearCascadeAtRate : public ::testing::TestWithParam<CascadeAtRate>
{
};
} // namespace

TEST_P (LinearCascadeAtRate, HeardMatchesDrawnInEveryPlainMode)
{
    const auto [type, rate] = GetParam();
    // Band-pass, mode 3, is left out because it has its own test below. The rest makes 6 modes x 3
    // slopes x 2 second values, 36 filters for each cascade and rate. The second value is a boost
    // in decibels where isShelf says so and a resonance otherwise, hence the two lists.
    for (const int mode : { 1, 2, 4, 5, 6, 7 })
        for (const float slope : { 12.0f, 30.0f, 96.0f })
            for (const float second :
                 FilterMode::isShelf (mode) ? std::vector<float> { 9.0f, -12.0f } : std::vector<float> { 0.707f, 4.0f })
            {
                auto model = createFilterTopology (type);
                setUpFilter (*model, rate, mode, 1000.0f, second, 0.0f, slope);
                expectHeardMatchesDrawn (*model, rate, responseFrequencies, 0.5,
                                         describe (type, mode, rate, second, slope));
            }
}

INSTANTIATE_TEST_SUITE_P (EachCascadeAndRate, LinearCascadeAtRate,
                          ::testing::Values (CascadeAtRate { 0, 44100.0 }, CascadeAtRate { 0, 96000.0 },
                                             CascadeAtRate { 13, 44100.0 }, CascadeAtRate { 13, 96000.0 }),
                          cascadeAtRateName);

TEST (LinearCascades, BandPassIsHeardAndDrawnWithUnityPeak)
{
    // The audio path normalises each band-pass stage to unity at its centre, and the curve draws the same band-pass.
    for (const int type : { 0, 13 })
        for (const float slope : { 12.0f, 24.0f, 48.0f })
            for (const float resonance : { 0.707f, 5.0f })
            {
                SCOPED_TRACE (describe (type, 3, 44100.0, resonance, slope));
                auto model = createFilterTopology (type);
                setUpFilter (*model, 44100.0, FilterMode::BP, 1000.0f, resonance, 0.0f, slope);

                for (const auto& p :
                     compareHeardWithDrawn (*model, 44100.0, logSpacedFrequencies (300.0, 3000.0, 7), 0.1f))
                    EXPECT_NEAR (p.heardDb, p.drawnDb, 0.3) << p.frequencyHz << " Hz";

                // Only the 12 dB slope is held to unity at the centre; the steeper ones need only
                // agree with their curve. The heard value is in decibels and the drawn one is a
                // linear factor, where 0.01 is about 0.09 dB, so both checks are about equally
                // strict.
                if (slope == 12.0f)
                {
                    EXPECT_NEAR (measureSineGainDb (*model, 44100.0, 1000.0, 0.1f), 0.0, 0.1); // unity at the centre
                    EXPECT_NEAR (model->getMagnitudeForFrequency (1000.0f, 44100.0f), 1.0f, 0.01f);
                }
            }
}

TEST (LinearCascades, LowPassIsThreeDecibelsDownAtTheCutoff)
{
    for (const int type : { 0, 13 })
    {
        SCOPED_TRACE (type);
        auto model = createFilterTopology (type);
        // With this low resonance and the 12 dB slope the cutoff is the half-power point: a
        // magnitude of 1 / sqrt(2) is -3.01 dB. The spread test below relies on the same setting
        // to locate a shifted cutoff.
        setUpFilter (*model, 48000.0, FilterMode::LP, 1000.0f, 0.01f, 0.0f, 12.0f);
        EXPECT_NEAR (20.0 * std::log10 (model->getMagnitudeForFrequency (1000.0f, 48000.0f)), -3.0, 0.1);
        EXPECT_NEAR (measureSineGainDb (*model, 48000.0, 1000.0), -3.0, 0.1);
    }
}

TEST (LinearCascades, SpreadMovesTheLeftCutoffDownAndTheRightUp)
{
    struct Case
    {
        float spread, side;
        double cutoffHz;
    };
    // Full spread moves each side by half an octave, so the two end up an octave apart: 1000 Hz
    // becomes about 707 Hz on side 0 and 1414 Hz on side 1. Half spread moves the right side a
    // quarter octave, to about 1189 Hz. Without spread the side makes no difference.
    const Case cases[] = {
        { 0.0f, 0.0f, 1000.0 },
        { 0.0f, 1.0f, 1000.0 },
        { 100.0f, 0.0f, 1000.0 / std::sqrt (2.0) },
        { 100.0f, 1.0f, 1000.0 * std::sqrt (2.0) },
        { 50.0f, 1.0f, 1000.0 * std::pow (2.0, 0.25) },
    };

    for (const int type : { 0, 13 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("type " + std::to_string (type) + " spread " + std::to_string (c.spread) + " side "
                          + std::to_string (c.side));
            auto model = createFilterTopology (type);
            setUpFilter (*model, 48000.0, FilterMode::LP, 1000.0f, 0.01f, c.spread, 12.0f, c.side);
            // The filter is always asked for 1000 Hz, so finding -3 dB at cutoffHz shows that the
            // effective cutoff has moved there.
            EXPECT_NEAR (measureSineGainDb (*model, 48000.0, c.cutoffHz), -3.0, 0.1);
        }
}

TEST (LinearCascades, CutoffIsClampedToTwentyHertzAndJustBelowHalfTheRate)
{
    for (const int type : { 0, 13 })
    {
        SCOPED_TRACE (type);
        auto reference = createFilterTopology (type);
        auto model = createFilterTopology (type);

        // The upper limit is 0.49 x 44100 = 21609 Hz, so a request for 30000 Hz must sound like
        // this reference. The 15 kHz probe lies below the high-pass cutoff, where the gain depends
        // on exactly where the cutoff sits.
        setUpFilter (*reference, 44100.0, FilterMode::HP, 0.49f * 44100.0f, 0.707f, 0.0f, 24.0f);
        setUpFilter (*model, 44100.0, FilterMode::HP, 30000.0f, 0.707f, 0.0f, 24.0f);
        EXPECT_NEAR (measureSineGainDb (*model, 44100.0, 15000.0), measureSineGainDb (*reference, 44100.0, 15000.0),
                     0.01);

        setUpFilter (*reference, 44100.0, FilterMode::HP, 20.0f, 0.707f, 0.0f, 24.0f);
        // Infinity must land on the 20 Hz floor like NaN and the negative value, not on the upper
        // limit as a plain clamp would have it. At 25 Hz, just above the floor, a high-pass with a
        // higher cutoff would be far quieter than the reference.
        for (const auto cutoff : { 5.0f, -100.0f, NAN, INFINITY })
        {
            SCOPED_TRACE (cutoff);
            setUpFilter (*model, 44100.0, FilterMode::HP, cutoff, 0.707f, 0.0f, 24.0f);
            EXPECT_NEAR (measureSineGainDb (*model, 44100.0, 25.0), measureSineGainDb (*reference, 44100.0, 25.0),
                         0.01);
        }
    }
}

TEST (LinearCascades, NonFiniteTargetsGiveAFiniteFilter)
{
    for (const int type : { 0, 13 })
        for (const int mode : { 1, 3, 5, 7 })
        {
            SCOPED_TRACE ("type " + std::to_string (type) + " mode " + std::to_string (mode));
            auto model = createFilterTopology (type);
            // Cutoff, second value, spread and slope are all non-finite at once. Audio and curve
            // are checked separately, since a NaN that entered the recursive states would stay in
            // the output while the curve could still look right.
            setUpFilter (*model, 44100.0, mode, NAN, INFINITY, NAN, -INFINITY);
            const auto s = measureSine (*model, 44100.0, 440.0, 0.5f);
            EXPECT_TRUE (s.finite);
            EXPECT_TRUE (std::isfinite (model->getMagnitudeForFrequency (440.0f, 44100.0f)));
        }
}

TEST (LinearCascades, ShelvesAndPeakReachTheBoostWhateverTheSlope)
{
    for (const int type : { 0, 13 })
        for (const float slope : { 12.0f, 54.0f, 96.0f })
            for (const float boost : { 24.0f, -12.0f, 6.0f })
            {
                // The 0 stands in for the mode because one label covers three modes; the text
                // after each check tells which one failed.
                SCOPED_TRACE (describe (type, 0, 96000.0, boost, slope));
                auto model = createFilterTopology (type);

                setUpFilter (*model, 96000.0, FilterMode::LS, 2000.0f, boost, 0.0f, slope);
                // Each shelf is probed two decades inside its boosted side, 20 Hz for a 2 kHz low
                // shelf and 20 kHz for a 200 Hz high shelf, so the transition no longer counts.
                // The boost is a total for the cascade: 24 dB stays 24 dB at every slope tried and
                // does not add up per stage.
                EXPECT_NEAR (measureSineGainDb (*model, 96000.0, 20.0), boost, 0.15) << "low shelf";

                setUpFilter (*model, 96000.0, FilterMode::HS, 200.0f, boost, 0.0f, slope);
                EXPECT_NEAR (measureSineGainDb (*model, 96000.0, 20000.0), boost, 0.15) << "high shelf";

                setUpFilter (*model, 96000.0, FilterMode::Peak, 1000.0f, boost, 0.0f, slope);
                EXPECT_NEAR (measureSineGainDb (*model, 96000.0, 1000.0), boost, 0.05) << "peak";
            }
}

TEST (LinearCascades, PreparedCleanSvfWithoutTargetsPassesItsInput)
{
    auto model = createFilterTopology (0);
    // The model is prepared by hand because setUpFilter would also give it a mode and targets, and
    // this test is about the state before either arrives.
    model->prepare ({ 44100.0, 512, 2 });
    model->reset();

    const auto impulse = measureImpulseResponse (*model, 64);
    // Equality is exact on purpose: the pass-through must return the samples unchanged, a 1
    // followed by 63 zeros.
    EXPECT_EQ (impulse[0], 1.0f);
    for (size_t i = 1; i < impulse.size(); ++i)
        EXPECT_EQ (impulse[i], 0.0f) << "sample " << i;
}

TEST (LinearCascades, LinearSvfSwitchesModeAtOnceCleanSvfAtItsNextLayoutUpdate)
{
    for (const int type : { 0, 13 })
    {
        SCOPED_TRACE (type);
        auto model = createFilterTopology (type);
        setUpFilter (*model, 44100.0, FilterMode::LP, 1000.0f, 0.707f, 0.0f, 24.0f);
        model->setFilterMode (FilterMode::HP);

        // 100 Hz tells the two modes apart: the old low-pass leaves it near 0 dB, while a 24 dB
        // high-pass at 1 kHz pushes it far below -30 dB. No setFilter call has followed the mode
        // change yet, so LinearSVF must have switched within setFilterMode itself.
        const auto lowGain = measureSineGainDb (*model, 44100.0, 100.0);
        if (type == 13)
            EXPECT_LT (lowGain, -30.0);
        else
            EXPECT_NEAR (lowGain, 0.0, 0.2);

        // Until the layout is re-derived, further setFilter calls keep CleanSVF's old mixes.
        model->setFilter (1000.0f, 0.707f, 0.0f, 24.0f);
        if (type == 0)
        {
            EXPECT_NEAR (measureSineGainDb (*model, 44100.0, 100.0), 0.0, 0.2);
        }

        // forceStageUpdate is followed by setFilter, which supplies the targets for the new
        // layout; after this pair both types must be high-pass.
        model->forceStageUpdate();
        model->setFilter (1000.0f, 0.707f, 0.0f, 24.0f);
        EXPECT_LT (measureSineGainDb (*model, 44100.0, 100.0), -30.0);
    }
}

TEST (LinearCascades, SlopeReachesTheLayoutOnlyEverySixtyFourthCall)
{
    auto model = createFilterTopology (0);
    setUpFilter (*model, 44100.0, FilterMode::LP, 1000.0f, 0.707f, 0.0f, 12.0f);
    const auto oneStageDb = measureSineGainDb (*model, 44100.0, 4000.0);

    // This makes 63 calls, one short of the update. The count starts at the forced update during
    // set-up, so an additional setFilter call anywhere before the check would shift the boundary.
    for (int call = 1; call < 64; ++call)
        model->setFilter (1000.0f, 0.707f, 0.0f, 48.0f);
    EXPECT_NEAR (measureSineGainDb (*model, 44100.0, 4000.0), oneStageDb, 0.01);

    model->setFilter (1000.0f, 0.707f, 0.0f, 48.0f); // the 64th call after the forced update re-derives it
    // 4 kHz is two octaves above the cutoff, so the slope alone takes it from roughly -24 dB to
    // roughly -96 dB. The 50 dB margin leaves room for the shape near the cutoff.
    EXPECT_LT (measureSineGainDb (*model, 44100.0, 4000.0), oneStageDb - 50.0);
}
