/*
 * Replaces the global operator new and delete with malloc and free, adding each request to an
 * atomic count for the whole program and to a plain one for the calling thread.
 */
#include "BenchAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_allocations{0};
thread_local long t_allocations = 0;

} // namespace

namespace tessiv::bench {

long allocations()
{
    return g_allocations.load();
}

long threadAllocations()
{
    return t_allocations;
}

void countAllocation()
{
    ++g_allocations;
    ++t_allocations;
}

} // namespace tessiv::bench

void* operator new(std::size_t size)
{
    ++g_allocations;
    ++t_allocations;
    // A null from malloc(0) would pass for a failure.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
