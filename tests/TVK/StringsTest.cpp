// Text tools and number text.
#include <TVK/Strings.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

namespace {

using Lines = std::vector<vktstring>;

// Both overloads, one filling strings and one filling views, have to agree. Every separator found
// ends a segment, so n separators give n + 1 segments: "a,,b," holds three commas and yields four,
// the last one empty.
TEST(StringsSplit, SegmentsIncludingEmptyOnes)
{
    struct Case {
        const char* text;
        const char* separator;
        Lines expected;
    };
    const Case cases[] = {
        {"a,,b,", ",", {"a", "", "b", ""}},
        {"abc", ",", {"abc"}},
        {"", ",", {""}},
        {";", ";", {"", ""}},
        {"a::b::", "::", {"a", "b", ""}},
        {"a:::b", "::", {"a", ":b"}}, // non-overlapping, left to right
        {"abc", "", {"abc"}},         // an empty separator must still end
    };
    for (const Case& c : cases) {
        Lines out;
        splitString(vktstring(c.text), vktstring(c.separator), out);
        EXPECT_EQ(out, c.expected) << '"' << c.text << "\" at \"" << c.separator << '"';

        // A string_view owns no characters, so the segments are copied into Lines for the
        // comparison while c.text, a string literal, is still there.
        std::vector<std::string_view> views;
        splitString(std::string_view(c.text), std::string_view(c.separator), views);
        EXPECT_EQ(Lines(views.begin(), views.end()), c.expected) << c.text;
    }
}

// What the list holds beforehand matters when no separator is found. An empty list receives the
// whole text, as "abc" does in the test above, while a list that already has an entry stays as it
// is. Once a separator is found, the segments go behind the existing entries.
TEST(StringsSplit, AppendsToAnExistingListWithoutClearing)
{
    Lines out{"keep"};
    splitString(vktstring("no separator"), vktstring(","), out);
    EXPECT_EQ(out, (Lines{"keep"}));

    splitString(vktstring("x,y"), vktstring(","), out);
    EXPECT_EQ(out, (Lines{"keep", "x", "y"}));
}

TEST(StringsSplit, WideTextFollowsTheSameRule)
{
    std::vector<std::wstring> out;
    splitString(std::wstring(L"a,,b,"), std::wstring(L","), out);
    EXPECT_EQ(out, (std::vector<std::wstring>{L"a", L"", L"b", L""}));
}

TEST(StringsReplace, NonOverlappingAndInPlace)
{
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    };
    // In "aaa" the search for "aa" consumes the first two characters and goes on behind them, so
    // one "a" is left over and the result is "ba". An empty search text matches nothing and leaves
    // the text unchanged.
    const Case cases[] = {
        {"aaa", "aa", "b", "ba"},
        {"abc", "x", "y", "abc"},
        {"aa", "aa", "", ""},
        {"a.b.c", ".", "::", "a::b::c"},
        {"aXa", "a", "aa", "aaXaa"}, // replaced text is not searched again
        {"abc", "", "z", "abc"},
    };
    for (const Case& c : cases) {
        // The old content of the output must not show up in the result, even when nothing is
        // replaced.
        vktstring out = "junk";
        replaceAll(c.text, out, c.from, c.to);
        EXPECT_EQ(out, c.expected) << c.text;

        // Input and output are one object here, so the function may not clear or overwrite the
        // output while it still needs to read the input.
        vktstring same = c.text;
        replaceAll(same, same, c.from, c.to);
        EXPECT_EQ(same, c.expected) << c.text << " in place";
    }

    std::wstring wide = L"C:\\a\\b";
    replaceAll(wide, wide, std::wstring(L"\\"), std::wstring(L"/"));
    EXPECT_EQ(wide, L"C:/a/b");
}

// The "&" that an escape itself brings in must not be escaped again: "x<y" becomes "x&lt;y", not
// "x&amp;lt;y". An "&" already in the input is escaped whatever follows it, so "&lt;" turns into
// "&amp;lt;".
TEST(StringsEscape, EscapesEachCharacterOnce)
{
    EXPECT_EQ(escapeXML("x<y"), "x&lt;y");
    EXPECT_EQ(escapeXML("&lt;"), "&amp;lt;");
    EXPECT_EQ(escapeXML("<a b='1' c=\"&\">"), "&lt;a b=&apos;1&apos; c=&quot;&amp;&quot;&gt;");
}

