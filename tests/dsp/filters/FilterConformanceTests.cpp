// Every filter model type in every mode: finite output whatever the input, a finite drawn response over the
// audible range at the usual rates, no allocation on the audio path, and a drawn curve that shows what is heard.

#include "support/AllocationProbe.h"
#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/FilterFactory.h"
#include "support/FilterMeasure.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace
{
struct ModelRow
{
    int type;
    const char* className;
};

const ModelRow modelRows[] = {
    { 0, "CleanSVF" },
    { 1, "SaturatedSVF" },
    { 2, "SaturatedStageSVF" },
    { 3, "UnifiedSVF" },
    { 4, "OberheimFilter" },
    { 5, "Korg35Filter" },
    { 6, "BiquadFilter" },
    { 7, "SallenKeyFilter" },
    { 8, "MultiPeakFilter" },
    { 9, "CombResonator" },
    { 10, "AdvancedComb" },
    { 11, "LadderFilter" },
    { 12, "ModernLadderFilter" },
    { 13, "LinearSVF" },
    { 14, "MetamorphFilter" },
    { 15, "FormantFilter" },
    { 16, "MirrorSVF" },
    { 17, "SkewedMirror" },
    { 18, "MorphFilter" },
};

/** Names a row in test output. */
void PrintTo (const ModelRow& row, std::ostream* os)
{
    *os << "type " << row.type << " (" << row.className << ")";
}

/**
    Where a model's drawn curve is meant to differ from what it lets through at its default settings. A wider
    tolerance bounds a difference in shape; a level offset means the heard curve has the drawn shape (within
    defaultToleranceDb) at another level. Everything else must match within defaultToleranceDb.
*/
struct HeardDrawnException
{
    enum class Kind
    {
        widerTolerance,
        levelOffset
    };

    int type;
    int mode;
    Kind kind;
    double toleranceDb;
    const char* reason;
};

constexpr double defaultToleranceDb = 1.0;

// Every model is heard as drawn at its defaults today; a model whose curve is meant to differ adds its row here.
const std::array<HeardDrawnException, 0> heardDrawnExceptions {};

const HeardDrawnException* findException (int type, int mode)
{
    for (const auto& e : heardDrawnExceptions)
        if (e.type == type && e.mode == mode)
            return &e;
    return nullptr;
}

constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };

std::vector<int> offeredModes (const FilterTopology& model)
{
    if (model.isMorphing())
        return { 9, 10, 11 };
    return { 1, 2, 3, 4, 5, 6, 7 };
}

/** Every mode value a band can store: the offered ones, 8 (no mode) and values beyond the table. */
std::vector<int> everyModeValue()
{
    std::vector<int> modes;
    for (int mode = 0; mode <= 12; ++mode)
        modes.push_back (mode);
    return modes;
}

struct Settings
{
    std::string name;
    std::array<float, 4> values;
};

/** The defaults and both ends of every published range of the set the mode selects. */
std::vector<Settings> settingsCorners (const FilterTopology& model, int mode)
{
    Settings defaults { "defaults", {} }, lows { "minimums", {} }, highs { "maximums", {} };
    for (int i = 0; i < 4; ++i)
    {
        const auto& info = model.getParameterInfo (i, mode);
        defaults.values[(size_t) i] = info.defaultValue;
        lows.values[(size_t) i] = info.min;
        highs.values[(size_t) i] = info.max;
    }
    return { defaults, lows, highs };
}

std::unique_ptr<FilterTopology> makeModel (int type, double rate, int mode, const std::array<float, 4>& v)
{
    auto model = createFilterTopology (type);
    setUpFilter (*model, rate, mode, v[0], v[1], v[2], v[3]);
    return model;
}

std::string describe (int mode, const std::string& settings, double rate)
{
    return "mode " + std::to_string (mode) + ", " + settings + ", " + std::to_string ((int) rate) + " Hz";
}

/** Runs a signal through the model; returns how many outputs were not finite. */
int countNonFinite (FilterTopology& model, const std::vector<float>& input)
{
    int bad = 0;
    for (auto x : input)
        if (! std::isfinite (model.processSample (x)))
            ++bad;
    return bad;
}

std::vector<float> sineAndNoise (int length, double rate)
{
    juce::Random random (1234);
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate)
                        + 0.5f * (random.nextFloat() * 2.0f - 1.0f);
    return s;
}

