// Conversions into UTF-8 and encoding detection.
#include <TVK/Strings.h>

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace {

// Builds text from byte values, so the tests can write bytes above 0x7F without casts. A 0 is
// appended like any other byte and does not end the text.
vktstring bytes(std::initializer_list<int> list)
{
    vktstring out;
    for (int b : list)
        out += char(b);
    return out;
}

// Each byte is taken as the code point of the same number: 0xE9 is U+00E9, in UTF-8 C3 A9. So 0x80
// becomes U+0080, C2 80, and not the euro sign that code page 1252 has there. Bytes below 0x80
// pass through unchanged.
TEST(TextEncodingConvert, WindowsLatinBytesBecomeTwoByteUtf8)
{
    EXPECT_EQ(VKTSConv(bytes({0xE9}), UE_WINDOWS_LATIN), bytes({0xC3, 0xA9}));
    EXPECT_EQ(VKTSConv(bytes({0x80}), UE_WINDOWS_LATIN), bytes({0xC2, 0x80}));
    EXPECT_EQ(VKTSConv(bytes({'c', 'a', 'f', 0xE9, 0xFF}), UE_WINDOWS_LATIN),
              bytes({'c', 'a', 'f', 0xC3, 0xA9, 0xC3, 0xBF}));
    EXPECT_EQ(VKTSConv("plain 7-bit text", UE_WINDOWS_LATIN), "plain 7-bit text");
}

TEST(TextEncodingConvert, OemLowAndSevenBitBytes)
{
    // In this encoding low control bytes stand for the picture symbols of code page 437, here a
    // face and a triangle. The bytes 0x00 and 0x7F are exceptions and are copied as they are.
    EXPECT_EQ(VKTSConv(bytes({0x01}), UE_OEM), "\u263A");
    EXPECT_EQ(VKTSConv(bytes({0x1F}), UE_OEM), "\u25BC");
    EXPECT_EQ(VKTSConv(bytes({0x82}), UE_OEM), "\u00E9");
    EXPECT_EQ(VKTSConv(bytes({'A', 0x7F, 0x00, 'B'}), UE_OEM), bytes({'A', 0x7F, 0x00, 'B'}));
}

// The whole upper half against the C library's own code page 437 converter.
TEST(TextEncodingConvert, OemUpperHalfMatchesCodePage437)
{
    iconv_t cd = iconv_open("UTF-8", "IBM437");
    // iconv_open reports failure with the value -1, not with null. Systems without this converter
    // skip the test.
    if (cd == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "no IBM437 converter installed";
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in[1] = {char(b)};
        char out[8] = {};
        // iconv advances the pointers and lowers the counts it is given, so each byte needs fresh
        // ones. What it wrote is then the buffer size less the room left over.
        char* inPtr = in;
        char* outPtr = out;
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), size_t(-1)) << b;
        EXPECT_EQ(VKTSConv(bytes({b}), UE_OEM), vktstring(out, sizeof out - outLeft)) << std::hex << b;
    }
    iconv_close(cd);
}

