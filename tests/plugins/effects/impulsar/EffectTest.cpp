// The shared base through Simple and Room: records, settings, channel layouts,
// parameters, the mix against an exact convolution, the input guard and what bad
// set-up input leaves behind.
#include "ConvolverRig.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <limits>

using namespace convtest;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Copies through memcpy, so the offset needs no alignment for T. Nothing is bounds-checked: offset
// plus sizeof(T) must stay within the record, as 1536 + 4 does in 2048.
template <typename T>
T field(const std::vector<uint8_t>& record, size_t offset)
{
    T v;
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
}

} // namespace

TEST(ImpulsarExports, InfoRecordsAndIdentifiers)
{
    // RTLD_NOW resolves undefined symbols at load time, so an unresolved function fails here and
    // not in the middle of the test. RTLD_LOCAL keeps the library's symbols out of later lookups.
    void* library = dlopen(IMPULSAR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto count = reinterpret_cast<int32_t (*)()>(dlsym(library, "getNumVexaPlugins"));
    auto fill = reinterpret_cast<int32_t (*)(int32_t, void*)>(dlsym(library, "fillVexaPluginInfo"));
    auto create = reinterpret_cast<PluginHandle* (*)(const char*, PluginHostCallback*)>(dlsym(library, "newInstance"));
    auto release = reinterpret_cast<void (*)(PluginHandle*)>(dlsym(library, "deleteInstance"));
    // dlsym gives null for a name that is not exported, so all four pointers are checked before
    // the first call through them.
    ASSERT_TRUE(count && fill && create && release);
    EXPECT_EQ(count(), 2);
    const char* names[2] = {"Convolver.Simple", "Convolver.Room"};
    for (int32_t index = 0; index < 2; ++index) {
        // The 0xEE fill makes bytes that were not written recognisable; the check of byte 2047
        // below relies on it.
        std::vector<uint8_t> record(2048, 0xEE);
        ASSERT_EQ(fill(index, record.data()), 0);
        const std::string id = "com.Halvoren.Vexa." + std::string(names[index]);
        EXPECT_STREQ(reinterpret_cast<const char*>(record.data()), id.c_str());
        EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + 512), names[index]);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 1024)), "Vexa\t" + std::string(names[index]));
        EXPECT_EQ(field<int32_t>(record, 256), -2);
        EXPECT_EQ(field<int32_t>(record, 260), -2);
        EXPECT_EQ(field<int32_t>(record, 448), 1);
        EXPECT_EQ(field<int32_t>(record, 460), 1830);
        EXPECT_EQ(field<int32_t>(record, 472), 61715);
        EXPECT_EQ(field<int32_t>(record, 504), 1);
        EXPECT_EQ(field<int32_t>(record, 1536), 0);
        EXPECT_EQ(record[2047], 0xEE) << "a field the effect does not own was written";

        PluginHandle* handle = create(id.c_str(), nullptr);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->version, 1979);
        release(handle);
        // An identifier matches only as a whole: one character short or one character long must
        // give no instance.
        EXPECT_EQ(create(id.substr(0, id.size() - 1).c_str(), nullptr), nullptr);
        EXPECT_EQ(create((id + "x").c_str(), nullptr), nullptr);
    }
    // Index 2 is one past the last plugin. The call must report 1 and leave the start of the
    // record as it was.
    std::vector<uint8_t> untouched(2048, 0xEE);
    EXPECT_EQ(fill(2, untouched.data()), 1);
    EXPECT_EQ(untouched[0], 0xEE);
    // The library goes last, because the function pointers above point into it and the instances
    // were released through it.
    dlclose(library);
}