std::vector<float> extremeSignal (int length)
{
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = ((i / 20) % 2 == 0 ? 1.0e4f : -1.0e4f) * (i % 97 == 0 ? 100.0f : 1.0f);
    return s;
}

std::vector<float> nonFiniteSignal (int length)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = 0.3f * (float) std::sin (0.05 * i);
    for (int i = 0; i < length; i += 37)
        s[(size_t) i] = (i / 37) % 3 == 0 ? nan : ((i / 37) % 3 == 1 ? inf : -inf);
    return s;
}

double tailRms (FilterTopology& model, const std::vector<float>& input, int tail)
{
    double sum = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        const auto y = (double) model.processSample (input[i]);
        if (i + (size_t) tail >= input.size())
            sum += y * y;
    }
    return std::sqrt (sum / tail);
}

/** The test-name suffix of a row: "Type06_BiquadFilter". */
std::string modelRowName (const ::testing::TestParamInfo<ModelRow>& info)
{
    return "Type" + std::string (info.param.type < 10 ? "0" : "") + std::to_string (info.param.type) + "_"
           + info.param.className;
}

/** False when the factory falls back to CleanSVF for a type that has a model of its own. */
bool isInFactory (int type)
{
    if (type == 0)
        return true;
    const auto model = createFilterTopology (type);
    return dynamic_cast<const CleanSVF*> (model.get()) == nullptr;
}

class FilterConformance : public ::testing::TestWithParam<ModelRow>
{
protected:
    void SetUp() override
    {
        // A row that silently tested the fallback model would pass for the wrong reason.
        const auto row = GetParam();
        ASSERT_TRUE (isInFactory (row.type))
            << "type " << row.type << " (" << row.className << ") falls back to CleanSVF in createFilterTopology";
    }

    int type() const { return GetParam().type; }
};
} // namespace

TEST_P (FilterConformance, OutputStaysFiniteForSilentOrdinaryExtremeAndNonFiniteInput)
{
    const auto rate = 44100.0;
    const std::vector<float> silence (2048, 0.0f);
    const auto ordinary = sineAndNoise (4096, rate);
    const auto extreme = extremeSignal (2048);
    const auto nonFinite = nonFiniteSignal (2048);

    for (auto mode : everyModeValue())
    {
        const auto probe = createFilterTopology (type());
        for (const auto& settings : settingsCorners (*probe, mode))
        {
            SCOPED_TRACE (describe (mode, settings.name, rate));
            const auto model = makeModel (type(), rate, mode, settings.values);

            EXPECT_EQ (countNonFinite (*model, silence), 0) << "silence";
            EXPECT_EQ (countNonFinite (*model, ordinary), 0) << "sine and noise";
            EXPECT_EQ (countNonFinite (*model, extreme), 0) << "extreme levels";
            EXPECT_EQ (countNonFinite (*model, nonFinite), 0) << "NaN and infinities";
        }
    }
}

TEST_P (FilterConformance, RecoversAfterNonFiniteInput)
{
    // After NaN and infinities the model must filter ordinary input again, as a fresh model does.
    const auto rate = 44100.0;
    const auto nonFinite = nonFiniteSignal (2048);
    const auto ordinary = sineAndNoise (1 << 15, rate);
    const int tail = 4096;

    for (auto mode : everyModeValue())
    {
        const auto probe = createFilterTopology (type());
        const auto defaults = settingsCorners (*probe, mode).front();
        SCOPED_TRACE (describe (mode, defaults.name, rate));

        const auto fresh = makeModel (type(), rate, mode, defaults.values);
        const auto expected = tailRms (*fresh, ordinary, tail);

        const auto model = makeModel (type(), rate, mode, defaults.values);
        countNonFinite (*model, nonFinite);
        const auto recovered = tailRms (*model, ordinary, tail);

        ASSERT_TRUE (std::isfinite (recovered));
        EXPECT_NEAR (toDb (recovered, -120.0), toDb (expected, -120.0), 1.0);
    }
}

