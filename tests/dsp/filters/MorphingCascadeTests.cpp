/*
 * These tests check two cascades that blend between filter types, comparing the measured sine gain
 * with the drawn curve and with known gains at chosen frequencies. MorphFilter takes its blend
 * position from the third value, while MetamorphFilter derives it from the cutoff, so their tables
 * vary different columns in modes 9 to 11. Models come from createFilterTopology and are
 * configured by setUpFilter before measuring. The remaining tests cover when a changed morph takes
 * effect, the saturator, and recovery from non-finite values.
 */
#include "dsp/analysis/SpectrumRange.h"
#include "dsp/filters/FilterFactory.h"
#include "dsp/filters/MetamorphFilter.h"
#include "support/FilterMeasure.h"

#include <gtest/gtest.h>

#include <cmath>

// MetamorphFilter (type 14) and MorphFilter (type 18): cascades whose output weights glide between filter types.

namespace
{
std::string describe (int type, int mode, float cutoff, float second, float third, float slope)
{
    return "type " + std::to_string (type) + " mode " + std::to_string (mode) + " cutoff " + std::to_string (cutoff)
           + " second " + std::to_string (second) + " third " + std::to_string (third) + " slope "
           + std::to_string (slope);
}

const auto responseFrequencies = logSpacedFrequencies (30.0, 16000.0, 12);
} // namespace

TEST (MorphFilter, HeardMatchesDrawnAcrossTheMorph)
{
    struct Case
    {
        int mode;
        float second, morph;
    };
    // A resonance of 0 gives one stage Q 1, where the normalised band-pass equals the drawn one.
    const Case cases[] = {
        { 9, 0.707f, 0.0f },   { 9, 3.0f, 0.0f },     { 9, 0.707f, 100.0f }, { 9, 0.0f, 50.0f },   { 10, 0.707f, 0.0f },
        { 10, 0.707f, 25.0f }, { 10, 0.707f, 50.0f }, { 10, 2.0f, 100.0f },  { 11, 9.0f, 0.0f },   { 11, -12.0f, 0.0f },
        { 11, 9.0f, 50.0f },   { 11, -6.0f, 50.0f },  { 11, 9.0f, 100.0f },  { 1, 0.707f, 30.0f }, { 2, 4.0f, 30.0f },
        { 4, 0.707f, 30.0f },  { 5, 6.0f, 30.0f },    { 6, -6.0f, 30.0f },   { 7, 9.0f, 30.0f },
    };

    // 19 cases at 3 slopes, less the 2 skipped below, give 55 comparisons.
    for (const auto& c : cases)
        for (const float slope : { 12.0f, 24.0f, 48.0f })
        {
            if (c.mode == 9 && c.morph == 50.0f && slope != 12.0f)
                continue; // the unit-Q trick only holds for one stage

            auto model = createFilterTopology (18);
            setUpFilter (*model, 48000.0, c.mode, 1000.0f, c.second, c.morph, slope);
            expectHeardMatchesDrawn (*model, 48000.0, responseFrequencies, 0.5,
                                     describe (18, c.mode, 1000.0f, c.second, c.morph, slope));
        }
}

TEST (MorphFilter, MorphGoesFromLowPassThroughBandPassToHighPass)
{
    auto model = createFilterTopology (18);
    // One model serves every call, so setUpFilter has to bring each new morph into the stage mixes
    // at once; the next test shows that a bare setFilter does not.
    const auto gainAt = [&] (int mode, float morph, double hz)
    {
        setUpFilter (*model, 48000.0, mode, 1000.0f, 0.0f, morph, 24.0f);
        return measureSineGainDb (*model, 48000.0, hz);
    };

    EXPECT_NEAR (gainAt (9, 0.0f, 100.0), 0.0, 0.1);
    // 10 kHz is a decade, about 3.3 octaves, above the cutoff, so a 24 dB slope gives about -80 dB
    // and the bound leaves 10 dB to spare. The band-pass skirts further down fall less steeply,
    // hence their bound of only -10 dB.
    EXPECT_LT (gainAt (9, 0.0f, 10000.0), -70.0);
    EXPECT_NEAR (gainAt (9, 100.0f, 10000.0), 0.0, 0.1);
    EXPECT_LT (gainAt (9, 100.0f, 100.0), -70.0);
    EXPECT_NEAR (gainAt (9, 50.0f, 1000.0), 0.0, 0.2); // the band-pass in the middle
    EXPECT_LT (gainAt (9, 50.0f, 100.0), -10.0);
    EXPECT_LT (gainAt (9, 50.0f, 10000.0), -10.0);

    // Mode 10 runs the other way, from high-pass to low-pass, and meets a notch in the middle
    // instead of a band-pass.
    EXPECT_NEAR (gainAt (10, 0.0f, 10000.0), 0.0, 0.1); // HP alone
    EXPECT_NEAR (gainAt (10, 100.0f, 100.0), 0.0, 0.1); // LP alone
    EXPECT_LT (gainAt (10, 50.0f, 1000.0), -40.0);      // the notch
    EXPECT_NEAR (gainAt (10, 50.0f, 100.0), 0.0, 0.2);
}

