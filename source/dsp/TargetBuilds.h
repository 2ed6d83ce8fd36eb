#pragma once

#include <juce_core/juce_core.h>

/*  A kernel built once per processor level, the caller picking the build the processor runs at each call:

        targetbuilds::run<targetbuilds::Level::avx2> ([&] () FERVANE_KERNEL_LAMBDA { kernelBody (...); });

    The kernel's body is a FERVANE_KERNEL_BODY function (always inlined), so it compiles into each level's
    entry with that level's instructions. The builds give the same values (no contraction, same operations
    in the same order), so the choice never changes a sample; the tests check it by lowering the level.

    The builds are made on x86-64 with GCC and clang alike; they need no loader support (an ifunc picker runs
    before a sanitizer's runtime is ready, and clang cannot clone function templates), so the sanitized builds
    run the same code as the shipped ones. Elsewhere every level runs the plain build. */

namespace targetbuilds
{
/** A kernel's builds, lowest first: plain (any processor), AVX2, AVX-512 (with what x86-64-v4 brings). */
enum class Level
{
    plain,
    avx2,
    avx512
};

/** Whether this build has the per-target kernels (x86-64 with GCC or clang). */
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
constexpr bool areBuilt = true;
#else
constexpr bool areBuilt = false;
#endif

/** The highest level this processor and this build run. Any thread. */
Level highest() noexcept;

/** The level the kernels run at: highest(), at most the cap. Any thread (one relaxed atomic load). */
Level chosen() noexcept;

/** Caps the level the kernels run at from their next call on (tests run each build beside the plain one). */
void setCap (Level cap) noexcept;

/** The level's name ("AVX-512", "AVX2", "plain"). */
const char* nameOf (Level level) noexcept;

/** One line naming the compiler that built the kernels, whether the per-target builds are in and the level
    this processor runs, for the benchmarks' output. */
juce::String describeBuild();

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define FERVANE_KERNEL_BODY inline __attribute__ ((always_inline))
#define FERVANE_KERNEL_LAMBDA __attribute__ ((always_inline))

// The instruction sets of x86-64-v4 that matter here, without its tuning: GCC inlines no body across a change
// of tuning.
template <typename Body>
__attribute__ ((target ("avx512f,avx512bw,avx512cd,avx512dq,avx512vl,avx2,fma,bmi,bmi2"))) void
runAvx512 (const Body& body) noexcept
{
    body();
}

template <typename Body>
__attribute__ ((target ("avx2"))) void runAvx2 (const Body& body) noexcept
{
    body();
}
#else
#define FERVANE_KERNEL_BODY inline
#define FERVANE_KERNEL_LAMBDA
#endif

template <typename Body>
void runPlain (const Body& body) noexcept
{
    body();
}

/** Runs body in the build for the chosen level, up to top (levels a kernel gains nothing from are left out). */
template <Level top, typename Body>
FERVANE_KERNEL_BODY void run (const Body& body) noexcept
{
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    const auto level = chosen();
    if constexpr (top >= Level::avx512)
        if (level >= Level::avx512)
            return runAvx512 (body);
    if constexpr (top >= Level::avx2)
        if (level >= Level::avx2)
            return runAvx2 (body);
#endif
    runPlain (body);
}
} // namespace targetbuilds
