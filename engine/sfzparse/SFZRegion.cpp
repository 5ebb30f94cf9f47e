#include "SFZRegion.h"

#include "SFZCurves.h"
#include "SharedTables.h"

namespace tessiv::Vexa {

std::atomic<int32_t> SFZRegion::regionCount{0};

SFZRegion::SFZRegion()
{
    // Both set-ups are once-only themselves, so regions built on several loader
    // threads at start-up all see finished tables.
    if (regionCount.load(std::memory_order_acquire) == 0) {
        initSharedTables();
        initSFZCurveTables();
    }
    regionCount.fetch_add(1, std::memory_order_acq_rel);
}

const SFZRegion& SFZRegion::defaultRegion()
{
    static const SFZRegion region;
    return region;
}

} // namespace tessiv::Vexa