TEST_P (FilterConformance, DrawnResponseIsFiniteFromTwentyHertzToTwentyKilohertz)
{
    const auto frequencies = logSpacedFrequencies (20.0, 20000.0, 61);

    for (auto rate : rates)
        for (auto mode : everyModeValue())
        {
            const auto probe = createFilterTopology (type());
            for (const auto& settings : settingsCorners (*probe, mode))
            {
                SCOPED_TRACE (describe (mode, settings.name, rate));
                const auto model = makeModel (type(), rate, mode, settings.values);

                for (auto f : frequencies)
                {
                    const auto m = model->getMagnitudeForFrequency ((float) f, (float) rate);
                    EXPECT_TRUE (std::isfinite (m) && m >= 0.0f) << f << " Hz gives " << m;
                }
            }
        }
}

TEST_P (FilterConformance, AudioPathDoesNotAllocate)
{
    const auto rate = 48000.0;
    const auto input = sineAndNoise (512, rate);

    for (auto mode : everyModeValue())
    {
        const auto probe = createFilterTopology (type());
        const auto corners = settingsCorners (*probe, mode);
        SCOPED_TRACE (describe (mode, "all corners", rate));

        const auto model = makeModel (type(), rate, mode, corners.front().values);

        AllocationProbe allocations;
        for (int pass = 0; pass < 3; ++pass)
            for (const auto& settings : corners)
            {
                const auto& v = settings.values;
                model->setFilter (v[0] * (1.0f + 0.01f * (float) pass), v[1], v[2], v[3]);
                for (auto x : input)
                    model->processSample (x);
            }

        EXPECT_EQ (allocations.count(), 0);
    }
}

TEST_P (FilterConformance, HeardMatchesDrawnAtDefaultSettings)
{
    const auto rate = 44100.0;
    const auto frequencies = logSpacedFrequencies (40.0, 16000.0, 12);
    const auto floorDb = -50.0;

    const auto probe = createFilterTopology (type());
    for (auto mode : offeredModes (*probe))
    {
        const auto defaults = settingsCorners (*probe, mode).front();
        const auto model = makeModel (type(), rate, mode, defaults.values);
        auto label = describe (mode, defaults.name, rate);
        const auto* exception = findException (type(), mode);
        if (exception != nullptr)
            label += " (documented exception: " + std::string (exception->reason) + ")";

        // A small level keeps the saturating models in their linear range.
        const auto amplitude = 0.01f;

        if (exception != nullptr && exception->kind == HeardDrawnException::Kind::levelOffset)
        {
            const auto points = compareHeardWithDrawn (*model, rate, frequencies, amplitude);
            double offset = 0.0;
            for (const auto& p : points)
                offset += p.heardDb - p.drawnDb;
            offset /= (double) points.size();

            for (const auto& p : points)
            {
                if (p.drawnDb > floorDb)
                {
                    EXPECT_NEAR (p.heardDb - offset, p.drawnDb, defaultToleranceDb)
                        << label << " at " << p.frequencyHz << " Hz, level offset " << offset << " dB";
                }
            }
            continue;
        }

        const auto tolerance = exception != nullptr ? exception->toleranceDb : defaultToleranceDb;
        expectHeardMatchesDrawn (*model, rate, frequencies, tolerance, label, amplitude, floorDb);
    }
}

INSTANTIATE_TEST_SUITE_P (AllModelTypes, FilterConformance, ::testing::ValuesIn (modelRows), modelRowName);

