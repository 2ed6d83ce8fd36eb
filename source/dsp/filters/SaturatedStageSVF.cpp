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

SaturatedStageSVF::SaturatedStageSVF() : SaturatedCascade (2, getFullModeWeights)
{
    offsetSaturation = (double) saturateRational ((float) saturatorOffset);
    offsetSlopeCompensation = 1.0 / saturatorSlope (saturatorOffset);
}

void SaturatedStageSVF::reset()
{
    SaturatedCascade::reset();
    dcTracker.fill (0.0);
}

void SaturatedStageSVF::updateStageGains()
{
    const auto layout = beginLayout();
    driveScale = 1.0f / (float) juce::jmax (activeStages, 1);

    const auto gain = layout.stageShelfGain (gainDb);
    for (int i = 0; i < 8; ++i)
    {
        stageA[(size_t) i] = gain;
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
        stageG[i] = gain;
        setStageDamping (i, s * stageQ[i]);
    }
}

float SaturatedStageSVF::processSample (float input)
{
    const auto& w = modeWeights;
    auto y = (double) input;

    for (size_t i = 0; i < (size_t) activeStages; ++i)
    {
        const auto gi = (double) stageG[i];
        const auto r = 2.0 * (double) stageR[i];
        const auto k = r + gi;
        const auto a = (double) stageA[i] - 1.0;

        const auto hp = (y - s2[i] - k * s1[i]) / (k * gi + 1.0);
        const auto bp = hp * gi + s1[i];
        const auto lp = bp * gi + s2[i];
        s1[i] = 2.0 * bp - s1[i];
        s2[i] = 2.0 * lp - s2[i];

        const auto m = (a * w[ModeWeight::ls] + w[ModeWeight::lp]) * lp + y * w[ModeWeight::dry]
                       + (a * w[ModeWeight::peak] + w[ModeWeight::bp]) * bp * r
                       + (a * w[ModeWeight::hs] + w[ModeWeight::hp]) * hp;

        // Drive the stage around the bias; removing the bias's own saturation, dividing out the saturator's slope
        // there and then the drive leaves small signals at the stage's linear level, so a cascade of driven stages
        // is heard as drawn (the drive shapes the harmonics, not the level).
        const auto v = (float) (m * drive + saturatorOffset);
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
