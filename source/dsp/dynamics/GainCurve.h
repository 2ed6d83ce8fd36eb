#pragma once

/**
    The compressor's static curve: the gain change in dB (positive cuts) for a detector level in dB, in
    one of four modes (0 compress down, 1 compress up, 2 expand down, 3 expand up; other modes change
    nothing), with a threshold, a ratio slope (0.1..1) and a quadratic knee of half-width w dB between
    the hard curve's points a (at threshold - w) and b (at threshold + w).
*/
struct GainCurve
{
    int mode = 0;
    float threshold = 0.0f, ratio = 0.0f;
    float kneeWidth = 0.0f, kneeStart = 0.0f, kneeEnd = 0.0f;

    /** The curve for a knee amount 0..1 (24 dB of half-width at 1; none at 0). */
    static GainCurve make (int mode, float thresholdDb, float ratio, float kneeAmount) noexcept;

    /** Gain change in dB for the level xDb under the curve's settings given one by one. */
    static float gainDb (int mode, float xDb, float tDb, float r, float wDb, float aDb, float bDb) noexcept;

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
