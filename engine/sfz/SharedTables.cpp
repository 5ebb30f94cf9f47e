/*
 * Fills five lookup tables in one pass behind a once flag, so concurrent first callers wait until
 * the tables are complete. Reading takes no lock, but the entries are only valid after
 * initSharedTables has returned.
 */
#include "SharedTables.h"

#include "Dynamic.h"

#include <TVK/TimeUtil.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

namespace tessiv::Vexa {

std::array<float, kSineTableSize> sineTable{};
std::array<float, kSineTableSize> sineDeltaTable{};
std::array<float, kSineTableSize> randomTable{};
std::array<double, 128> velocityDbTable{};
std::array<double, 128> velocityGainTable{};

namespace {
std::once_flag g_tablesOnce;

void buildTables()
{
    const double twoPi = 2.0 * 3.14159265358979323846;
    for (int i = 0; i < kSineTableSize; ++i)
        sineTable[i] = i == 0 ? 0.0f : static_cast<float>(std::sin(i * twoPi / kSineTableSize));
    // Runs after the sine loop because a slope needs its right neighbour; entry 1023 wraps to
    // entry 0.
    for (int i = 0; i < kSineTableSize; ++i)
        sineDeltaTable[i] = sineTable[(i + 1) % kSineTableSize] - sineTable[i];

    seedRandom(static_cast<unsigned int>(std::time(nullptr)));
    for (float& r : randomTable)
        r = randomBipolarFloat();

    for (int i = 0; i < 128; ++i) {
        // Entry 0 is set apart because the formula would divide by zero. At 64, 16129 / 4096 is
        // 3.938, which gives -11.9 dB.
        velocityDbTable[i] = i == 0 ? -std::numeric_limits<double>::infinity()
                                    : -20.0 * std::log10(16129.0 / (static_cast<double>(i) * i));
        // Taken from the square-law table rather than 10^(dB/20), which differs in
        // the last bits; entry 127 is then exactly 1.
        velocityGainTable[i] = squareLawGainTable[i];
    }
}
} // namespace

bool initSharedTables()
{
    std::call_once(g_tablesOnce, buildTables);
    return true;
}

} // namespace tessiv::Vexa