//==============================================================================
// Controls in motion: users move cutoffs with modulators, automation and a hand on the knob. Whatever the motion,
// a model's output stays finite and its level stays near the highest level of the settings it passes through: the
// level it draws there (a designed gain), or, for a saturating model driven hard, the level it lets through with
// the controls held there. A level reached only through the motion is a fault.
namespace
{
constexpr double motionRate = 48000.0;

/**
    How far above that level a model may take 0 dBFS noise while its cutoff moves. When a cutoff jumps, the
    signal a filter holds meets the new setting: even an analogue filter, whose capacitor voltages stay put, then
    swings its high-pass or shelf output by up to the input's whole range (twice its peak, 6 dB) times the gain.
    12 dB leaves room for that and for noise peaks where the curve is broad; a state that rescales wrongly on a jump
    or grows from jump to jump goes far beyond it.
*/
constexpr double motionHeadroomDb = 12.0;

/** The filter band's output ceiling (its last guard). */
constexpr double bandCeilingDb = 60.0;

struct ControlMotion
{
    const char* name;
    bool maximums; ///< second, third and fourth control at their maximum, else at their defaults
    int numSamples;
    int updateInterval; ///< samples between setFilter calls
    bool sweep;         ///< a log sweep 20 Hz -> 20 kHz -> 20 Hz over the whole signal, else jumps 20 Hz <-> 20 kHz
};

float cutoffAt (const ControlMotion& motion, int sample)
{
    if (! motion.sweep)
        return (sample / motion.updateInterval) % 2 == 0 ? 20.0f : 20000.0f;

    const auto half = motion.numSamples / 2;
    const auto position = sample < half ? (double) sample / half : (double) (motion.numSamples - sample) / half;
    return (float) (20.0 * std::pow (1000.0, position));
}

/** The cutoffs whose drawn peaks bound the motion. */
std::vector<double> cutoffsVisited (const ControlMotion& motion)
{
    return motion.sweep ? logSpacedFrequencies (20.0, 20000.0, 97) : std::vector<double> { 20.0, 20000.0 };
}

/** The cutoffs at which the model also filters the noise held still (fewer for a sweep, to keep the cost low). */
std::vector<double> cutoffsHeld (const ControlMotion& motion)
{
    return motion.sweep ? logSpacedFrequencies (20.0, 20000.0, 9) : std::vector<double> { 20.0, 20000.0 };
}

struct MotionResult
{
    std::string label;
    double outputPeakDb = -200.0;
    double drawnPeakDb = -200.0;
    double heldPeakDb = -200.0; ///< the output peak with the controls held still at a visited setting
    int nonFinite = 0;
    double firstNonFiniteSeconds = -1.0;
    double peakSeconds = 0.0;
    float cutoffAtPeak = 0.0f;

    /** The level the settings themselves give: what the model draws, or (a saturating model driven hard) what
        it lets through held still, whichever is higher. */
    double referenceDb() const { return std::max (drawnPeakDb, heldPeakDb); }

    /** How far the motion took the output above the reference; non-finite output counts as infinitely far. */
    double excessDb() const
    {
        return nonFinite > 0 ? std::numeric_limits<double>::infinity() : outputPeakDb - referenceDb();
    }
};

std::array<float, 4> motionControls (const FilterTopology& model, int mode, bool maximums)
{
    std::array<float, 4> v {};
    for (int i = 0; i < 4; ++i)
    {
        const auto& info = model.getParameterInfo (i, mode);
        v[(size_t) i] = maximums ? info.max : info.defaultValue;
    }
    return v;
}

MotionResult runMotion (int type, int mode, const ControlMotion& motion, const std::vector<float>& noise)
{
    const auto probe = createFilterTopology (type);
    auto v = motionControls (*probe, mode, motion.maximums);

    MotionResult result;
    result.label = std::string (motion.name) + ", mode " + std::to_string (mode);

    for (auto cutoff : cutoffsVisited (motion))
    {
        v[0] = (float) cutoff;
        const auto display = makeModel (type, motionRate, mode, v);
        result.drawnPeakDb = std::max (result.drawnPeakDb, drawnPeakDb (*display, motionRate));
    }

    for (auto cutoff : cutoffsHeld (motion))
    {
        v[0] = (float) cutoff;
        const auto held = makeModel (type, motionRate, mode, v);
        auto peak = 0.0;
        for (int i = 0; i < (int) (0.25 * motionRate); ++i)
            peak = std::max (peak, std::abs ((double) held->processSample (noise[(size_t) i])));
        result.heldPeakDb = std::max (result.heldPeakDb, toDb (peak));
    }

    v[0] = cutoffAt (motion, 0);
    const auto model = makeModel (type, motionRate, mode, v);
    auto peak = 0.0;

    for (int i = 0; i < motion.numSamples; ++i)
    {
        if (i % motion.updateInterval == 0)
            model->setFilter (cutoffAt (motion, i), v[1], v[2], v[3]);

        const auto y = model->processSample (noise[(size_t) i]);
        if (! std::isfinite (y))
        {
            if (result.nonFinite++ == 0)
                result.firstNonFiniteSeconds = i / motionRate;
            continue;
        }
        if (std::abs ((double) y) > peak)
        {
            peak = std::abs ((double) y);
            result.peakSeconds = i / motionRate;
            result.cutoffAtPeak = cutoffAt (motion, i);
        }
    }

    result.outputPeakDb = toDb (peak);
    return result;
}

/** Samples of the longest motion (the 2 s sweep). */
constexpr int longestMotion = (int) (2.0 * motionRate);

std::vector<float> motionNoise (int numSamples)
{
    const auto buffer = makeNoise (1, numSamples, 1.0f, 2323);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples };
}

