// Counts the program's operator new calls, so a benchmark can report allocations per
// process call. Linking `tessiv_bench_allocations` replaces the global allocation
// functions: only benchmark programs that want the count link it.
#pragma once

namespace tessiv::bench {

// operator new calls since the program started.
long allocations();
// operator new calls the calling thread made: the audio thread's own, with other
// threads (a disk thread) allocating at the same time.
long threadAllocations();
// Counts one allocation made outside operator new (a plug-in's own allocator hook).
void countAllocation();

} // namespace tessiv::bench