TEST (MorphFilter, AMorphChangeReachesTheStageMixesAtTheNextLayoutUpdate)
{
    auto model = createFilterTopology (18);
    setUpFilter (*model, 48000.0, 9, 1000.0f, 0.707f, 0.0f, 24.0f);
    // The morph jumps from one end to the other in a single ordinary call. At 100 Hz the low-pass
    // gives 0 dB and the high-pass about -80 dB, so the probe shows plainly which mixes are in
    // use.
    model->setFilter (1000.0f, 0.707f, 100.0f, 24.0f);
    EXPECT_NEAR (measureSineGainDb (*model, 48000.0, 100.0), 0.0, 0.1); // still the low-pass mixes

    model->forceStageUpdate();
    model->setFilter (1000.0f, 0.707f, 100.0f, 24.0f);
    EXPECT_LT (measureSineGainDb (*model, 48000.0, 100.0), -70.0);
}

TEST (MorphingCascades, HaveNoStateBlowUpOnNonFiniteTargets)
{
    for (const int type : { 14, 18 })
        for (const int mode : { 1, 7, 9, 10, 11 })
        {
            SCOPED_TRACE ("type " + std::to_string (type) + " mode " + std::to_string (mode));
            auto model = createFilterTopology (type);
            // Cutoff, second value, third value and slope are all non-finite, so the morph
            // position has to survive them too, whether it comes from the third value or from the
            // cutoff.
            setUpFilter (*model, 44100.0, mode, NAN, INFINITY, NAN, -INFINITY);
            EXPECT_TRUE (measureSine (*model, 44100.0, 440.0, 0.5f).finite);
            EXPECT_TRUE (std::isfinite (model->getMagnitudeForFrequency (440.0f, 44100.0f)));
        }
}

//==============================================================================
TEST (MetamorphFilter, MorphPositionFollowsTheCutoffOnTheMelScale)
{
    // The ends must be exact, not merely close, so that the extreme cutoffs give one pure filter
    // type with no trace of the other.
    EXPECT_EQ (MetamorphFilter::morphPositionForCutoff (20.0f), 0.0f);
    EXPECT_EQ (MetamorphFilter::morphPositionForCutoff (20000.0f), 1.0f);
    // A quarter of the way up the mel range the position is still about 0, and at three quarters
    // it is already about 1, so the whole morph takes place in the middle half.
    EXPECT_NEAR (MetamorphFilter::morphPositionForCutoff (convertSpectrumFullRange_Mel (20.0f, 20000.0f, 0.25f)), 0.0f,
                 0.02f);
    EXPECT_NEAR (MetamorphFilter::morphPositionForCutoff (800.0f), 0.5f, 0.02f);
    EXPECT_NEAR (MetamorphFilter::morphPositionForCutoff (convertSpectrumFullRange_Mel (20.0f, 20000.0f, 0.75f)), 1.0f,
                 0.02f);

    auto previous = 0.0f;
    // Steps of 10 % give 73 cutoffs, the last near 19.1 kHz. Equal neighbours are allowed because
    // the position is flat towards both ends; what must not happen is a step back as the cutoff
    // rises.
    for (float f = 20.0f; f <= 20000.0f; f *= 1.1f)
    {
        const auto p = MetamorphFilter::morphPositionForCutoff (f);
        EXPECT_GE (p, previous) << f << " Hz";
        previous = p;
    }
}

TEST (MetamorphFilter, HeardMatchesDrawn)
{
    struct Case
    {
        int mode;
        float cutoff, second, third;
    };
    // In the shelf modes "Shape" 0.5175 gives a damping of 0.5, where the un-normalised band-pass of Peak has
    // unity gain at its centre like the drawn bell.
    const Case cases[] = {
        { 1, 1000.0f, 0.707f, 0.0f },  { 2, 1000.0f, 4.0f, 0.0f },    { 3, 1000.0f, 0.707f, 0.0f },
        { 3, 500.0f, 5.0f, 0.0f },     { 4, 1000.0f, 0.707f, 0.0f },  { 5, 1000.0f, 9.0f, 0.0f },
        { 6, 1000.0f, -12.0f, 20.0f }, { 7, 1000.0f, 9.0f, 0.5175f }, { 9, 100.0f, 0.707f, 0.0f },
        { 9, 1000.0f, 0.707f, 0.0f },  { 9, 2000.0f, 3.0f, 0.0f },    { 9, 8000.0f, 0.707f, 0.0f },
        { 10, 300.0f, 0.707f, 0.0f },  { 10, 1000.0f, 0.707f, 0.0f }, { 10, 8000.0f, 0.707f, 0.0f },
        { 11, 100.0f, 9.0f, 0.0f },    { 11, 800.0f, 9.0f, 0.5175f }, { 11, 8000.0f, -9.0f, 0.0f },
    };

    for (const auto& c : cases)
        for (const float slope : { 12.0f, 24.0f, 48.0f })
        {
            auto model = createFilterTopology (14);
            setUpFilter (*model, 48000.0, c.mode, c.cutoff, c.second, c.third, slope);
            expectHeardMatchesDrawn (*model, 48000.0, responseFrequencies, 0.5,
                                     describe (14, c.mode, c.cutoff, c.second, c.third, slope));
        }
}