TEST(ImpulsarSettings, TextSetsNameAndParameters)
{
    struct Case {
        bool room;
        const char* text;
        const char* name;
        std::vector<float> values;
        size_t lines = 0; // one per field that is no number or is held
    };
    // Text fields after the name map to parameters 0, 1, 3, 4 and 5; index 2 has no field and
    // stays at 0.5. In "IR|0|1|7.5|-3|nan", 7.5 is held to 1, -3 is held to 0 and nan leaves the
    // last parameter at 1, which makes three log lines. Trailing text as in "0.4x" also makes a
    // field no number, while 1e308, too large for a float, still counts as one and is held.
    const Case cases[] = {
        {true, "IR|0.3|0.8|0.2|0.7|0.5", "IR", {0.3f, 0.8f, 0.5f, 0.2f, 0.7f, 0.5f}},
        {false, "IR|x|0.4", "IR", {0.0f, 0.4f, 0.5f}, 1},
        {false, "|0.3", "", {0.3f, 0.1f, 0.5f}},
        {false, "", "", {0.0f, 0.1f, 0.5f}},
        {true, "IR|0|1|7.5|-3|nan", "IR", {0.0f, 1.0f, 0.5f, 1.0f, 0.0f, 1.0f}, 3},
        // Levels are held to +12 dB; a field that is no number leaves its parameter.
        {false, "IR|1000|1e30", "IR", {4.0f, 4.0f, 0.5f}, 2},
        {true, "IR|inf|abc|1e308|NaN|-1e308", "IR", {0.0f, 0.1f, 0.5f, 1.0f, 0.5f, 0.0f}, 5},
        {false, "IR|-1|0.4x", "IR", {0.0f, 0.1f, 0.5f}, 2},
        {true, "IR|1", "IR", {1.0f, 0.1f, 0.5f, 0.0f, 0.5f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new host for each case, so that the log and the list of opened responses hold nothing
        // from the case before.
        FakeHost host;
        std::vector<std::pair<int32_t, float>> list;
        if (c.room) {
            Rig<rira::RoomConvolverPost> rig(host);
            EXPECT_EQ(rig.init(c.text), 1);
            list = rig.parameters();
            EXPECT_EQ(rig.effect().impulseName(), c.name);
            rig.setRate(48000, 256);
        } else {
            Rig<rira::ImpulsarPost> rig(host);
            EXPECT_EQ(rig.init(c.text), 1);
            list = rig.parameters();
            EXPECT_EQ(rig.effect().impulseName(), c.name);
            rig.setRate(48000, 256);
        }
        ASSERT_EQ(list.size(), c.values.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].first, int32_t(i));
            EXPECT_FLOAT_EQ(list[i].second, c.values[i]) << "parameter " << i;
        }
        // No name, no request.
        EXPECT_EQ(host.opened.size(), *c.name ? 1u : 0u);
        size_t lines = 0;
        // Counts just the lines about text fields, so other messages in the log cannot upset the
        // expected number.
        for (const std::string& line : host.log)
            lines += line.find("settings text field") != std::string::npos ? 1 : 0;
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(ImpulsarSettings, ChannelLayoutsAndLatency)
{
    const std::pair<int32_t, int32_t> layouts[] = {{2, 2}, {4, 4}, {16, 16}, {3, 3}, {2, 4}, {18, 18}, {0, 0}, {-2, -2}};
    // Both tables run parallel to layouts: 1 accepts, -1 refuses. Simple takes 2, 4 or 16 channels
    // with as many out as in; Room takes stereo alone.
    const int32_t simple[] = {1, 1, 1, -1, -1, -1, -1, -1};
    const int32_t room[] = {1, -1, -1, -1, -1, -1, -1, -1};
    FakeHost host;
    Rig<rira::ImpulsarPost> s(host);
    Rig<rira::RoomConvolverPost> r(host);
    for (size_t i = 0; i < std::size(layouts); ++i) {
        EXPECT_EQ(s.channels(layouts[i].first, layouts[i].second), simple[i]) << "Simple, case " << i;
        EXPECT_EQ(r.channels(layouts[i].first, layouts[i].second), room[i]) << "Room, case " << i;
    }
    // Filled with 7, so that the zeros expected at indices 1 and 2 can only have been written by
    // the call.
    int32_t latency[4] = {7, 7, 7, 7};
    int32_t handled = 0;
    r.op(18, latency, &handled);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(latency[1], 0);
    EXPECT_EQ(latency[2], 0);
}

TEST(ImpulsarSettings, EventsOutsideTheListOrNotFiniteChangeNothing)
{
    FakeHost host;
    Rig<rira::RoomConvolverPost> room(host);
    Rig<rira::ImpulsarPost> simple(host);
    room.init("");
    simple.init("");
    float silence[8] = {}, silence2[8] = {};
    float* ch[2] = {silence, silence2};
    // Room's list ends at index 5, so 6 is the first one outside it.
    room.set(6, 0.9f);
    room.set(0, kNaN);
    room.set(1, kInf);
    room.set(4, -kInf);
    // Unlike the events above, this one does have an effect: a finite value out of range is held,
    // so the pre-delay becomes 1 and not 7.5.
    room.set(3, 7.5f);
    // The levels are read after a block, since that is where queued events take effect.
    room.runBlock(ch, 8);
    EXPECT_FLOAT_EQ(room.effect().dryLevel(), 0.0f);
    EXPECT_FLOAT_EQ(room.effect().wetLevel(), 0.1f);
    EXPECT_FLOAT_EQ(room.effect().roomSize(), 0.5f);
    EXPECT_FLOAT_EQ(room.effect().preDelay(), 1.0f);
    // Simple has three parameters, so 3 is already outside its list although it is valid for Room.
    simple.set(3, 0.9f);
    simple.set(2, kNaN);
    simple.set(0, 0.25f);
    simple.runBlock(ch, 0); // events apply even without frames
    EXPECT_FLOAT_EQ(simple.effect().wetGain(), 0.5f);
    EXPECT_FLOAT_EQ(simple.effect().dryLevel(), 0.25f);
}

// Simple against an exact convolution for several ways of cutting the stream, on 2
// and 4 channels (every pair uses the same response).
TEST(ImpulsarSimple, MatchesExactConvolutionForAnyCalls)
{
    FakeHost host;
    host.files["ir"] = decayingResponse(2, 3000, 7);
    // The list of call sizes repeats until the signal is used up. Sizes such as 3, 1000 and the
    // mixed list do not line up with the block of 1024, which exercises the state kept between
    // calls.
    const std::vector<std::vector<int32_t>> calls = {{1}, {3}, {64}, {256}, {1000}, {1024}, {7, 1024, 1, 500, 33}};
    for (int32_t channels : {2, 4}) {
        std::vector<std::vector<float>> x;
        for (int32_t c = 0; c < channels; ++c)
            x.push_back(noise(6000, 100 + unsigned(c)));
        std::vector<std::vector<double>> want;
        for (int32_t c = 0; c < channels; ++c) {
            std::vector<double> y = convolve(x[size_t(c)], host.files["ir"][size_t(c % 2)]);
            // Dry is 0.25 from the settings. The wet factor is the wet level 1 times parameter 2,
            // which stays at its default of 0.5.
            for (size_t i = 0; i < y.size(); ++i)
                y[i] = 0.25 * x[size_t(c)][i] + 0.5 * y[i];
            want.push_back(y);
        }
        for (const auto& cut : calls) {
            Rig<rira::ImpulsarPost> rig(host);
            rig.init("ir|0.25|1");
            ASSERT_EQ(rig.channels(channels, channels), 1);
            rig.setRate(48000, 1024);
            // run works in place, so each way of cutting gets its own copy of the input.
            auto signal = x;
            rig.run(signal, cut);
            for (int32_t c = 0; c < channels; ++c)
                EXPECT_LT(maxError(signal[size_t(c)], want[size_t(c)]), 1e-5)
                    << channels << " channels, channel " << c << ", first call " << cut[0];
        }
    }
    EXPECT_EQ(host.open, 0) << "every loaded response is released";
}

// A call longer than the block runs in block-size pieces; bad set-up values are
// refused with a log line and the convolution goes on.
TEST(ImpulsarSimple, LongCallsAndRefusedSetUps)
{
    FakeHost host;
    host.files["ir"] = decayingResponse(2, 700, 3);
    std::vector<std::vector<float>> x = {noise(5000, 1), noise(5000, 2)};
    std::vector<double> want = convolve(x[0], host.files["ir"][0]);
    for (double& v : want)
        v *= 0.5;
    Rig<rira::ImpulsarPost> rig(host);
    rig.init("ir|0|1");
    rig.setRate(48000, 512);
    // Each of these four calls spoils one value and keeps the other good, so that every refusal
    // rests on that value alone.
    rig.setRate(std::nan(""), 512);
    rig.setRate(48000, 0);
    rig.setRate(-1, 512);
    rig.setRate(48000, 16385);
    EXPECT_TRUE(host.logged("refused"));
    // The refused set-ups must not ask for the response again; the one request belongs to the good
    // set-up.
    EXPECT_EQ(host.opened.size(), 1u);
    auto signal = x;
    // 5000 frames in a single call against a block of 512 make nine full pieces, 4608 frames, and
    // a rest of 392.
    rig.run(signal, {5000});
    EXPECT_LT(maxError(signal[0], want), 1e-5);
}

// Dry 1 and wet 0 around a one-tap response: the output is the guarded input exactly
// (a bad sample reaching the convolver would turn 0 * wet into NaN).
TEST(ImpulsarSimple, BadInputSamplesHoldThePreviousGoodOne)
{
    FakeHost host;
    host.files["one"] = {{1.0f}, {1.0f}};
    Rig<rira::ImpulsarPost> rig(host);
    rig.init("one|1|0");
    rig.setRate(48000, 64);
    // The limit is a magnitude of 64, itself still good. 65 and -65 both become the 64 before
    // them, so the previous sample is repeated and nothing is clipped to the nearer limit. A bad
    // first sample has no predecessor and becomes 0.
    std::vector<std::vector<float>> x = {{0.5f, kInf, 64.0f, kNaN, 65.0f, -65.0f, -64.0f, 0.25f},
                                         {kNaN, 0.125f, -kInf, 3.0f, 1e30f, 2.0f, 1.0f, 0.0f}};
    // The cut after three frames puts the NaN of the first channel at the start of the second
    // call, so the held 64 has to survive from one call to the next.
    rig.run(x, {3, 5});
    EXPECT_EQ(x[0], (std::vector<float>{0.5f, 0.5f, 64.0f, 64.0f, 64.0f, 64.0f, -64.0f, 0.25f}));
    EXPECT_EQ(x[1], (std::vector<float>{0.0f, 0.125f, 0.125f, 3.0f, 3.0f, 2.0f, 1.0f, 0.0f}));
}

// Wet buffers that cannot be had leave the effect dry, with an error line; the next
// set-up that gets them convolves again.
TEST(ImpulsarSimple, FailedBufferAllocationLeavesItDry)
{
    FakeHost host;
    host.files["one"] = {{1.0f}, {1.0f}};
    Rig<rira::ImpulsarPost> rig(host);
    rig.init("one|0.5|2");
    // Makes the second allocation from here on fail, which falls into the set-up below. The hook
    // is cleared right after it, so later allocations work again.
    kestrovan::convolution::testhooks::failNthAllocation(2);
    rig.setRate(48000, 64);
    kestrovan::convolution::testhooks::clearAllocationHooks();
    EXPECT_TRUE(host.logged("out of memory"));
    std::vector<std::vector<float>> x = {{0.5f, -1.0f}, {2.0f, 0.25f}};
    rig.run(x, {2});
    // Dry alone: 0.5 * 0.5 = 0.25. With the wet part it would be 0.75, as after the next set-up.
    EXPECT_EQ(x, (std::vector<std::vector<float>>{{0.25f, -0.5f}, {1.0f, 0.125f}}));
    rig.setRate(48000, 64);
    x = {{0.5f, -1.0f}, {2.0f, 0.25f}};
    rig.run(x, {2});
    EXPECT_TRUE(near(x, {{0.75f, -1.5f}, {3.0f, 0.375f}}));
}

TEST(ImpulsarSimple, MissingResponseIsExactlyDry)
{
    FakeHost host;
    Rig<rira::ImpulsarPost> rig(host);
    rig.init("/nowhere.wav|0.3|1");
    rig.setRate(48000, 256);
    std::vector<std::vector<float>> x = {noise(1000, 4), noise(1000, 5)};
    auto y = x;
    rig.run(y, {256});
    // Compared without a tolerance: although the wet level is 1, a missing response must add
    // nothing at all, not even rounding noise.
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < x[c].size(); ++i)
            ASSERT_EQ(y[c][i], x[c][i] * 0.3f);
    EXPECT_EQ(rig.effect().impulseRequest(), nullptr);
}

// A file reference to a good file, then to a missing one, then a block whose path is
// not terminated inside it: the first convolution keeps running; byte 17 is cleared.
TEST(ImpulsarSimple, FileReferencesKeepTheRunningConvolution)
{
    for (bool room : {false, true}) {
        SCOPED_TRACE(room ? "Room" : "Simple");
        FakeHost host;
        host.files["/a.wav"] = {{1.0f, 0.5f}, {1.0f, 0.5f}};
        // The two rigs are different types, so each has its own pointer and the generic lambda
        // serves both. Being declared after the host, they are destroyed before it.
        std::unique_ptr<Rig<rira::ImpulsarPost>> simple;
        std::unique_ptr<Rig<rira::RoomConvolverPost>> rooms;
        auto step = [&](auto& rig) {
            // The empty name requests nothing, so the first response to come in is the one from
            // the file reference.
            rig.init("|0|2");
            rig.setRate(48000, 64);
            EXPECT_EQ(rig.fileReference("/a.wav"), 0);
            EXPECT_EQ(rig.fileReference("/missing.wav"), 0);
            // Fills the block with characters up to its end, so no terminating zero is left inside
            // it.
            EXPECT_EQ(rig.fileReference(std::string(32768 - 544, 'a')), 0);
            EXPECT_EQ(rig.fileReference("/missing.wav", 544), 0);
            EXPECT_TRUE(host.logged("without a terminated path"));
            std::vector<std::vector<float>> x = {{1.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}};
            rig.run(x, {3});
            // Wet 2 times the default 0.5 is a gain of 1, so the output is the response of /a.wav
            // itself: 1 gives 1, 0.5 and the delayed 2 gives 2, 1.
            EXPECT_TRUE(near(x, {{1.0f, 0.5f, 0.0f}, {0.0f, 2.0f, 1.0f}}));
        };
        if (room) {
            rooms = std::make_unique<Rig<rira::RoomConvolverPost>>(host);
            step(*rooms);
        } else {
            simple = std::make_unique<Rig<rira::ImpulsarPost>>(host);
            step(*simple);
        }
        // The good and the missing file were each requested once; the two malformed blocks must
        // not reach the host as requests.
        EXPECT_EQ(host.opened.size(), 2u);
    }
}