std::string describe (const MotionResult& r)
{
    char text[320];
    if (r.nonFinite > 0)
        std::snprintf (text, sizeof (text), "%-32s non-finite from %.3f s (%d samples); drawn peak %+.1f dB",
                       r.label.c_str(), r.firstNonFiniteSeconds, r.nonFinite, r.drawnPeakDb);
    else
        std::snprintf (
            text, sizeof (text),
            "%-32s peak %+6.1f dBFS at %.3f s (cutoff %5.0f Hz); drawn peak %+6.1f dB, held %+6.1f dBFS; excess %+5.1f dB",
            r.label.c_str(), r.outputPeakDb, r.peakSeconds, (double) r.cutoffAtPeak, r.drawnPeakDb, r.heldPeakDb,
            r.excessDb());
    return text;
}

class FilterControlMotion : public FilterConformance
{
protected:
    /** Runs every offered mode through each motion, expects each run in bounds and prints the model's worst run. */
    void checkMotions (const std::vector<ControlMotion>& motions)
    {
        const auto probe = createFilterTopology (type());
        const auto noise = motionNoise (longestMotion);
        std::vector<MotionResult> results;

        for (const auto& motion : motions)
            for (auto mode : offeredModes (*probe))
                results.push_back (runMotion (type(), mode, motion, noise));

        expectWithin (results, motionHeadroomDb);
    }

    /**
        Expects every run finite and within headroomDb of its reference, and prints the model's worst run. Runs
        whose reference lies above judgedUpToDb are only checked for finite output.
    */
    void expectWithin (const std::vector<MotionResult>& results, double headroomDb,
                       double judgedUpToDb = std::numeric_limits<double>::infinity())
    {
        const MotionResult* worst = nullptr;
        int notJudged = 0;
        for (const auto& r : results)
        {
            EXPECT_EQ (r.nonFinite, 0) << describe (r);
            if (r.referenceDb() > judgedUpToDb)
            {
                ++notJudged;
                continue;
            }
            EXPECT_LE (r.excessDb(), headroomDb) << describe (r);
            if (worst == nullptr || r.excessDb() > worst->excessDb())
                worst = &r;
        }

        if (worst != nullptr)
            std::printf ("[worst case] %-20s %s\n", GetParam().className, describe (*worst).c_str());
        if (notJudged > 0)
            std::printf ("[not judged] %-20s %d runs whose settings held still pass %+.0f dBFS\n", GetParam().className,
                         notJudged, judgedUpToDb);
    }
};
} // namespace

TEST_P (FilterControlMotion, CutoffJumpingEvery64SamplesStaysFiniteAndNearTheLevelOfItsSettings)
{
    const auto length = (int) motionRate; // 1 s: enough for the slow blow-ups to show
    checkMotions ({ { "jumps, defaults", false, length, 64, false }, { "jumps, maximums", true, length, 64, false } });
}

TEST_P (FilterControlMotion, SweepWithEveryControlAtMaximumStaysFiniteAndNearTheLevelOfItsSettings)
{
    checkMotions ({ { "sweep, maximums", true, longestMotion, 1, true } });
}

//==============================================================================
// Resonance and gain in motion. The second and third controls (resonance or Q, and gain, drive or boost, as the
// mode's set names them) move between the ends of their ranges at a low and a high cutoff: jumps every 64 samples,
// flips held long enough for a low resonance to ring up, and slow ramps. Held still at any of the settings a row
// moves between, the model gives some peak level; the motion must not take it more than 6 dB above the highest.
namespace
{
constexpr double resonanceMotionHeadroomDb = 6.0;

/** A point of the square the second (x) and third (y) controls span: 0 is a control's minimum, 1 its maximum. */
struct SquarePoint
{
    double x, y;
};

/** The corners in an order that makes each of the twelve moves from one corner to another once. */
const SquarePoint cornerTour[] = { { 0, 0 }, { 1, 0 }, { 0, 0 }, { 0, 1 }, { 0, 0 }, { 1, 1 },
                                   { 1, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 1, 1 } };

/** Round the edges of the square both ways: every ramp changes one control and keeps the other at an end. */
const SquarePoint edgeTour[] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } };

