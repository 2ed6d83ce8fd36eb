#include "support/AllocationProbe.h"

#include <cstddef>
#include <cstdlib>
#include <new>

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

namespace
{
// Plain counters: a thread_local with a constructor could itself allocate on a thread's first use.
thread_local int probesAlive = 0;
thread_local int allocationsSeen = 0;

inline void note() noexcept
{
    if (probesAlive > 0)
        ++allocationsSeen;
}

// One allocation through operator new is counted once: it goes to the real allocator directly.
void* allocate (std::size_t size) noexcept
{
    note();
    return __real_malloc (size > 0 ? size : 1);
}

void* allocateOrThrow (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    note();
    const auto a = static_cast<std::size_t> (alignment) > sizeof (void*) ? static_cast<std::size_t> (alignment)
                                                                         : sizeof (void*);
    void* p = nullptr;
    return __real_posix_memalign (&p, a, size > 0 ? size : 1) == 0 ? p : nullptr;
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAligned (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

extern "C"
{
    void* __wrap_malloc (std::size_t size)
    {
        note();
        return __real_malloc (size);
    }

    void* __wrap_calloc (std::size_t count, std::size_t size)
    {
        note();
        return __real_calloc (count, size);
    }

    void* __wrap_realloc (void* p, std::size_t size)
    {
        // Shrinking or growing an existing block may move it: a call is an allocation either way.
        note();
        return __real_realloc (p, size);
    }

    void* __wrap_aligned_alloc (std::size_t alignment, std::size_t size)
    {
        note();
        return __real_aligned_alloc (alignment, size);
    }

    int __wrap_posix_memalign (void** p, std::size_t alignment, std::size_t size)
    {
        note();
        return __real_posix_memalign (p, alignment, size);
    }
}

AllocationProbe::AllocationProbe() : start (allocationsSeen)
{
    ++probesAlive;
}

AllocationProbe::~AllocationProbe()
{
    --probesAlive;
}

int AllocationProbe::count() const noexcept
{
    return allocationsSeen - start;
}

bool AllocationProbe::countsMalloc() noexcept
{
    // A malloc call made here reaches __wrap_malloc only when the program was linked with the wrapping.
    const int before = allocationsSeen;
    ++probesAlive;
    auto* p = static_cast<char*> (std::malloc (16));
    if (p != nullptr)
        *p = 0;
    keep (p);
    --probesAlive;
    std::free (p);
    const bool wrapped = allocationsSeen != before;
    allocationsSeen = before;
    return wrapped;
}

// Every plain, aligned and array form forwards to the real allocator and free, so each pair matches under the sanitizers too.
void* operator new (std::size_t size)
{
    return allocateOrThrow (size);
}
void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment);
}
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
