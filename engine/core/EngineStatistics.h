// The engine's statistics-window accumulators: in the block that closes a window,
// every instrument slot adds its instrument's figures into them.
#pragma once

#include <cstdint>

namespace tessiv::Vexa {

struct EngineStatistics {
    int64_t figures[5] = {}; // notes, filters, layers, envelope generators, LFOs
};

} // namespace tessiv::Vexa
