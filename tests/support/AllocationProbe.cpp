#include "support/AllocationProbe.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local int probesAlive = 0;
thread_local int allocationsSeen = 0;

void* allocate (std::size_t size) noexcept
{
    if (probesAlive > 0)
        ++allocationsSeen;
    return std::malloc (size > 0 ? size : 1);
}

void* allocateOrThrow (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}
} // namespace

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

// Every plain and array form forwards to malloc and free, so each pair matches under the sanitizers too.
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
