#include "dsp/filters/AdvancedComb.h"
#include "dsp/filters/CombResonator.h"
#include "support/FilterMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

namespace
{
constexpr double rate = 44100.0;

std::string argsLabel (const char* model, int mode, float a, float b, float c, float d)
{
    return std::string (model) + " mode " + std::to_string (mode) + " (" + std::to_string (a) + ", "
           + std::to_string (b) + ", " + std::to_string (c) + ", " + std::to_string (d) + ")";
}

/** RMS of the model's output over count samples of silence. */
double ringRms (FilterTopology& model, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const auto y = (double) model.processSample (0.0f);
        sum += y * y;
    }
    return std::sqrt (sum / count);
}

/** Excites a set-up comb with a short burst and lets it ring for a while. */
void excite (FilterTopology& model)
{
    for (int i = 0; i < 200; ++i)
        model.processSample (i < 20 ? 0.5f : 0.0f);
}

/**
    Heard (a steady sine, settled for a second so a ringing loop has died down) against drawn at each frequency.
    The level is tiny so the saturators pass their input unchanged.
*/
void expectCombHeardMatchesDrawn (FilterTopology& model, const std::vector<double>& frequencies, double toleranceDb,
                                  const std::string& label)
{
    for (auto f : frequencies)
    {
        const auto heard = measureSine (model, rate, f, 0.001f, 1.0).gainDb;
        const auto drawn = 20.0
                           * std::log10 (
                               std::max (1.0e-12, (double) model.getMagnitudeForFrequency ((float) f, (float) rate)));
        if (drawn < -60.0)
            EXPECT_LT (heard, -60.0 + toleranceDb) << label << " at " << f << " Hz";
        else
            EXPECT_NEAR (heard, drawn, toleranceDb) << label << " at " << f << " Hz";
    }
}

/** Frequencies around the first harmonics of a pitch: on the peaks, between them and on the flanks. */
std::vector<double> combProbeFrequencies (double pitchHz)
{
    std::vector<double> f;
    for (int harmonic = 1; harmonic <= 6; ++harmonic)
        for (auto offset : { 0.0, 0.15, 0.5 })
            f.push_back (pitchHz * (harmonic + offset));
    return f;
}
} // namespace

//==============================================================================
TEST (CombTuning, PitchIsClampedAndTheDelayIsOnePeriod)
{
    const std::tuple<float, float, float> cases[] = {
        { 441.0f, 441.0f, 100.0f }, { 10.0f, 20.0f, 2205.0f },   { 30000.0f, 19845.0f, 44100.0f / 19845.0f },
        { 20.0f, 20.0f, 2205.0f },  { 1000.0f, 1000.0f, 44.1f },
    };

    for (auto [cutoff, pitch, delay] : cases)
    {
        SCOPED_TRACE ("cutoff " + std::to_string (cutoff));
        CombResonator model;
        setUpFilter (model, rate, 1, cutoff, 1.0f, 50.0f, 100.0f);
        EXPECT_FLOAT_EQ (model.getPitch(), pitch);
        EXPECT_NEAR (model.getDelaySamples(), delay, 1.0e-3f);

        AdvancedComb advanced;
        setUpFilter (advanced, rate, 1, 1000.0f, 66.0f, 1.0f, 1.0f);
        advanced.setTargetPitch (cutoff);
        EXPECT_FLOAT_EQ (advanced.getPitch(), pitch);
        EXPECT_NEAR (advanced.getDelaySamples(), delay, 1.0e-3f);
    }
}