// Unlike splitString, splitLines replaces the list, and a line end closes a line without opening
// another: "a\n\n" gives "a" and one empty line, not two. "\r\n" counts as one line end, "\r\r" as
// two. The result is false when there was text but skipping left no line; an empty text gives no
// lines and still returns true.
TEST(StringsLines, LineEndsAndEmptyLines)
{
    struct Case {
        // A string rather than a plain pointer, because some cases hold a null byte that would cut
        // a C string short.
        vktstring text;
        bool skipEmpty;
        Lines expected;
        bool result;
    };
    const Case cases[] = {
        {"", false, {}, true},
        {"a\nb", false, {"a", "b"}, true},
        {"a\n\n", false, {"a", ""}, true},
        {"a\n\n", true, {"a"}, true},
        {"a\rb", false, {"a", "b"}, true},
        {"a\r\n", false, {"a"}, true},
        {"x\r\ry", false, {"x", "", "y"}, true},
        {"x\r\ry", true, {"x", "y"}, true},
        {"x\r\n\r\ny", false, {"x", "", "y"}, true},
        {"x\ry", true, {"x", "y"}, true},
        {vktstring("ab\0", 3), false, {"ab"}, true}, // a trailing terminator is no content
        {vktstring("a\0b", 3), false, {vktstring("a\0b", 3)}, true},
        {"\n\n", true, {}, false},
    };
    for (const Case& c : cases) {
        // The stale entry has to be gone afterwards, also in the cases that produce no lines at
        // all.
        Lines out{"stale"};
        EXPECT_EQ(splitLines(c.text, out, c.skipEmpty), c.result) << testing::PrintToString(c.text);
        EXPECT_EQ(out, c.expected) << testing::PrintToString(c.text) << " skip " << c.skipEmpty;
    }
}

// Every "\r" and "\n" is dropped wherever it stands, and nothing is put in its place, so "a\rb"
// closes up to "ab".
TEST(StringsLines, RemoveLineBreaks)
{
    vktstring text = "\r\na\rb\n\nc\r";
    removeLineBreaks(text);
    EXPECT_EQ(text, "abc");
    std::wstring wide = L"a\r\nb";
    removeLineBreaks(wide);
    EXPECT_EQ(wide, L"ab");
}

TEST(StringsTrim, EachTrimRemovesOnlyItsBytes)
{
    // The byte 0xE9 is negative where plain char is signed, so a signed test such as "c <= ' '"
    // would wrongly take it for whitespace.
    const vktstring text = "\t  a b \xE9  \n";
    vktstring out;
    // The two space trims remove the space character alone and stop at a tab, whereas
    // trimWhitespace removes tabs and line ends too.
    trimLeadingSpaces("  \ta ", out);
    EXPECT_EQ(out, "\ta ");
    trimTrailingSpaces(" a\t  ", out);
    EXPECT_EQ(out, " a\t");
    trimWhitespace(text, out);
    EXPECT_EQ(out, "a b \xE9");
    // At the ends the control bytes 0x01 and 0x1F go as well as the spaces, while 0x7F and 0x80
    // count as content. The length 7 covers all the bytes of the literal.
    trimWhitespace(vktstring("\x01\x1F \x7F\x80 \x20", 7), out);
    EXPECT_EQ(out, "\x7F\x80");
    trimWhitespace(" \t\r\n ", out);
    EXPECT_EQ(out, "");
    trimTrailingSpaces("   ", out);
    EXPECT_EQ(out, "");

    // The same object as input and output.
    vktstring same = "  x  ";
    trimLeadingSpaces(same, same);
    trimTrailingSpaces(same, same);
    EXPECT_EQ(same, "x");
}

// Only ASCII letters change. C3 A9 is one UTF-8 letter, and altering either byte would turn it
// into another character or into invalid text.
TEST(StringsCase, ByteWiseAndHighBytesUntouched)
{
    vktstring text = "Abc-\xC3\xA9-XyZ";
    toUpperCase(text, text);
    EXPECT_EQ(text, "ABC-\xC3\xA9-XYZ");
    vktstring lower;
    toLowerCase(text, lower);
    EXPECT_EQ(lower, "abc-\xC3\xA9-xyz");
}

