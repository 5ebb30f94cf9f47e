// Counts the program's operator new calls, so a benchmark can report allocations per
// process call. Linking `tessiv_bench_allocations` replaces the global allocation
// functions: only benchmark programs that want the count link it.
#pragma once

namespace tessiv::bench {

// operator new calls since the program started.
long allocations();
// Counts one allocation made outside operator new (a plug-in's own allocator hook).
void countAllocation();

} // namespace tessiv::bench
