// malloc and calloc of the program's own code, counted (linked with --wrap).
#include "AllocationCounter.h"

#include <cstddef>

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);

void* __wrap_malloc(std::size_t size)
{
    tessiv::test::countAllocation(size);
    return __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size)
{
    tessiv::test::countAllocation(count * size);
    return __real_calloc(count, size);
}
}
