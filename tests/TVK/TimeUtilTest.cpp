/*
 * Checks the small helpers for random numbers, byte order, clocks, size bounds and process limits
 * against exact values or narrow ranges. The random tests depend on all draws coming from the
 * single std::rand sequence, so each one reseeds before it compares. What changes the whole
 * process runs in an exit-test child, which reports its result as exit code 0 or 1.
 */
#include <TVK/TimeUtil.h>

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

TEST(Random, SeededSequenceRepeatsAndCoversTheRange)
{
    seedRandom(1234);
    std::vector<double> unit, bipolar;
    for (int i = 0; i < 2000; ++i) {
        unit.push_back(randomUnit());
        bipolar.push_back(randomBipolar());
    }
    const auto [uMin, uMax] = std::minmax_element(unit.begin(), unit.end());
    const auto [bMin, bMax] = std::minmax_element(bipolar.begin(), bipolar.end());
    EXPECT_GE(*uMin, 0.0);
    EXPECT_LE(*uMax, 1.0);
    // The chance that 2000 uniform draws all miss the lowest hundredth is 0.99^2000, about 2e-9.
    // The bipolar limits of 0.98 leave the same one percent, 0.02 out of a width of 2.
    EXPECT_LT(*uMin, 0.01);
    EXPECT_GT(*uMax, 0.99);
    EXPECT_GE(*bMin, -1.0);
    EXPECT_LE(*bMax, 1.0);
    EXPECT_LT(*bMin, -0.98);
    EXPECT_GT(*bMax, 0.98);

    seedRandom(1234);
    EXPECT_EQ(randomUnit(), unit[0]);
    EXPECT_EQ(randomBipolar(), bipolar[0]);
    // The replay keeps the recorded order, unit then bipolar, because both draw from one sequence.
    // The float versions take the second pair, so each must use up one draw just as the double
    // versions do.
    EXPECT_EQ(randomUnitFloat(), static_cast<float>(unit[1]));
    EXPECT_EQ(randomBipolarFloat(), static_cast<float>(bipolar[1]));

    // The one process-wide generator of the C library.
    seedRandom(7);
    const int r = std::rand();
    seedRandom(7);
    // Scaling by 2147483647, glibc's RAND_MAX, must give the integer back exactly, so one unit
    // draw is one rand() result divided by that maximum.
    EXPECT_EQ(randomUnit() * 2147483647.0, static_cast<double>(r));
}

