#include "dsp/dynamics/GainCurve.h"

#include <algorithm>
#include <cmath>

#include "dsp/LevelMath.h"
#include "dsp/TargetBuilds.h"

// Built with floating-point traps assumed off (see CMakeLists.txt), so the selects below may work out
// both of their values: that is what lets the loops become vector code.

namespace
{
/** 20 log10 (e) as 20 log10 (2) log2 (e); -100 dB at or below 1e-5. */
inline float levelDb (double e) noexcept
{
    const float logLevel = 6.02059991f * levelmath::log2 ((float) e);
    return e > 0.00001 ? logLevel : -100.0f;
}

/** Linear gain for a gain change in dB (positive cuts). */
inline float gainFromDb (float gainDb) noexcept
{
    return levelmath::exp2 (-gainDb * 0.1660964f);
}

// On x86-64 the kernel is also built for AVX2 and AVX-512 (see TargetBuilds.h). The file is compiled without
// contraction (see CMakeLists.txt), so every build does the same float operations in the same order and their
// values are the same.
template <CompressorMode mode>
FERVANE_KERNEL_BODY void linearGainsFor (const GainCurve& c, const double* envelope, float* gains, int count,
                                         double quietLevel) noexcept
{
    const float t = c.threshold, r = c.ratio, w = c.kneeWidth, a = c.kneeStart, b = c.kneeEnd;
    const bool hasKnee = w > 0.0f;

    // Every value is worked out for every sample and then selected: gainDb's branches as selects.
    for (int i = 0; i < count; ++i)
    {
        const float x = levelDb (envelope[i]);

        float g;
        if constexpr (mode == CompressorMode::compressDown)
            g = x > t ? (x - t) * r : 0.0f;
        else if constexpr (mode == CompressorMode::compressUp)
            g = x < t ? -(t - x) * r : 0.0f;
        else if constexpr (mode == CompressorMode::expandDown)
            g = x < t ? (t - x) * r : 0.0f;
        else
            g = x > t ? (t - x) * r : 0.0f;

        const float k = std::min (1.0f, std::max (0.0f, (x - (t - w)) / (2.0f * w)));
        const float u = 1.0f - k;
        const float inKnee = (u * a + k * t) * u + (u * t + k * b) * k - x;
        g = (hasKnee & (w - 0.1f > std::abs (x - t))) ? inKnee : g;

        const float gain = gainFromDb (g);
        gains[i] = envelope[i] < quietLevel ? 1.0f : gain;
    }
}
} // namespace

GainCurve GainCurve::make (CompressorMode mode, float thresholdDb, float ratio, float kneeAmount) noexcept
{
    GainCurve c;
    c.mode = mode;
    c.threshold = thresholdDb;
    c.ratio = ratio;
    if (kneeAmount != 0.0f)
    {
        c.kneeWidth = 24.0f * kneeAmount;
        const float lower = thresholdDb - c.kneeWidth, upper = thresholdDb + c.kneeWidth;
        c.kneeStart = lower + gainDb (mode, lower, thresholdDb, ratio, 0.0f, 0.0f, 0.0f);
        c.kneeEnd = upper + gainDb (mode, upper, thresholdDb, ratio, 0.0f, 0.0f, 0.0f);
    }
    return c;
}

float GainCurve::gainDb (CompressorMode mode, float x, float t, float r, float w, float a, float b) noexcept
{
    float g = 0.0f;
    switch (mode)
    {
        case CompressorMode::compressDown:
            if (x > t)
                g = (x - t) * r;
            break;
        case CompressorMode::compressUp:
            if (x < t)
                g = -(t - x) * r;
            break;
        case CompressorMode::expandDown:
            if (x < t)
                g = (t - x) * r;
            break;
        case CompressorMode::expandUp:
            if (x > t)
                g = (t - x) * r;
            break;
        default: break;
    }

    if (w > 0.0f && w - 0.1f > std::abs (x - t))
    {
        const float k = std::min (1.0f, std::max (0.0f, (x - (t - w)) / (2.0f * w)));
        const float u = 1.0f - k;
        g = (u * a + k * t) * u + (u * t + k * b) * k - x;
    }
    return g;
}

void GainCurve::linearGains (const double* envelope, float* gains, int count, double quietLevel) const noexcept
{
    using targetbuilds::Level;
    switch (mode)
    {
        case CompressorMode::compressDown:
            targetbuilds::run<Level::avx512> (
                [&]() FERVANE_KERNEL_LAMBDA
                { linearGainsFor<CompressorMode::compressDown> (*this, envelope, gains, count, quietLevel); });
            return;
        case CompressorMode::compressUp:
            targetbuilds::run<Level::avx512> (
                [&]() FERVANE_KERNEL_LAMBDA
                { linearGainsFor<CompressorMode::compressUp> (*this, envelope, gains, count, quietLevel); });
            return;
        case CompressorMode::expandDown:
            targetbuilds::run<Level::avx512> (
                [&]() FERVANE_KERNEL_LAMBDA
                { linearGainsFor<CompressorMode::expandDown> (*this, envelope, gains, count, quietLevel); });
            return;
        case CompressorMode::expandUp:
            targetbuilds::run<Level::avx512> (
                [&]() FERVANE_KERNEL_LAMBDA
                { linearGainsFor<CompressorMode::expandUp> (*this, envelope, gains, count, quietLevel); });
            return;
        default: break;
    }
    for (int i = 0; i < count; ++i)
    {
        const float gain = gainFromDb (gainDb (levelDb (envelope[i])));
        gains[i] = envelope[i] < quietLevel ? 1.0f : gain;
    }
}
