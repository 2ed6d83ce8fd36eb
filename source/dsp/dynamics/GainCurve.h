#pragma once

/** The compressor's modes. A state may hold any other number: it is kept as it is (so the state saves it
    back unchanged) and changes nothing. */
enum class CompressorMode : int
{
    compressDown = 0,
    compressUp = 1,
    expandDown = 2,
    expandUp = 3
};

/** A stored mode number as a mode; unknown numbers stay as they are (no check, as states have always been read). */
constexpr CompressorMode compressorModeFromInt (int mode) noexcept
{
    return static_cast<CompressorMode> (mode);
}

/** The number a state stores for a mode. */
constexpr int toInt (CompressorMode mode) noexcept
{
    return static_cast<int> (mode);
}

/** True for the modes that boost (compress up, expand up). */
constexpr bool isUpwardMode (CompressorMode mode) noexcept
{
    return mode == CompressorMode::compressUp || mode == CompressorMode::expandUp;
}

/**
    The compressor's static curve: the gain change in dB (positive cuts) for a detector level in dB, in
    one of four modes (CompressorMode; other numbers change nothing), with a threshold, a ratio slope (0.1..1) and a quadratic knee of half-width w dB between
    the hard curve's points a (at threshold - w) and b (at threshold + w).
*/
struct GainCurve
{
    CompressorMode mode = CompressorMode::compressDown;
    float threshold = 0.0f, ratio = 0.0f;
    float kneeWidth = 0.0f, kneeStart = 0.0f, kneeEnd = 0.0f;

    /** The curve for a knee amount 0..1 (24 dB of half-width at 1; none at 0). */
    static GainCurve make (CompressorMode mode, float thresholdDb, float ratio, float kneeAmount) noexcept;

    /** Gain change in dB for the level xDb under the curve's settings given one by one. */
    static float gainDb (CompressorMode mode, float xDb, float tDb, float r, float wDb, float aDb, float bDb) noexcept;

    /** Gain change in dB for the level xDb. */
    float gainDb (float xDb) const noexcept
    {
        return gainDb (mode, xDb, threshold, ratio, kneeWidth, kneeStart, kneeEnd);
    }

    /** Linear gains for count envelope values (linear levels): the level in dB and the gain back from
        dB by the fast level maths (levelmath), each within a few float roundings of the library's
        functions; levels at or below 1e-5 count as -100 dB, and values under quietLevel give exactly 1.
        Written without branches, so the loop compiles to vector code. Any thread; never allocates. */
    void linearGains (const double* envelope, float* gains, int count, double quietLevel) const noexcept;
};
