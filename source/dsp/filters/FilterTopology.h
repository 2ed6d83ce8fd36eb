#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

struct SvfCascade;

/** Filter modes. Modes are plain ints (stored and passed as is); 0, 8 and values above 11 act as LP. */
struct FilterMode
{
    static constexpr int LP = 1, HP = 2, BP = 3, Notch = 4, LS = 5, HS = 6, Peak = 7;
    static constexpr int LPBPHP = 9, LPNotchHP = 10, LSPeakHS = 11;

    /** True for 5, 6, 7 and 11, the modes that use the shelf parameter set. */
    static constexpr bool isShelf (int mode) noexcept
    {
        return mode == LS || mode == HS || mode == Peak || mode == LSPeakHS;
    }
};

/** Description of one of a model's four parameters for the host parameter that drives it. */
struct FilterParameterInfo
{
    juce::String name;
    float min = 0.0f, max = 1.0f, defaultValue = 0.0f;
    float skewCentre = -1.0f; ///< value at the middle of the knob; negative means linear
    juce::String unit;
    juce::String tooltip; ///< title, '\n', explanation
};

/** Output weights of a filter mode, indexed by the ModeWeight constants. */
using ModeWeights = std::array<double, 7>;

/** Indices into ModeWeights. */
struct ModeWeight
{
    static constexpr int dry = 0, lp = 1, bp = 2, hp = 3, ls = 4, peak = 5, hs = 6;
};

/** Butterworth stage Q per stage count: [n][j] for n = 1..8 stages, j = 0..n-1; row 0 and j >= n are 0. */
using ButterworthTable = std::array<std::array<float, 8>, 9>;

/** n-th roots of 256 values spread linearly from 0.1 to 20: [n - 1][j] = (0.1 + 19.9 j / 255)^(1/n). */
using OrderRootTable = std::array<std::array<float, 256>, 8>;

//==============================================================================
/**
    One filter model of the filter band: filters one channel, one sample at a time.

    The band creates models through createFilterTopology, then calls, in this order: prepare, reset, sets
    channelSide, setFilterMode, (display instance only) forceStageUpdate, setFilter. processSample and setFilter
    then run on the audio thread; getMagnitudeForFrequency is asked for by the message thread (the band keeps
    a separate display instance for that). Models never allocate or lock after construction.
*/
class FilterTopology
{
public:
    /** Writes the base parameter rows; model constructors overwrite theirs with applyParameterRows. */
    FilterTopology();
    virtual ~FilterTopology();

    /** Prepares for the process spec's sample rate; may be called again at any time. */
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;
    /** Clears the signal state; keeps every target. */
    virtual void reset() = 0;
    /** Filters one sample. Audio thread. */
    virtual float processSample (float input) = 0;
    /** Filters a block in place: the same as processSample on each sample in turn. Audio thread. */
    virtual void processBlock (float* samples, int numSamples);
    /** Filters channel0 with this model and channel1 with right, a model of the same type (the band's other
        channel): the same as processSample of each on each sample. Audio thread. */
    virtual void processStereoBlock (FilterTopology& right, float* channel0, float* channel1, int numSamples);
    /** The linear state-variable cascade this model runs per sample as it is, with the mode's dry weight, or
        nullptr for a model that does more. Audio thread. */
    virtual SvfCascade* getSvfCascade (float& dryWeight) noexcept
    {
        juce::ignoreUnused (dryWeight);
        return nullptr;
    }
    /** Cutoff in Hz, then the second, third and fourth parameter in their own units (see parameterInfo). */
    virtual void setFilter (float cutoffHz, float second, float third, float fourth) = 0;
    /** Derives the per-sample coefficients from the stored targets. */
    virtual void computeCoefficients() = 0;
    /** Derives the cascade layout from the stored order (cascade models only). */
    virtual void updateStageGains() {}
    /** Makes the next setFilter re-derive the cascade layout. */
    virtual void forceStageUpdate() {}
    /** Linear magnitude of the current response at frequencyHz; 1 for a sample rate of 0 or less. */
    virtual float getMagnitudeForFrequency (float frequencyHz, float sampleRate) = 0;
    /** Pitch target in Hz for the comb models; others ignore it. */
    virtual void setTargetPitch (float frequencyHz) { juce::ignoreUnused (frequencyHz); }
    /** Stores the mode (see FilterMode) and recomputes the coefficients. */
    virtual void setFilterMode (int mode);
    /** True for the models that offer the morph modes 9, 10 and 11 instead of 1 to 7. */
    virtual bool isMorphing() const { return false; }

