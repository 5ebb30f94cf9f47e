// The overview the wave view draws from: counts, the byte pair of a block and its order,
// the scaling of the 16-bit extremes, and the refill guard.
#include "WaveformPeaks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<int16_t> ramp(int16_t from, int16_t to, int n)
{
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<int16_t>(from + (int(to) - int(from)) * i / (n - 1));
    return v;
}

std::vector<float> asFloat(const std::vector<int16_t>& v)
{
    std::vector<float> f(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        f[i] = static_cast<float>(v[i] * 2.0 / 65535.0);
    return f;
}

} // namespace

TEST(WaveformPeaks, CountsCutWholeBlocksAndKeepTheRemainder)
{
    struct Case {
        uint64_t count;
        uint32_t blockSize;
        uint32_t blocks;
        uint32_t remainder;
    };
    for (const Case& c : {Case{100, 32, 3, 4}, Case{96, 32, 3, 0}, Case{31, 32, 0, 31}, Case{0, 32, 0, 0},
                          Case{261792, 32, 8181, 0}}) {
        std::vector<int16_t> frames(c.count, 5);
        WaveformPeaks p;
        EXPECT_TRUE(p.buildFromInt16(frames.data(), c.count, c.blockSize)) << c.count;
        EXPECT_EQ(p.sampleCount(), c.count);
        EXPECT_EQ(p.blockSize(), c.blockSize);
        EXPECT_EQ(p.blockCount(), c.blocks) << c.count;
        EXPECT_EQ(p.remainder(), c.remainder) << c.count;
        EXPECT_EQ(uint64_t(p.blockSize()) * p.blockCount() + p.remainder(), c.count);
        EXPECT_EQ(p.peaks() == nullptr, c.blocks == 0) << c.count;
    }
}

// Each block as (first byte, second byte): the extremes in the order they occur.
TEST(WaveformPeaks, BlockPairsFollowTheOrderOfTheExtremes)
{
    struct Case {
        const char* what;
        std::vector<int16_t> block;
        int8_t first, second;
    };
    std::vector<int16_t> spikeDown(32, 0);
    spikeDown[3] = -20000;
    spikeDown[20] = 20000;
    const std::vector<Case> cases = {
        {"falling", ramp(20000, -20000, 32), 78, -78},
        {"rising", ramp(-20000, 20000, 32), -78, 78},
        {"constant 16384", std::vector<int16_t>(32, 16384), 64, 64},
        {"minimum first", spikeDown, -78, 78},
        {"full scale falling", ramp(32767, -32768, 32), 127, -127},
        {"full scale rising", ramp(-32768, 32767, 32), -127, 127},
    };
    for (const Case& c : cases) {
        WaveformPeaks p;
        ASSERT_TRUE(p.buildFromInt16(c.block.data(), 32, 32)) << c.what;
        ASSERT_EQ(p.blockCount(), 1u);
        EXPECT_EQ(p.peaks()[0], c.first) << c.what;
        EXPECT_EQ(p.peaks()[1], c.second) << c.what;

        // The same values as floats give the same bytes.
        const std::vector<float> f = asFloat(c.block);
        WaveformPeaks q;
        ASSERT_TRUE(q.buildFromFloat(f.data(), 32, 32)) << c.what;
        EXPECT_EQ(q.peaks()[0], c.first) << c.what << " float";
        EXPECT_EQ(q.peaks()[1], c.second) << c.what << " float";
    }
}

TEST(WaveformPeaks, BlocksAreIndependentAndTheRemainderIsNotRead)
{
    std::vector<int16_t> frames;
    for (auto part : {ramp(20000, -20000, 32), std::vector<int16_t>(32, 16384), ramp(-20000, 20000, 32)})
        frames.insert(frames.end(), part.begin(), part.end());
    frames.insert(frames.end(), 4, 32767); // remainder: would show as 127 if it were read
    WaveformPeaks p;
    ASSERT_TRUE(p.buildFromInt16(frames.data(), frames.size(), 32));
    ASSERT_EQ(p.blockCount(), 3u);
    const int8_t want[] = {78, -78, 64, 64, -78, 78};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p.peaks()[i], want[i]) << i;
}

TEST(WaveformPeaks, RefillOnlyWithTheSameCountsAndRebuildReplaces)
{
    std::vector<int16_t> a(100, 16384), b(100, -16384), c(64, 0);
    WaveformPeaks p;
    ASSERT_TRUE(p.buildFromInt16(a.data(), 100, 32));
    EXPECT_FALSE(p.fillFromInt16(b.data(), 99, 32));
    EXPECT_FALSE(p.fillFromInt16(b.data(), 100, 16));
    EXPECT_EQ(p.peaks()[0], 64);
    EXPECT_TRUE(p.fillFromInt16(b.data(), 100, 32));
    EXPECT_EQ(p.peaks()[0], -64);

    ASSERT_TRUE(p.buildFromInt16(c.data(), 64, 32));
    EXPECT_EQ(p.sampleCount(), 64u);
    EXPECT_EQ(p.blockCount(), 2u);
    EXPECT_EQ(p.peaks()[3], 0);
}

// A block size of 0 would divide by zero: the overview stays empty and says so.
TEST(WaveformPeaks, BlockSizeZeroBuildsNothing)
{
    std::vector<int16_t> a(100, 1);
    WaveformPeaks p;
    ASSERT_TRUE(p.buildFromInt16(a.data(), 100, 32));
    EXPECT_FALSE(p.buildFromInt16(a.data(), 100, 0));
    EXPECT_EQ(p.sampleCount(), 0u);
    EXPECT_EQ(p.blockCount(), 0u);
    EXPECT_EQ(p.peaks(), nullptr);
    EXPECT_FALSE(p.fillFromInt16(a.data(), 100, 0));
}

// Past 2^24 frames the single-precision division can round up; the blocks must still end
// inside the frames (the sanitizer sees any read past them).
TEST(WaveformPeaks, RoundedUpBlockCountNeverReachesPastTheFrames)
{
    const uint64_t count = (uint64_t(1) << 24) + 3; // float(count) rounds up to 2^24 + 4
    std::vector<int16_t> frames(count, 100);
    WaveformPeaks p;
    ASSERT_TRUE(p.buildFromInt16(frames.data(), count, 1));
    EXPECT_LE(uint64_t(p.blockCount()), count);
    EXPECT_EQ(uint64_t(p.blockSize()) * p.blockCount() + p.remainder(), count);
}
