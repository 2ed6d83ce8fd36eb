#pragma once

/**
    Counts the heap allocations made on the calling thread while a probe is alive, so a test can show that a
    piece of audio-thread code does not allocate. The test programs that use it (dsp, processors) link
    AllocationProbe.cpp, which replaces the global operators new and delete and wraps the C allocation
    functions at link time (malloc, calloc, realloc, aligned_alloc, posix_memalign: the framework's buffers
    use them, not operator new); targets_tests links it built to define those functions instead, exported, so
    a plug-in loaded at run time is counted too. Both are counted at the call, whatever the optimiser did around it, and under
    the sanitizers too (the wrapped functions forward to the sanitizer's allocator).
*/
class AllocationProbe
{
public:
    AllocationProbe();
    ~AllocationProbe();

    /** Allocations on this thread since the probe was made. */
    int count() const noexcept;
    /** Frees of a block and blocking mutex locks on this thread since the probe was made (counted only
        where every caller is, see countsEveryCaller). */
    int frees() const noexcept;
    int locks() const noexcept;

    /** Whether the C allocation functions are counted in this program (they are when it was linked with
        the wrapping options); operator new is always counted. */
    static bool countsMalloc() noexcept;
    /** Whether the program defines the allocation functions itself (targets_tests), so that callers in
        every library, a plug-in loaded at run time included, are counted; frees and locks are counted
        only then. */
    static bool countsEveryCaller() noexcept;
    /** From now on only calls made by code of the loaded object (the program or a library) that holds
        addressInObject are counted, so a test of a hosted plug-in leaves out the host's own work; nullptr
        counts every caller again. Returns false when no loaded object holds the address. Set it while no
        probe is alive. */
    static bool countOnlyCallsFrom (const void* addressInObject) noexcept;

    /** Makes an allocation the test made on purpose observable, so the optimiser cannot drop it (a new
        and delete, or a malloc and free, whose memory nobody reads may be left out entirely). */
    static void keep (const void* p) noexcept { asm volatile("" : : "r"(p) : "memory"); }

private:
    int start = 0, startFrees = 0, startLocks = 0;
};
