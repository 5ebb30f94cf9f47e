// Random register traffic, options and render sizes on every OPL variant, and the
// audio path's allocations.
#include "OplTestSupport.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace opltest;

namespace {

// Throws random writes, options and render lengths at each OPL variant and checks that the output
// stays in range, then checks that rendering allocates no memory. In the random test a countdown
// decides when the writes pause for an option change and a render, so the chip is rendered in
// arbitrary register states.
class OplBadInput : public testing::TestWithParam<int32_t> {};

TEST_P(OplBadInput, RandomWritesAndRendersStayInRange)
{
    const int32_t variant = GetParam();
    auto emu = make(variant, 1024);  // renders above 1024 frames go in chunks
    // A fixed seed per variant lets a failure be repeated with the same build.
    std::mt19937 rng(0xC0FFEE + static_cast<unsigned>(variant));
    std::uniform_int_distribution<int> reg(0, 0x1FF), byte(0, 255), port(0, 3), frames(1, 4096), gap(1, 4000),
        option(0, 30);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e30f,
                         3e9f, 0.5f, 1.0f, 0.0f, 3.0f, 1.0f, 2.0f};
    const size_t outputs = variant == kYMF262 ? 2 : 1;
    std::vector<int32_t> bufs[4];
    for (auto& b : bufs)
        b.assign(4096, 0);
    int32_t* ptr[4] = {bufs[0].data(), bufs[1].data(), bufs[2].data(), bufs[3].data()};
    std::vector<int16_t> a16(4096), b16(4096);
    int nextRender = gap(rng);
    for (int i = 0; i < 1000000; ++i) {
        emu->writeRegister(static_cast<uint16_t>(reg(rng)), static_cast<uint8_t>(byte(rng)),
                           static_cast<uint32_t>(port(rng)));
        if (--nextRender > 0)
            continue;
        nextRender = gap(rng);
        emu->setParam(static_cast<uint64_t>(option(rng)), odd[byte(rng) % 10]);
        const int n = frames(rng);
        if (byte(rng) < 16) {
            emu->renderInt16(a16.data(), b16.data(), static_cast<uint64_t>(n));
            for (int j = 0; j < n; ++j) {
                // The 16-bit path delivers unsigned 12-bit samples, 0 to 4095, unlike the signed
                // range checked below.
                ASSERT_GE(a16[j], 0);
                ASSERT_LT(a16[j], 4096);
            }
            continue;
        }
        // Outputs the chip does not have are filled with a marker, and render must not write to
        // them.
        for (size_t o = outputs; o < 4; ++o)
            std::fill(bufs[o].begin(), bufs[o].begin() + n, 0x5A5A5A5A);
        emu->render(ptr, static_cast<uint64_t>(n));
        for (size_t o = 0; o < 4; ++o) {
            for (int j = 0; j < n; ++j) {
                if (o < outputs) {
                    ASSERT_GE(bufs[o][j], -32768) << "write " << i;
                    ASSERT_LE(bufs[o][j], 32767) << "write " << i;
                } else {
                    ASSERT_EQ(bufs[o][j], 0x5A5A5A5A) << "output " << o << " touched";
                }
            }
        }
        // About one in 256 of the plain renders ends in a reset, so later writes also start from a
        // cleared chip.
        if (byte(rng) == 0)
            emu->reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, OplBadInput, testing::Values(kYM3526, kYM3812, kYMF262),
                         [](const testing::TestParamInfo<int32_t>& p) { return std::string(variantName(p.param)); });

TEST(OplAllocation, RenderAllocatesNothing)
{
    for (int32_t v : {kYM3812, kYMF262}) {
        auto emu = make(v, 512);
        write(*emu, {{0x05, 1, 1}, {0x04, 0x09, 1}, {0x01, 0x20, 0}});
        for (unsigned c = 0; c < 9; ++c)
            fullLevelCarrier(*emu, c, static_cast<uint8_t>(c & 3));
        write(*emu, {{0xBD, 0x3F, 0}, {0xB0, 0x32, 1}, {0xB3, 0x32, 1}});
        chiptest::Buffers b(5000);
        std::vector<int16_t> x(5000), y(5000);
        // Counting starts here, after the chip and the buffers have made their own allocations.
        tessiv::test::AllocationCounter allocations;
        // With 512 as the limit given to make, 4096 and 5000 cover renders split into chunks, and
        // the shorter ones a single pass.
        for (uint64_t n : {1, 4, 512, 4096, 5000})
            emu->render(b.ptr, n);
        emu->renderInt16(x.data(), y.data(), 5000);
        EXPECT_EQ(allocations.count(), 0u) << variantName(v);
    }
}

} // namespace
