/*
 * Decides which build of a kernel runs. The processor's level is detected once, during static
 * initialisation, and held constant; an atomic cap can lower it at any time. chosen() combines the
 * two at each call, so a changed cap needs no other step.
 */
#include "dsp/TargetBuilds.h"

#include <atomic>

namespace targetbuilds
{
namespace
{
Level findHighest() noexcept
{
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    // Detection runs during static initialisation, perhaps before the run-time library has filled
    // in the processor data that the checks read.
    __builtin_cpu_init();
    // The run-time library clears these when the system does not save the registers they use.
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512bw") && __builtin_cpu_supports ("avx512cd")
        && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("avx2")
        && __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("bmi") && __builtin_cpu_supports ("bmi2"))
        return Level::avx512;
    // A processor that lacks even one of the features above, say avx512vl, lands here and still
    // gets AVX2.
    if (__builtin_cpu_supports ("avx2"))
        return Level::avx2;
#endif
    return Level::plain;
}

// Found when the library loads, so no kernel call waits on a first-use guard.
const Level highestLevel = findHighest();
// Starts at the top level, so it limits nothing until setCap lowers it.
std::atomic<int> cap { (int) Level::avx512 };
} // namespace

Level highest() noexcept
{
    return highestLevel;
}

Level chosen() noexcept
{
    // Relaxed order is enough because the cap guards no other data. A cap of avx512 on an AVX2
    // processor gives avx2; a cap of plain gives plain everywhere.
    const auto capped = (Level) cap.load (std::memory_order_relaxed);
    const auto best = highest();
    return capped < best ? capped : best;
}

void setCap (Level level) noexcept
{
    cap.store ((int) level, std::memory_order_relaxed);
}

const char* nameOf (Level level) noexcept
{
    switch (level)
    {
        case Level::avx512: return "AVX-512";
        case Level::avx2: return "AVX2";
        case Level::plain: break;
    }
    return "plain";
}
} // namespace targetbuilds

juce::String targetbuilds::describeBuild()
{
#if defined(__clang__)
    const juce::String compiler = "clang " + juce::String (__clang_version__).trim();
#elif defined(__GNUC__)
    const juce::String compiler = "GCC " __VERSION__;
#elif defined(_MSC_VER)
    const juce::String compiler = "MSVC " + juce::String (_MSC_VER);
#else
    const juce::String compiler = "an unknown compiler";
#endif
    if (! areBuilt)
        return "Built by " + compiler + "; kernels: plain build only.";
    // Reports chosen() and not highest(), so a lowered cap shows in the text.
    return "Built by " + compiler + "; kernels: per-target builds (AVX-512, AVX2, plain), this processor runs "
           + nameOf (chosen()) + ".";
}