/** Where a tour's settings are held still for its reference: the corners and the centre, for jumps. */
const SquarePoint cornersAndCentre[] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 }, { 0.5, 0.5 } };

/**
    For ramps, points along the edges too: a level need not peak at an end of a range (a resonant low-pass whose
    output gain is capped by its resonance peaks near Q 1). The second control is usually a Q from 0.01 to 10,
    whose tenth of the way is Q 1.
*/
const SquarePoint edgePoints[] = { { 0, 0 },   { 0.1, 0 }, { 0.5, 0 }, { 1, 0 },   { 0, 1 },    { 0.1, 1 },
                                   { 0.5, 1 }, { 1, 1 },   { 0, 0.5 }, { 1, 0.5 }, { 0.5, 0.5 } };

struct ResonanceMotion
{
    const char* name;
    float cutoffHz;
    bool fourthAtMaximum; ///< the fourth control at its maximum (e.g. the steepest slope), else at its default
    int holdSamples;      ///< samples spent on each step of the tour
    bool ramp;            ///< ramps along the edges over each step, else jumps between corners at each step
    int numSamples;
};

constexpr int resonanceUpdateInterval = 8; ///< samples between setFilter calls during a ramp

const ResonanceMotion resonanceMotions[] = {
    { "jumps/64, 30 Hz", 30.0f, false, 64, false, 24000 },
    { "jumps/64, 30 Hz, 4th max", 30.0f, true, 64, false, 24000 },
    { "jumps/64, 12 kHz", 12000.0f, false, 64, false, 24000 },
    { "jumps/64, 12 kHz, 4th max", 12000.0f, true, 64, false, 24000 },
    { "flips/100 ms, 30 Hz, 4th max", 30.0f, true, 4800, false, 12 * 4800 },
    { "ramps/100 ms, 30 Hz, 4th max", 30.0f, true, 4800, true, 8 * 4800 },
    { "ramps/100 ms, 12 kHz, 4th max", 12000.0f, true, 4800, true, 8 * 4800 },
};

constexpr int longestResonanceMotion = 12 * 4800;

/** Pink-ish noise (about -3 dB per octave over the audible band) peaking at -6 dBFS. */
std::vector<float> pinkNoise (int numSamples)
{
    const auto white = motionNoise (numSamples);
    std::vector<float> pink ((size_t) numSamples);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, peak = 0.0;
    for (size_t i = 0; i < pink.size(); ++i)
    {
        const auto w = (double) white[i];
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        const auto p = b0 + b1 + b2 + w * 0.1848;
        pink[i] = (float) p;
        peak = std::max (peak, std::abs (p));
    }
    for (auto& x : pink)
        x = (float) (x * 0.5 / peak);
    return pink;
}

/** The controls of a row at a point of the square. */
std::array<float, 4> controlsAt (const FilterTopology& model, int mode, const ResonanceMotion& motion, SquarePoint p)
{
    const auto& second = model.getParameterInfo (1, mode);
    const auto& third = model.getParameterInfo (2, mode);
    const auto& fourth = model.getParameterInfo (3, mode);
    return { motion.cutoffHz, (float) (second.min + p.x * (second.max - second.min)),
             (float) (third.min + p.y * (third.max - third.min)),
             motion.fourthAtMaximum ? fourth.max : fourth.defaultValue };
}

SquarePoint pointAtSample (const ResonanceMotion& motion, int sample)
{
    const auto step = (size_t) (sample / motion.holdSamples);
    if (! motion.ramp)
        return cornerTour[step % std::size (cornerTour)];

    const auto from = edgeTour[step % std::size (edgeTour)];
    const auto to = edgeTour[(step + 1) % std::size (edgeTour)];
    const auto t = (double) (sample % motion.holdSamples) / motion.holdSamples;
    return { (1.0 - t) * from.x + t * to.x, (1.0 - t) * from.y + t * to.y };
}

