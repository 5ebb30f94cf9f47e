/*
 * Checks the lookup tables that are filled when a region is constructed, and that further calls to
 * initSharedTables(), also from several threads at once, change nothing.
 */
#include "Dynamic.h"
#include "SFZRegion.h"
#include "SharedTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace tessiv::Vexa;

TEST(SharedTables, FirstRegionBuildsThemOnce)
{
    const uint64_t before = SFZRegion::regionCount.load();
    SFZRegion region;
    EXPECT_EQ(SFZRegion::regionCount.load(), before + 1);
    EXPECT_EQ(region.loop_mode, SFZ_LOOP_NOT_SET);
    EXPECT_EQ(region.loop_start, -1);
    EXPECT_EQ(region.end, 4294967295.0);

    EXPECT_EQ(sineTable[0], 0.0f);
    EXPECT_EQ(sineTable[256], 1.0f);
    EXPECT_EQ(sineTable[768], -1.0f);
    // The last difference leads back to entry 0, so a lookup that blends entry 1023 with the next
    // one needs no wrap of its own.
    EXPECT_EQ(sineDeltaTable[1023], sineTable[0] - sineTable[1023]);
    EXPECT_EQ(sineDeltaTable[100], sineTable[101] - sineTable[100]);

    EXPECT_EQ(velocityGainTable[0], 0.0);
    EXPECT_EQ(velocityGainTable[127], 1.0);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(velocityGainTable[i], squareLawGainTable[i]) << i;
    EXPECT_TRUE(std::isinf(velocityDbTable[0]) && velocityDbTable[0] < 0.0);
    EXPECT_DOUBLE_EQ(velocityDbTable[127], 0.0);
    // The gain follows the square of the velocity, hence 40 and not 20: velocity 64 is about -11.9
    // dB. Velocity 0 has no finite level.
    EXPECT_NEAR(velocityDbTable[64], 40.0 * std::log10(64.0 / 127.0), 1e-12);

    bool anyRandom = false;
    for (float r : randomTable) {
        EXPECT_GE(r, -1.0f);
        EXPECT_LE(r, 1.0f);
        anyRandom = anyRandom || r != 0.0f;
    }
    EXPECT_TRUE(anyRandom);

    // Later calls, from any thread, leave the tables as they are.
    const auto randomBefore = randomTable;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] { initSharedTables(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(randomTable, randomBefore);
}
