/*
 * Turns knob values into display text and into numbers for typed entry, and pins both down with
 * exact expected results, without a view or a frame. An integer kind selects the rule, and
 * knobFormatKind derives that kind from a format name. The text cases go through one helper that
 * starts from an empty buffer, so a call that writes nothing shows up as an empty string. The
 * entry cases check the two directions against each other, so a change to one conversion usually
 * needs the matching change in the other.
 */
#include "KnobValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Returns "" both when an empty text is written and when the buffer is left alone, because the
// buffer starts zeroed; the "kept" case below tells the two apart.
std::string text(int kind, double x, const std::string& format = {})
{
    char buffer[kKnobTextBytes] = {};
    formatValueText(kind, buffer, format, x);
    return buffer;
}

struct TextRow {
    int kind;
    double x;
    const char* format;
    const char* expected;
};

TEST(KnobValueText, KindsGiveTheirTexts)
{
    // Pan texts are the distance from 0.5 times 200, cut to an integer: 0.25 gives L50, 0.525
    // gives R 5. 0.49f widened to double lies just above 0.49, so its distance falls short of 2
    // and it shows C. Kind 7 also cuts instead of rounding: 4250 gives 4.2K.
    const TextRow rows[] = {
        {2, 0.0, "", "L"},
        {2, 0.25, "", "L50"},
        {2, 0.495, "", "C"},
        {2, static_cast<double>(0.49f), "", "C"},
        {2, 0.49, "", "L 2"},
        {2, 0.525, "", "R 5"},
        {2, 0.75, "", "R50"},
        {2, 1.0, "", "R"},
        {3, 0.0, "", "-oo dB"},
        {3, 1.0, "", "0 dB"},
        {3, 0.5, "", " -6 dB"},
        {5, 0.5, "", " -6"},
        {5, 0.0, "", "-oo"},
        {4, 1.0, "", "0 dB"},
        {4, 0.5, "", "-12 dB"},
        {4, 0.999999, "", "0 dB"},
        {6, 0.5, "", "-12"},
        {6, 1.0, "", "0"},
        {7, 999, "", "0.9K"},
        {7, 4250, "", "4.2K"},
        {7, 12345, "", "12.3K"},
        {1, 0.25, "%.2f Hz", "0.25 Hz"},
        {8, 3.0, "%03.0f", "003"},
        {0, 0.5, "%.2f", ""},
        {99, 0.5, "%.2f", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(text(r.kind, r.x, r.format), r.expected) << "kind " << r.kind << " x " << r.x;
}

TEST(KnobValueText, ConcaveIndexZeroPrintsMinusInfinity)
{
    // 0.005 * 127 = 0.635 cuts to index 0, whose logarithm is minus infinity; 1e-7 is caught
    // earlier and gets the -oo text.
    EXPECT_EQ(text(4, 0.005), "-inf dB") << "from 1e-6 up to just below 1/127";
    EXPECT_EQ(text(4, 1e-7), "-oo dB");
}

TEST(KnobValueText, FormatsFromTheFileAreCheckedAndCut)
{
    EXPECT_EQ(text(1, 1.0, "%.18f"), "1.000000000000") << "a 20-character result keeps 14";
    for (const char* bad : {"%s", "%n", "%f%f", "%d", "%*f"})
        EXPECT_EQ(text(1, 1.0, bad), "") << bad << " is refused, the text stays as kind 0 leaves it";
    char buffer[kKnobTextBytes] = "kept";
    formatValueText(8, buffer, "%s", 1.0);
    EXPECT_STREQ(buffer, "kept");
}

TEST(KnobValueText, NumbersWithoutATextLeaveTheBuffer)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int kind : {2, 3, 4, 5, 6, 7})
        EXPECT_EQ(text(kind, nan), "") << kind;
    EXPECT_EQ(text(7, inf), "");
    EXPECT_EQ(text(7, 1e300), "");
    EXPECT_EQ(text(4, 5.0), "0 dB");
    EXPECT_EQ(text(4, -5.0), "-oo dB");
}

TEST(KnobValueText, KindNames)
{
    EXPECT_EQ(knobFormatKind("FORMAT_STEREOPAN"), 2);
    EXPECT_EQ(knobFormatKind("FORMAT_LINEAR2DB_LINEAR"), 3);
    EXPECT_EQ(knobFormatKind("FORMAT_LINEAR2DB"), 4);
    EXPECT_EQ(knobFormatKind("FORMAT_LINEAR2DB_CONCAVE"), 4);
    EXPECT_EQ(knobFormatKind("FORMAT_LINEAR2DB_LINEAR2"), 5);
    EXPECT_EQ(knobFormatKind("FORMAT_LINEAR2DB_CONCAVE2"), 6);
    EXPECT_EQ(knobFormatKind("FORMAT_1000K"), 7);
    EXPECT_EQ(knobFormatKind("FORMAT_FACTOROFFSET"), 8);
    EXPECT_EQ(knobFormatKind("%.1f"), 1);
    EXPECT_EQ(knobFormatKind("format_stereopan"), 1) << "names compare exactly";
}