TEST(TextEncodingConvert, OtherIdsCopyAndEmptyInputs)
{
    // The bytes start with a UTF-16LE mark and contain a zero. These ids neither strip the mark
    // nor convert nor stop at the zero.
    const vktstring raw = bytes({0xFF, 0xFE, 'A', 0, 0xE9});
    for (TextEncoding id : {UE_UTF8, UE_UTF16LE, UE_ASCII, UE_UNKNOWN_8BIT})
        EXPECT_EQ(VKTSConv(raw, id), raw) << id;
    // The form with a length reads past null bytes, and with length 0 it accepts a null pointer. A
    // null C string also gives empty text.
    EXPECT_EQ(VKTSConv(raw.size(), raw.data(), UE_UTF8), raw);
    EXPECT_EQ(VKTSConv(0, nullptr, UE_WINDOWS_LATIN), "");
    EXPECT_EQ(VKTSConv(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(VKTSConv("abc\xE9", UE_WINDOWS_LATIN), "abc\xC3\xA9");
    EXPECT_EQ(VKTSConvToUTF8("x"), "x");
}

TEST(TextEncodingConvert, CrudeUtf16)
{
    struct Case {
        std::u16string text;
        vktstring expected;
    };
    // The first literal is split before "B" because B is a hex digit and would be drawn into the
    // escape. A low surrogate on its own is encoded like any other unit, in three bytes. The third
    // case covers the limits between lengths: 0x7F takes one byte, 0x80 to 0x7FF two, and 0x800
    // upwards three.
    const Case cases[] = {
        {u"A\xD83D\xDE00" u"B", "A"}, // a high surrogate ends the text
        {std::u16string(1, char16_t(0xDC00)), bytes({0xED, 0xB0, 0x80})},
        {u"\x7F\x80\x7FF\x800\xFFFF", bytes({0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF})},
        {u"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VKTSConvCrudeUTF16_TO_UTF8(c.text), c.expected);
        // The pointer form reads up to the terminating zero, and no case has a zero inside its
        // text, so both forms must agree.
        EXPECT_EQ(VKTSConvCrudeUTF16_TO_UTF8(c.text.c_str()), c.expected);
    }
    EXPECT_EQ(VKTSConvCrudeUTF16_TO_UTF8(static_cast<const char16_t*>(nullptr)), "");

    // 32-bit units are cut to 16 bits first.
    const wchar_t wide[] = {L'A', wchar_t(0x1F600), wchar_t(0x10042), 0};
    // 0x1F600 loses its upper bits and becomes U+F600, and 0x10042 becomes 0x42, the letter B.
    // This relies on a wchar_t of 32 bits.
    EXPECT_EQ(VKTSConvCrudeUTF32_TO_UTF8(wide), "A\uF600B");
}

TEST(TextEncodingNames, IndexedByLowFourBits)
{
    // The position in this table is the numeric id. The last two places have no name and give an
    // empty text, not null.
    const char* expected[16] = {"UTF8", "UTF16BE", "UTF16LE", "UTF32BE", "UTF32LE", "UTF7", "UTF1",
                                "UTF_EBCDIC", "SCSU", "BOCU1", "UNKNOWN_8BIT", "ASCII",
                                "WINDOWS_LATIN/CP_ACP", "OEM", "", ""};
    for (int id = 0; id < 16; ++id)
        EXPECT_STREQ(textEncodingName(id), expected[id]) << id;
    // 18 has the low four bits 2, the same as UE_UTF16LE; -1 has all four set and so lands on the
    // empty place 15.
    EXPECT_STREQ(textEncodingName(16 + UE_UTF16LE), "UTF16LE");
    EXPECT_STREQ(textEncodingName(-1), "");
}

TEST(TextEncodingDetect, ByteOrderMarksInTableOrder)
{
    struct Case {
        vktstring head;
        TextEncoding id;
        int mark;
    };
    // The first matching row decides. FF FE 00 00 could also be a UTF-32LE mark, but its first two
    // bytes already match UTF-16LE, so the reported mark length is 2.
    const Case cases[] = {
        {bytes({0xEF, 0xBB, 0xBF}), UE_UTF8, 3},
        {bytes({0xFE, 0xFF}), UE_UTF16BE, 2},
        {bytes({0xFF, 0xFE, 0x00, 0x00}), UE_UTF16LE, 2}, // the shorter row comes first
        {bytes({0x00, 0x00, 0xFE, 0xFF}), UE_UTF32BE, 4},
        {bytes({0x2B, 0x2F, 0x76}), UE_UTF7, 3},
        {bytes({0xF7, 0x64, 0x4C}), UE_UTF1, 3},
        {bytes({0xDD, 0x73, 0x66, 0x73}), UE_UTF_EBCDIC, 4},
        {bytes({0x0E, 0xFE, 0xFF}), UE_SCSU, 3},
        {bytes({0xFB, 0xEE, 0x28}), UE_BOCU1, 3},
    };
    for (const Case& c : cases) {
        // The padding takes the data past four bytes, since detectTextEncoding does not look for a
        // mark in a text of four bytes or fewer.
        const vktstring data = c.head + "AAAA";
        int mark = -1;
        vktstring report;
        EXPECT_EQ(detectTextEncoding(data.data(), data.size(), &mark, &report), c.id) << c.id;
        EXPECT_EQ(mark, c.mark) << c.id;
        // A mark settles the encoding at once, so no line about guessing is added to the report.
        EXPECT_EQ(report, "") << c.id;

        TextEncoding id = UE_OEM;
        mark = -1;
        // This function is given no length, so the buffer must be long enough for the longest
        // mark, four bytes in these cases.
        EXPECT_TRUE(detectByteOrderMark(data.data(), &id, &mark));
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(mark, c.mark);
    }
}

TEST(TextEncodingDetect, HeuristicsWithoutMark)
{
    struct Case {
        vktstring data;
        TextEncoding id;
        vktstring report;
    };
    // The report names the offset and the value of the first byte above 0x7F, so "caf" and 0xE9
    // give offset 3 and 233. A lead byte followed directly by a continuation byte means UTF-8. In
    // C3 'x' 80 BF the lead is followed by a letter, and the later continuation bytes don't make
    // up for it.
    const Case cases[] = {
        {"", UE_ASCII, ""},
        {"plain text\n", UE_ASCII, ""},
        {bytes({'c', 'a', 'f', 0xE9}), UE_WINDOWS_LATIN,
         "Binary detected! off:3 = 233 Exhausted heuristics! Will use WINDOWS LATIN encoding!\n"},
        // Four bytes are never taken for a mark; EF BB is a lead and a continuation byte.
        {bytes({0xEF, 0xBB, 0xBF, 0x41}), UE_UTF8, "Binary detected! off:0 = 239 brute force detected UTF-8!\n"},
        {bytes({'c', 'a', 'f', 0xC3, 0xA9, '!'}), UE_UTF8, "Binary detected! off:3 = 195 brute force detected UTF-8!\n"},
        {bytes({0xC3, 'x', 0x80, 0xBF}), UE_WINDOWS_LATIN,
         "Binary detected! off:0 = 195 Exhausted heuristics! Will use WINDOWS LATIN encoding!\n"},
    };
    for (const Case& c : cases) {
        int mark = -1;
        vktstring report;
        EXPECT_EQ(detectTextEncoding(c.data.data(), c.data.size(), &mark, &report), c.id)
            << testing::PrintToString(c.data);
        // Without a mark the length is set to 0, so a caller can skip that many bytes without
        // asking first.
        EXPECT_EQ(mark, 0);
        EXPECT_EQ(report, c.report);

        // The report is optional, and leaving it out must not change the answer.
        EXPECT_EQ(detectTextEncoding(c.data.data(), c.data.size(), &mark, nullptr), c.id);
    }

    // The report is appended to, not replaced.
    vktstring report = "before: ";
    int mark = 0;
    const vktstring latin = bytes({0xE9});
    detectTextEncoding(latin.data(), latin.size(), &mark, &report);
    EXPECT_EQ(report.rfind("before: Binary detected! off:0 = 233", 0), 0u) << report;
}

// detectByteOrderMark writes its outputs on success only, whereas detectTextEncoding sets the mark
// length to 0 when there is none.
TEST(TextEncodingDetect, NoMarkLeavesOutputsAlone)
{
    TextEncoding id = UE_OEM;
    int mark = 42;
    EXPECT_FALSE(detectByteOrderMark("abcd", &id, &mark));
    EXPECT_EQ(id, UE_OEM);
    EXPECT_EQ(mark, 42);
}

TEST(TextEncodingDetect, FileMark)
{
    const std::string dir = tessiv::test::testDir();
    // The first two files begin with the same mark. Four bytes are enough to recognise it, but the
    // file with three is refused.
    ASSERT_TRUE(tessiv::test::writeWholeFile(dir + "/be.txt", bytes({0xFE, 0xFF, 0x00, 0x41})));
    ASSERT_TRUE(tessiv::test::writeWholeFile(dir + "/short.txt", bytes({0xFE, 0xFF, 0x00})));
    ASSERT_TRUE(tessiv::test::writeWholeFile(dir + "/plain.txt", "plain"));

    TextEncoding id = UE_OEM;
    int mark = 0;
    EXPECT_TRUE(detectFileByteOrderMark(dir + "/be.txt", &id, &mark));
    EXPECT_EQ(id, UE_UTF16BE);
    EXPECT_EQ(mark, 2);

    // Set back once, so that the last check covers all four failing calls together: none of them
    // may write the id.
    id = UE_OEM;
    EXPECT_FALSE(detectFileByteOrderMark(dir + "/short.txt", &id, &mark));
    EXPECT_FALSE(detectFileByteOrderMark(dir + "/plain.txt", &id, &mark));
    EXPECT_FALSE(detectFileByteOrderMark(dir + "/missing.txt", &id, &mark));
    EXPECT_FALSE(detectFileByteOrderMark(dir, &id, &mark)); // a folder has no bytes to read
    EXPECT_EQ(id, UE_OEM);
}

} // namespace
