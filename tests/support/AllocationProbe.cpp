/*
 * Counts the allocations, frees and blocking locks a thread makes while an AllocationProbe is
 * alive on it. The replaced C functions and operator new and delete take their caller's return
 * address, pass it through counts() to a per-thread counter, and forward to the real allocator or
 * lock. A probe keeps the counter values from its construction and reports the difference, so
 * probes can nest. The counters belong to a thread, but the address range set by
 * countOnlyCallsFrom holds for the whole process. A compile-time switch picks between defining the
 * C functions outright and linker wrapping; frees and locks are counted only in the first.
 */
#include "support/AllocationProbe.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <link.h>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

#ifndef FERVANE_ALLOCATION_PROBE_INTERPOSES
#define FERVANE_ALLOCATION_PROBE_INTERPOSES 0
#endif

#if FERVANE_ALLOCATION_PROBE_INTERPOSES
// The program itself defines malloc and kin (exported, tests/CMakeLists.txt), so every caller in the
// process reaches them: the program's objects, the C++ library and a plug-in loaded at run time. They
// forward to the sanitizer's allocator when there is one, else to the C library's.
extern "C"
{
    // Weak, so these addresses are null when no sanitizer runtime is linked in; the forwarders
    // below test for that before each call.
    void* __interceptor_malloc (std::size_t size) __attribute__ ((weak));
    void* __interceptor_calloc (std::size_t count, std::size_t size) __attribute__ ((weak));
    void* __interceptor_realloc (void* p, std::size_t size) __attribute__ ((weak));
    void* __interceptor_aligned_alloc (std::size_t alignment, std::size_t size) __attribute__ ((weak));
    int __interceptor_posix_memalign (void** p, std::size_t alignment, std::size_t size) __attribute__ ((weak));
    void* __interceptor_memalign (std::size_t alignment, std::size_t size) __attribute__ ((weak));
    void __interceptor_free (void* p) __attribute__ ((weak));

    void* __libc_malloc (std::size_t size);
    void* __libc_calloc (std::size_t count, std::size_t size);
    void* __libc_realloc (void* p, std::size_t size);
    void* __libc_memalign (std::size_t alignment, std::size_t size);
    void __libc_free (void* p);
}

namespace
{
// These take the names the linker supplies in the wrapping build, so the code after the #endif is
// the same for both builds.
void* __real_malloc (std::size_t size)
{
    return __interceptor_malloc != nullptr ? __interceptor_malloc (size) : __libc_malloc (size);
}
void* __real_calloc (std::size_t count, std::size_t size)
{
    return __interceptor_calloc != nullptr ? __interceptor_calloc (count, size) : __libc_calloc (count, size);
}
void* __real_realloc (void* p, std::size_t size)
{
    return __interceptor_realloc != nullptr ? __interceptor_realloc (p, size) : __libc_realloc (p, size);
}
void* __real_aligned_alloc (std::size_t alignment, std::size_t size)
{
    return __interceptor_aligned_alloc != nullptr ? __interceptor_aligned_alloc (alignment, size)
                                                  : __libc_memalign (alignment, size);
}
void* __real_memalign (std::size_t alignment, std::size_t size)
{
    return __interceptor_memalign != nullptr ? __interceptor_memalign (alignment, size)
                                             : __libc_memalign (alignment, size);
}
int __real_posix_memalign (void** p, std::size_t alignment, std::size_t size)
{
    if (__interceptor_posix_memalign != nullptr)
        return __interceptor_posix_memalign (p, alignment, size);
    *p = __libc_memalign (alignment, size);
    // A null result for a zero size is not a failure, so only a null for a real request becomes
    // ENOMEM. The error is returned, not put in errno, as posix_memalign's callers expect.
    return *p != nullptr || size == 0 ? 0 : ENOMEM;
}
void __real_free (void* p)
{
    if (__interceptor_free != nullptr)
        __interceptor_free (p);
    else
        __libc_free (p);
}
} // namespace
#else
// The linker's --wrap options (tests/CMakeLists.txt) send every reference to these functions in the
// program's own objects (ours and the framework's) to the __wrap_ forms below; __real_ reaches the C
// library's (or a sanitizer's) allocator.
extern "C"
{
    void* __real_malloc (std::size_t size);
    void* __real_calloc (std::size_t count, std::size_t size);
    void* __real_realloc (void* p, std::size_t size);
    void* __real_aligned_alloc (std::size_t alignment, std::size_t size);
    int __real_posix_memalign (void** p, std::size_t alignment, std::size_t size);
}
#endif