    /** The description of parameter index (0..3, clamped) for the given mode's set. Any thread. */
    const FilterParameterInfo& getParameterInfo (int index, int mode) const noexcept;

    /** The row a model of modelType answers for set (0 filter, 1 shelf) and index (0..3); both clamped. */
    static FilterParameterInfo getParameterRow (int modelType, int set, int index);

    int filterMode = FilterMode::LP;
    std::array<float, 8> stageG {};                                  ///< per-stage integrator gain
    std::array<float, 8> stageR { 0.707f };                          ///< per-stage damping 1 / (2Q)
    std::array<float, 8> stageA { 1.0f };                            ///< per-stage linear shelf gain
    ModeWeights modeWeights {};                                      ///< dry, LP, BP, HP, LS, Peak, HS
    std::array<std::array<FilterParameterInfo, 4>, 2> parameterInfo; ///< [0] filter set, [1] shelf set
    float channelSide = 0.0f;                                        ///< 0 left (and display), 1 right

protected:
    /** Overwrites the parameter rows that the model of modelType changes from the base rows. */
    void applyParameterRows (int modelType);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterTopology)
};

//==============================================================================
// Shared formulas of the state-variable models.

/** Integrator gain for a cutoff given as a fraction of the sample rate (0..0.5): a rational stand-in for tan(pi x). */
float prewarpCutoff (float normalisedCutoff) noexcept;

/** Fills rows 1..8 with the Butterworth stage Qs 1 / (2 cos((2j + 1) pi / 4n)); other entries 0. */
void fillButterworthTable (ButterworthTable& table) noexcept;

/** The process-wide order-root table, built once on first use (thread-safe). */
const OrderRootTable& getOrderRootTable();

/** Rational soft saturator x (x^2 + 27) / (x^4 + 9 x^2 + 27): follows x when small, peaks near 0.84 at 1.5. */
float saturateRational (float x) noexcept;

/** Weights of the full table (modes 1..7 and 9..11; any other mode gives LP). */
ModeWeights getFullModeWeights (int mode) noexcept;

/** Weights of the plain table (modes 1..7; any other mode, 8..11 included, gives LP). */
ModeWeights getPlainModeWeights (int mode) noexcept;

/** Weights of the morphing models: modes 9..11 from the morph position (0..1, clamped), other modes as the full table. */
ModeWeights getMorphModeWeights (int mode, float morphPosition) noexcept;

/** Replaces a non-finite target by 0. */
inline float finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

/**
    Keeps a trapezoidal integrator's output where it is when its gain g changes. The integrator's state holds its
    last output plus g times its last input; left alone, a new g reads that stored input term at the wrong scale and
    the output jumps (far, when a high cutoff drops to a low one, and jumps every 64 samples add up). Moving the
    state by the change of g times the last input keeps the output continuous, as a capacitor's voltage stays put
    when a circuit is retuned; a steady g is untouched, so the static response stays.
*/
template <typename Sample>
inline void retuneIntegrator (Sample& state, Sample lastInput, Sample oldGain, Sample newGain) noexcept
{
    state += (newGain - oldGain) * lastInput;
}

/**
    How much of a two-pole section's stored signal may stay when its damping grows (its Q falls). The section is
    1 / (s^2 + K s + 1) on its integrators' outputs, the band-pass b and the low-pass l. A resonance holds b and l
    at up to 1 / K times its input, and the outputs that read K b (the normalised band-pass, the high-pass and the
    notch) or scale l with a gain were set for that level; left as they are, a resonance built at a high Q comes out
    at the new K up to Q_old / Q_new times too loud, far above anything the new setting lets through. Scaling b by
    K_old / K_new keeps K b, and so those outputs, continuous; scaling l by the ratio of the low-pass peaks takes
    its resonance down to the new setting's, and leaves it alone below Q 0.707, where no resonance is stored. A
    falling damping changes nothing: the resonance then grows from the input at its own pace.
*/
struct DampingRescale
{
    double bandPass = 1.0;
    double lowPass = 1.0;

    /** The factors for a damping going from oldDamping to newDamping (both K, positive). */
    static DampingRescale between (double oldDamping, double newDamping) noexcept;

