/*
 * Checks the gain ramp of SlotDynamic and the modulated value of SFZDynamic. An SFZDynamic borrows
 * actions from the fixed pools of its ProbeManager, which also keeps the listeners of each
 * controller. A controller change is set, then dispatched, and shows in the value after the next
 * update. releaseMods hands the actions back, so the tests count the free ones to find leaks.
 */
#include "AllocationCounter.h"
#include "LogCapture.h"
#include "ProbeManager.h"
#include "SharedTables.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace tessiv::Vexa;

TEST(SlotDynamic, CurvesAndRamps)
{
    // The slots' square law and the velocity gain table (curve 4) are one curve.
    initSharedTables();
    for (int k = 0; k < 128; ++k) {
        const double want = (k / 127.0) * (k / 127.0);
        ASSERT_EQ(squareLawGainTable[k], want) << k;
        ASSERT_EQ(velocityGainTable[k], want) << k;
    }

    SlotDynamic d;
    d.init(2, 0.5f, 100.0f);
    EXPECT_EQ(d.target, 0.0f);
    d.init(1, 0.5f, 1.0f);
    // Velocity 0.5 lands on step 64 of the 0 to 127 table, so the target is (64 / 127)^2, about
    // 0.254.
    EXPECT_EQ(d.target, float((64.0 / 127.0) * (64.0 / 127.0)));
    d.init(7, 0.5f, 1.0f); // an unknown kind keeps the square law
    EXPECT_EQ(d.curve, SlotDynamic::SquareLaw);
    d.init(1, std::numeric_limits<float>::quiet_NaN(), 1.0f);
    EXPECT_EQ(d.target, 0.0f);
    d.init(1, 1e30f, 1.0f);
    EXPECT_EQ(d.target, 0.0f);

    SlotDynamic r;
    r.init(0, 0.0f, 1.0f);
    r.setTarget(1.0f, 0.05f, 44100.0);
    EXPECT_EQ(r.rampRemaining, 2205);
    r.update(256);
    EXPECT_EQ(r.rampRemaining, 1949);
    EXPECT_DOUBLE_EQ(r.rampValue, 256.0 / 2205.0);
    // Nine updates cover the 2205 samples: eight take 2048 and the last only the 157 that remain.
    // The value must then be exactly 1.0, with no rounding left from the steps.
    while (r.rampRemaining > 0)
        r.update(256);
    EXPECT_EQ(r.value, 1.0);

    // Times that do not fit a sample count saturate instead of overflowing.
    r.setTarget(0.0f, 1e30f, 44100.0);
    EXPECT_EQ(r.rampRemaining, 2147483647);
    // NaN and negative times give the shortest ramp, one sample, so the target is still reached by
    // an update.
    r.setTarget(0.0f, std::numeric_limits<float>::quiet_NaN(), 44100.0);
    EXPECT_EQ(r.rampRemaining, 1);
    r.setTarget(0.0f, -1.0f, 44100.0);
    EXPECT_EQ(r.rampRemaining, 1);
}

namespace {
struct FixedMod : SFZIntMod {
    explicit FixedMod(float v) { value = v; }
};
} // namespace

TEST(SFZDynamic, InternalRoutesAndRelease)
{
    ProbeManager m(SlotContext{}, 8);
    m.setController(1, 0.5f);
    FixedMod lfo(0.25f);
    SFZModRoute route;
    route.depth = 2.0f;
    route.depthCC[1].depth = 4.0f; // depth 2 + 0.5 * 4 = 4

    SFZDynamic d;
    d.setModContext(&m);
    d.base = 1.0;
    d.addIntMod(route, &lfo);
    d.update(16);
    EXPECT_EQ(d.value, 1.0 + 4.0 * 0.25);
    EXPECT_EQ(d.intMods.head->depth, 4.0);

    // Setting the controller and dispatching it brings the route's depth down from 4 to 2, and the
    // value to 1.5.
    m.setController(1, 0.0f);
    m.dispatchController(1);
    d.update(16);
    EXPECT_EQ(d.value, 1.0 + 2.0 * 0.25);

    // Mode 1 multiplies the base by the modulation instead of adding it: 1 * 0.5.
    d.mode = 1;
    d.update(16);
    EXPECT_EQ(d.value, 1.0 * (2.0 * 0.25));

    d.releaseMods();
    EXPECT_EQ(d.value, 0.0);
    EXPECT_EQ(m.freeIntActions(), 8u);
    EXPECT_EQ(m.freeExtActions(), 8u);
    EXPECT_TRUE(m.listeners(1).empty());
}