TEST (CombTuning, RetuningClearsTheLineOnlyBeyondSixPercent)
{
    // A retune keeps the ringing while the delay changes by at most 6 %; a larger jump restarts from silence.
    struct Case
    {
        float fromHz, toHz;
        bool clears;
    };
    const Case cases[] = {
        { 440.0f, 460.0f, false },                                                     // 4.3 %
        { 440.0f, 480.0f, true },                                                      // 8.3 %
        { 100.0f, 105.0f, false }, { 100.0f, 110.0f, true }, { 100.0f, 94.4f, false }, // delay ratio 1.059
        { 100.0f, 94.2f, true },                                                       // delay ratio 1.062
        { 100.0f, 106.3f, false },                                                     // delay ratio 0.9407
        { 100.0f, 106.5f, true },                                                      // delay ratio 0.9390
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.fromHz) + " Hz to " + std::to_string (c.toHz) + " Hz");

        CombResonator comb;
        setUpFilter (comb, rate, 1, c.fromHz, 15.0f, 50.0f, 100.0f);
        excite (comb);
        comb.setTargetPitch (c.toHz);
        const auto combRing = ringRms (comb, 2000);

        AdvancedComb advanced;
        setUpFilter (advanced, rate, 3, 400.0f, 100.0f, 1.0f, 1.0f);
        advanced.setTargetPitch (c.fromHz);
        excite (advanced);
        advanced.setTargetPitch (c.toHz);
        const auto advancedRing = ringRms (advanced, 2000);

        if (c.clears)
        {
            EXPECT_LT (combRing, 1.0e-3);
            EXPECT_LT (advancedRing, 1.0e-3);
        }
        else
        {
            EXPECT_GT (combRing, 1.0e-2);
            EXPECT_GT (advancedRing, 1.0e-2);
        }
    }
}

