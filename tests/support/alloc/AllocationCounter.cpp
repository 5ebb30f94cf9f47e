/*
 * Replaces the global operator new and delete so that tests can count allocations and see the
 * largest one requested. Each replaced new reports its size to one shared filter, which records it
 * only while a counter object is alive. The tallies are global: creating or resetting a counter
 * clears them for all counters alive. A thread-only counter also narrows the count for every other
 * counter while it lives.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int> g_counters{0};
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_largest{0};
std::atomic<int> g_threadOnly{0};
thread_local bool t_counted = false;

void count(std::size_t size)
{
    // While a thread-only counter exists, only threads that have set their own flag are recorded.
    if (g_counters.load(std::memory_order_relaxed) > 0 &&
        (g_threadOnly.load(std::memory_order_relaxed) == 0 || t_counted)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        uint64_t seen = g_largest.load(std::memory_order_relaxed);
        // Raises the maximum without a lock: a failed exchange reloads seen, so the loop ends once
        // this size is stored or another thread has stored one at least as large.
        while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
}

void* counted(std::size_t size)
{
    count(size);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* countedAligned(std::size_t size, std::align_val_t align)
{
    count(size);
    const std::size_t a = static_cast<std::size_t>(align);
    // aligned_alloc is given a multiple of the alignment: 20 bytes at alignment 16 become (20 +
    // 15) / 16 * 16 = 32.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    count(n);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) { return countedAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return countedAligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace tessiv::test {

AllocationCounter::AllocationCounter(bool thisThreadOnly) : m_threadOnly(thisThreadOnly)
{
    g_allocations.store(0);
    g_largest.store(0);
    if (thisThreadOnly) {
        t_counted = true;
        g_threadOnly.fetch_add(1);
    }
    // Switched on last, so the cleared tallies and the thread filter are in place before this
    // counter enables counting.
    g_counters.fetch_add(1);
}

AllocationCounter::~AllocationCounter()
{
    g_counters.fetch_sub(1);
    if (m_threadOnly) {
        g_threadOnly.fetch_sub(1);
        // The flag is thread-local, so a thread-only counter must be destroyed on the thread that
        // created it.
        t_counted = false;
    }
}

void countAllocation(std::size_t size) { count(size); }

uint64_t AllocationCounter::count() const { return g_allocations.load(); }

uint64_t AllocationCounter::largestRequest() const { return g_largest.load(); }

void AllocationCounter::reset()
{
    g_allocations.store(0);
    g_largest.store(0);
}

} // namespace tessiv::test
