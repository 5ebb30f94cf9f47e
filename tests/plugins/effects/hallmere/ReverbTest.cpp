// The reverb as the engine's host drives it: mappings, rooms and their events,
// bad values, the idle and bypass outputs, rate changes and refused memory.
#include "ReverbRig.h"

#include <AllocationCounter.h>

#include <gtest/gtest.h>

#include <SdkAlloc.h>

#include <cmath>
#include <limits>

using namespace reverbtest;
using namespace hallmere;

namespace {

// Catches NaN as well as both infinities.
bool allFinite(const Stereo& s)
{
    for (size_t i = 0; i < s.left.size(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return false;
    return true;
}

// Stands in for the buffer allocator and fails for any size.
void* refuse(std::size_t)
{
    return nullptr;
}

} // namespace

TEST(HallmereMappings, BallroomOneDecodes)
{
    struct Case {
        int32_t index;
        float value;
        float tolerance;
    };
    const Case cases[] = {{kDecay, 1292, 1},          {kLowCrossover, 61, 0.5},    {kLowMultiplier, 0.3f, 0.005f},
                          {kHighCrossover, 7426, 1},  {kHighMultiplier, 0.19f, 0.005f}, {kSize, 31.67f, 0.01f},
                          {kWidth, 0.94f, 1e-6f},     {kPreDelay, 6.0f, 0.01f},    {kLowShelfFreq, 44, 0.5},
                          {kLowShelfGain, 1.0f, 0.001f}, {kHighShelfFreq, 13934, 1}, {kHighShelfGain, 1.0f, 0.001f},
                          {kSeed, 3966889, 0},        {kGateAttack, 10, 0.001f},   {kGateRelease, 31, 0.5},
                          {kDispersion, 447, 0.5}};
    // A room stores normalised values, so the table checks the mapping and the row together. The
    // tolerance follows each parameter's unit, and the seed has none because it must decode to one
    // exact integer.
    const RoomValues& room = builtInRoom(0);
    EXPECT_STREQ(room.name, "Ballroom 1");
    for (const Case& c : cases)
        EXPECT_NEAR(mapParameter(c.index, room.values[c.index]), c.value, c.tolerance) << c.index;
}

TEST(HallmereMappings, UnmapGivesTheNormalisedValues)
{
    struct Case {
        int32_t index;
        float physical;
        float normalised;
    };
    const Case cases[] = {{kDecay, 2000, 0.565411f},      {kLowMultiplier, 1, 0.624196f}, {kWet, 1, 0.757858f},
                          {kLowShelfGain, 0, 0.75f},       {kHighCrossover, 2000, 0.366338f},
                          {kHighMultiplier, 0.25f, 0.248393f}, {kLowCrossover, 250, 0.624196f},
                          {kLowMultiplier, 4, 1.0f},       {kPreDelay, 100, 0.447214f},   {kPairs, 64, 1.0f}};
    for (const Case& c : cases) {
        // Both directions are checked, so an error in the one cannot hide behind the same error in
        // the other.
        EXPECT_NEAR(unmapParameter(c.index, c.physical), c.normalised, 2e-6) << c.index;
        // The tolerance is relative with a small floor: 2000 may be off by about 0.02, while a
        // physical 0 still gets 1e-5 instead of needing an exact hit.
        EXPECT_NEAR(mapParameter(c.index, c.normalised), c.physical, std::fabs(c.physical) * 1e-5 + 1e-5) << c.index;
    }
    // Together with 64 at 1.0 above, this fixes both ends of the pair count. Zero pairs cannot be
    // reached.
    EXPECT_EQ(mapParameter(kPairs, 0.0f), 1.0f);
}

TEST(HallmereRooms, EventBlocksHoldTheBuiltInRows)
{
    // Created without op 8, so the room table and op 10 have to work on an instance that is not
    // prepared.
    Rig rig(48000, false);
    const RoomPreset& parlor = rig.reverb().room(8);
    EXPECT_STREQ(parlor.name, "Parlor");
    ASSERT_EQ(parlor.events.count, 18u);
    // Event i carries parameter i. Other tests rely on this when they index events by a parameter
    // constant.
    for (int32_t i = 0; i < kPresetParams; ++i) {
        const PluginEvent& e = parlor.events.events[i];
        EXPECT_EQ(e.type, 0xB0u);
        EXPECT_EQ(e.number, i);
        EXPECT_EQ(e.value, builtInRoom(8).values[i]) << i;
        EXPECT_EQ(e.sampleOffset, 0);
    }

    // Op 10 after init: Ballroom 1's 18 values, then parameters 18 to 21.
    auto block = std::make_unique<PluginEventBlock>();
    // The caller owns the block and the effect only fills it in. A new instance starts in room 0,
    // which is why that row comes back.
    rig.handle()->dispatcher(rig.handle(), 10, block.get(), nullptr);
    ASSERT_EQ(block->count, 22u);
    for (int32_t i = 0; i < kPresetParams; ++i)
        EXPECT_EQ(block->events[i].value, builtInRoom(0).values[i]) << i;
    const float instance[4] = {0.0f, 0.0f, 0.71f, 0.5f};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(block->events[18 + i].number, 18 + i);
        EXPECT_EQ(block->events[18 + i].value, instance[i]);
    }
}

TEST(HallmereRooms, ControllerSixtyFourSelectsAndReports)
{
    struct Case {
        float value;
        int32_t room; // the room current afterwards
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The number is cut, not rounded: 12.7 gives room 12. 13, −1 and NaN name no room and end in
    // room 0.
    for (const Case& c : {Case{2.0f, 2}, Case{12.7f, 12}, Case{13.0f, 0}, Case{-1.0f, 0}, Case{nan, 0}}) {
        // A fresh instance for each case, so no result depends on the room chosen before it.
        Rig rig;
        Stereo audio = impulse(64, 0);
        rig.set(64, c.value);
        rig.run(audio);
        EXPECT_EQ(rig.reverb().currentPreset(), c.room) << c.value;
        // The room's 18 values are reported in every case here, also when the number named no
        // room.
        ASSERT_EQ(rig.output().count, 18u) << c.value;
        for (int32_t i = 0; i < kPresetParams; ++i)
            EXPECT_EQ(rig.output().events[i].value, builtInRoom(c.room).values[i]);
    }
    // With another event in the block it is ignored.
    Rig rig;
    Stereo audio = impulse(64, 0);
    rig.set(64, 2.0f);
    rig.set(kWidth, 0.5f);
    rig.run(audio);
    EXPECT_EQ(rig.reverb().currentPreset(), 0);
    // An ignored selection sends no report either. Tests that change rooms therefore give the
    // selection a block of its own.
    EXPECT_EQ(rig.output().count, 0u);
}

TEST(HallmereRooms, EditedValuesStayWithTheirRoom)
{
    Rig rig;
    Stereo audio = impulse(64, 0);
    // One change per block. kSize belongs to the current room, whereas kWet, kBypass and kPairs
    // belong to the instance and should outlast room changes.
    rig.set(kSize, 0.9f);
    rig.run(audio);
    rig.set(kWet, 0.3f);
    rig.run(audio);
    rig.set(kBypass, 1.0f);
    rig.run(audio);
    rig.set(kPairs, 0.2f);
    rig.run(audio);
    rig.set(64, 1.0f);
    rig.run(audio);
    // Room 1 shows its own size: the edit made in room 0 must not leak into it.
    EXPECT_EQ(rig.reverb().getParameter(kSize), builtInRoom(1).values[kSize]);
    rig.set(64, 0.0f);
    rig.run(audio);
    // Back in room 0 the edited 0.9 is still there, but the report below carries the built-in
    // value. The report is a fixed row, not the current state.
    EXPECT_EQ(rig.reverb().getParameter(kSize), 0.9f);
    EXPECT_EQ(rig.output().events[kSize].value, builtInRoom(0).values[kSize]);
    // This overload reads a given room by index, here room 1 while room 0 is current.
    EXPECT_EQ(rig.reverb().getParameter(1, kSize), builtInRoom(1).values[kSize]);
    EXPECT_EQ(rig.reverb().getParameter(kWet), 0.3f);
    EXPECT_EQ(rig.reverb().getParameter(kBypass), 1.0f);
    EXPECT_EQ(rig.reverb().getParameter(kPairs), 0.2f);
}

TEST(HallmereParams, TailsAndWetGainsFollowTheirParameters)
{
    Rig rig;
    Stereo audio = impulse(64, 0);
    rig.set(kDecay, 1.0f);
    rig.set(kHighMultiplier, 1.0f);
    rig.set(kPreDelay, 1.0f);
    rig.set(kWidth, 1.0f);
    rig.set(kWet, unmapParameter(kWet, 0.8f));
    rig.run(audio);
    // The tails are 500 apart, the longest pre-delay in ms: the mapping test puts 100 at 0.447214
    // = √0.2, which on a square law is 500 at 1.
    EXPECT_FLOAT_EQ(rig.reverb().tailA(), 80500.0f);
    EXPECT_FLOAT_EQ(rig.reverb().tailB(), 80000.0f);
    // At full width each side is fed by its own channel alone, so the direct gain is the wet gain
    // and the cross gain is exactly 0.
    EXPECT_NEAR(rig.reverb().directTarget(), 0.8f, 1e-5);
    EXPECT_EQ(rig.reverb().crossTarget(), 0.0f);
    rig.set(kWidth, 0.5f);
    rig.set(kWet, unmapParameter(kWet, 1.0f));
    rig.run(audio);
    // At width 0.5 the squares are 0.75 and 0.25. They add up to the squared wet gain of 1, so
    // narrowing moves power across without changing its sum.
    EXPECT_NEAR(rig.reverb().directTarget(), std::sqrt(0.75f), 1e-5);
    EXPECT_NEAR(rig.reverb().crossTarget(), std::sqrt(0.25f), 1e-5);
}

TEST(HallmereParams, BadValuesKeepTheOutputFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {nan, -1.0f, 2.0f, std::numeric_limits<float>::infinity()}) {
        Rig rig;
        // Queued ahead of the loop, which sends kDry again with the bad value. Bypass and freeze
        // are skipped, so the reverb keeps processing normally under the other bad values.
        rig.set(kDry, 0.5f);
        for (int32_t index = 0; index < kParamCount; ++index)
            if (index != kBypass && index != kFreeze)
                rig.set(index, bad);
        Stereo audio = impulse(9600, 100);
        // The audio carries bad samples too: a NaN, an infinity and a finite value far beyond any
        // level. One NaN kept in a feedback path would otherwise spoil all later output.
        audio.left[200] = nan;
        audio.right[300] = std::numeric_limits<float>::infinity();
        audio.left[400] = 1e30f;
        rig.run(audio);
        EXPECT_TRUE(allFinite(audio)) << bad;
        // Being finite is not enough for the 1e30 sample. It also has to come out at a bounded
        // level.
        EXPECT_LE(std::fabs(audio.left[400]), 20.0f);
        // Finite values are clamped to 0..1, so −1 reads back as 0 and 2 as 1. NaN and infinity
        // are refused, and the room's own value stays.
        if (std::isfinite(bad))
            EXPECT_EQ(rig.reverb().getParameter(kDecay), bad < 0 ? 0.0f : 1.0f);
        else
            EXPECT_EQ(rig.reverb().getParameter(kDecay), builtInRoom(0).values[kDecay]);
    }
}

TEST(HallmereProcess, BeforePrepareOnlyRoomValuesAreKept)
{
    Rig rig(48000, false);
    Stereo audio = impulse(256, 10);
    rig.set(kSize, 0.8f);
    rig.set(kDry, 0.9f);
    rig.run(audio);
    // The buffer is processed in place, so zeros here mean that the reverb wrote silence over the
    // impulse and did not pass it through.
    for (size_t i = 0; i < audio.left.size(); ++i)
        ASSERT_TRUE(audio.left[i] == 0.0f && audio.right[i] == 0.0f) << i;
    // The size went into the room's row and is kept, while the dry value sent in the same block is
    // dropped and still reads 0.
    EXPECT_EQ(rig.reverb().getParameter(kSize), 0.8f);
    EXPECT_EQ(rig.reverb().getParameter(kDry), 0.0f);
    rig.prepare();
    EXPECT_TRUE(rig.reverb().prepared());
    // The kept size must reach the planner when preparing, without being sent again.
    EXPECT_EQ(rig.reverb().planner()->getSize(), mapParameter(kSize, 0.8f));
}

TEST(HallmereProcess, IdleAndBypassOutputs)
{
    struct Case {
        bool bypass;
        float dry;  // physical
        float tiny; // added to the scaled input
    };
    // The first case leaves the tank idle on silence and expects exactly 1e-20. The second sends
    // an impulse into the bypass with dry 0 and expects exact zeros. The third passes the input
    // through at unity.
    for (const Case& c : {Case{false, 0.0f, 1e-20f}, Case{true, 0.0f, 0.0f}, Case{true, 1.0f, 1e-20f}}) {
        Rig rig;
        rig.flat();
        rig.setPhysical(kDry, c.dry);
        rig.set(kBypass, c.bypass ? 1.0f : 0.0f);
        Stereo warm = impulse(4800, 4800);
        rig.run(warm); // the dry gain settles
        // Position 9600 is past the end, so the case without bypass gets silence. The bypass cases
        // get an impulse at frame 100.
        Stereo audio = impulse(9600, c.bypass ? 100 : 9600);
        // The run overwrites its buffer, so the input is copied for the comparison below.
        const Stereo input = audio;
        rig.run(audio, 100);
        for (size_t i = 0; i < audio.left.size(); ++i) {
            if (c.dry == 0.0f) {
                // Compared exactly, because 1e-20 would vanish in any ordinary tolerance. In the
                // dry case below it is far smaller than the 1e-6 allowed.
                ASSERT_EQ(audio.left[i], c.tiny) << i;
                ASSERT_EQ(audio.right[i], c.tiny) << i;
            } else {
                ASSERT_NEAR(audio.left[i], input.left[i], 1e-6) << i;
                ASSERT_NEAR(audio.right[i], input.right[i], 1e-6) << i;
            }
        }
    }
}

TEST(HallmereProcess, EqualSeedsRenderIdentically)
{
    const auto render = [](float seed) {
        Rig rig;
        rig.set(kSeed, seed);
        Stereo audio = impulse(24000, 2400); // after the new layout's fade-out
        rig.run(audio);
        return audio;
    };
    const Stereo a = render(0.25f), b = render(0.25f), c = render(0.75f);
    // Sample-exact equality shows that nothing but the seed and the input shapes a render. State
    // carried over from an earlier instance would show up here.
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_NE(a.left, c.left);
}

namespace {

// Wet energy of the second after an impulse at `at`, on a freshly prepared instance.
double tailEnergy(size_t at)
{
    Rig rig;
    // The buffer grows with the position, so the measured stretch after the impulse has the same
    // length for each caller.
    Stereo audio = impulse(at + 48000, at);
    rig.run(audio);
    double energy = 0.0;
    // Starts one frame after the impulse, which keeps a dry copy of it out of the sum.
    for (size_t i = at + 1; i < audio.left.size(); ++i)
        energy += double(audio.left[i]) * audio.left[i] + double(audio.right[i]) * audio.right[i];
    return energy;
}

} // namespace

TEST(HallmereProcess, NewLayoutFadesItsInputInOverTwentyMilliseconds)
{
    // A new layout opens the tank's input and output over 20 ms, so that it never
    // starts on a click; what enters before then is scaled by the ramps.
    const double full = tailEnergy(48000);
    // The reference impulse arrives a full second after the start, long after the ramps are open.
    // It must carry real energy, because the checks below are relative to it.
    ASSERT_GT(full, 1e-3);
    // At frame 0 the input ramp is still closed, so practically nothing enters the tank.
    EXPECT_LT(tailEnergy(0), 1e-9 * full);
    // 480 frames is 10 ms, half of the ramp. An amplitude of about 0.5 gives 0.5² = 0.25 of the
    // energy, and the limits of 0.15 and 0.35 lie around that.
    const double half = tailEnergy(480) / full;
    EXPECT_GT(half, 0.15);
    EXPECT_LT(half, 0.35);
    // At 960 frames the 20 ms are over and the impulse enters at full level, within 1 percent.
    EXPECT_NEAR(tailEnergy(960) / full, 1.0, 0.01);
}

TEST(HallmereProcess, NewRateByOpTwoPreparesAgain)
{
    Rig moved(48000);
    // Only op 2 is sent, without an op 8 after it. An instance that was already prepared has to
    // rebuild by itself for the new rate.
    moved.setRate(96000);
    EXPECT_EQ(moved.reverb().preparedRate(), 96000.0);
    Rig fresh(96000);
    EXPECT_EQ(moved.reverb().planner()->ringLength(), fresh.reverb().planner()->ringLength());
    Stereo a = impulse(19200, 100), b = a;
    moved.run(a);
    fresh.run(b);
    // Exact equality with an instance created at 96 kHz means that nothing from the 48 kHz setup
    // survives the change.
    EXPECT_EQ(a.left, b.left);
}

TEST(HallmereProcess, RefusedMemoryLeavesTheInstanceSilentUntilAPrepareSucceeds)
{
    const BufferAllocator previous = Hallmere::s_allocate;
    // The allocator is static and shared by all instances, so it is put back right after the
    // constructor. Left in place, it would make every later prepare fail.
    Hallmere::s_allocate = &refuse;
    Rig rig(48000);
    Hallmere::s_allocate = previous;
    EXPECT_FALSE(rig.reverb().prepared());
    Stereo audio = impulse(512, 3);
    rig.run(audio);
    for (size_t i = 0; i < audio.left.size(); ++i)
        ASSERT_EQ(audio.left[i], 0.0f) << i;
    // The same instance recovers once memory is available. The failed attempt must leave it in a
    // state from which op 8 can start again.
    rig.prepare();
    EXPECT_TRUE(rig.reverb().prepared());

    // Rates that give no usable ring leave it unprepared as well.
    for (double rate : {0.0, -48000.0, 2.0, 1e9}) {
        // The first of these rates meets an instance that is prepared, so a bad rate also has to
        // drop the working setup and not just fail to replace it.
        rig.setRate(rate);
        rig.prepare();
        EXPECT_FALSE(rig.reverb().prepared()) << rate;
    }
}

TEST(HallmereProcess, AudioPathAllocatesNothingEvenForANewLayout)
{
    Rig rig;
    Stereo audio = impulse(4096, 10);
    // A first run before the counter starts, so that only the changes below are measured.
    rig.run(audio);
    tessiv::test::AllocationCounter counter;
    const std::pair<int32_t, float> changes[] = {{kSize, 0.9f},  {kSeed, 0.3f},   {kPairs, 1.0f},  {kDecay, 0.2f},
                                                 {kFreeze, 1.0f}, {kFreeze, 0.0f}, {kPreDelay, 0.6f}, {kLowShelfGain, 0.1f},
                                                 {64, 3.0f},      {kBypass, 1.0f}, {kBypass, 0.0f}};
    for (const auto& [index, value] : changes) {
        rig.set(index, value);
        // One change per run, which the room selection on 64 needs. 4096 frames are about 85 ms,
        // more than the 20 ms wait, so a rebuild falls inside the counted stretch.
        rig.run(audio, 64);
    }
    EXPECT_EQ(counter.count(), 0u);
}

// The tank's decisions stand on frames counted from the reset: blocks cut anywhere
// render the bytes of uncut ones, through the layout's rebuild, a wake inside a chunk
// and the idle stretch after a short tail.
TEST(HallmereProcess, BlocksCutAnywhereRenderAlike)
{
    const auto render = [](uint32_t seed) {
        Rig rig;
        rig.setPhysical(kDry, 1.0f);
        rig.set(kDecay, 0.0f); // the shortest tail, so the tank falls idle again
        Stereo audio = impulse(96000, 3001);
        // The second impulse comes 57012 frames after the first and has to wake the tank. Neither
        // position is a multiple of 256, so both fall inside a block of the uncut render.
        audio.left[60013] = audio.right[60013] = 0.5f;
        const int total = int(audio.left.size());
        for (int at = 0, block = 256; at < total; at += block) {
            // Seed 0 stands for the uncut render with a fixed 256 frames.
            if (seed != 0) {
                // A small generator with fixed constants, so the cuts repeat in every run. The
                // unsigned product wraps, and the upper bits give a block of 1 to 300 frames. Seed
                // 3 becomes 3310558080, whose upper half 50515 leaves 115 modulo 300, so the first
                // block has 116 frames.
                seed = seed * 1103515245u + 12345u;
                block = 1 + int((seed >> 16) % 300);
            }
            rig.runBlock(audio.left.data() + at, audio.right.data() + at, std::min(block, total - at));
        }
        return audio;
    };
    const Stereo whole = render(0);
    for (uint32_t seed : {3u, 11u}) {
        // Compared exactly: a decision that depended on block boundaries instead of counted frames
        // would shift a fade or a wake and change samples.
        const Stereo cut = render(seed);
        EXPECT_EQ(cut.left, whole.left) << "cuts from seed " << seed;
        EXPECT_EQ(cut.right, whole.right) << "cuts from seed " << seed;
    }
}
