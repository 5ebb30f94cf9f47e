// Counts heap allocations (operator new in every form) made while a counter is alive,
// so a test can show that an audio path allocates nothing. Linking this replaces the
// program's global allocation functions: link `tessiv_alloc_counter` only into test
// programs that want it.
#pragma once

#include <cstdint>

namespace tessiv::test {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations since construction or the last reset, on any thread.
    uint64_t count() const;
    void reset();
};

} // namespace tessiv::test