/** Peaks of a model held still at points of the square, kept per cutoff and fourth control for the rows that share them. */
class HeldPeaks
{
public:
    HeldPeaks (int typeToUse, int modeToUse, const std::vector<float>& noiseToUse)
        : type (typeToUse), mode (modeToUse), noise (noiseToUse), probe (createFilterTopology (typeToUse))
    {
    }

    /** The highest held peak over the points a row moves between. */
    double highestDb (const ResonanceMotion& motion)
    {
        auto highest = -200.0;
        if (motion.ramp)
            for (auto p : edgePoints)
                highest = std::max (highest, peakDb (motion, p));
        else
            for (auto p : cornersAndCentre)
                highest = std::max (highest, peakDb (motion, p));
        return highest;
    }

private:
    double peakDb (const ResonanceMotion& motion, SquarePoint p)
    {
        for (const auto& e : entries)
            if (e.cutoffHz == motion.cutoffHz && e.fourthAtMaximum == motion.fourthAtMaximum && e.point.x == p.x
                && e.point.y == p.y)
                return e.peakDb;

        // Long enough for a 30 Hz resonance at Q 10 to ring up.
        const auto length = (int) (0.2 * motionRate);
        const auto model = makeModel (type, motionRate, mode, controlsAt (*probe, mode, motion, p));
        auto peak = 0.0;
        for (int i = 0; i < length; ++i)
            peak = std::max (peak, std::abs ((double) model->processSample (noise[(size_t) i])));

        entries.push_back ({ motion.cutoffHz, motion.fourthAtMaximum, p, toDb (peak) });
        return entries.back().peakDb;
    }

    struct Entry
    {
        float cutoffHz;
        bool fourthAtMaximum;
        SquarePoint point;
        double peakDb;
    };

    int type, mode;
    const std::vector<float>& noise;
    std::unique_ptr<FilterTopology> probe;
    std::vector<Entry> entries;
};

MotionResult runResonanceMotion (int type, int mode, const ResonanceMotion& motion, const std::vector<float>& noise,
                                 HeldPeaks& held)
{
    const auto probe = createFilterTopology (type);

    MotionResult result;
    result.label = std::string (motion.name) + ", mode " + std::to_string (mode);
    result.heldPeakDb = held.highestDb (motion);

    const auto model = makeModel (type, motionRate, mode, controlsAt (*probe, mode, motion, pointAtSample (motion, 0)));
    const auto interval = motion.ramp ? resonanceUpdateInterval : motion.holdSamples;
    auto peak = 0.0;

    for (int i = 0; i < motion.numSamples; ++i)
    {
        if (i % interval == 0)
        {
            const auto v = controlsAt (*probe, mode, motion, pointAtSample (motion, i));
            model->setFilter (v[0], v[1], v[2], v[3]);
        }

        const auto y = model->processSample (noise[(size_t) i]);
        if (! std::isfinite (y))
        {
            if (result.nonFinite++ == 0)
                result.firstNonFiniteSeconds = i / motionRate;
            continue;
        }
        if (std::abs ((double) y) > peak)
        {
            peak = std::abs ((double) y);
            result.peakSeconds = i / motionRate;
        }
    }

    result.cutoffAtPeak = motion.cutoffHz;
    result.outputPeakDb = toDb (peak);
    return result;
}
} // namespace

TEST_P (FilterControlMotion, ResonanceAndGainMovingStayWithinSixDecibelsOfTheirHeldSettings)
{
    const auto probe = createFilterTopology (type());
    const auto noise = pinkNoise (longestResonanceMotion);
    std::vector<MotionResult> results;

    for (auto mode : offeredModes (*probe))
    {
        HeldPeaks held (type(), mode, noise);
        for (const auto& motion : resonanceMotions)
            results.push_back (runResonanceMotion (type(), mode, motion, noise, held));
    }

    // The band clips at +60 dBFS: a setting that goes beyond that held still leaves nothing to judge.
    expectWithin (results, resonanceMotionHeadroomDb, bandCeilingDb);
}

INSTANTIATE_TEST_SUITE_P (AllModelTypes, FilterControlMotion, ::testing::ValuesIn (modelRows), modelRowName);

TEST (FilterConformanceTable, ListsEveryTypeOnce)
{
    ASSERT_EQ ((int) std::size (modelRows), numFilterTypes);
    for (int i = 0; i < numFilterTypes; ++i)
        EXPECT_EQ (modelRows[i].type, i);
}