namespace
{
// Plain counters: a thread_local with a constructor could itself allocate on a thread's first use.
thread_local int probesAlive = 0;
// A probe reads these as differences, so they are not reset when one starts. Only countsMalloc
// sets one back, to undo its own test call.
thread_local int allocationsSeen = 0;
thread_local int freesSeen = 0;
thread_local int locksSeen = 0;

// The one loaded object whose calls count (countOnlyCallsFrom); none: every caller counts.
std::atomic<std::uintptr_t> countedStart { 0 }, countedEnd { 0 };

// The test for a live probe comes first, so calls outside any probe cost one thread-local read.
// The range is half open: with start 0x1000 and end 0x3000, a caller at 0x2fff counts and one at
// 0x3000 does not.
inline bool counts (const void* caller) noexcept
{
    if (probesAlive <= 0)
        return false;
    const auto start = countedStart.load (std::memory_order_relaxed);
    const auto at = reinterpret_cast<std::uintptr_t> (caller);
    return start == 0 || (at >= start && at < countedEnd.load (std::memory_order_relaxed));
}

inline void note (const void* caller) noexcept
{
    if (counts (caller))
        ++allocationsSeen;
}

// Only the interposing probe counts frees.
[[maybe_unused]] inline void noteFree (const void* p, const void* caller) noexcept
{
    if (p != nullptr && counts (caller))
        ++freesSeen;
}

// operator delete's free, counted for the caller of operator delete.
void release (void* p, const void* caller) noexcept
{
#if FERVANE_ALLOCATION_PROBE_INTERPOSES
    // Going to __real_free directly keeps this from being counted a second time by the replaced
    // free, with an address in this file as its caller.
    noteFree (p, caller);
    __real_free (p);
#else
    (void) caller;
    std::free (p);
#endif
}

// One allocation through operator new is counted once: it goes to the real allocator directly.
void* allocate (std::size_t size, const void* caller) noexcept
{
    note (caller);
    // malloc (0) may return null, which allocateOrThrow would take for a failure; asking for one
    // byte gives an empty new a pointer of its own.
    return __real_malloc (size > 0 ? size : 1);
}

void* allocateOrThrow (std::size_t size, const void* caller)
{
    if (auto* p = allocate (size, caller))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment, const void* caller) noexcept
{
    note (caller);
    // posix_memalign rejects an alignment below the size of a pointer. With 8-byte pointers a
    // request for 4 is raised to 8, while 64 stays 64.
    const auto a = static_cast<std::size_t> (alignment) > sizeof (void*) ? static_cast<std::size_t> (alignment)
                                                                         : sizeof (void*);
    void* p = nullptr;
    return __real_posix_memalign (&p, a, size > 0 ? size : 1) == 0 ? p : nullptr;
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment, const void* caller)
{
    if (auto* p = allocateAligned (size, alignment, caller))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if FERVANE_ALLOCATION_PROBE_INTERPOSES
// FERVANE_PROBED (malloc) becomes malloc itself here and __wrap_malloc in the other build, so one
// body serves both.
#define FERVANE_PROBED(name) name
#else
#define FERVANE_PROBED(name) __wrap_##name
#endif

extern "C"
{
    void* FERVANE_PROBED (malloc) (std::size_t size) noexcept
    {
        // The address has to be taken in the replaced function itself: level 0 is whoever called
        // this function, and in a helper it could be this file's own code.
        note (__builtin_return_address (0));
        return __real_malloc (size);
    }

    void* FERVANE_PROBED (calloc) (std::size_t count, std::size_t size) noexcept
    {
        note (__builtin_return_address (0));
        return __real_calloc (count, size);
    }

    void* FERVANE_PROBED (realloc) (void* p, std::size_t size) noexcept
    {
        // Shrinking or growing an existing block may move it: a call is an allocation either way.
        note (__builtin_return_address (0));
        return __real_realloc (p, size);
    }

    void* FERVANE_PROBED (aligned_alloc) (std::size_t alignment, std::size_t size) noexcept
    {
        note (__builtin_return_address (0));
        return __real_aligned_alloc (alignment, size);
    }

    int FERVANE_PROBED (posix_memalign) (void** p, std::size_t alignment, std::size_t size) noexcept
    {
        note (__builtin_return_address (0));
        return __real_posix_memalign (p, alignment, size);
    }

#if FERVANE_ALLOCATION_PROBE_INTERPOSES
    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        note (__builtin_return_address (0));
        return __real_memalign (alignment, size);
    }

    void free (void* p) noexcept
    {
        noteFree (p, __builtin_return_address (0));
        __real_free (p);
    }

    // A blocking lock; a try-lock that gives up is what the audio thread may use.
    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        using Lock = int (*) (pthread_mutex_t*);
        // The atomic is constant-initialised, so this static needs no guard that might itself
        // lock. Two threads arriving together may both look the function up, but they store the
        // same pointer.
        static std::atomic<Lock> next { nullptr };
        auto lock = next.load (std::memory_order_acquire);
        if (lock == nullptr)
        {
            lock = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
            next.store (lock, std::memory_order_release);
        }
        // Counted before the wait, so a lock counts whether or not it has to block.
        if (counts (__builtin_return_address (0)))
            ++locksSeen;
        return lock (mutex);
    }
#endif
}

