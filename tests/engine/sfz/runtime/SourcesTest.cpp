/*
 * Checks how a modulation source number becomes a value: its range and flags, its raw reading, its
 * shaping by a curve, and its sum into a target. Values come from the manager's controllers, from
 * its record of the last key, or from host cells of the engine, depending on the number. The tests
 * set those places directly and read them through the source functions, so a reading has to follow
 * the current state.
 */
#include "ProbeManager.h"
#include "SharedTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tessiv::Vexa;

namespace {
// An engine whose host value cells a test sets directly.
struct FakeEngine : EngineSettings {
    // The id is reduced modulo 32, so an unexpected id, even a negative one, still lands inside
    // the array.
    float cells[32] = {};
    float hostValue(int32_t id) const override { return cells[uint32_t(id) % 32u]; }
};

SFZCCMod withCurve(uint8_t curve)
{
    SFZCCMod m;
    // A depth of 1 lets the tests compare a curve's output without scaling.
    m.depth = 1.0f;
    m.curve = curve;
    return m;
}
} // namespace

TEST(Sources, RangesAndIndexing)
{
    struct Case {
        uint32_t source;
        double low, high;
    };
    const Case cases[] = {{7, 0, 1}, {128, -1, 1}, {136, -1, 1}, {140, -127, 127}, {141, 0, 1}, {143, 0, 1e9},
                          {200, 0, 1e9}, {300, 0, 1}};
    for (const Case& c : cases) {
        // Starting values outside the expected results expose a call that leaves its outputs
        // unset.
        double lo = 99, hi = 99;
        sourceRange(c.source, lo, hi);
        EXPECT_EQ(lo, c.low) << c.source;
        EXPECT_EQ(hi, c.high) << c.source;
    }
    EXPECT_EQ(sourceFlags(130), SourceNotController);
    EXPECT_EQ(sourceFlags(142), SourceNotController);
    EXPECT_EQ(sourceFlags(131) & SourceStatic, SourceStatic);
    EXPECT_EQ(sourceFlags(1), 0);

    ProbeManager m;
    m.setController(7, 0.25f);
    // Adding 2048 to a controller number still reads that controller.
    EXPECT_EQ(sourceRaw(m, 2048 + 7), 0.25f);
}

TEST(Sources, CurveLookup)
{
    initSFZCurveTables();
    ProbeManager m;
    const double* c4 = builtInCurves[4].points;
    struct Case {
        const char* name;
        uint32_t source;
        float value;
        uint8_t curve;
        double want;
    };
    // Without interpolation the table index is the value times 127, rounded: 0.5 gives 63.5 and so
    // point 64. Values outside 0 to 1 take the end points, not-a-number takes point 0, and a slot
    // past the built-in curves leaves the value as it is.
    const Case cases[] = {
        {"no curve", 1, 0.3f, 0, double(0.3f)},
        {"rounded index", 1, 0.5f, 4, c4[64]},
        {"bipolar source ignores curves", 128, 0.5f, 4, 0.5},
        {"below the range", 1, -0.5f, 4, c4[0]},
        {"above the range", 1, 1.5f, 4, c4[127]},
        {"not a number", 1, std::numeric_limits<float>::quiet_NaN(), 4, c4[0]},
        {"curve slot past the built-ins", 1, 1.0f, 200, 1.0},
    };
    for (const Case& c : cases) {
        m.setController(c.source, c.value);
        EXPECT_EQ(sourceValue(m, withCurve(c.curve), c.source), c.want) << c.name;
    }

    // High-resolution controllers interpolate between points.
    m.info(3).flags |= 4;
    // 0.5 * 127 = 63.5, so the result lies halfway between points 63 and 64 where the plain lookup
    // took point 64.
    EXPECT_DOUBLE_EQ(curveValue(m, withCurve(4), 3, 0.5), c4[63] + (c4[64] - c4[63]) * 0.5);
    EXPECT_EQ(curveValue(m, withCurve(4), 3, 1.0), 1.0);
    EXPECT_EQ(curveValue(m, withCurve(4), 3, std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(curveValue(m, withCurve(4), 3, -3.0), 0.0);
}

TEST(Sources, ManagerAndEngineValues)
{
    ProbeManager m;
    FakeEngine engine;
    m.engine = &engine;
    engine.cells[17] = 120.0f;
    EXPECT_EQ(sourceRaw(m, 142), 120.0f);
    // Changing the cell between two reads shows that source 142 is not cached.
    engine.cells[17] = 90.0f;
    EXPECT_EQ(sourceRaw(m, 142), 90.0f);
    engine.cells[22] = 4.0f;
    EXPECT_EQ(sourceRaw(m, 147), 4.0f);
    engine.hostDoubles[1] = 2.5;
    EXPECT_EQ(sourceRaw(m, 145), 2.5f);

    // Nothing has been played yet: the key records are not read.
    ASSERT_EQ(m.lastKey, 255);
    // A nonzero clock would give source 151 a nonzero time if the key record were used; with
    // lastKey at 255 it must stay 0.
    m.renderTime = 3.0;
    for (uint32_t s : {130u, 151u, 152u})
        EXPECT_EQ(sourceRaw(m, s), 0.0f) << s;
    m.lastKey = 60;
    m.keys[60].polyAftertouch = 0.75f;
    m.keys[60].noteOnTime = 1.0;
    EXPECT_EQ(sourceRaw(m, 130), 0.75f);
    // The time since the last key's note-on: 3.0 - 1.0 = 2.0.
    EXPECT_EQ(sourceRaw(m, 151), 2.0f);
    m.keyDelta = -5;
    EXPECT_EQ(sourceRaw(m, 140), -5.0f);
    EXPECT_EQ(sourceRaw(m, 141), 5.0f);

    // A bare settings record has no host values.
    EngineSettings bare;
    EXPECT_EQ(bare.hostValue(17), 0.0f);
}

TEST(Sources, StaticSourcesApplyOnlyStaticEntries)
{
    ProbeManager m;
    m.setController(131, 0.5f); // velocity: static
    m.setController(1, 0.25f);  // a live controller
    SFZCCModMap map;
    map[131].depth = 2.0f;
    map[1].depth = 4.0f;
    double target = 1.0;
    // Entry 131 adds 2.0 * 0.5 to the starting 1.0, giving 2.0. Entry 1 would add 4.0 * 0.25 more,
    // which appears in the full map's 3.0 below.
    applyStaticSources(m, map, target, false);
    EXPECT_EQ(target, 2.0);
    target = 1.0;
    applyControllerMap(m, map, target, false);
    EXPECT_EQ(target, 3.0);
    target = 1.0;
    applyControllerMap(m, map, target, true);
    EXPECT_EQ(target, 1.0);
}