//==============================================================================
TEST (CombResonator, ArgumentsMapFromTheirPublishedUnits)
{
    struct Case
    {
        int mode;
        float second, third, fourth;
        float feedback, inputGain, brightnessHz;
    };
    const Case cases[] = {
        { 1, 1.0f, 50.0f, 100.0f, 0.9f * 0.999f / 19.9f, 1.0f,
          19845.0f }, // defaults: brightness limited to 0.45 x rate
        { 1, 20.0f, 0.0f, 0.0f, 0.999f, 0.1f, 20.0f },
        { 1, 0.1f, 100.0f, 50.0f, 0.0f, 10.0f, 20.0f * std::sqrt (1000.0f) },
        { 1, 50.0f, -10.0f, 300.0f, 0.999f, 0.1f, 19845.0f }, // beyond the ranges: clamped
        { 5, 0.0f, 50.0f, 100.0f, 0.0f, 1.0f, 19845.0f },     // Boost 0: no feedback, flat
        { 6, 12.0f, 75.0f, 100.0f, 1.0f - std::pow (10.0f, -0.6f), std::sqrt (10.0f), 19845.0f },
        { 7, -12.0f, 50.0f, 100.0f, -(1.0f - std::pow (10.0f, -0.6f)), 1.0f, 19845.0f },
        { 5, 24.0f, 50.0f, 100.0f, 1.0f - std::pow (10.0f, -1.2f), 1.0f, 19845.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (argsLabel ("CombResonator", c.mode, 440.0f, c.second, c.third, c.fourth));
        CombResonator model;
        setUpFilter (model, rate, c.mode, 440.0f, c.second, c.third, c.fourth);
        EXPECT_NEAR (model.getFeedback(), c.feedback, 1.0e-5f);
        EXPECT_NEAR (model.getInputGain(), c.inputGain, 1.0e-4f * c.inputGain);
        EXPECT_NEAR (model.getBrightnessHz(), c.brightnessHz, 1.0e-3f * c.brightnessHz);
    }
}

TEST (CombResonator, RingsAtItsDrawnPeaks)
{
    // The loop feeds back its damped, DC-blocked signal, so the comb's peaks are heard as tall as drawn (the loop
    // used to feed back a difference that cancelled itself below the damping cutoff).
    struct Case
    {
        float cutoff, res, drive, brightness;
    };
    const Case cases[] = {
        { 440.0f, 1.0f, 50.0f, 100.0f },  { 440.0f, 10.0f, 50.0f, 100.0f }, { 300.0f, 16.0f, 50.0f, 100.0f },
        { 1000.0f, 15.0f, 40.0f, 70.0f }, { 150.0f, 18.0f, 50.0f, 45.0f },
    };

    for (const auto& c : cases)
    {
        CombResonator model;
        setUpFilter (model, rate, 1, c.cutoff, c.res, c.drive, c.brightness);
        expectCombHeardMatchesDrawn (model, combProbeFrequencies (c.cutoff), 0.3,
                                     argsLabel ("CombResonator", 1, c.cutoff, c.res, c.drive, c.brightness));
    }

    CombResonator resonant;
    setUpFilter (resonant, rate, 1, 440.0f, 16.0f, 50.0f, 100.0f);
    const auto peak = measureSineGainDb (resonant, rate, 440.0, 0.001f);
    const auto between = measureSineGainDb (resonant, rate, 660.0, 0.001f);
    EXPECT_GT (peak - between, 12.0);
}

TEST (CombResonator, BoostInTheShelfSetIsThePeakHeight)
{
    for (auto boost : { 6.0f, 12.0f, 24.0f })
    {
        SCOPED_TRACE ("boost " + std::to_string (boost));
        CombResonator model;
        setUpFilter (model, rate, 5, 441.0f, boost, 50.0f, 100.0f);
        // The peak sits a little below the first harmonic where the damping delays the loop; look around it.
        auto loudest = -200.0;
        for (auto f : logSpacedFrequencies (430.0, 450.0, 81))
            loudest = std::max (loudest,
                                20.0 * std::log10 ((double) model.getMagnitudeForFrequency ((float) f, (float) rate)));
        EXPECT_NEAR (loudest, boost, 1.5);
    }
}

//==============================================================================
TEST (AdvancedComb, ArgumentsMapFromTheirPublishedUnits)
{
    struct Case
    {
        int mode;
        float second, third, fourth;
        float feedback, loopGain, damping, pitchHz;
    };
    const auto defaultFeedback = 0.66f * 0.66f * 0.66f * 0.99f; // 0.2846
    const auto root2 = std::sqrt (2.0f);
    const Case cases[] = {
        { 1, 66.0f, 1.0f, 1.0f, defaultFeedback, defaultFeedback, 1.0f, 53.1265f },
        { 1, 66.0f, 2.0f, 10.0f, defaultFeedback, defaultFeedback, 0.5f, 4186.01f },
        { 3, 100.0f, 2.0f, 0.0f, 0.99f, 0.495f, 0.5f, 32.7032f }, // band-pass peak Q 2: loop capped at 0.99 / 2
        { 1, 100.0f, 2.0f, 0.0f, 0.99f, 0.99f / 2.0656f, 0.5f, 32.7032f }, // low-pass peak at Q 2: 2.0656
        { 2, 100.0f, 1.0f, 0.0f, 0.99f, 0.99f / 1.1547f, 1.0f, 32.7032f }, // high-pass peak at Q 1: 1.1547
        { 3, 100.0f, 0.1f, 5.0f, 0.99f, 0.99f, 10.0f, 369.994f },          // heavy damping never peaks above 1
        // Shelf set: Tone, Boost (dB), Tuning; the loop filter keeps the Butterworth damping whatever the boost.
        { 5, 66.0f, 0.0f, 1.0f, defaultFeedback, defaultFeedback, root2, 53.1265f },
        { 6, 100.0f, -24.0f, 1.0f, 0.99f, 0.99f / (2.0f - std::pow (10.0f, -1.2f)), root2, 53.1265f },
        { 7, 100.0f, 12.0f, 1.0f, 0.99f, 0.99f / (1.0f + (std::pow (10.0f, 0.6f) - 1.0f) / root2), root2, 53.1265f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (argsLabel ("AdvancedComb", c.mode, 1000.0f, c.second, c.third, c.fourth));
        AdvancedComb model;
        setUpFilter (model, rate, c.mode, 1000.0f, c.second, c.third, c.fourth);
        EXPECT_NEAR (model.getFeedback(), c.feedback, 1.0e-4f);
        EXPECT_NEAR (model.getLoopGain(), c.loopGain, 2.0e-4f);
        EXPECT_NEAR (model.getDamping(), c.damping, 1.0e-5f);
        EXPECT_NEAR (model.getPitch(), c.pitchHz, 0.01f);
    }
}

TEST (AdvancedComb, ShelfModesNeverGetNegativeOrZeroDamping)
{
    // The shelf set's third argument is a boost in dB; read as the loop filter's damping, a cut made the filter
    // unstable and a boost of 0 dB silenced the loop.
    for (auto mode : { 5, 6, 7 })
        for (auto boost : { -24.0f, -6.0f, 0.0f, 6.0f, 24.0f })
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + " boost " + std::to_string (boost));
            AdvancedComb model;
            setUpFilter (model, rate, mode, 1000.0f, 66.0f, boost, 3.0f);
            EXPECT_GT (model.getDamping(), 0.0f);
            EXPECT_GT (model.getLoopGain(), 0.0f);

            EXPECT_TRUE (measureSine (model, rate, 1000.0, 0.5f).finite);
            expectCombHeardMatchesDrawn (model, { 300.0, 1000.0, 3000.0 }, 0.3, "shelf");
        }
}