    /** The peak magnitude of 1 / (s^2 + K s + 1): 1 from K = sqrt 2 up, 1 / (K sqrt (1 - K^2 / 4)) below. */
    static double lowPassPeak (double damping) noexcept;

    bool changes() const noexcept { return bandPass != 1.0 || lowPass != 1.0; }
};

/** Damping R = 0.5 / Q with a floor (and a ceiling that keeps a vanishing Q finite). */
inline float dampingForQ (float q, float floor) noexcept
{
    const auto r = 0.5f / q;
    if (! (r > floor))
        return floor;
    return r < 1.0e6f ? r : 1.0e6f;
}

/** Peak-mode Q scaled by the gain: multiplied by 10^(|gain| / 40) for a boost, divided by it for a cut. */
float scalePeakQ (float peakQ, float gainDb) noexcept;

/**
    Magnitude of one trapezoidal SVF stage on the analogue prototype, as drawn by the SVF cascades (band-pass
    with unity peak, as they run it). W is the frequency relative to the stage's cutoff, r = 2R, share the stage's
    blend, a its shelf gain.
    Returns false when the denominator vanishes (the caller then stops multiplying).
*/
bool svfStageMagnitude (int mode, float W, float r, float share, float shelfGain, float& magnitude) noexcept;

/**
    Magnitude of a cascade of up to eight such stages at frequencyHz (clamped to 20 Hz..0.499 x rate): the
    product over the stages whose share is at least 0.001, stopping at a vanishing denominator. Each stage's
    relative frequency uses its own g, or referenceG when that is positive.
*/
float svfCascadeMagnitude (int mode, float frequencyHz, float rate, const std::array<float, 8>& g,
                           const std::array<float, 8>& R, const std::array<float, 8>& share,
                           const std::array<float, 8>& A, float referenceG = 0.0f) noexcept;

/**
    Magnitude of one stage of the morphing models: plain modes 1..7, and the morph modes 9..11 blended with the
    given weights. d = 2R W. Returns false when the denominator vanishes.
*/
bool morphStageMagnitude (int mode, float W, float R, float shelfGain, const ModeWeights& weights,
                          float& magnitude) noexcept;

//==============================================================================
/**
    Cascade layout shared by the state-variable cascades: how a real order (one stage per 12 dB per octave)
    becomes up to eight two-pole stages, the last one partly mixed, with Butterworth Qs interpolated between the
    neighbouring whole stage counts and the shelf gain spread evenly over the order.
*/
struct CascadeLayout
{
    float order = 1.0f; ///< clamped to 0.001..8
    float inverseOrder = 1.0f;
    float fraction = 0.0f;
    int wholeStages = 1;  ///< the order truncated
    int nextStages = 1;   ///< wholeStages + 1, at most 8
    int activeStages = 1; ///< stages that run, 1..8

    /** The layout for an order; a non-finite or tiny order counts as 0.001, above 8 as 8. */
    static CascadeLayout fromOrder (float requestedOrder) noexcept;

    /** How much of stage i is in the cascade: order - i clamped to 0..1. */
    float shareOf (int stage) const noexcept;

    /** Stage Q: whole stages blend the Butterworth rows of wholeStages and nextStages by the fraction. */
    float stageQ (const ButterworthTable& table, int stage) const noexcept;

    /** Linear per-stage gain 10^(gainDb / (20 order)), so the stages together give gainDb. */
    float stageShelfGain (float gainDb) const noexcept;

    /** Halves both states of every stage that does not run, so a stage that returns starts near rest. */
    template <typename Sample>
    void halveInactiveStates (std::array<Sample, 8>& s1, std::array<Sample, 8>& s2) const noexcept
    {
        for (int i = activeStages; i < 8; ++i)
        {
            s1[(size_t) i] *= (Sample) 0.5;
            s2[(size_t) i] *= (Sample) 0.5;
        }
    }
};

/** How the cascade models read their order in the shelf modes. */
struct SlopeOrder
{
    float order = 1.0f;
    float peakQ = 0.707f;

    /**
        From the slope's order (slope / 12): Peak runs one stage and turns the slope into its Q (0.707 at one
        stage, 10 at eight); LS, HS and LS-Peak-HS use fewer, stronger stages for a steeper slope
        ((1 - order / 8) x 7 + 1); the other modes keep the order.
    */
    static SlopeOrder forMode (float slopeOrder, int mode) noexcept;
};