TEST(StringsCharacters, SlashesAndFileNames)
{
    vktstring out;
    toForwardSlashes("C:\\Tessiv\\a/b", out);
    EXPECT_EQ(out, "C:/Tessiv/a/b");
    // The cast selects the pointer overload. A null pointer counts as empty text, and the result
    // of the previous call is cleared from the output.
    toForwardSlashes(static_cast<const char*>(nullptr), out);
    EXPECT_EQ(out, "");
    std::wstring wide;
    toForwardSlashes(std::wstring(L"a\\b"), wide);
    EXPECT_EQ(wide, L"a/b");

    // Each forbidden character, and the space too, becomes one underscore, so the length stays the
    // same; the dot before the extension is kept.
    vktstring name = "a\\b/c*d?e>f<g|h:i j.k";
    sanitizeFileName(name);
    EXPECT_EQ(name, "a_b_c_d_e_f_g_h_i_j.k");

    // A string is cut at its first null byte: of the 7 characters "a b", null, "c d", only the
    // first three remain.
    vktstring cut("a b\0c d", 7);
    sanitizeFileName(cut);
    EXPECT_EQ(cut, "a_b");

    // The array overload works in place and stops at the terminator. The bytes behind it stay
    // untouched, so the ":" in "z:w" survives.
    char raw[] = "x:y\0z:w";
    sanitizeFileName(raw);
    EXPECT_EQ(vktstring(raw, sizeof raw - 1), vktstring("x_y\0z:w", 7));
}

// ---- Number text ----

struct ParseCase {
    // One text for parseNumberText with everything the call reports: the value, how far it read
    // and whether it set errno to ERANGE.
    const char* text;
    double value;
    // Counted from the start of the text, so leading whitespace is included: " 2" uses 2. It is 0
    // when no number is found, even if whitespace was passed over.
    int used; // characters used
    bool range;
};

void expectParse(const ParseCase& c)
{
    // A successful call need not reset errno, so an ERANGE left from an earlier case would
    // otherwise be taken for this one's.
    errno = 0;
    const char* end = nullptr;
    const double value = parseNumberText(c.text, &end);
    // Read straight after the call, before the test macros can run code that changes errno.
    const bool range = errno == ERANGE;
    // EXPECT_DOUBLE_EQ allows a few units in the last place and would accept the largest finite
    // double as infinity, so infinities need an exact comparison.
    if (std::isinf(c.value))
        EXPECT_EQ(value, c.value) << c.text;
    else
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    EXPECT_EQ(end - c.text, c.used) << c.text;
    EXPECT_EQ(range, c.range) << c.text;
}

TEST(StringsNumber, ReadsDecimalText)
{
    // A comma serves as decimal point, and "d" as exponent letter, so "2d3" is 2000. An exponent
    // without digits is not part of the number: "1e+" gives 1 and uses one character. Reading
    // stops at the first character that doesn't fit, as at the second point of "1.5e2.".
    const ParseCase cases[] = {
        {"1,5", 1.5, 3, false},
        {"1.25", 1.25, 4, false},
        {" 2", 2, 2, false},
        {"\t\n-7x", -7, 4, false},
        {"+3", 3, 2, false},
        {"5.", 5, 2, false},
        {".5", 0.5, 2, false},
        {"-,5", -0.5, 3, false},
        {".", 0, 0, false},
        {"+", 0, 0, false},
        {"  abc", 0, 0, false},
        {"", 0, 0, false},
        {"1e", 1, 1, false},
        {"1e+", 1, 1, false},
        {"2d3", 2000, 3, false},
        {"25E-1", 2.5, 5, false},
        {"1.5e2.", 150, 5, false},
    };
    for (const ParseCase& c : cases)
        expectParse(c);
}

TEST(StringsNumber, RangeErrorsGiveTheSubstitutes)
{
    // Overflow gives a fixed finite value with the sign of the number instead of infinity, and
    // underflow gives 0; both set ERANGE. An exponent too large for 32 bits counts as overflow
    // even when the mantissa is zero.
    const ParseCase cases[] = {
        {"1e400", 4294967295.0, 5, true},
        {"-1e400", -4294967295.0, 6, true},
        {"1e-400", 0, 6, true},
        {"0e-1", 0, 4, true}, // a zero mantissa counts as underflow
        {"0e0", 0, 3, false},
        // Exponents past the 32-bit range: the overflow substitute, with no signed overflow.
        {"0e2147483648", 4294967295.0, 12, true},
        {"1e99999999999999999999999", 4294967295.0, 25, true},
    };
    for (const ParseCase& c : cases)
        expectParse(c);
}

