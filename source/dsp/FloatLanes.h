#pragma once

#include <cstring>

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
} // namespace floatlanes
