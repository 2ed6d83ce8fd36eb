#pragma once

#include <ctime>

/** CPU seconds a clock has counted: CLOCK_THREAD_CPUTIME_ID for the calling thread, CLOCK_PROCESS_CPUTIME_ID
    for the whole process. The benchmarks read these rather than the wall clock, so other load on the machine
    does not count. */
inline double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

inline double threadSeconds()
{
    return cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
}