// These used to scale once per exponent unit, up to 2^31 times.
TEST(StringsNumber, HugeExponentsEndAtOnce)
{
    // This is the largest exponent that fits 32 bits. A zero mantissa then stays zero without a
    // range error, while an exponent one higher gives the overflow substitute.
    expectParse({"0e2147483647", 0, 12, false});
    expectParse({"-0,0e+2147483647", 0, 16, false});

    // An infinite mantissa stays infinite when scaled down.
    const vktstring huge = "1" + vktstring(400, '0') + "e-2147483647";
    // The 401 digits are past the largest double, about 1.8e308, so the mantissa is infinite
    // before the exponent is applied. That case keeps infinity and leaves errno at 0, unlike
    // "1e400".
    errno = 0;
    const char* end = nullptr;
    EXPECT_EQ(parseNumberText(huge.c_str(), &end), std::numeric_limits<double>::infinity());
    EXPECT_EQ(end, huge.c_str() + huge.size());
    EXPECT_EQ(errno, 0);
}

TEST(StringsNumber, StringToDoubleNeedsTheWholeText)
{
    struct Case {
        const char* text;
        double value;
        bool ok;
    };
    // Leading whitespace is accepted but trailing whitespace is not. A false result can still come
    // with a stored value: "2 " stores 2, "1e" stores 1 and "abc" stores 0. Overflow counts as
    // success.
    const Case cases[] = {
        {"1,5", 1.5, true}, {" 2", 2, true}, {"2 ", 2, false}, {"abc", 0, false},
        {"1e", 1, false},   {"1e400", 4294967295.0, true},   {"   ", 0, false},
    };
    for (const Case& c : cases) {
        double out = -99;
        errno = 0;
        EXPECT_EQ(stringToDouble(c.text, &out), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(out, c.value) << c.text;
    }
    errno = 0;
    double out = -99;
    // Besides setting errno, this call leaves the substitute in out, which the checks below use to
    // show that empty and null texts write nothing.
    stringToDouble("1e400", &out);
    EXPECT_EQ(errno, ERANGE);

    EXPECT_FALSE(stringToDouble("", &out));
    EXPECT_FALSE(stringToDouble(nullptr, &out));
    EXPECT_EQ(out, 4294967295.0); // untouched

    // stringToFloat differs from stringToDouble on failure: "2 " leaves the float as it was
    // instead of storing the 2 it read.
    float f = -99;
    EXPECT_FALSE(stringToFloat("x", &f));
    EXPECT_FALSE(stringToFloat("2 ", &f));
    EXPECT_FALSE(stringToFloat(nullptr, &f));
    EXPECT_EQ(f, -99.0f);
    EXPECT_TRUE(stringToFloat("0,25", &f));
    EXPECT_EQ(f, 0.25f);
}

TEST(StringsNumber, FormatDouble)
{
    struct Case {
        double value;
        const char* expected;
    };
    // A whole value in the 64-bit integer range prints as an integer with ".0", and a value as
    // tiny as 1e-17 counts as zero. Plain fractions get six decimals. The other finite cases use
    // 17 significant digits, which shows that 1e-7 has no exact binary form.
    const Case cases[] = {
        {3, "3.0"},
        {-2, "-2.0"},
        {0.5, "0.500000"},
        {-0.25, "-0.250000"},
        {1e-7, "9.9999999999999995e-08"},
        {1e13, "10000000000000.0"},
        {1e-17, "0.0"},
        {1.5e12 + 0.5, "1.5000000000005000e+12"},
        {1e19, "1.0000000000000000e+19"},
        {-1e19, "-1.0000000000000000e+19"},
        // The ends of the 64-bit integer range: -2^63 fits, 2^63 does not.
        {-9223372036854775808.0, "-9223372036854775808.0"},
        {9223372036854775808.0, "9.2233720368547758e+18"},
        {1e300, "1.0000000000000001e+300"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) {
        vktstring out = "junk";
        // Comparing the texts also works for the nan case, where comparing the numbers would fail
        // because NaN is unequal to itself.
        formatDouble(out, false, c.value);
        EXPECT_EQ(out, c.expected) << c.value;
    }
}

} // namespace