TEST(SFZDynamic, ExhaustedPoolsKeepTheFirstControllers)
{
    ProbeManager m(SlotContext{}, 2);
    SFZCCModMap map;
    for (uint16_t cc : {11, 1, 7})
        map[cc].depth = 1.0f;
    tessiv::test::LogCapture log;

    SFZDynamic d;
    d.setModContext(&m);
    // Actions go out in ascending controller order, not in the order of insertion: 1 and 7 take
    // the two there are and 11 gets none.
    d.addExtMods(map);
    ASSERT_NE(d.extMods.head, nullptr);
    EXPECT_EQ(d.extMods.head->controller, 1);
    EXPECT_EQ(d.extMods.tail->controller, 7);
    EXPECT_EQ(log.count("SFZDynamic::addExtMods NO MORE EMA's!"), 1);
    d.releaseMods();

    SFZModRoute route;
    route.depth = 1.0f;
    route.depthCC = map;
    FixedMod env(1.0f);
    SFZDynamic e;
    e.setModContext(&m);
    e.addIntMod(route, &env);
    ASSERT_NE(e.intMods.head, nullptr); // kept even without all its controllers
    EXPECT_EQ(log.count("SFZIntModAction::addExtMods NO MORE EMA's!"), 1);
    e.releaseMods();
    EXPECT_EQ(m.freeExtActions(), 2u);
}

TEST(SFZDynamic, AttachDispatchReleaseAllocateNothing)
{
    ProbeManager m;
    const size_t n = 2048;
    std::vector<SFZCCModMap> maps(n);
    // One controller per map: 0 to 129 map to themselves, 130 to 1847 move up by 200, and from
    // 1848 on the index is used again. Controllers 1848 to 2047 thus get two listeners each, and
    // 130 to 329 none.
    for (size_t i = 0; i < n; ++i)
        maps[i][uint16_t(i < 130 ? i : i + 200 > 2047 ? i : i + 200)].depth = 1.0f;
    std::vector<std::unique_ptr<SFZDynamic>> dyns;
    for (size_t i = 0; i < n; ++i) {
        dyns.push_back(std::make_unique<SFZDynamic>());
        dyns.back()->setModContext(&m);
    }
    std::vector<SFZCCModMap> shared(1);
    shared[0][5].depth = 1.0f;

    // Counting starts after the maps and dynamics exist, so their own allocations stay out of it.
    tessiv::test::AllocationCounter counter;
    for (size_t i = 0; i < n; ++i)
        dyns[i]->addExtMods(maps[i]);
    for (auto& d : dyns)
        d->releaseMods();
    // All on one controller: one change reaches 2048 listeners.
    for (auto& d : dyns)
        d->addExtMods(shared[0]);
    m.setController(5, 1.0f);
    m.dispatchController(5);
    for (auto& d : dyns)
        d->update(4);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(dyns.back()->value, 1.0);
    EXPECT_EQ(m.freeExtActions(), 0u);

    for (auto& d : dyns)
        d->releaseMods();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(m.freeExtActions(), n);
    EXPECT_EQ(m.freeIntActions(), n);
    for (uint16_t cc = 0; cc < 2048; ++cc)
        ASSERT_TRUE(m.listeners(cc).empty()) << cc;
}