// Disabling is for the life of the process, so it runs in a child.
TEST(RandomDeathTest, DisabledGivesZeroWithoutUsingTheGenerator)
{
    auto child = [] {
        seedRandom(99);
        const int expected = std::rand();
        seedRandom(99);
        // Switching off on another thread, joined before the draws, shows that the setting holds
        // for the process and not just for the calling thread.
        std::thread(disableRandomness).join();
        bool zeros = randomUnit() == 0.0 && randomBipolar() == 0.0 && randomUnitFloat() == 0.0f &&
                     randomBipolarFloat() == 0.0f;
        // After seed 99 the first rand() still equals the expected value, so the four zero draws
        // consumed nothing.
        std::exit(zeros && std::rand() == expected ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(Numbers, CompressedSizeBound)
{
    // The bounds follow n + n/4096 + n/16384 + 11 in whole division: 16384 gives 16384 + 4 + 1 +
    // 11 = 16400. The last case needs 64-bit arithmetic.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 11}, {4096, 4108}, {16384, 16400}, {1u << 20, (1u << 20) + 256 + 64 + 11}, {UINT64_C(1) << 40, (UINT64_C(1) << 40) + (UINT64_C(1) << 28) + (UINT64_C(1) << 26) + 11}};
    for (const auto& [n, bound] : cases)
        EXPECT_EQ(compressedSizeBound(n), bound) << n;
}

TEST(Bytes, SwapsReachTheLastWordAndNoFurther)
{
    std::uint16_t w16[] = {0x1234, 0xABCD, 0x00FF, 0x5555};
    // The count is in words, not bytes, so three of the four values swap and 0x5555 stays. A count
    // of 0 changes nothing.
    swapBytes16(w16, 3);
    EXPECT_EQ(w16[0], 0x3412);
    EXPECT_EQ(w16[1], 0xCDAB);
    EXPECT_EQ(w16[2], 0xFF00);
    EXPECT_EQ(w16[3], 0x5555);
    swapBytes16(w16, 0);
    EXPECT_EQ(w16[0], 0x3412);

    alignas(4) std::uint8_t bytes[12] = {0x11, 0x22, 0x33, 0x44, 1, 2, 3, 4, 9, 8, 7, 6};
    std::uint32_t words[3];
    std::memcpy(words, bytes, sizeof bytes);
    swapBytes32(words, 2);
    std::memcpy(bytes, words, sizeof bytes);
    const std::uint8_t expected[12] = {0x44, 0x33, 0x22, 0x11, 4, 3, 2, 1, 9, 8, 7, 6};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
}

TEST(Bytes, ReverseBits)
{
    const std::pair<int, int> cases[] = {{0x01, 0x80}, {0x80, 0x01}, {0x0F, 0xF0}, {0x12, 0x48}, {0x00, 0x00}, {0xFF, 0xFF}, {0xA5, 0xA5}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(reverseBits8(static_cast<std::uint8_t>(in)), out) << in;
    // Reversing twice must restore the value for each of the 256 bytes.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(reverseBits8(reverseBits8(static_cast<std::uint8_t>(i))), i);
}

TEST(SystemChecks, MathAssessmentAndEndianness)
{
    EXPECT_TRUE(runMathAssessment());
    EXPECT_TRUE(isLittleEndian());

    logEndianness(); // no log open: nothing happens
    tessiv::test::LogCapture log;
    logEndianness();
    EXPECT_EQ(log.messages(), std::vector<std::string>{"System: Little Endian"});
}

TEST(Clocks, AgreeWithEachOther)
{
    // Each reading lies between two wall-clock readings taken around it, however long
    // a busy machine keeps the thread off the processor in between.
    double stored = -1;
    const double before = getWallClockSeconds();
    // The reading is both returned and written to the argument; the start value of -1 would show a
    // missing write.
    const double seconds = getTimeSeconds(stored);
    const double milliseconds = getTimeMilliseconds();
    const double after = getWallClockSeconds();
    EXPECT_EQ(seconds, stored);
    EXPECT_GE(seconds, before - 1e-3);
    EXPECT_LE(seconds, milliseconds / 1000.0 + 1e-3);
    EXPECT_LE(milliseconds / 1000.0, after + 1e-3);

    const double steadyBefore = getSteadyClockSeconds();
    EXPECT_EQ(sleepMilliseconds(20), 0);
    // One millisecond less than the requested 20 allows for timer rounding.
    EXPECT_GE(getSteadyClockSeconds() - steadyBefore, 0.019);
}

// The limit is the process's own, so each case runs in a child.
TEST(FileLimitsDeathTest, SoftLimitRisesToWhatTheHardLimitAllows)
{
    rlimit current;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &current), 0);
    // The target is the smaller of the hard limit and 524288: a hard limit of 4096 gives 4096, an
    // unlimited one 524288.
    const rlim_t expected = current.rlim_max == RLIM_INFINITY || current.rlim_max > 524288 ? 524288 : current.rlim_max;
    auto child = [&] {
        rlimit low = current;
        // Lowering the soft limit first makes the rise visible even if the parent process already
        // runs at the target.
        low.rlim_cur = 256;
        setrlimit(RLIMIT_NOFILE, &low);
        SetFileLimits();
        rlimit after;
        getrlimit(RLIMIT_NOFILE, &after);
        std::exit(after.rlim_cur == expected && after.rlim_max == current.rlim_max ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

} // namespace
