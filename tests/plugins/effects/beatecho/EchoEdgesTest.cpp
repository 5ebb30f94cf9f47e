// Exports, bad input, allocation and denormals of the delay.
#include "EchoRig.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <SdkAlloc.h>

#include <cmath>
#include <cstring>
#include <string>
#include <xmmintrin.h>

using namespace echotest;

namespace {

// Tests the delay at its limits: the exported entries of the built plugin, growth and refusal of
// memory, non-finite input, the event limit and the processor's float flags. Apart from the export
// test, the tests work on an instance in this process, most of them through Rig. The allocation
// tests put countingAllocate in place of the class's static allocator and steer it through the two
// globals here. Their AllocationWatch is declared before the instance, so it is in force for the
// instance's whole life and the former allocator returns only after the instance is gone.
size_t g_allocations = 0;
bool g_refuse = false;

void* countingAllocate(size_t bytes)
{
    // Counted before the refusal is decided, so refused requests are in the total too.
    ++g_allocations;
    return g_refuse ? nullptr : sdkCalloc(bytes);
}

// Swaps the line allocator for the test's lifetime.
struct AllocationWatch {
    // Initialised before the constructor body runs, so it holds the allocator that was there
    // before the swap.
    rira::Beatecho::Allocator previous = rira::Beatecho::s_allocate;
    AllocationWatch()
    {
        g_allocations = 0;
        g_refuse = false;
        rira::Beatecho::s_allocate = &countingAllocate;
    }
    ~AllocationWatch() { rira::Beatecho::s_allocate = previous; }
};

bool allFinite(const Stereo& s)
{
    for (size_t i = 0; i < s.left.size(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return false;
    return true;
}

} // namespace

// Loads the built plugin as a host would and checks what its four exports write, accept and turn
// down.
TEST(BeatechoExports, OneEffectDescribedWithoutStrayBytes)
{
    void* lib = dlopen(BEATECHO_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto count = reinterpret_cast<GetNumVexaPluginsFn>(dlsym(lib, "getNumVexaPlugins"));
    auto fill = reinterpret_cast<FillVexaPluginInfoFn>(dlsym(lib, "fillVexaPluginInfo"));
    auto create = reinterpret_cast<NewInstanceFn>(dlsym(lib, "newInstance"));
    auto destroy = reinterpret_cast<DeleteInstanceFn>(dlsym(lib, "deleteInstance"));
    ASSERT_TRUE(count && fill && create && destroy);
    EXPECT_EQ(count(), 1);

    PluginInfoRecord record;
    // A pattern that is neither zero nor text, so that a byte written outside the expected fields
    // shows up.
    std::memset(&record, 0xA5, sizeof record);
    EXPECT_EQ(fill(0, &record), 0);
    EXPECT_STREQ(record.id, "com.Tessiv.Delay");
    EXPECT_STREQ(record.name, "Delay");
    EXPECT_STREQ(record.menuPath, "Tessiv\tDelay");
    EXPECT_EQ(record.version, 2123u);
    EXPECT_EQ(record.category, 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    // The bytes that may change: three text fields of 256 bytes at 0, 512 and 1024, and two
    // four-byte fields at 460 and 1536.
    const auto inField = [](size_t i) {
        return i < 256 || (i >= 512 && i < 768) || (i >= 1024 && i < 1280) || (i >= 460 && i < 464) ||
               (i >= 1536 && i < 1540);
    };
    for (size_t i = 0; i < sizeof record; ++i)
        if (!inField(i)) {
            ASSERT_EQ(bytes[i], 0xA5) << "stray byte at " << i;
        }
    // The id has 16 characters and its terminator is byte 16, so from byte 17 on the field must
    // have been cleared.
    for (size_t i = 17; i < 256; ++i)
        ASSERT_EQ(bytes[i], 0) << i;

    // Index 1 is past the single effect: the call returns 1 and the first byte of the record stays
    // as it was.
    PluginInfoRecord untouched;
    std::memset(&untouched, 0xA5, sizeof untouched);
    EXPECT_EQ(fill(1, &untouched), 1);
    EXPECT_EQ(static_cast<uint8_t>(untouched.id[0]), 0xA5);

    // One character short, one too many and none at all, which a comparison of prefixes alone
    // would let through.
    for (const char* id : {"com.Tessiv.Dela", "com.Tessiv.DelayX", ""})
        EXPECT_EQ(create(id, nullptr), nullptr) << id;
    EXPECT_EQ(create(nullptr, nullptr), nullptr);
    PluginHandle* handle = create("com.Tessiv.Delay", nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->version, 2123);
    destroy(nullptr);
    // Has the right version but is otherwise zero. Destroying it, like destroying null, must do no
    // harm.
    PluginHandle orphan{};
    orphan.version = 2123;
    destroy(&orphan);
    destroy(handle);
    // Comes after the instance is destroyed, since the code that destroys it lives in the library.
    dlclose(lib);
}

TEST(BeatechoSetup, OpenAndRateChangesSizeTheLinesOnce)
{
    AllocationWatch watch;
    Rig rig(44100.0);
    EXPECT_EQ(rig.initResult(), 1u);
    EXPECT_EQ(rig.echo().lineLength(0), 262144u);
    EXPECT_EQ(rig.echo().lineLength(6), 1048576u);
    uint64_t total = 0;
    for (int k = 0; k < rira::Beatecho::kLines; ++k)
        total += rig.echo().lineLength(k);
    EXPECT_EQ(total, 8388608u);

    rig.setRate(192000.0);
    EXPECT_EQ(rig.echo().lineLength(0), 524288u);
    EXPECT_EQ(rig.echo().lineLength(16), 524288u);
    EXPECT_EQ(rig.echo().lineLength(6), 2097152u);
    EXPECT_EQ(rig.echo().storedRate(), 192000.0);
    const size_t afterGrowth = g_allocations;
    rig.setRate(96000.0);
    EXPECT_EQ(rig.echo().storedRate(), 96000.0);
    EXPECT_EQ(rig.echo().lineLength(6), 2097152u);
    Stereo s = impulse(4096, 10);
    // Blocks of 100 do not divide 4096, so the last one has 96 frames.
    rig.run(s, 100);
    EXPECT_EQ(g_allocations, afterGrowth);
}

TEST(BeatechoSetup, RefusedMemoryKeepsTheLinesAsTheyWere)
{
    AllocationWatch watch;
    // Made directly because Rig sends op 19 from its constructor, before a test could switch the
    // refusal on.
    rira::Beatecho echo(nullptr);
    g_refuse = true;
    uint8_t record[64] = {};
    // The result slot is filled with a pattern, so the zero expected below must have been written
    // by the call.
    std::memset(record + 8, 0xA5, 8);
    echo.handle()->dispatcher(echo.handle(), 19, record, nullptr);
    uint64_t result;
    std::memcpy(&result, record + 8, 8);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(echo.lineLength(0), 256u);

    g_refuse = false;
    echo.handle()->dispatcher(echo.handle(), 19, record, nullptr);
    // The lines now fit 44100 Hz. Refusing the growth for 192000 Hz must leave both the stored
    // rate and the lengths, so that the two still match.
    g_refuse = true;
    PluginProcessInfo info{};
    info.sampleRate = 192000.0;
    echo.handle()->dispatcher(echo.handle(), 2, &info, nullptr);
    EXPECT_EQ(echo.storedRate(), 44100.0);
    EXPECT_EQ(echo.lineLength(6), 1048576u);
    // Still runs, reading inside the lines it has.
    float left[256] = {1.0f}, right[256] = {1.0f};
    float* channels[2] = {left, right};
    echo.handle()->process(echo.handle(), channels, 256, nullptr, nullptr, nullptr);
}

TEST(BeatechoSetup, OlderHostGetsNineAndNothingElseChanges)
{
    // A lambda without captures converts to the plain function pointer the record takes. It
    // reports 2122, one below the plugin's own version, and answers no other request.
    PluginHostCallback host{[](PluginHostCallback*, int32_t request, int64_t, void* p) {
                                if (request == host_get_version)
                                    *static_cast<int32_t*>(p) = 2122;
                            },
                            nullptr};
    Rig rig(44100.0, &host);
    EXPECT_EQ(rig.initResult(), 9u);
    EXPECT_EQ(rig.echo().lineLength(0), 256u);
    EXPECT_EQ(rig.echo().parameter(12), 0.0f);
}

TEST(BeatechoBadInput, NonFiniteSamplesDoNotEnterTheLoop)
{
    for (float bad : {NAN, INFINITY}) {
        Rig rig;
        rig.set(3, 0.0f);
        Stereo s = impulse(60000, 4800);
        // Both bad samples come before the impulse at 4800. Had they entered the feedback loop,
        // they would spoil the echo expected 8000 frames after the impulse, at 12800.
        s.left[1000] = bad;
        s.right[2000] = -bad;
        rig.run(s);
        EXPECT_TRUE(allFinite(s));
        EXPECT_NEAR(s.left[12800], 1.4f, 1e-5);
    }
}

TEST(BeatechoBadInput, ParameterValuesAreClampedAndNaNIsIgnored)
{
    struct Case {
        float value;
        float stored;
    };
    // The finite values are clamped to 0 and 1. Infinity is treated like NaN and leaves the
    // default of 0.15, rather than being clamped to 1.
    for (const Case c : {Case{NAN, 0.15f}, Case{-1.0f, 0.0f}, Case{2.0f, 1.0f}, Case{INFINITY, 0.15f}}) {
        Rig rig;
        for (int p = 0; p < rira::Beatecho::kParams; ++p)
            rig.set(p, c.value);
        Stereo s = impulse(20000, 100);
        rig.run(s);
        EXPECT_TRUE(allFinite(s)) << c.value;
        EXPECT_EQ(rig.echo().parameter(12), c.stored) << c.value;
    }
}

TEST(BeatechoBadInput, TempoKeepsItsLastGoodValueAndZeroFrameBlocksStillApplyEvents)
{
    Rig rig;
    rig.setTempo(90.0);
    rig.set(12, 0.4f);
    // No audio and null channels, but the queued parameter and the transport record must still be
    // read.
    rig.runBlock(nullptr, nullptr, 0);
    EXPECT_EQ(rig.echo().tempo(), 90.0);
    EXPECT_EQ(rig.echo().parameter(12), 0.4f);
    for (double bad : {0.0, -5.0, double(NAN), double(INFINITY)}) {
        rig.setTempo(bad);
        rig.runBlock(nullptr, nullptr, 0);
        EXPECT_EQ(rig.echo().tempo(), 90.0) << bad;
    }
    // A block without a transport record keeps the last tempo as well.
    rig.dropTransport(true);
    rig.runBlock(nullptr, nullptr, 0);
    EXPECT_EQ(rig.echo().tempo(), 90.0);
}

TEST(BeatechoBadInput, AtMost2048EventsAreRead)
{
    Rig rig;
    PluginEventBlock& block = rig.events();
    float left[16] = {}, right[16] = {};
    float* channels[2] = {left, right};
    // Event 2048 lies past the block; the count claims 2100.
    for (uint32_t i = 0; i < kMaxEvents; ++i) {
        block.events[i] = PluginEvent{};
        block.events[i].type = 0xB0;
        block.events[i].number = 12;
        // Only the last event in the block carries 0.7, so stopping early would leave 0.2.
        block.events[i].value = i == kMaxEvents - 1 ? 0.7f : 0.2f;
    }
    block.count = 2100;
    PluginEventBlock out;
    // Called directly, because runBlock would replace the count with the length of its own queue.
    rig.handle()->process(rig.handle(), channels, 16, &block, &out, nullptr);
    EXPECT_EQ(rig.echo().parameter(12), 0.7f);
}

TEST(BeatechoDenormals, DecayEndsInExactZerosAndTheCallersFlagsComeBack)
{
    const unsigned int before = _mm_getcsr();
    // Clears flush-to-zero (0x8000) and denormals-are-zero (0x40), so the delay cannot rely on the
    // caller having set them.
    _mm_setcsr(before & ~0x8040u);
    const unsigned int cleared = _mm_getcsr();
    Rig rig;
    rig.set(1, 0.1f);
    // The loop repeats every 9600 frames and keeps a twentieth of its level. After some thirty
    // repeats, near frame 293000, the level is below the smallest normal float, well before the
    // end at 480000.
    rig.set(12, 0.05f);
    Stereo s = impulse(48000 * 10, 4800);
    rig.run(s, 512);
    // Only the control bits; the exception flags are sticky and ours set them too.
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, cleared & ~0x3Fu);
    _mm_setcsr(before);
    size_t subnormal = 0;
    for (size_t i = 0; i < s.left.size(); ++i)
        subnormal += std::fpclassify(s.left[i]) == FP_SUBNORMAL || std::fpclassify(s.right[i]) == FP_SUBNORMAL;
    EXPECT_EQ(subnormal, 0u);
    // The last second must be exactly zero, not merely small.
    for (size_t i = s.left.size() - 48000; i < s.left.size(); ++i)
        ASSERT_TRUE(s.left[i] == 0.0f && s.right[i] == 0.0f) << i;
}