TEST (AdvancedComb, LoopDiesAwayAtFullToneInEveryMode)
{
    // The cap on the feedback keeps the loop below unity through the loop filter's peak; near Q 1 the low- and
    // high-pass peak above Q, and a cap on Q alone let the loop run away into a sustained tone.
    const std::vector<float> qs { 0.707f, 1.0f, 1.5f, 5.0f }, boostsDb { -24.0f, -6.0f, 6.0f, 24.0f };
    for (int mode = 1; mode <= 7; ++mode)
        for (auto third : mode >= 5 ? boostsDb : qs) // the shelf set's third argument is a boost in dB
        {
            SCOPED_TRACE (argsLabel ("AdvancedComb", mode, 1000.0f, 100.0f, third, 6.0f));

            AdvancedComb model;
            setUpFilter (model, rate, mode, 1000.0f, 100.0f, third, 6.0f);
            const auto response = measureImpulseResponse (model, (int) (3.0 * rate), 0.1f);

            double tail = 0.0;
            const auto tailLength = (size_t) (0.2 * rate);
            for (size_t i = response.size() - tailLength; i < response.size(); ++i)
                tail += (double) response[i] * (double) response[i];
            EXPECT_LT (std::sqrt (tail / (double) tailLength), 1.0e-5);
        }
}

TEST (AdvancedComb, HeardMatchesDrawnInEveryMode)
{
    for (int mode = 1; mode <= 7; ++mode)
        for (auto [cutoff, tone, third, tuning] :
             { std::tuple { 1000.0f, 66.0f, 1.0f, 1.0f }, std::tuple { 600.0f, 95.0f, 3.0f, 4.0f },
               std::tuple { 3000.0f, 90.0f, 0.5f, 6.5f } })
        {
            // In the shelf set the third argument is the boost in dB.
            const auto arg = mode >= 5 ? third * 4.0f : third;
            AdvancedComb model;
            setUpFilter (model, rate, mode, cutoff, tone, arg, tuning);
            expectCombHeardMatchesDrawn (model, combProbeFrequencies (model.getPitch()), 0.3,
                                         argsLabel ("AdvancedComb", mode, cutoff, tone, arg, tuning));
        }
}

TEST (AdvancedComb, NonFiniteInputNeverReachesTheLoop)
{
    AdvancedComb model, fresh;
    setUpFilter (model, rate, 3, 800.0f, 90.0f, 2.0f, 3.0f);
    setUpFilter (fresh, rate, 3, 800.0f, 90.0f, 2.0f, 3.0f);

    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        EXPECT_TRUE (std::isfinite (model.processSample (bad)));
        fresh.processSample (0.0f);
    }
    for (int i = 0; i < 4000; ++i)
    {
        const auto x = 0.2f * (float) std::sin (0.03 * i);
        ASSERT_FLOAT_EQ (model.processSample (x), fresh.processSample (x)) << "sample " << i;
    }
}
