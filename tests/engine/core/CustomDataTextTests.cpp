// The nested-map text that widgets keep in text blocks: exact bytes written, what
// reading merges into a map, and the texts that do not fit.
#include "CustomDataText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tessiv::Vexa;

namespace {

// The storage starts out all zero, so a test that does not set type or flags works with 0 for
// both.
struct TextBlock {
    std::vector<uint8_t> raw = std::vector<uint8_t>(kCustomDataSize, 0);
    CustomData* block() { return reinterpret_cast<CustomData*>(raw.data()); }
    std::string text() { return reinterpret_cast<const char*>(block()->payload()); }
    // The whole payload is cleared first, so what follows the new text is zero and ends it. The
    // text has to be shorter than the payload for that to hold.
    void setText(const std::string& text)
    {
        std::memset(block()->payload(), 0, kCustomDataSize - kCustomDataHeaderSize);
        std::memcpy(block()->payload(), text.data(), text.size());
    }
};

TEST(custom_data_text, ExampleMapByteForByte)
{
    const NestedMap map = {{0, {{"a", "1"}, {"b", "2"}}}, {2, {{"c", "x=y;z"}}}};
    TextBlock t;
    t.block()->type = 0x7E87;
    t.block()->flags = CDText | CDToBeSaved;
    writeNestedMap(t.block(), map);
    // A hexadecimal escape runs on over every hexadecimal digit after it, so the letters behind
    // \x01 and \x02 must not be a to f. The text is 17 bytes, which makes the block size 49.
    const std::string expected = "a=1;b=2\n\nc=x\x01y\x02z\n";
    EXPECT_EQ(t.text(), expected);
    EXPECT_EQ(t.block()->size, int32_t(expected.size() + 32));
    EXPECT_EQ(t.block()->type, 0x7E87);
    EXPECT_EQ(t.block()->flags, uint32_t(CDText | CDToBeSaved));

    NestedMap back;
    readNestedMap(t.block(), back, false);
    EXPECT_EQ(back, map);

    NestedMap withEmpty;
    readNestedMap(t.block(), withEmpty, true);
    NestedMap expectedWithEmpty = map;
    expectedWithEmpty[1] = {};
    EXPECT_EQ(withEmpty, expectedWithEmpty);
}

TEST(custom_data_text, WritingReplacesAndLimits)
{
    TextBlock t;
    t.setText("old text that must go");
    writeNestedMap(t.block(), {});
    EXPECT_EQ(t.text(), "");
    EXPECT_EQ(t.block()->size, 32);

    // Out-of-order keys come out sorted; a line number far ahead gives empty lines.
    writeNestedMap(t.block(), {{3, {{"z", ""}, {"", "v"}}}});
    EXPECT_EQ(t.text(), "\n\n\n=v;z=\n");

    // 32,255 bytes of text fit; one more and the block is left empty.
    for (size_t textLength : {size_t(32255), size_t(32256)}) {
        const std::string value(textLength - 3, 'v'); // "k=" + value + "\n"
        writeNestedMap(t.block(), {{0, {{"k", value}}}});
        const bool fits = textLength <= 32255;
        EXPECT_EQ(t.text().size(), fits ? textLength : 0u);
        EXPECT_EQ(t.block()->size, int32_t(fits ? textLength + 32 : 32));
        // This is the byte right behind the longest text that fits, so it must be the terminator
        // in both passes.
        EXPECT_EQ(t.block()->payload()[32255], 0);
    }

    // The checked form writes what fits and otherwise keeps the text before.
    for (size_t textLength : {size_t(32255), size_t(32256)}) {
        const std::string value(textLength - 3, 'v');
        const bool fits = textLength <= 32255;
        EXPECT_EQ(writeNestedMapIfFits(t.block(), {{0, {{"k", value}}}}), fits);
        EXPECT_EQ(t.text().size(), fits ? textLength : 32255u) << "the previous text stays";
        // On the second pass the text of 32255 bytes from the first is still there, so the size
        // stays at 32256 + 32 - 1 = 32287.
        EXPECT_EQ(t.block()->size, int32_t(textLength + 32 - (fits ? 0 : 1)));
    }
    EXPECT_TRUE(writeNestedMapIfFits(t.block(), {}));
    EXPECT_EQ(t.text(), "");
    EXPECT_EQ(t.block()->size, 32);
}

TEST(custom_data_text, ReadingTable)
{
    const NestedMap before = {{0, {{"old", "0"}}}, {1, {{"keep", "1"}}}, {7, {{"far", "7"}}}};
    struct Case {
        const char* text;
        bool keepEmptyLines;
        NestedMap expected;
    };
    const Case cases[] = {
        // Both parts of line 0 are ignored; its old inner map is still replaced.
        {"a=1=2;b", false, {{0, {}}, {1, {{"keep", "1"}}}, {7, {{"far", "7"}}}}},
        {"k=;=v", false, {{0, {{"k", ""}, {"", "v"}}}, {1, {{"keep", "1"}}}, {7, {{"far", "7"}}}}},
        {"a=1;a=2", false, {{0, {{"a", "2"}}}, {1, {{"keep", "1"}}}, {7, {{"far", "7"}}}}},
        {"a=1\r\nb=2", false, {{0, {{"a", "1"}}}, {1, {{"b", "2"}}}, {7, {{"far", "7"}}}}},
        {"a=1\r\rb=2", false, {{0, {{"a", "1"}}}, {1, {{"keep", "1"}}}, {2, {{"b", "2"}}}, {7, {{"far", "7"}}}}},
        {"a=1\r\rb=2", true, {{0, {{"a", "1"}}}, {1, {}}, {2, {{"b", "2"}}}, {7, {{"far", "7"}}}}},
        {"", true, before},
    };
    for (const Case& c : cases) {
        TextBlock t;
        t.setText(c.text);
        NestedMap map = before;
        readNestedMap(t.block(), map, c.keepEmptyLines);
        EXPECT_EQ(map, c.expected) << c.text << " keep " << c.keepEmptyLines;
    }
}

TEST(custom_data_text, UnterminatedTextStopsAtTheTextArea)
{
    TextBlock t;
    // No terminator is left anywhere in the payload, so only the reader's own limit can end the
    // text.
    std::memset(t.block()->payload(), 'a', kCustomDataSize - kCustomDataHeaderSize);
    t.block()->payload()[1] = '=';
    NestedMap map;
    readNestedMap(t.block(), map, false);
    ASSERT_EQ(map.size(), 1u);
    // The value starts at byte 2, after "a=", and the last byte of the text area is not read as
    // text, hence the area less 1 and less 2.
    EXPECT_EQ(map[0]["a"].size(), kNestedMapTextArea - 1 - 2);
}

} // namespace
