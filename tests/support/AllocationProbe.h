#pragma once

/**
    Counts the heap allocations made on the calling thread while a probe is alive, so a test can show that a
    piece of audio-thread code does not allocate. The test programs that use it (dsp, processors) link
    AllocationProbe.cpp, which replaces the global operators new and delete and wraps the C allocation
    functions at link time (malloc, calloc, realloc, aligned_alloc, posix_memalign: the framework's buffers
    use them, not operator new). Both are counted at the call, whatever the optimiser did around it, and under
    the sanitizers too (the wrapped functions forward to the sanitizer's allocator).
*/
class AllocationProbe
{
public:
    AllocationProbe();
    ~AllocationProbe();

    /** Allocations on this thread since the probe was made. */
    int count() const noexcept;

    /** Whether the C allocation functions are counted in this program (they are when it was linked with
        the wrapping options); operator new is always counted. */
    static bool countsMalloc() noexcept;

    /** Makes an allocation the test made on purpose observable, so the optimiser cannot drop it (a new
        and delete, or a malloc and free, whose memory nobody reads may be left out entirely). */
    static void keep (const void* p) noexcept { asm volatile("" : : "r"(p) : "memory"); }

private:
    int start = 0;
};
