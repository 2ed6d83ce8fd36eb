/*
 * Holds what the filter models share: the descriptions of their four parameters, plain sample
 * loops, and the maths for cascades and response curves. A model starts with the base rows from
 * the constructor and lays its own rows over them with applyParameterRows; getParameterRow answers
 * the same question without a model. On the maths side, a slope order goes through SlopeOrder and
 * CascadeLayout, which decide how many stages run and how strongly each one counts.
 * svfCascadeMagnitude then multiplies the stage responses into one curve value. Apart from the
 * order root table, which is built once on first use, the maths functions keep no state between
 * calls.
 */
#include "dsp/filters/FilterTopology.h"

#include <cmath>

#include "dsp/filters/FilterFactory.h"

namespace
{
// A parameter description made only of plain constants, so that the override table can be
// constexpr and checked at compile time. toInfo turns a row into the form with strings when it is
// needed.
struct Row
{
    const char* name;
    // A skewCentre of -1 lies outside the range of the rows that use it, so it cannot be mistaken
    // for a position of the control. Rows with a range of -24 to 24 use 0, which is a real value
    // there.
    float min, max, defaultValue, skewCentre;
    const char* unit;
    const char* tooltip;
};

FilterParameterInfo toInfo (const Row& row)
{
    // The values are matched by position, and four neighbours are floats, so a changed field order
    // would still compile and silently swap, say, the minimum and the default.
    return {
        row.name, row.min, row.max, row.defaultValue, row.skewCentre, row.unit, juce::String::fromUTF8 (row.tooltip)
    };
}

// Tooltips that several override rows share; changing one changes the text for each model whose
// rows refer to it.
constexpr const char* shortSlopeTip =
    "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation.";
constexpr const char* shortBoostTip = "Boost/Cut\nShelving boost or cut at the cutoff frequency.";

// Rows every model starts from: [set][index].
const Row baseRows[2][4] = {
    { { "Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz",
        "Cutoff Frequency\nDetermines the center frequency of the filter. Lower values sound darker, higher values brighter." },
      { "Res", 0.01f, 10.0f, 0.707f, 2.0f, "",
        "Resonance\nEmphasizes frequencies around the cutoff. Higher values create a more pronounced peak that can self-oscillate." },
      { "Drive", 0.0f, 100.0f, 0.0f, -1.0f, "%",
        "Drive\nAdds saturation and harmonic distortion to the filter output. Higher values increase warmth and grit." },
      { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB",
        "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation beyond the cutoff frequency." } },
    { { "Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz",
        "Cutoff Frequency\nDetermines the center frequency of the shelving filter." },
      { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB",
        "Boost/Cut\nShelving boost or cut at the cutoff frequency. Positive values amplify, negative values attenuate." },
      { "Shape", 0.0f, 100.0f, 0.0f, -1.0f, "%",
        "Shape\nAdjusts the contour of the shelving curve. Higher values create a steeper transition around the cutoff." },
      { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", "Slope\nControls the steepness of the shelving filter roll-off." } }
};

// One replacement for a base row, keyed by model, set and slot. A model may have at most one row
// per slot, because getParameterRow takes the first match while applyParameterRows lets the last
// one win; a duplicate would make the two disagree.
struct Override
{
    int firstType, secondType; // a row shared by two models lists both (-1 when only one)
    // Set 0 serves the ordinary modes and set 1 the shelf modes, as getParameterInfo chooses them;
    // index is the parameter slot, 0 to 3.
    int set, index;
    Row row;
};

// Rows that differ from the base rows, per model type.
constexpr Override overrides[] = {
    // CleanSVF, LinearSVF
    { 0,
      13,
      0,
      2,
      { "Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%",
        "Spread\nStereo filter spread. Higher values create a wider stereo image by offsetting the cutoff between left and right channels." } },
    { 0, 13, 0, 3, { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", shortSlopeTip } },
    { 0, 13, 1, 1, { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", shortBoostTip } },
    { 0,
      13,
      1,
      2,
      { "Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Spread\nStereo filter spread for the shelving filter." } },
    // SaturatedSVF
    { 1,
      -1,
      0,
      2,
      { "Drive", 0.0f, 100.0f, 25.0f, 50.0f, "%",
        "Drive\nAdds analog-style saturation with randomized component tolerances for a rich, organic character." } },
    { 1, -1, 0, 3, { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", shortSlopeTip } },
    { 1, -1, 1, 1, { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", shortBoostTip } },
    { 1,
      -1,
      1,
      2,
      { "Drive", 0.0f, 100.0f, 25.0f, -1.0f, "%", "Drive\nAdds analog-style saturation to the shelving filter." } },
    // SaturatedStageSVF
    { 2,
      -1,
      0,
      2,
      { "Drive", 0.0f, 100.0f, 25.0f, -1.0f, "%",
        "Drive\nAdds analog-style saturation to each filter stage. Higher values deliver progressively warmer, grittier tone." } },
    { 2, -1, 0, 3, { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", shortSlopeTip } },
    { 2, -1, 1, 1, { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", shortBoostTip } },
    { 2,
      -1,
      1,
      2,
      { "Drive", 0.0f, 100.0f, 20.0f, -1.0f, "%", "Drive\nAdds analog-style saturation to the shelving filter." } },
    // MirrorSVF, SkewedMirror
    { 16,
      17,
      0,
      2,
      { "Center", 25.0f, 75.0f, 50.0f, -1.0f, "%",
        "Mirror Center\nShifts the spectral mirror point. Lower values move it toward the bass, higher values toward the treble." } },
    { 16, 17, 0, 3, { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", shortSlopeTip } },
    { 16, 17, 1, 1, { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", shortBoostTip } },
    { 16,
      17,
      1,
      2,
      { "Center", 25.0f, 75.0f, 50.0f, -1.0f, "%",
        "Mirror Center\nShifts the spectral mirror point for the shelving filter." } },
    // MorphFilter
    { 18,
      -1,
      0,
      2,
      { "Morph", 0.0f, 100.0f, 0.0f, -1.0f, "%",
        "Morph\nBlends between filter modes. Low values lean toward LP, middle toward BP, high values toward HP." } },
    { 18, -1, 0, 3, { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", shortSlopeTip } },
    { 18, -1, 1, 1, { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", shortBoostTip } },
    { 18,
      -1,
      1,
      2,
      { "Morph", 0.0f, 100.0f, 0.0f, -1.0f, "%",
        "Morph\nBlends between shelving modes. Low values lean toward LS, middle toward Peak, high values toward HS." } },
    // BiquadFilter
    { 6,
      -1,
      0,
      0,
      { "Freq", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz",
        "Cutoff Frequency\nDetermines the center frequency of the filter. Lower values sound darker, higher values brighter." } },
    { 6,
      -1,
      0,
      1,
      { "Q", 0.01f, 10.0f, 0.707f, 2.0f, "",
        "Q Factor\nControls the sharpness of the filter resonance. Higher Q creates a more pronounced peak at the cutoff." } },
    { 6,
      -1,
      0,
      2,
      { "Gain", -24.0f, 24.0f, 0.0f, 0.0f, "dB",
        "Gain\nAdjusts the output level of the filter. Positive values boost, negative values cut." } },
    { 6, -1, 0, 3, { "Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", shortSlopeTip } },
    { 6,
      -1,
      1,
      0,
      { "Freq", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz",
        "Cutoff Frequency\nDetermines the center frequency of the shelving filter." } },
    { 6, -1, 1, 1, { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", shortBoostTip } },
    { 6,
      -1,
      1,
      2,
      { "Q", 0.01f, 10.0f, 0.707f, 2.0f, "", "Q Factor\nControls the sharpness of the shelving resonance." } },
    // SallenKeyFilter
    { 7,
      -1,
      0,
      3,
      { "Saturation", 0.0f, 100.0f, 50.0f, -1.0f, "%",
        "Saturation\nControls the intensity of the input waveshaper. Higher values produce more aggressive harmonic content." } },
    { 7, -1, 1, 1, { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", shortBoostTip } },
    { 7,
      -1,
      1,
      2,
      { "Shape", 0.0f, 100.0f, 0.0f, -1.0f, "%",
        "Shape\nAdjusts the contour of the shelving curve. Higher values create a steeper transition." } },
    { 7,
      -1,
      1,
      3,
      { "Saturation", 0.0f, 100.0f, 50.0f, -1.0f, "%",
        "Saturation\nControls the intensity of the input waveshaper for the shelving filter." } },
    // CombResonator
    { 9,
      -1,
      0,
      0,
      { "Cutoff", 20.0f, 20000.0f, 440.0f, 2000.0f, "Hz",
        "Cutoff Frequency\nDetermines the fundamental pitch of the comb resonator." } },
    { 9,
      -1,
      0,
      1,
      { "Res", 0.1f, 20.0f, 1.0f, 2.0f, "",
        "Resonance\nControls the feedback amount of the comb filter. Higher values create longer, more pronounced ringing." } },
    { 9,
      -1,
      0,
      2,
      { "Drive", 0.0f, 100.0f, 50.0f, -1.0f, "%",
        "Drive\nAdds saturation to the comb feedback path. Higher values warm up the resonance." } },
    { 9,
      -1,
      0,
      3,
      { "Brightness", 0.0f, 100.0f, 100.0f, -1.0f, "%",
        "Brightness\nFilters the high-frequency content of the comb feedback. Lower values darken the resonance." } },
    { 9,
      -1,
      1,
      0,
      { "Cutoff", 20.0f, 20000.0f, 440.0f, 2000.0f, "Hz",
        "Cutoff Frequency\nDetermines the fundamental pitch of the comb resonator." } },
    { 9, -1, 1, 1, { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", shortBoostTip } },
    { 9, -1, 1, 2, { "Shape", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Shape\nAdjusts the contour of the shelving curve." } },
    { 9,
      -1,
      1,
      3,
      { "Brightness", 0.0f, 100.0f, 100.0f, -1.0f, "%",
        "Brightness\nFilters the high-frequency content of the comb feedback." } },
    // AdvancedComb
    { 10,
      -1,
      0,
      1,
      { "Tone", 0.0f, 100.0f, 66.0f, -1.0f, "%",
        "Tone\nControls the tonal character of the comb filter. Higher values brighten the metallic resonance." } },
    { 10,
      -1,
      0,
      2,
      { "Shape", 0.01f, 10.0f, 1.0f, 2.0f, "",
        "Shape\nAdjusts the feedback structure of the comb. Higher values create more complex, ring-modulated textures." } },
    { 10,
      -1,
      0,
      3,
      { "Tuning", 0.0f, 10.0f, 1.0f, -1.0f, "",
        "Tuning\nFine-tunes the pitch of the comb resonators. Useful for dialing in specific harmonic relationships." } },
    { 10,
      -1,
      1,
      1,
      { "Tone", 0.0f, 100.0f, 66.0f, -1.0f, "%",
        "Tone\nControls the tonal character of the comb filter in shelf mode." } },
    { 10, -1, 1, 2, { "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", shortBoostTip } },
    { 10, -1, 1, 3, { "Tuning", 0.0f, 10.0f, 1.0f, -1.0f, "", "Tuning\nFine-tunes the pitch of the comb resonators." } },
    // LadderFilter, ModernLadderFilter
    { 11, 12, 0, 3, { "Slope", 12.0f, 48.0f, 12.0f, -1.0f, "dB", shortSlopeTip } },
    { 11,
      12,
      1,
      2,
      { "Drive", 0.0f, 100.0f, 50.0f, -1.0f, "%",
        "Drive\nSaturates the ladder filter stages. Higher values add analog-style warmth and compression." } },
    { 11,
      12,
      1,
      3,
      { "Shape", 0.0f, 100.0f, 50.0f, -1.0f, "%",
        "Shape\nAdjusts the shelving response curve. Higher values create a steeper transition around the cutoff." } },
};

// Runs inside the static_assert below, so a bad row stops the build instead of being skipped at
// run time. It checks ranges only: a row with a valid but unintended model number passes.
constexpr bool everyOverrideNamesAModelRow()
{
    // Only secondType may be -1, for a row that belongs to a single model; firstType must be a
    // real model number.
    for (const auto& o : overrides)
        if (o.firstType < 0 || o.firstType >= numFilterTypes || o.secondType < -1 || o.secondType >= numFilterTypes
            || o.set < 0 || o.set > 1 || o.index < 0 || o.index > 3)
            return false;
    return true;
}
// A row for a model type or slot that does not exist would never be read.
static_assert (everyOverrideNamesAModelRow(), "every override names a model, a set and a slot");
} // namespace

//==============================================================================
FilterTopology::FilterTopology()
{
    // Fills all eight slots, so a model without overrides, such as type 3, still has a complete
    // table. This base constructor runs before a derived model's own, so rows applied there are
    // not overwritten.
    for (int set = 0; set < 2; ++set)
        for (int index = 0; index < 4; ++index)
            parameterInfo[(size_t) set][(size_t) index] = toInfo (baseRows[set][index]);
}

FilterTopology::~FilterTopology() = default;

void FilterTopology::processBlock (float* samples, int numSamples)
{
    // The samples must be taken in order and one at a time, because a filter's output depends on
    // the samples before it. The result replaces the input, and a count of 0 or less does nothing.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = processSample (samples[i]);
}

void FilterTopology::processStereoBlock (FilterTopology& right, float* channel0, float* channel1, int numSamples)
{
    // This object filters channel0 and right filters channel1, so each channel keeps its own
    // filter history. right must therefore be a different object; passing this one would mix both
    // channels into one state.
    for (int i = 0; i < numSamples; ++i)
    {
        channel0[i] = processSample (channel0[i]);
        channel1[i] = right.processSample (channel1[i]);
    }
}

void FilterTopology::setFilterMode (int mode)
{
    // The mode is stored before the coefficients are computed, so that computeCoefficients can
    // already read the new one. The number is not checked here, and the work is done even when the
    // mode has not changed.
    filterMode = mode;
    computeCoefficients();
}

const FilterParameterInfo& FilterTopology::getParameterInfo (int index, int mode) const noexcept
{
    // The index is clamped, so -1 reads slot 0 and 7 reads slot 3. The result is a reference into
    // this model's table: it is valid only as long as the model lives, and it shows later changes
    // made by applyParameterRows.
    const auto set = FilterMode::isShelf (mode) ? 1 : 0;
    return parameterInfo[(size_t) set][(size_t) juce::jlimit (0, 3, index)];
}

FilterParameterInfo FilterTopology::getParameterRow (int modelType, int set, int index)
{
    // Both numbers are clamped before the search, since they also index baseRows at the end.
    set = juce::jlimit (0, 1, set);
    index = juce::jlimit (0, 3, index);

    for (const auto& o : overrides)
        if ((o.firstType == modelType || o.secondType == modelType) && o.set == set && o.index == index)
            return toInfo (o.row);

    // No override matched, so the model uses the base row. For type 11, set 0, slot 3 is
    // overridden and its slope ends at 48 dB, but slot 0 falls through to here.
    return toInfo (baseRows[set][index]);
}

void FilterTopology::applyParameterRows (int modelType)
{
    // Slots without an override keep what they hold, normally the base rows. Calling this a second
    // time for another type would leave the first type's rows in the slots the second does not
    // override.
    for (const auto& o : overrides)
        if (o.firstType == modelType || o.secondType == modelType)
            parameterInfo[(size_t) o.set][(size_t) o.index] = toInfo (o.row);
}

//==============================================================================
float prewarpCutoff (float x) noexcept
{
    const auto x2 = x * x;
    return (1.0f - 0.721125f * x2) * 3.1415927f * x / (1.0f - 4.0f * x2);
}

void fillButterworthTable (ButterworthTable& table) noexcept
{
    // Row 0 and the columns from n onwards are not written below, so they are cleared here and
    // read as 0.
    for (auto& row : table)
        row.fill (0.0f);

    // Row n holds the Q of each of the n second-order stages that together form a Butterworth
    // filter of order 2n. Row 1 is 0.707; row 2 is 0.541 and 1.307. The angle stays below a
    // quarter turn, so the cosine is above 0.
    for (int n = 1; n <= 8; ++n)
        for (int j = 0; j < n; ++j)
            table[(size_t) n][(size_t) j] = 1.0f
                                            / (2.0f
                                               * std::cos ((float) (j + j + 1) * 3.1415927f
                                                           / (float) ((n + n) + (n + n))));
}

const OrderRootTable& getOrderRootTable()
{
    // Built by the first caller, at the cost of 8 x 256 pow calls, and only read afterwards. The
    // language makes this one-time start safe when several threads arrive together, but the others
    // wait until it is done.
    static const OrderRootTable table = []
    {
        OrderRootTable t {};
        // The column maps evenly onto 0.1 to 20, and the entry is the n-th root of that value, so
        // n stages that each use it multiply back to the whole. For n = 2 and j = 255 this is the
        // root of 20, about 4.47. Rows start at n - 1 here, unlike the Butterworth table, whose
        // row n is at index n.
        for (int n = 1; n <= 8; ++n)
            for (int j = 0; j < 256; ++j)
                t[(size_t) (n - 1)][(size_t) j] = std::pow ((float) j / 255.0f * 19.9f + 0.1f, 1.0f / (float) n);
        return t;
    }();
    return table;
}

float saturateRational (float x) noexcept
{
    // An odd function, so positive and negative input are shaped alike. An input of 1 gives 28 /
    // 37, about 0.757, but 10 gives only about 0.116, because the curve falls again past its peak.
    // For finite input the denominator is at least 27, so it cannot divide by 0.
    const auto x2 = x * x;
    return x * (x2 + 27.0f) / (x2 * x2 + 9.0f * x2 + 27.0f);
}

// Gives each filter output its share of the mix for a fixed mode. A notch is low-pass plus
// high-pass; shelves and peak are added on top of the dry signal. LPBPHP and LPNotchHP get the
// same weights as getMorphModeWeights gives at its centre position, while LSPeakHS adds all three
// parts at full weight. An unknown mode acts as a low-pass.
ModeWeights getFullModeWeights (int mode) noexcept
{
    //                      dry  LP   BP   HP   LS   Peak HS
    switch (mode)
    {
        case FilterMode::HP: return { 0, 0, 0, 1, 0, 0, 0 };
        case FilterMode::BP: return { 0, 0, 1, 0, 0, 0, 0 };
        case FilterMode::Notch: return { 0, 1, 0, 1, 0, 0, 0 };
        case FilterMode::LS: return { 1, 0, 0, 0, 1, 0, 0 };
        case FilterMode::HS: return { 1, 0, 0, 0, 0, 0, 1 };
        case FilterMode::Peak: return { 1, 0, 0, 0, 0, 1, 0 };
        case FilterMode::LPBPHP: return { 0, 0.5, 1, 0.5, 0, 0, 0 };
        case FilterMode::LPNotchHP: return { 0, 1, 0, 1, 0, 0, 0 };
        case FilterMode::LSPeakHS: return { 1, 0, 0, 0, 1, 1, 1 };
        default: return { 0, 1, 0, 0, 0, 0, 0 };
    }
}

ModeWeights getPlainModeWeights (int mode) noexcept
{
    // Relies on the plain modes forming one unbroken run of numbers from LP to Peak. A number
    // outside it, the combined modes included, becomes a low-pass.
    return mode >= FilterMode::LP && mode <= FilterMode::Peak ? getFullModeWeights (mode)
                                                              : getFullModeWeights (FilterMode::LP);
}

ModeWeights getMorphModeWeights (int mode, float morphPosition) noexcept
{
    // The clamp holds the weights in their ranges: a position of 1.3 acts as 1.
    const auto p = juce::jlimit (0.0f, 1.0f, finiteOrZero (morphPosition));
    ModeWeights w {};

    switch (mode)
    {
        // The low-pass weight is the squared cosine of a quarter turn scaled by the position, and
        // the high-pass weight is the rest, so the two add up to 1. The band-pass weight is
        // highest in the middle: position 0.5 gives about 0.5, 1 and 0.5. At 1 the series misses 0
        // by less than 0.001, which squaring makes negligible.
        case FilterMode::LPBPHP:
        {
            // A short cosine series is smooth enough here and cheaper than cosf.
            const auto a = p * 3.1415927f * 0.5f;
            const auto t = a * a;
            const auto c = ((1.0f - t * 0.5f) + t * t * 0.041666668f) - t * t * t * 0.0013888889f;
            const auto c2 = c * c;
            w[ModeWeight::lp] = c2;
            w[ModeWeight::bp] = c2 * 4.0f * (1.0f - c2);
            w[ModeWeight::hp] = 1.0f - c2;
            return w;
        }
        // The clamps hold one weight at 1 while the other moves between 0 and 1. Both are 1 at
        // position 0.5, which is the plain notch.
        case FilterMode::LPNotchHP:
            w[ModeWeight::hp] = juce::jlimit (0.0f, 1.0f, 2.0f * (1.0f - p));
            w[ModeWeight::lp] = juce::jlimit (0.0f, 1.0f, 2.0f * p);
            return w;
        case FilterMode::LSPeakHS:
            // The dry signal stays at full weight, and two neighbouring shapes share a total of 1:
            // position 0.25 gives half low shelf and half peak, 0.75 half peak and half high
            // shelf. Both branches tend to a full peak at 0.5, so there is no jump where they
            // meet.
            w[ModeWeight::dry] = 1.0;
            if (p < 0.5f)
            {
                w[ModeWeight::ls] = 1.0f - 2.0f * p;
                w[ModeWeight::peak] = 2.0f * p;
            }
            else
            {
                w[ModeWeight::hs] = 2.0f * (p - 0.5f);
                w[ModeWeight::peak] = 1.0f - 2.0f * (p - 0.5f);
            }
            return w;
        default: return getFullModeWeights (mode);
    }
}

double DampingRescale::lowPassPeak (double damping) noexcept
{
    // From a damping of root 2 upwards a second-order low-pass has no peak, and its largest gain
    // is the 1 it has at 0 Hz. Below that the formula gives the height of the peak, for example
    // about 1.155 for a damping of 1. Both agree at root 2. The damping must be above 0.
    if (damping >= juce::MathConstants<double>::sqrt2)
        return 1.0;
    return 1.0 / (damping * std::sqrt (1.0 - 0.25 * damping * damping));
}

DampingRescale DampingRescale::between (double oldDamping, double newDamping) noexcept
{
    // Only a rise in damping gives a rescale; equal or falling damping returns the default object.
    // The tests are written as negations so that NaN also ends here, and the last one stops an
    // infinite new damping.
    if (! (oldDamping > 0.0) || ! (newDamping > oldDamping) || ! std::isfinite (newDamping))
        return {};
    // The first value is the ratio of the dampings, the second the ratio of the low-pass peaks.
    // Going from 0.5 to 1 gives 0.5 and 1.155 / 2.066, about 0.56.
    return { oldDamping / newDamping, lowPassPeak (newDamping) / lowPassPeak (oldDamping) };
}

float scalePeakQ (float peakQ, float gainDb) noexcept
{
    // The factor is the square root of the linear gain. At +24 dB it is about 3.98, so a Q of
    // 0.707 becomes about 2.81; at -24 dB the Q is divided by the same factor. Near 0 dB both
    // branches approach the unchanged Q, so the control has no step there.
    if (gainDb > 0.0f)
        return peakQ * std::pow (10.0f, std::abs (gainDb) * 0.025f);
    if (gainDb < 0.0f)
        return peakQ / std::pow (10.0f, std::abs (gainDb) * 0.025f);
    return peakQ;
}

bool svfStageMagnitude (int mode, float W, float r, float a, float A, float& magnitude) noexcept
{
    // W is the frequency relative to the stage's cutoff, r the damping, a the stage's share and A
    // its gain. D2 is the squared size of the common denominator 1 - W^2 + j r W.
    const auto W2 = W * W;
    const auto oneMinusW2 = 1.0f - W2;
    const auto D2 = oneMinusW2 * oneMinusW2 + (r * W) * (r * W);
    const auto D = std::sqrt (D2);

    // Happens close to W = 1 when there is almost no damping. magnitude is left untouched, so the
    // caller must test the result before using it.
    if (D < 1.0e-10f)
        return false;

    // The size of (1 - a) + a H, a mix of the dry signal and the stage's output, from H's real
    // part and squared size. They must be mixed as complex values, because the phase of H decides
    // how far the two cancel. A share of 0 gives 1, and a share of 1 gives the size of H.
    const auto blend = [a] (float re, float p)
    { return std::sqrt (2.0f * a * (1.0f - a) * re + (1.0f - a) * (1.0f - a) + a * a * p); };

    switch (mode)
    {
        case FilterMode::LP: magnitude = blend (oneMinusW2 / D2, 1.0f / D2); break;
        case FilterMode::HP: magnitude = blend (-W2 * oneMinusW2 / D2, W2 * W2 / D2); break;
        // The band-pass is r s / (s^2 + r s + 1), unity at its centre, as the cascades run it.
        case FilterMode::BP: magnitude = blend (r * r * W2 / D2, r * r * W2 / D2); break;
        // The real part and the squared size of a notch are the same expression, hence the
        // repeated argument.
        case FilterMode::Notch: magnitude = blend (oneMinusW2 * oneMinusW2 / D2, oneMinusW2 * oneMinusW2 / D2); break;
        case FilterMode::LS:
        {
            // The shelf applies its share to the gain instead of mixing in the dry signal. At 0 Hz
            // the stage reaches (A - 1) a + 1, so A = 2 with half a share gives 1.5; far above the
            // cutoff it returns to 1.
            const auto re = (A - 1.0f) * a + 1.0f - W2;
            magnitude = std::sqrt (re * re + (r * W) * (r * W)) / D;
            break;
        }
        case FilterMode::HS:
        {
            // The mirror image of the low shelf: the gain scales the W^2 term, so it acts far
            // above the cutoff and leaves 0 Hz at 1.
            const auto re = 1.0f - ((A - 1.0f) * a + 1.0f) * W2;
            magnitude = std::sqrt (re * re + (r * W) * (r * W)) / D;
            break;
        }
        case FilterMode::Peak:
        {
            // The gain scales only the damping term. At W = 1 the other term vanishes, and the
            // magnitude is exactly (A - 1) a + 1.
            const auto im = ((A - 1.0f) * a * r + r) * W;
            magnitude = std::sqrt (im * im + oneMinusW2 * oneMinusW2) / D;
            break;
        }
        default: magnitude = 1.0f; break;
    }
    return true;
}

bool morphStageMagnitude (int mode, float W, float R, float A, const ModeWeights& w, float& magnitude) noexcept
{
    // Here the damping arrives as R and is doubled in d, and the stage has no share: it counts in
    // full.
    const auto W2 = W * W;
    const auto d = 2.0f * R * W;
    const auto D = std::sqrt (std::pow (d, 2.0f) + std::pow (1.0f - W2, 2.0f));

    if (D < 1.0e-10f)
        return false;

    const auto lowShelf = [&] { return std::sqrt ((A - W2) * (A - W2) + d * d) / D; };
    const auto highShelf = [&] { return std::sqrt ((1.0f - A * W2) * (1.0f - A * W2) + d * d) / D; };
    // A short form of the bell: d / D is 1 at the cutoff, which gives A, and tends to 0 far from
    // it, which gives 1.
    const auto peak = [&] { return std::sqrt ((A * A - 1.0f) * (d / D) * (d / D) + 1.0f); };
    const auto LP = (float) w[ModeWeight::lp], BP = (float) w[ModeWeight::bp], HP = (float) w[ModeWeight::hp];

    switch (mode)
    {
        case FilterMode::LPBPHP:
            // The weighted outputs are added as complex values. Low-pass and high-pass lie on the
            // real axis with opposite signs and the band-pass on the imaginary one, hence the sum
            // of two squares.
            magnitude = std::sqrt ((W * BP) * (W * BP) + (LP - W2 * HP) * (LP - W2 * HP)) / D;
            break;
        case FilterMode::LPNotchHP: magnitude = std::abs (LP - W2 * HP) / D; break;
        case FilterMode::LSPeakHS:
            // A weighted sum of three magnitudes, not the magnitude of a mixed signal. The dry
            // weight is not read, because each of the three shapes already contains the dry
            // signal.
            magnitude = (float) w[ModeWeight::peak] * peak() + (float) w[ModeWeight::ls] * lowShelf()
                        + (float) w[ModeWeight::hs] * highShelf();
            break;
        case FilterMode::HP: magnitude = W2 / D; break;
        // This band-pass is not scaled by the damping: at the cutoff it gives 1 / (2R), whereas
        // the one in svfStageMagnitude gives 1.
        case FilterMode::BP: magnitude = W / D; break;
        case FilterMode::Notch: magnitude = std::abs (1.0f - W2) / D; break;
        case FilterMode::LS: magnitude = lowShelf(); break;
        case FilterMode::HS: magnitude = highShelf(); break;
        case FilterMode::Peak: magnitude = peak(); break;
        default: magnitude = 1.0f / D; break;
    }
    return true;
}

//==============================================================================
CascadeLayout CascadeLayout::fromOrder (float requestedOrder) noexcept
{
    CascadeLayout l;
    // Limits the order to 0.001..8; NaN fails the comparison and also gives 0.001. The lower limit
    // keeps the inverse below finite.
    l.order = requestedOrder > 0.001f ? juce::jmin (requestedOrder, 8.0f) : 0.001f;
    l.wholeStages = (int) l.order;
    l.nextStages = juce::jmin (l.wholeStages + 1, 8);
    l.fraction = l.order - (float) l.wholeStages;
    l.inverseOrder = 1.0f / l.order;
    // Order 2.5 has 2 whole stages and a fraction of 0.5, so 3 stages run. Order 3 has no fraction
    // and runs 3, although nextStages is 4. At least one stage stays active even at the lowest
    // order.
    l.activeStages = l.fraction > 0.001f ? l.nextStages : juce::jmax (l.wholeStages, 1);
    return l;
}

float CascadeLayout::shareOf (int stage) const noexcept
{
    // Order 2.5 gives shares of 1, 1, 0.5 and then 0, so a moving order fades its last stage in or
    // out instead of switching it.
    return juce::jlimit (0.0f, 1.0f, order - (float) stage);
}

float CascadeLayout::stageQ (const ButterworthTable& table, int stage) const noexcept
{
    const auto hi = table[(size_t) nextStages][(size_t) juce::jmin (stage, nextStages - 1)];
    // The whole-stage row exists only for the stages below the whole count (row 0 would be read otherwise).
    const auto lo = stage < wholeStages ? table[(size_t) wholeStages][(size_t) juce::jmin (stage, wholeStages - 1)]
                                        : hi;
    // Moves from the Q values of the whole count to those of the next one. Order 1.5 gives stage 0
    // a Q halfway between 0.707 and 0.541, about 0.624. Stage 1 is the one fading in; it has no
    // value in the lower row and uses 1.307 from the start.
    return (1.0f - fraction) * lo + fraction * hi;
}

float CascadeLayout::stageShelfGain (float gainDb) const noexcept
{
    // Splits the gain evenly in dB; 3.321928 is log2 (10), which turns the power of ten into a
    // power of two. At 12 dB and order 2 each stage gets 6 dB, about 1.995, and two of them
    // multiply back to about 3.98.
    return std::exp2 (gainDb * 0.05f * inverseOrder * 3.321928f);
}

SlopeOrder SlopeOrder::forMode (float slopeOrder, int mode) noexcept
{
    SlopeOrder s;
    s.order = slopeOrder;

    if (mode == FilterMode::Peak)
    {
        // A peak runs as a single stage, and its slope control sets the Q instead: order 1 gives
        // 0.707 and order 8 gives 10.
        s.peakQ = (slopeOrder - 1.0f) / 7.0f * 9.293f + 0.707f;
        s.order = 1.0f;
    }
    else if (FilterMode::isShelf (mode))
    {
        // Shelves use the order in reverse: 8 gives a single stage and 1 gives 7.125.
        s.order = (1.0f - slopeOrder * 0.125f) * 7.0f + 1.0f;
    }
    return s;
}

float svfCascadeMagnitude (int mode, float frequencyHz, float rate, const std::array<float, 8>& g,
                           const std::array<float, 8>& R, const std::array<float, 8>& share,
                           const std::array<float, 8>& A, float referenceG) noexcept
{
    // Without a usable sample rate, NaN included, the curve is flat.
    if (! (rate > 0.0f))
        return 1.0f;

    // The upper limit of 0.499 of the rate keeps the warp clear of its pole at half the rate. The
    // inner jmax keeps the upper limit from dropping below 20 at very low rates.
    const auto warped = prewarpCutoff (juce::jlimit (20.0f, juce::jmax (20.0f, 0.499f * rate), frequencyHz) / rate);
    auto m = 1.0f;

    for (size_t i = 0; i < 8; ++i)
    {
        // A stage with almost no share would barely change the product, so it is left out; a NaN
        // share is skipped too.
        if (! (share[i] >= 0.001f))
            continue;

        // Both sides are warped values, so W is 1 at the stage's cutoff. A positive referenceG
        // replaces the cutoff of every stage; otherwise each stage uses its own g, which must then
        // not be 0.
        const auto W = warped / (referenceG > 0.0f ? referenceG : g[i]);
        auto stageMagnitude = 1.0f;
        // If a stage has no usable value, the product of the stages before it is returned and the
        // later ones are not evaluated. R is doubled because the stage function expects the full
        // damping.
        if (! svfStageMagnitude (mode, W, 2.0f * R[i], share[i], A[i], stageMagnitude))
            return m;
        m *= stageMagnitude;
    }

    return m;
}