TEST(KnobValueText, PreparedNumbers)
{
    // Kinds 1 and 7 compute 10 + 0.5 * 100 = 60, kind 8 computes (10 + 0.5) * 100 = 1050, and pan
    // ignores offset and factor.
    EXPECT_DOUBLE_EQ(valueTextNumber(1, 0.5, 10, 100), 60);
    EXPECT_DOUBLE_EQ(valueTextNumber(7, 0.5, 10, 100), 60);
    EXPECT_DOUBLE_EQ(valueTextNumber(8, 0.5, 10, 100), 1050);
    EXPECT_DOUBLE_EQ(valueTextNumber(2, 0.5, 10, 100), 0.5);
    EXPECT_EQ(text(1, valueTextNumber(1, 0.3, 2.0, 0.0), "%.1f"), "2.0") << "a factor of 0 shows the offset";
}

TEST(KnobValueText, EntryNumbersRoundTrip)
{
    EXPECT_DOUBLE_EQ(fromEntryNumber(4, -150, 0, 1), 0.0);
    EXPECT_DOUBLE_EQ(fromEntryNumber(4, 0, 0, 1), 1.0);
    // Typed decibels go to the nearest of the entries i / 127. Entry 63 is 40 * log10(63 / 127),
    // about -12.18, and 0.5 * 127 = 63.5 also cuts to 63, so both directions meet there.
    EXPECT_DOUBLE_EQ(fromEntryNumber(4, -12.18, 0, 1), 63.0 / 127.0);
    EXPECT_DOUBLE_EQ(toEntryNumber(4, 0.001, 0, 1), -9999);
    EXPECT_NEAR(toEntryNumber(4, 0.5, 0, 1), -12.18, 0.01);
    EXPECT_DOUBLE_EQ(toEntryNumber(3, 0.0, 0, 1), -9999);
    EXPECT_NEAR(toEntryNumber(3, 0.5, 0, 1), -6.0206, 1e-4);
    EXPECT_NEAR(fromEntryNumber(3, -6.0206, 0, 1), 0.5, 1e-5);
    EXPECT_DOUBLE_EQ(toEntryNumber(1, 0.5, 10, 100), 60);
    EXPECT_DOUBLE_EQ(fromEntryNumber(1, 60, 10, 100), 0.5);
    EXPECT_DOUBLE_EQ(toEntryNumber(8, 0.5, 10, 100), 1050);
    EXPECT_DOUBLE_EQ(fromEntryNumber(8, 1050, 10, 100), 0.5);
    EXPECT_DOUBLE_EQ(toEntryNumber(1, 0.5, 0, 0), 0.5) << "no offset and no factor: the value itself";
    EXPECT_DOUBLE_EQ(fromEntryNumber(1, 7, 0, 0), 7);
    EXPECT_DOUBLE_EQ(fromEntryNumber(1, 7, 3, 0), 7) << "a factor of 0 leaves the typed number";
    EXPECT_DOUBLE_EQ(fromEntryNumber(8, 7, 3, 0), 7);
    EXPECT_DOUBLE_EQ(toEntryNumber(4, 3.0, 0, 1), 0.0) << "above 1 reads the last entry";
}

TEST(KnobValueText, EntryRanges)
{
    // Silence has no finite decibel value: kind 3 passes the infinity on as the lower bound, while
    // kind 4 stands in -9999. Kind 1 maps the ends to 20 + 0 * 100 and 20 + 1 * 100.
    auto [lo, hi] = entryRange(3, 0.0, 1.0, 0, 1);
    EXPECT_TRUE(std::isinf(lo) && lo < 0);
    EXPECT_DOUBLE_EQ(hi, 0.0);
    std::tie(lo, hi) = entryRange(4, 0.0, 1.0, 0, 1);
    EXPECT_DOUBLE_EQ(lo, -9999);
    EXPECT_DOUBLE_EQ(hi, 0.0);
    std::tie(lo, hi) = entryRange(1, 0.0, 1.0, 20, 100);
    EXPECT_DOUBLE_EQ(lo, 20);
    EXPECT_DOUBLE_EQ(hi, 120);
}

} // namespace
