#pragma once

#include <cstdint>
#include <cstring>

/**
    Base-2 logarithm and power for level maths on the audio thread, written as plain arithmetic so a loop
    over a block compiles to vector code. Both stay within a few float roundings of the exact values:
    log2 within 2e-7 absolute (plus the rounding of its float result) for any positive normal input, exp2 within 4e-7 relative for inputs in
    -126..127 (exp2 flushes below, saturates above). That is far below what a level meter shows or an
    ear hears (a gain wrong by 4e-7 moves a full-scale signal by less than -120 dBFS).
*/
namespace levelmath
{
inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

inline float floatOf (std::uint32_t b) noexcept
{
    float x;
    std::memcpy (&x, &b, sizeof (x));
    return x;
}

/** log2 (x) for a positive normal x. */
inline float log2 (float x) noexcept
{
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)); log2 m = 2/ln2 atanh (s), s = (m - 1) / (m + 1), |s| < 0.172.
    const auto bits = (std::int32_t) bitsOf (x);
    const std::int32_t exponent = (bits - 0x3f3504f3) >> 23; // 0x3f3504f3: the bits of sqrt(1/2)
    const float m = floatOf ((std::uint32_t) (bits - exponent * (1 << 23)));
    const float s = (m - 1.0f) / (m + 1.0f);
    // The series in s^2 as pairs of terms joined by powers (not nested term by term), so that a block's
    // loop waits on fewer operations one after the other.
    const float s2 = s * s;
    const float s4 = s2 * s2;
    const float low = 2.88539008f + s2 * 0.961796694f;
    const float high = (0.577078016f + s2 * 0.412198583f) + s4 * 0.320598897f;
    const float series = s * (low + s4 * high);
    return (float) exponent + series;
}

/** 2^y, 0 below -126, the largest power of two at 128 and above. */
inline float exp2 (float y) noexcept
{
    const float clamped = y < -126.0f ? -126.0f : (y > 127.0f ? 127.0f : y);
    // y = n + f with f in [-0.5, 0.5]: 2^f by its series in f ln2, 2^n in the exponent bits.
    const float rounded = clamped + 12582912.0f - 12582912.0f; // round to nearest
    const float f = clamped - rounded;
    const int n = (int) rounded;
    // The series in f as pairs of terms joined by powers of f (not nested term by term), so that a
    // block's loop waits on fewer operations one after the other.
    const float f2 = f * f;
    const float f4 = f2 * f2;
    const float low = (1.0f + f * 0.693147182f) + f2 * (0.240226507f + f * 0.0555041087f);
    const float high = (0.00961812911f + f * 0.00133335581f) + f2 * (0.000154035304f + f * 0.0000152527338f);
    const float p = low + f4 * high;
    const float result = floatOf ((std::uint32_t) ((n + 127) << 23)) * p;
    return y < -126.0f ? 0.0f : result;
}
} // namespace levelmath
