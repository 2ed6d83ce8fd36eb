#include "dsp/filters/SaturatedStageSVF.h"

namespace
{
// The saturator's bias. It must stay well inside the saturator's rising region (which ends near 1.5): a bias
// that grows with the drive would slide past the peak, where the slope falls to zero and then inverts the
// signal. At 0.5 the slope is about 0.8, which the stage divides out again.
constexpr double saturatorOffset = 0.5;

double saturatorSlope (double x)
{
    const auto x2 = x * x;
    const auto numerator = x * (x2 + 27.0);
    const auto denominator = x2 * x2 + 9.0 * x2 + 27.0;
    return ((3.0 * x2 + 27.0) * denominator - numerator * (4.0 * x2 * x + 18.0 * x)) / (denominator * denominator);
}
} // namespace

SaturatedStageSVF::SaturatedStageSVF()
{
    applyParameterRows (2);
    fillButterworthTable (butterworth);
    offsetSaturation = (double) saturateRational ((float) saturatorOffset);
    offsetSlopeCompensation = 1.0 / saturatorSlope (saturatorOffset);
}

void SaturatedStageSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    if (spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate))
    {
        sampleRate = spec.sampleRate;
        inverseSampleRate = 1.0f / (float) sampleRate;
        cutoffCeiling = (float) sampleRate * 0.49f;
    }

    setFilterMode (filterMode);
    fillButterworthTable (butterworth);
    reset();
}

void SaturatedStageSVF::reset()
{
    s1.fill (0.0);
    s2.fill (0.0);
    dcTracker.fill (0.0);
}

void SaturatedStageSVF::setFilterMode (int mode)
{
    filterMode = mode;
    modeWeights = getFullModeWeights (mode);
}

void SaturatedStageSVF::setFilter (float cutoff, float second, float third, float fourth)
{
    cutoffHz = finiteOrZero (cutoff);
    resonance = finiteOrZero (second);
    offset = saturatorOffset;

    if (layoutCountdown == 0)
    {
        const auto slope = SlopeOrder::forMode (finiteOrZero (fourth) / 12.0f, filterMode);
        gainDb = FilterMode::isShelf (filterMode) ? resonance : 0.0f;
        if (filterMode == FilterMode::Peak)
            peakQ = slope.peakQ;
        order = slope.order;
        updateStageGains();
    }

    // After the layout: the drive is shared out over the stages that run now.
    drive = juce::jlimit (1.0, 20.0, (double) (finiteOrZero (third) / 100.0f * 10.0f * driveScale + 1.0f));
    inverseDrive = 1.0 / drive;

    computeCoefficients();

    if (++layoutCountdown >= layoutInterval)
        layoutCountdown = 0;
}

void SaturatedStageSVF::updateStageGains()
{
    const auto layout = CascadeLayout::fromOrder (order);
    inverseOrder = layout.inverseOrder;
    activeStages = layout.activeStages;
    driveScale = 1.0f / (float) juce::jmax (activeStages, 1);
    layout.halveInactiveStates (s1, s2);

    const auto gain = layout.stageShelfGain (gainDb);
    for (int i = 0; i < 8; ++i)
    {
        A[(size_t) i] = gain;
        share[(size_t) i] = layout.shareOf (i);
        stageQ[(size_t) i] = layout.stageQ (butterworth, i);
    }
}

void SaturatedStageSVF::computeCoefficients()
{
    const auto f = juce::jlimit (20.0f, juce::jmax (20.0f, cutoffCeiling), cutoffHz);
    const auto gain = prewarpCutoff (f * inverseSampleRate);

    auto s = 1.0f;
    if (! FilterMode::isShelf (filterMode))
        s = std::exp2 ((((resonance * 0.1f * 24.0f) / 20.0f + 0.150515f) * inverseOrder) * 3.321928f);

    for (size_t i = 0; i < 8; ++i)
    {
        g[i] = gain;
        const auto q = filterMode == FilterMode::Peak ? scalePeakQ (peakQ, gainDb) : s * stageQ[i];
        const auto damping = dampingForQ (q, 0.01f);

        // A lower resonance lets go of what the stage holds (the stage is 1 / (s^2 + 2R s + 1)).
        const auto rescale = DampingRescale::between (2.0 * (double) R[i], 2.0 * (double) damping);
        s1[i] *= rescale.bandPass;
        s2[i] *= rescale.lowPass;
        R[i] = damping;
    }
}

void SaturatedStageSVF::forceStageUpdate()
{
    layoutCountdown = 0;
}

float SaturatedStageSVF::processSample (float input)
{
    const auto& w = modeWeights;
    auto y = (double) input;

    for (size_t i = 0; i < (size_t) activeStages; ++i)
    {
        const auto gi = (double) g[i];
        const auto r = 2.0 * (double) R[i];
        const auto k = r + gi;
        const auto a = (double) A[i] - 1.0;

        const auto hp = (y - s2[i] - k * s1[i]) / (k * gi + 1.0);
        const auto bp = hp * gi + s1[i];
        const auto lp = bp * gi + s2[i];
        s1[i] = 2.0 * bp - s1[i];
        s2[i] = 2.0 * lp - s2[i];

        const auto m = (a * w[ModeWeight::ls] + w[ModeWeight::lp]) * lp + y * w[ModeWeight::dry]
                       + (a * w[ModeWeight::peak] + w[ModeWeight::bp]) * bp * r + (a * w[ModeWeight::hs] + w[ModeWeight::hp]) * hp;

        // Drive the stage around the bias; removing the bias's own saturation, dividing out the saturator's slope
        // there and then the drive leaves small signals at the stage's linear level, so a cascade of driven stages
        // is heard as drawn (the drive shapes the harmonics, not the level).
        const auto v = (float) (m * drive + offset);
        const auto o = ((double) saturateRational (v) - offsetSaturation) * offsetSlopeCompensation * inverseDrive;

        dcTracker[i] = dcTracker[i] * 0.9995 + o * 0.0005;
        const auto sh = (double) share[i];
        y = (o - dcTracker[i]) * sh + (1.0 - sh) * y;
    }

    if (std::isfinite (y))
        return (float) y;

    reset();
    return 0.0f;
}

float SaturatedStageSVF::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    return svfCascadeMagnitude (filterMode, frequencyHz, rate, g, R, share, A);
}
