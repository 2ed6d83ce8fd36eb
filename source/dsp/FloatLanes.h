#pragma once

#include <algorithm>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

/**
    Four floats computed side by side (one SSE or NEON register), for filters that run several channels or
    sections in lockstep. Each lane computes exactly what the same scalar expression computes: the
    operations are plain IEEE single-precision adds, subtracts and multiplies.
*/
namespace floatlanes
{
#if defined(__GNUC__) || defined(__clang__)
typedef float Lanes __attribute__ ((vector_size (16)));
#else
struct Lanes
{
    float v[4];
    float operator[] (int i) const noexcept { return v[i]; }
    Lanes operator* (const Lanes& o) const noexcept
    {
        return { { v[0] * o.v[0], v[1] * o.v[1], v[2] * o.v[2], v[3] * o.v[3] } };
    }
    Lanes operator+ (const Lanes& o) const noexcept
    {
        return { { v[0] + o.v[0], v[1] + o.v[1], v[2] + o.v[2], v[3] + o.v[3] } };
    }
    Lanes operator- (const Lanes& o) const noexcept
    {
        return { { v[0] - o.v[0], v[1] - o.v[1], v[2] - o.v[2], v[3] - o.v[3] } };
    }
};
#endif

inline Lanes load (const float* p) noexcept
{
    Lanes x;
    std::memcpy (&x, p, sizeof (x));
    return x;
}

inline void store (float* p, const Lanes& x) noexcept
{
    std::memcpy (p, &x, sizeof (x));
}

inline Lanes make (float a, float b, float c, float d) noexcept
{
    const float values[4] = { a, b, c, d };
    return load (values);
}
/** The lanes moved up by one: {first, x0, x1, x2}. */
inline Lanes shiftIn (const Lanes& x, float first) noexcept
{
#if defined(__SSE__) && (defined(__GNUC__) || defined(__clang__))
    const auto m = (__m128) x;
    return (Lanes) _mm_move_ss (_mm_shuffle_ps (m, m, _MM_SHUFFLE (2, 1, 0, 0)), _mm_set_ss (first));
#else
    return make (first, x[0], x[1], x[2]);
#endif
}

/** Each lane limited to lo..hi (lanes holding finite values: the result of a NaN lane is unspecified). */
inline Lanes clamp (const Lanes& x, const Lanes& lo, const Lanes& hi) noexcept
{
#if defined(__SSE__) && (defined(__GNUC__) || defined(__clang__))
    return (Lanes) _mm_max_ps (_mm_min_ps ((__m128) x, (__m128) hi), (__m128) lo);
#else
    return make (std::max (std::min (x[0], hi[0]), lo[0]), std::max (std::min (x[1], hi[1]), lo[1]),
                 std::max (std::min (x[2], hi[2]), lo[2]), std::max (std::min (x[3], hi[3]), lo[3]));
#endif
}
} // namespace floatlanes
