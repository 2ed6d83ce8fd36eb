/*
 * Filters one sample at a time through up to eight state-variable stages in series, whose output
 * mix depends on a morph position that the cutoff itself picks. readControls turns the four
 * parameters into targets, updateStageGains spreads order and gain over the stages, and
 * computeCoefficients derives the per-stage factors that processSample runs on. The layout has to
 * come before the coefficients, because they use its stageQ and inverseOrder. The magnitude reads
 * the same stage arrays but leaves the drive out.
 */
#include "dsp/filters/MetamorphFilter.h"

#include "dsp/analysis/SpectrumRange.h"

namespace
{
// Mel position of 256 cutoffs spread linearly over 20 Hz .. 20 kHz, built once.
const std::array<float, 256>& getMelPositionTable()
{
    static const std::array<float, 256> table = []
    {
        std::array<float, 256> t {};
        for (size_t j = 0; j < t.size(); ++j)
            t[j] = convertSpectrumNormalized_Mel (20.0f, 20000.0f, (float) j / 255.0f * 19980.0f + 20.0f);
        return t;
    }();
    return table;
}
} // namespace

float MetamorphFilter::morphPositionForCutoff (float cutoff) noexcept
{
    const auto& table = getMelPositionTable();
    const auto u = juce::jlimit (0.0f, 1.0f, (finiteOrZero (cutoff) - 20.0f) / 19980.0f);
    const auto i = (int) (u * 255.0f);
    // At the top end i is 255, so the neighbour is held there too and the read stays inside the
    // table.
    const auto next = (size_t) juce::jmin (i + 1, 255);
    const auto v = table[(size_t) i] + (table[next] - table[(size_t) i]) * (u * 255.0f - (float) i);
    // Stretches the middle half of the mel range over the whole morph: 0.25 gives 0, 0.5 gives 0.5
    // and 0.75 gives 1.
    return juce::jlimit (0.0f, 1.0f, 2.0f * (v - 0.25f));
}

void MetamorphFilter::reset()
{
    s1.fill (0.0);
    s2.fill (0.0);
    lastHighPass.fill (0.0);
    lastBandPass.fill (0.0);
}

void MetamorphFilter::readControls (float cutoff, float second, float third, float fourth) noexcept
{
    cutoffHz = finiteOrZero (cutoff);
    resonance = finiteOrZero (second);
    morphPosition = morphPositionForCutoff (cutoffHz);
    order = finiteOrZero (fourth) / 12.0f;

    if (FilterMode::isShelf (filterMode))
    {
        driveAmount = 0.0f;
        // The gain has to be copied out of resonance before the next line overwrites it.
        gainDb = resonance;
        resonance = finiteOrZero (third) * 10.0f;
    }
    else
    {
        driveAmount = juce::jlimit (0.0f, 1.0f, finiteOrZero (third) / 100.0f);
        driveGain = driveAmount * 3.0f + 1.0f;
        inverseSaturatedDrive = 1.0f / saturateRational (driveGain); // a full-scale input leaves at full scale
    }
}

void MetamorphFilter::updateStageGains()
{
    const auto layout = CascadeLayout::fromOrder (order);
    inverseOrder = layout.inverseOrder;
    activeStages = layout.activeStages;
    layout.halveInactiveStates (s1, s2);

    // 3.321928 is log2 (10), so this converts dB to a linear factor after splitting it over the
    // order: 12 dB at order 2 gives each stage 6 dB, a factor of about 2.
    const auto gain = std::exp2 ((gainDb / (layout.order * 20.0f)) * 3.321928f);
    for (int i = 0; i < 8; ++i)
    {
        stageA[(size_t) i] = gain;
        share[(size_t) i] = layout.shareOf (i);
        stageQ[(size_t) i] = layout.stageQ (butterworth, i);
    }
}

void MetamorphFilter::computeCoefficients()
{
    const auto fc = juce::jlimit (20.0f, juce::jmax (20.0f, cutoffCeiling), cutoffHz);
    const auto g = prewarpCutoff (fc / sampleRate);
    const auto rr = resonance / 10.0f;
    const auto shelf = FilterMode::isShelf (filterMode);
    const auto s = resonanceScale (rr, inverseOrder);

    for (size_t i = 0; i < 8; ++i)
    {
        const auto R = shelf ? shelfDamping (rr) : dampingForQ (s * stageQ[i], 0.05f);
        // Both calls need the g the states were built with, so they run before stageG is
        // overwritten below.
        retuneIntegrator (s1[i], lastHighPass[i], (double) stageG[i], (double) g);
        retuneIntegrator (s2[i], lastBandPass[i], (double) stageG[i], (double) g);
        // A lower resonance lets go of what the stage holds (the stage is 1 / (s^2 + 2R s + 1)).
        const auto rescale = DampingRescale::between (2.0 * (double) stageR[i], 2.0 * (double) R);
        s1[i] *= rescale.bandPass;
        s2[i] *= rescale.lowPass;
        stageG[i] = g;
        stageR[i] = R;
        // k and h solve the stage's delay-free loop in closed form: hp = y - 2R bp - lp, where bp
        // and lp themselves depend on hp. With g = 0.1 and R = 0.5, k is 1.1 and h is 1 / 1.11.
        k[i] = 2.0f * R + g;
        h[i] = 1.0f / (k[i] * g + 1.0f);
    }
}

float MetamorphFilter::processSample (float input)
{
    const auto& w = modeWeights;
    auto y = (double) input;

    if (! FilterMode::isShelf (filterMode) && driveAmount > 0.001f)
        y += ((double) (saturateRational ((float) (driveGain * y)) * inverseSaturatedDrive) - y) * driveAmount;

    for (size_t i = 0; i < (size_t) activeStages; ++i)
    {
        const auto g = (double) stageG[i];
        const auto a = (double) stageA[i] - 1.0;
        const auto hp = (y - s2[i] - k[i] * s1[i]) * h[i];
        const auto bp = hp * g + s1[i];
        const auto lp = bp * g + s2[i];
        s1[i] = 2.0 * bp - s1[i];
        s2[i] = (2.0 * lp - s2[i]) * 0.999999;
        lastHighPass[i] = hp;
        lastBandPass[i] = bp;

        const auto out = (a * w[ModeWeight::ls] + w[ModeWeight::lp]) * lp + y * w[ModeWeight::dry]
                         + (a * w[ModeWeight::peak] + w[ModeWeight::bp]) * bp
                         + (a * w[ModeWeight::hs] + w[ModeWeight::hp]) * hp;
        const auto sh = (double) share[i];
        y = out * sh + (1.0 - sh) * y;
    }

    if (std::isfinite (y))
        return (float) y;

    // A NaN or infinity would keep circulating in the states, so they are cleared and this one
    // sample comes out silent.
    reset();
    return 0.0f;
}

float MetamorphFilter::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    return morphCascadeMagnitude (filterMode, morphPosition, frequencyHz, rate, stageG, stageR, stageA, share);
}
