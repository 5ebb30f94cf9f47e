#include "SFZRegion.h"

#include "SharedTables.h"

namespace tessiv::Vexa {

std::atomic<uint64_t> SFZRegion::regionCount{0};

SFZRegion::SFZRegion()
{
    // initSharedTables is once-only itself, so regions built on several threads
    // at start-up all see finished tables.
    if (regionCount.load(std::memory_order_acquire) == 0)
        initSharedTables();
    regionCount.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace tessiv::Vexa