TEST (MetamorphFilter, SweepingTheCutoffTurnsLowPassIntoHighPass)
{
    auto model = createFilterTopology (14);

    setUpFilter (*model, 48000.0, 9, 100.0f, 0.707f, 0.0f, 24.0f);
    // With the cutoff at 100 Hz the filter is a low-pass and 1 kHz is lost above it; at 8 kHz it
    // is a high-pass and the same 1 kHz is lost below it. The pass side is therefore probed at
    // opposite ends, 20 Hz and 20 kHz.
    EXPECT_NEAR (measureSineGainDb (*model, 48000.0, 20.0), 0.0, 1.0);
    EXPECT_LT (measureSineGainDb (*model, 48000.0, 1000.0), -40.0);

    setUpFilter (*model, 48000.0, 9, 8000.0f, 0.707f, 0.0f, 24.0f);
    EXPECT_NEAR (measureSineGainDb (*model, 48000.0, 20000.0), 0.0, 1.0);
    EXPECT_LT (measureSineGainDb (*model, 48000.0, 1000.0), -60.0);
}

TEST (MetamorphFilter, DriveBlendsASaturatorAheadOfTheCascade)
{
    auto model = createFilterTopology (14);

    setUpFilter (*model, 48000.0, FilterMode::LP, 15000.0f, 0.707f, 0.0f, 12.0f);
    // The 15 kHz cutoff keeps both the 200 Hz tone and its third harmonic at 600 Hz well inside
    // the pass band, so level and distortion come from the saturator and not from the filter.
    const auto clean = measureSine (*model, 48000.0, 200.0, 0.9f);
    EXPECT_LT (clean.thirdHarmonicDb, -80.0);
    EXPECT_NEAR (clean.gainDb, 0.0, 0.05);

    // At 100 % the saturator runs with a drive gain of 4, scaled so that full scale stays at full scale:
    // small signals rise by 4 / sat(4).
    setUpFilter (*model, 48000.0, FilterMode::LP, 15000.0f, 0.707f, 100.0f, 12.0f);
    // At 0.0001 the saturator is practically linear, so only its scaling is measured. If sat(4)
    // were exactly 1, the rise would be 20 log10(4), about 12 dB.
    EXPECT_NEAR (measureSineGainDb (*model, 48000.0, 200.0, 0.0001f), 20.0 * std::log10 (4.0 / saturateRational (4.0f)),
                 0.1);
    // At 0.5 the drive gain brings the peak to 2, well into the curve, so the third harmonic has
    // to appear.
    EXPECT_GT (measureSine (*model, 48000.0, 200.0, 0.5f).thirdHarmonicDb, -30.0);

    // The shelf modes run no saturator.
    setUpFilter (*model, 48000.0, FilterMode::LS, 1000.0f, 0.0f, 100.0f, 12.0f);
    // The shelf has no boost and the third value is still 100, so a saturator left running would
    // show up as the small-signal rise measured above.
    EXPECT_NEAR (measureSineGainDb (*model, 48000.0, 200.0, 0.0001f), 0.0, 0.05);
}

TEST (MetamorphFilter, NonFiniteOutputResetsTheFilter)
{
    auto model = createFilterTopology (14);
    setUpFilter (*model, 48000.0, FilterMode::LP, 1000.0f, 0.707f, 0.0f, 24.0f);
    // The reference is taken from the same model before it is disturbed, so both passes share
    // exactly the same coefficients.
    const auto fresh = measureImpulseResponse (*model, 64);

    // A steady input moves the states away from rest; otherwise a reset that did nothing could
    // pass unnoticed.
    for (int i = 0; i < 100; ++i)
        model->processSample (0.3f);
    EXPECT_EQ (model->processSample (INFINITY), 0.0f);

    // The impulse is fed in by hand, with no set-up or reset in between, so only the reset
    // triggered by the infinite sample can have cleared the states.
    for (size_t i = 0; i < fresh.size(); ++i)
        EXPECT_FLOAT_EQ (model->processSample (i == 0 ? 1.0f : 0.0f), fresh[i]) << "sample " << i;
}
