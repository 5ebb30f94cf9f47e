/*
 * Pins the shared FM lookup tables to known values: a falling log-sine quarter wave, a falling
 * exponent curve and eight rows of 1024 waveform entries. The tests call OPLX_buildTables before
 * they read the global tables. The last one also computes them into local arrays and compares byte
 * by byte.
 */
#include "FMTables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(FMTables, LogSinAndExpEntries)
{
    OPLX_buildTables();
    EXPECT_EQ(OPLX_logSinTable[0], 2137);
    EXPECT_EQ(OPLX_logSinTable[1], 1731);
    EXPECT_EQ(OPLX_logSinTable[128], 127);
    for (int i = 248; i < 256; ++i)
        EXPECT_EQ(OPLX_logSinTable[i], 0) << i;
    EXPECT_EQ(OPLX_expTable[0], 1018);
    EXPECT_EQ(OPLX_expTable[1], 1013);
    EXPECT_EQ(OPLX_expTable[128], 420);
    EXPECT_EQ(OPLX_expTable[255], 0);
    // The log-sine may repeat a value, as its last eight entries are all 0, but the exponent table
    // must fall at each step.
    for (int i = 1; i < 256; ++i) {
        EXPECT_LE(OPLX_logSinTable[i], OPLX_logSinTable[i - 1]) << i;
        EXPECT_LT(OPLX_expTable[i], OPLX_expTable[i - 1]) << i;
    }
}

TEST(FMTables, WaveformRows)
{
    OPLX_buildTables();
    const int L0 = 2137, L1 = 1731, L128 = 127;
    struct Case {
        int row, phase;
        unsigned expected;
    };
    // Bit 15 marks the negative half and the low bits hold an attenuation: 0x8859 is 0x8000 |
    // 2137. Row 4 doubles the phase, so 64 reads entry 128 and 255 mirrors to entry 1. Row 7 is
    // linear, 8 per phase step: 767 gives (1023 - 767) x 8 = 2048.
    const Case cases[] = {
        {0, 0, 2137},       {0, 255, 0},         {0, 256, 0},       {0, 511, 2137},
        {0, 512, 0x8859},   {0, 767, 0x8000},    {0, 1023, 0x8859}, {1, 0, 2137},
        {1, 256, 0},        {2, 512, 2137},      {2, 768, 0},       {3, 1, L1},
        {3, 256, 0x0C00},   {3, 512, L0},        {4, 0, L0},        {4, 64, L128},
        {4, 255, L1},       {4, 256, 0x8000 | L0}, {4, 512, 0x0C00}, {5, 256, L0},
        {5, 768, 0x0C00},   {7, 1, 8},           {7, 256, 2048},    {7, 512, 0x8000 | 4088},
        {7, 1023, 0x8000},  {7, 767, 0x8000 | 2048},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OPLX_waveTable[c.row][c.phase], c.expected) << "row " << c.row << " phase " << c.phase;
    for (int p = 512; p < 1024; ++p)
        EXPECT_EQ(OPLX_waveTable[1][p], 0x0C00) << p;
    for (int p = 0; p < 1024; ++p)
        EXPECT_EQ(OPLX_waveTable[6][p], p < 512 ? 0 : 0x8000) << p;
}

TEST(FMTables, SecondBuildGivesTheSameEntries)
{
    OPLX_buildTables();
    int32_t logSin[256], exp[256];
    uint16_t wave[8][1024];
    // The 0x55 fill makes an entry that OPLX_computeTables leaves unwritten show up as a
    // difference.
    std::memset(logSin, 0x55, sizeof logSin);
    std::memset(exp, 0x55, sizeof exp);
    std::memset(wave, 0x55, sizeof wave);
    OPLX_computeTables(logSin, exp, wave);
    OPLX_buildTables();
    EXPECT_EQ(std::memcmp(logSin, OPLX_logSinTable, sizeof logSin), 0);
    EXPECT_EQ(std::memcmp(exp, OPLX_expTable, sizeof exp), 0);
    EXPECT_EQ(std::memcmp(wave, OPLX_waveTable, sizeof wave), 0);
    for (int row = 0; row < 8; ++row)
        for (int p = 0; p < 1024; p += 37)
            EXPECT_EQ(OPLX_waveEntry(row, p), OPLX_waveTable[row][p]);
}

} // namespace
