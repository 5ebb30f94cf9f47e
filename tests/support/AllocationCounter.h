// Counts heap allocations (operator new in every form) made while a counter is alive,
// so a test can show that an audio path allocates nothing. Linking this replaces the
// program's global allocation functions: link `tessiv_alloc_counter` only into test
// programs that want it. `tessiv_malloc_counter` counts malloc and calloc calls of
// the program's own code as well.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessiv::test {

class AllocationCounter {
public:
    // With thisThreadOnly, only allocations made on the constructing thread count
    // (an audio thread among helper threads that allocate by design).
    explicit AllocationCounter(bool thisThreadOnly = false);
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations since construction or the last reset, on any thread.
    uint64_t count() const;
    // The largest single request counted since construction or the last reset, in bytes.
    uint64_t largestRequest() const;
    void reset();

private:
    bool m_threadOnly;
};

// Counts one allocation when a counter is alive (for the malloc and calloc wrappers).
void countAllocation(std::size_t size = 0);

} // namespace tessiv::test
