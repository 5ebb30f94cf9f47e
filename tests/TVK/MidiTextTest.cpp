// MIDI message text and value conversions.
#include <TVK/MidiText.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The buffer starts full of 'x' and the returned string ends at the first zero byte, so the call
// must terminate the buffer whatever the status. Marks that remain in the result show which bytes
// were not written.
std::string describe(unsigned char status, unsigned char d1, unsigned char d2, bool zeroBased = false)
{
    const unsigned char message[3] = {status, d1, d2};
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    midiMessageToText(buffer, sizeof buffer, message, zeroBased);
    return std::string(buffer);
}

TEST(MidiTextMessage, ChannelMessages)
{
    struct Case {
        unsigned char status, d1, d2;
        bool zeroBased;
        const char* expected;
    };
    // The low nibble of the status is the channel, counted from 1 unless zeroBased is set: 0x91
    // prints 2 or 1. Pitch bend joins two 7-bit halves, high one second, and subtracts 8192: 0x40
    // * 128 + 0 gives 0, and 0x7F with 0x7F gives 16383 - 8192 = 8191.
    const Case cases[] = {
        {0x91, 0x3C, 0x64, false, "Chn:  2 Note On ( 60): 100"},
        {0x91, 0x3C, 0x64, true, "Chn:  1 Note On ( 60): 100"},
        {0x90, 0xBC, 0xE4, false, "Chn:  1 Note On ( 60): 100"}, // data bytes lose their top bit
        {0x90, 0x3C, 0x00, false, "Chn:  1 Note Off( 60):   0"},
        {0x90, 0x3C, 0x80, false, "Chn:  1 Note Off( 60):   0"}, // 7-bit velocity 0
        {0x8F, 0x01, 0x7F, false, "Chn: 16 Note Off(  1): 127"},
        {0xA2, 0x40, 0x05, false, "Chn:  3 Aftertouch( 64):   5"},
        {0xB0, 0x07, 0x64, false, "Chn:  1 CC(  7): 100"},
        {0xC9, 0x05, 0x00, true, "Chn:  9 Program(  5)"},
        {0xD0, 0x33, 0x00, false, "Chn:  1 Channel Pressure:  51"},
        {0xE0, 0x00, 0x40, false, "Chn:  1 Pitch Bend:    0"},
        {0xE0, 0x7F, 0x7F, false, "Chn:  1 Pitch Bend: 8191"},
        {0xE0, 0x00, 0x00, false, "Chn:  1 Pitch Bend: -8192"},
        {0x3C, 0x64, 0x00, false, "????"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(c.status, c.d1, c.d2, c.zeroBased), c.expected) << std::hex << int(c.status);
}

TEST(MidiTextMessage, SystemMessages)
{
    EXPECT_EQ(describe(0xF1, 0x05, 0), "MTC Qtr Frame:   5");
    EXPECT_EQ(describe(0xF2, 0x7F, 0x7F), "Song Position Ptr: 16383");
    // Unlike note data, these bytes keep their top bit: 0xFF << 7 | 0xFF is 0x7FFF, which is
    // 32767.
    EXPECT_EQ(describe(0xF2, 0xFF, 0xFF), "Song Position Ptr: 32767");
    EXPECT_EQ(describe(0xF3, 0x0A, 0), "Song Select:  10");
    const std::pair<unsigned char, const char*> bare[] = {
        {0xF6, "Tune Request"}, {0xF8, "Clock"}, {0xFA, "Start"}, {0xFB, "Continue"},
        {0xFC, "Stop"},         {0xFE, "Active Sense"}, {0xFF, "Reset"},
    };
    for (const auto& [status, text] : bare)
        EXPECT_EQ(describe(status, 0x12, 0x34), text) << std::hex << int(status);

    // No line for these: only the last byte of the buffer changes.
    for (unsigned char status : {0xF0, 0xF4, 0xF5, 0xF7, 0xF9, 0xFD})
        EXPECT_EQ(describe(status, 1, 2), std::string(31, 'x')) << std::hex << int(status);
}

TEST(MidiTextMessage, SmallOrMissingBufferIsLeftAlone)
{
    const unsigned char message[3] = {0x91, 0x3C, 0x64};
    // The text for this message has only 26 characters and would fit in 31 bytes. The refusal
    // therefore goes by the buffer size, not by the length of the text.
    char buffer[31];
    std::memset(buffer, 'x', sizeof buffer);
    midiMessageToText(buffer, sizeof buffer, message, false);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(31, 'x'));
    midiMessageToText(nullptr, 64, message, false);
}

TEST(MidiTextValues, SplitAndCombine14Bit)
{
    std::uint8_t low = 0xAA, high = 0xAA;
    splitMIDI14(0x3FFF, &low, &high);
    EXPECT_EQ(low, 127);
    EXPECT_EQ(high, 127);
    // Bit 14 lies above both 7-bit halves and is dropped, so 0x4000 splits like 0.
    splitMIDI14(0x4000, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    splitMIDI14(0x2001, &low, &high);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 64);
    EXPECT_EQ(combineMIDI14(low, high), 0x2001);
    EXPECT_EQ(combineMIDI14(0xFF, 0xFF), 0x7FFF); // whole bytes, not 7-bit ones
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(MidiTextValues, FloatTo7BitWrapsInsteadOfClamping)
{
    struct Case {
        double x;
        int expected;
    };
    // The finite rows follow floor(127 * x + 0.5) mod 128, with a result that is never negative.
    // 3.0 gives 381, and 381 - 256 = 125; -0.005 gives floor(-0.135) = -1, which wraps to 127.
    const Case cases[] = {
        {0.0, 0}, {0.5, 64}, {1.0, 127}, {128.0 / 127.0, 0}, {-0.005, 127}, {3.0, 125}, {-3.0, 3},
        // Non-finite and huge values are defined too.
        {kNaN, 0}, {kInf, 0}, {-kInf, 0}, {1e30, 0}, {-1e30, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(floatToMIDI7(c.x), c.expected) << c.x;
        EXPECT_EQ(floatToMIDI7(float(c.x)), c.expected) << c.x << "f";
    }
    // Beyond the 32-bit integer range: floor(127 * 1.7e7 + 0.5) = 2159000000, 64 mod 128.
    EXPECT_EQ(floatToMIDI7(1.7e7), 64);
}

TEST(MidiTextValues, FloatTo14BitClamps)
{
    struct Case {
        double x;
        int expected;
    };
    // The finite rows fit 8192 + 8192 * x held to 0..16383: 0.5 gives 12288, while 1.0 would give
    // 16384 and is held one lower. NaN lands on the centre and the infinities on the ends.
    const Case cases[] = {
        {-1.0, 0}, {0.0, 8192}, {1.0, 16383}, {0.5, 12288}, {-0.5, 4096}, {-2.0, 0}, {2.0, 16383},
        {kNaN, 8192}, {kInf, 16383}, {-kInf, 0}, {1e300, 16383},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(floatToMIDI14(c.x), c.expected) << c.x;
        // Written as a negation so that NaN, for which the comparison is false, is still checked
        // as a float. 1e300 and the infinities are skipped.
        if (!(std::fabs(c.x) > 1e38)) { // no float holds the rest
            EXPECT_EQ(floatToMIDI14(float(c.x)), c.expected) << c.x << "f";
        }
    }
}

} // namespace