// If allocationsSeen is 5 here and two counted calls follow, count() gives 7 - 5 = 2. The counters
// are thread-local, so a probe has to be made, read and destroyed on one thread.
AllocationProbe::AllocationProbe() : start (allocationsSeen), startFrees (freesSeen), startLocks (locksSeen)
{
    ++probesAlive;
}

AllocationProbe::~AllocationProbe()
{
    // Counting on this thread goes on until the last of its nested probes is gone.
    --probesAlive;
}

int AllocationProbe::count() const noexcept
{
    return allocationsSeen - start;
}

// Stays 0 in the wrapping build, where nothing calls noteFree.
int AllocationProbe::frees() const noexcept
{
    return freesSeen - startFrees;
}

// Stays 0 in the wrapping build, which does not replace pthread_mutex_lock.
int AllocationProbe::locks() const noexcept
{
    return locksSeen - startLocks;
}

// Finds the loaded object that holds the address and limits counting to callers inside it, on all
// threads. Null lifts the limit. An address in no loaded object also leaves both bounds at 0, so
// every caller counts, but the result is then false.
bool AllocationProbe::countOnlyCallsFrom (const void* addressInObject) noexcept
{
    struct Search
    {
        std::uintptr_t address, start = 0, end = 0;
    } search { reinterpret_cast<std::uintptr_t> (addressInObject) };

    if (addressInObject != nullptr)
        dl_iterate_phdr (
            [] (dl_phdr_info* info, std::size_t, void* data)
            {
                auto& s = *static_cast<Search*> (data);
                // With no loadable segment high stays 0, so the test below rejects the object
                // whatever the address.
                std::uintptr_t low = UINTPTR_MAX, high = 0;
                for (int i = 0; i < info->dlpi_phnum; ++i)
                    if (info->dlpi_phdr[i].p_type == PT_LOAD)
                    {
                        // Segment addresses are relative to where the object was loaded. Loaded at
                        // 0x7000, with segments at 0 (size 0x800) and 0x1000 (size 0x500), it
                        // spans 0x7000 to 0x8500, the gap included.
                        const auto start = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
                        low = std::min<std::uintptr_t> (low, start);
                        high = std::max<std::uintptr_t> (high, start + info->dlpi_phdr[i].p_memsz);
                    }
                if (s.address < low || s.address >= high)
                    return 0;
                s.start = low;
                s.end = high;
                // A non-zero return ends the walk over the loaded objects.
                return 1;
            },
            &search);

    countedEnd.store (search.end, std::memory_order_relaxed);
    countedStart.store (search.start, std::memory_order_relaxed);
    return search.start != 0 || addressInObject == nullptr;
}

// Fixed at compile time; a range set by countOnlyCallsFrom does not change it.
bool AllocationProbe::countsEveryCaller() noexcept
{
    return FERVANE_ALLOCATION_PROBE_INTERPOSES != 0;
}

bool AllocationProbe::countsMalloc() noexcept
{
    // A malloc call made here reaches __wrap_malloc only when the program was linked with the wrapping.
    const int before = allocationsSeen;
    // Raises the count of live probes by hand, so the test call below is noted even when no probe
    // exists.
    ++probesAlive;
    auto* p = static_cast<char*> (std::malloc (16));
    // A compiler may drop a malloc whose block is never used, and the counter would then not move;
    // the write and keep() give the block a use.
    if (p != nullptr)
        *p = 0;
    keep (p);
    --probesAlive;
    std::free (p);
    const bool wrapped = allocationsSeen != before;
    // Puts the counter back so that a probe already alive on this thread does not see the test
    // call: from 5 it went to 6 and returns to 5.
    allocationsSeen = before;
    return wrapped;
}

// Every plain, aligned and array form forwards to the real allocator and free, so each pair matches under the sanitizers too.
void* operator new (std::size_t size)
{
    return allocateOrThrow (size, __builtin_return_address (0));
}
void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size, __builtin_return_address (0));
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms hand back the null that the plain forms turn into bad_alloc.
    return allocate (size, __builtin_return_address (0));
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size, __builtin_return_address (0));
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment, __builtin_return_address (0));
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment, __builtin_return_address (0));
}
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment, __builtin_return_address (0));
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment, __builtin_return_address (0));
}
void operator delete (void* p, std::align_val_t) noexcept
{
    // Size and alignment are not needed: free releases blocks from malloc and posix_memalign
    // alike, so every delete form ends in the same release().
    release (p, __builtin_return_address (0));
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    release (p, __builtin_return_address (0));
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p, __builtin_return_address (0));
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    release (p, __builtin_return_address (0));
}
void operator delete (void* p) noexcept
{
    release (p, __builtin_return_address (0));
}
void operator delete[] (void* p) noexcept
{
    release (p, __builtin_return_address (0));
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p, __builtin_return_address (0));
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p, __builtin_return_address (0));
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    release (p, __builtin_return_address (0));
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    release (p, __builtin_return_address (0));
}
