// The one reader of numbers from outside: strict, held, never cut or wrapped.
#include <TVK/OutsideValue.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tessiv::ValueKind;
using tessiv::ValueTaken;

// Each row checks the number and the verdict together, because the number alone is ambiguous: 64
// may be given or held, and a fallback may equal a valid value.
TEST(OutsideValue, TextsAreReadWholeAndHeldToTheirRange)
{
    // A range like a slot's polyphony: 1 to 64, 16 for what is no number.
    const tessiv::ValueRange voices{1.0, 64.0, 16.0};
    // The fallback equals the lower end here, so "nan" and "-1e308" both read as 0.0 and only the
    // verdict tells them apart.
    const tessiv::ValueRange level{0.0, 4.0, 0.0};
    // Overflow is not the same as no number. "1e999" is too big for a double yet is still held to
    // 64, while "inf" spelled out is refused. "1e-400" is too small for a double but is still seen
    // as a fraction, so it is NotWhole rather than a 0 held to 1.
    const struct {
        const char* text;
        // Integer judges the value and not the spelling: "8.0" passes, while "2.5" yields the
        // fallback 16 instead of being rounded.
        ValueKind kind;
        // A reference, so the ranges must outlive the table.
        const tessiv::ValueRange& range;
        double value;
        ValueTaken taken;
    } cases[] = {
        {"8", ValueKind::Integer, voices, 8.0, ValueTaken::AsGiven},
        {" 8 ", ValueKind::Integer, voices, 8.0, ValueTaken::AsGiven},
        {"+8", ValueKind::Integer, voices, 8.0, ValueTaken::AsGiven},
        {"8.0", ValueKind::Integer, voices, 8.0, ValueTaken::AsGiven},
        {"99999999999", ValueKind::Integer, voices, 64.0, ValueTaken::Held},
        {"4294967295", ValueKind::Integer, voices, 64.0, ValueTaken::Held},
        {"-1", ValueKind::Integer, voices, 1.0, ValueTaken::Held},
        {"-1e308", ValueKind::Integer, voices, 1.0, ValueTaken::Held},
        {"1e308", ValueKind::Integer, voices, 64.0, ValueTaken::Held},
        {"1e999", ValueKind::Integer, voices, 64.0, ValueTaken::Held},
        {"-1e999", ValueKind::Integer, voices, 1.0, ValueTaken::Held},
        {"1e-320", ValueKind::Integer, voices, 16.0, ValueTaken::NotWhole},
        {"1e-400", ValueKind::Integer, voices, 16.0, ValueTaken::NotWhole},
        {"2.5", ValueKind::Integer, voices, 16.0, ValueTaken::NotWhole},
        {"nan", ValueKind::Integer, voices, 16.0, ValueTaken::NotANumber},
        {"inf", ValueKind::Integer, voices, 16.0, ValueTaken::NotANumber},
        {"-infinity", ValueKind::Integer, voices, 16.0, ValueTaken::NotANumber},
        {"abc", ValueKind::Integer, voices, 16.0, ValueTaken::NotANumber},
        {"0x10", ValueKind::Integer, voices, 16.0, ValueTaken::NotANumber},
        {"12abc", ValueKind::Integer, voices, 16.0, ValueTaken::NotANumber},
        {"1 2", ValueKind::Integer, voices, 16.0, ValueTaken::NotANumber},
        {"", ValueKind::Integer, voices, 16.0, ValueTaken::NotANumber},
        {"-", ValueKind::Integer, voices, 16.0, ValueTaken::NotANumber},
        {"1e", ValueKind::Integer, voices, 16.0, ValueTaken::NotANumber},
        {"0.5", ValueKind::Real, level, 0.5, ValueTaken::AsGiven},
        {"0,5", ValueKind::Real, level, 0.5, ValueTaken::AsGiven},
        {".5", ValueKind::Real, level, 0.5, ValueTaken::AsGiven},
        {"5.", ValueKind::Real, level, 4.0, ValueTaken::Held},
        {"2d0", ValueKind::Real, level, 2.0, ValueTaken::AsGiven},
        {"1000", ValueKind::Real, level, 4.0, ValueTaken::Held},
        {"1e308", ValueKind::Real, level, 4.0, ValueTaken::Held},
        {"1e-320", ValueKind::Real, level, 1e-320, ValueTaken::AsGiven},
        {"-1e308", ValueKind::Real, level, 0.0, ValueTaken::Held},
        {"nan", ValueKind::Real, level, 0.0, ValueTaken::NotANumber},
        {"NaN", ValueKind::Real, level, 0.0, ValueTaken::NotANumber},
        {"inf", ValueKind::Real, level, 0.0, ValueTaken::NotANumber},
    };
    for (const auto& c : cases) {
        const tessiv::OutsideValue read = tessiv::readOutsideValue(c.text, c.range, c.kind);
        // Exact comparison is intended: even the subnormal 1e-320 must come back unchanged for a
        // Real.
        EXPECT_EQ(read.value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(read.taken, c.taken) << '"' << c.text << '"';
    }
    EXPECT_EQ(tessiv::readOutsideValue(nullptr, voices, ValueKind::Integer).taken, ValueTaken::NotANumber);
}

TEST(OutsideValue, NumbersInHandAreMadeFiniteAndHeld)
{
    const tessiv::ValueRange tuning{-1200.0, 1200.0, 0.0};
    EXPECT_EQ(tessiv::holdOutsideValue(NAN, tuning).value, 0.0);
    EXPECT_EQ(tessiv::holdOutsideValue(NAN, tuning).taken, ValueTaken::NotANumber);
    // A number already in hand is treated differently from text: infinity is held to the upper
    // end, whereas the text "inf" counts as no number.
    EXPECT_EQ(tessiv::holdOutsideValue(INFINITY, tuning).value, 1200.0);
    EXPECT_EQ(tessiv::holdOutsideValue(-5000.0, tuning).value, -1200.0);
    EXPECT_EQ(tessiv::holdOutsideValue(-5000.0, tuning).taken, ValueTaken::Held);
    EXPECT_EQ(tessiv::holdOutsideValue(12.5, tuning).taken, ValueTaken::AsGiven);
    // With Integer a fraction in hand is made whole, while the text reader answers NotWhole and
    // gives the fallback. This one row fits both truncation and rounding half to even.
    EXPECT_EQ(tessiv::holdOutsideValue(12.5, tuning, ValueKind::Integer).value, 12.0);
}

} // namespace
