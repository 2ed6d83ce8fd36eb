#pragma once

/*  FERVANE_TARGET_BUILDS ("avx2", "default"): a kernel built once per named target, the loader picking the
    build the processor can run (GCC on x86-64 Linux). Elsewhere, and under ThreadSanitizer, only the plain
    build exists: the loader runs the picker before the sanitizer's runtime is ready, and an instrumented
    picker crashes the program before main. The builds of a kernel give the same values (no contraction,
    same operations in the same order), so the choice never changes a sample. */
#if defined(__SANITIZE_THREAD__)
#define FERVANE_TARGET_BUILDS(...)
#elif defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define FERVANE_TARGET_BUILDS(...) __attribute__ ((target_clones (__VA_ARGS__)))
#else
#define FERVANE_TARGET_BUILDS(...)
#endif
