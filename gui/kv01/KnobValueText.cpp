/*
 * Turns a control value into its short display text and into the number a typed-entry field shows,
 * and turns a typed number back into a control value. For display, a value is first scaled by
 * valueTextNumber and the result goes to formatValueText. toEntryNumber, entryRange and
 * fromEntryNumber have to agree for every kind, so a change to one conversion needs the matching
 * change in the others. The concave dB kinds read one shared 128-entry table through concaveIndex.
 */
#include "KnobValueText.h"

#include "CNumEdit.h"
#include "CheckedFormat.h"

#include <SharedTables.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr double kSilence = static_cast<double>(1e-6f);
constexpr double kFull = static_cast<double>(0.99999f);
constexpr double kLeft = static_cast<double>(0.49f);
constexpr double kRight = static_cast<double>(0.51f);
// Stands for silence in the dB entry fields. It maps back to 0: 10^(-9999 x 0.05) underflows to 0
// for the linear kinds, and the concave kinds take a number below -100 as 0.
constexpr double kNoEntry = -9999.0;

const std::array<double, 128>& concaveTable()
{
    tessiv::Vexa::initSharedTables();
    return tessiv::Vexa::velocityDbTable;
}

// The table index of a 0..1 position; values outside that range read the end entries.
int concaveIndex(double value)
{
    // Written as a negated test so that NaN also reads entry 0.
    if (!(value > 0.0))
        return 0;
    if (value >= 1.0)
        return 127;
    // Truncates: 0.5 gives 63.5 and reads entry 63.
    return static_cast<int>(value * 127.0) & 0x7F;
}

template <typename... A>
void put(char* text, const char* format, A... args)
{
    // The size passed is 15, so at most 14 characters and the zero are written; a longer text is
    // cut.
    std::snprintf(text, kKnobTextBytes - 1, format, args...);
}

void putText(char* text, const std::string& s)
{
    const std::size_t n = std::min(s.size(), kKnobTextBytes - 2);
    std::memcpy(text, s.data(), n);
    text[n] = 0;
}

bool isDbKind(int kind) { return kind == kKnobFormatDbLinear || kind == kKnobFormatDbLinearBare; }
bool isConcaveKind(int kind) { return kind == kKnobFormatDbConcave || kind == kKnobFormatDbConcaveBare; }

} // namespace

int knobFormatKind(const std::string& a)
{
    static const std::pair<const char*, int> names[] = {
        {"FORMAT_STEREOPAN", kKnobFormatStereoPan},
        {"FORMAT_LINEAR2DB_LINEAR", kKnobFormatDbLinear},
        {"FORMAT_LINEAR2DB", kKnobFormatDbConcave},
        {"FORMAT_LINEAR2DB_CONCAVE", kKnobFormatDbConcave},
        {"FORMAT_LINEAR2DB_LINEAR2", kKnobFormatDbLinearBare},
        {"FORMAT_LINEAR2DB_CONCAVE2", kKnobFormatDbConcaveBare},
        {"FORMAT_1000K", kKnobFormat1000K},
        {"FORMAT_FACTOROFFSET", kKnobFormatFactorOffset},
    };
    for (const auto& [name, kind] : names)
        if (a == name)
            return kind;
    return kKnobFormatPrintf;
}

void formatValueText(int kind, char* text, const std::string& format, double x)
{
    // NaN compares false everywhere below and would reach the table index.
    if (std::isnan(x))
        return;
    const bool unit = kind == kKnobFormatDbLinear || kind == kKnobFormatDbConcave;
    switch (kind) {
    case kKnobFormatStereoPan: {
        const double a = (x - 0.5) * 200.0;
        if (x < kLeft) {
            // A number that rounds to 100 shows the bare letter: x = 0.002 gives a = -99.6 and the
            // text L, while x = 0.25 gives L50.
            if (std::trunc(std::fabs(a) + 0.5) == 100.0)
                put(text, "L");
            else
                put(text, "L%2.f", std::fabs(a));
        } else if (x > kRight) {
            if (std::floor(a + 0.5) == 100.0)
                put(text, "R");
            else
                put(text, "R%2.f", a);
        } else {
            put(text, "C");
        }
        return;
    }
    case kKnobFormatDbLinear:
    case kKnobFormatDbLinearBare:
        // Zero and negative numbers end here, before log10 could see them. Exactly 1.0 has its own
        // text because %+3.f would put a sign on the 0.
        if (x < kSilence)
            put(text, unit ? "-oo dB" : "-oo");
        else if (x == 1.0)
            put(text, unit ? "0 dB" : "0");
        else
            put(text, unit ? "%+3.f dB" : "%+3.f", 20.0 * std::log10(x));
        return;
    case kKnobFormatDbConcave:
    case kKnobFormatDbConcaveBare:
        if (x < kSilence)
            put(text, unit ? "-oo dB" : "-oo");
        else if (x > kFull)
            put(text, unit ? "0 dB" : "0");
        else
            put(text, unit ? "%3.f dB" : "%3.f", concaveTable()[concaveIndex(x)]);
        return;
    case kKnobFormat1000K: {
        const double a = std::floor(x / 1000.0);
        // The tenths digit is cut, not rounded: 1290 gives a = 1 and b = 12 - 10 = 2, so 1.2K.
        const double b = std::floor(x / 100.0) - 10.0 * a;
        // Beyond int the two parts have no integer text.
        if (!(std::fabs(a) < 2e9 && std::fabs(b) < 2e9))
            return;
        put(text, "%d.%dK", static_cast<int>(a), static_cast<int>(b));
        return;
    }
    case kKnobFormatPrintf:
    case kKnobFormatFactorOffset:
        if (isCheckedFormat(format))
            putText(text, formatChecked(format, x));
        else
            formatChecked(format, x); // logs the refusal once
        return;
    default:
        return;
    }
}

double valueTextNumber(int kind, double value, double offset, double factor)
{
    // With value 0.5, offset 10 and factor 100 these kinds give 60; the factor-offset kind below
    // adds first and gives 1050.
    if (kind == kKnobFormatPrintf || kind == kKnobFormat1000K)
        return value * factor + offset;
    if (kind == kKnobFormatFactorOffset)
        return (value + offset) * factor;
    return value;
}

double toEntryNumber(int kind, double value, double offset, double factor)
{
    if (isDbKind(kind))
        return value < kSilence ? kNoEntry : 20.0 * std::log10(value);
    if (isConcaveKind(kind)) {
        const int i = concaveIndex(value);
        return i == 0 ? kNoEntry : concaveTable()[i];
    }
    // Offset and factor both 0 mean no scaling; fromEntryNumber likewise returns the number
    // unchanged for a factor of 0.
    if (offset == 0.0 && factor == 0.0)
        return value;
    if (kind == kKnobFormatFactorOffset)
        return (value + offset) * factor;
    return value * factor + offset;
}

std::pair<double, double> entryRange(int kind, double low, double high, double offset, double factor)
{
    if (isDbKind(kind)) {
        // An end of 0 or below becomes minus infinity, which the caller has to replace before it
        // sets a field's bound.
        const auto db = [](double v) {
            return v > 0.0 ? 20.0 * std::log10(v) : -std::numeric_limits<double>::infinity();
        };
        return {db(low), db(high)};
    }
    if (isConcaveKind(kind)) {
        const int i = concaveIndex(low);
        return {i == 0 ? kNoEntry : concaveTable()[i], concaveTable()[concaveIndex(high)]};
    }
    return {toEntryNumber(kind, low, offset, factor), toEntryNumber(kind, high, offset, factor)};
}

double fromEntryNumber(int kind, double number, double offset, double factor)
{
    if (isDbKind(kind))
        return std::pow(10.0, number * 0.05);
    if (isConcaveKind(kind)) {
        if (number < -100.0 || std::isnan(number))
            return 0.0;
        const auto& table = concaveTable();
        // Searches for the nearest table entry; the strict comparison keeps the lower index on a
        // tie. The index over 127 is the position.
        int best = 0;
        for (int i = 1; i < 128; ++i)
            if (std::fabs(table[i] - number) < std::fabs(table[best] - number))
                best = i;
        return best / 127.0;
    }
    // Without a factor there is no inverse: the number stands as typed.
    if (factor == 0.0)
        return number;
    if (kind == kKnobFormatFactorOffset)
        return number / factor - offset;
    return (number - offset) / factor;
}

namespace {

double relativeLuminance(const CColor& c)
{
    // Undoes the sRGB curve so that the weights apply to linear light. They add up to 1, which
    // gives 0 for black and 1 for white.
    auto channel = [](std::uint8_t v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

double contrast(const CColor& a, const CColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // Larger over smaller, so the argument order does not matter: equal colours give 1, black and
    // white 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

CColor readableTextColor(const CColor& text, const CColor& back)
{
    // Over a see-through field the colour behind is unknown: the text stays.
    if (back.alpha != 255 || (text.alpha == 255 && contrast(text, back) >= 4.5))
        return text;
    const CColor white{255, 255, 255, 255}, black{0, 0, 0, 255};
    // On mid grey 128 white reaches about 3.9 and black about 5.3, so black is taken. A tie gives
    // white.
    return contrast(white, back) >= contrast(black, back) ? white : black;
}

void prepareTypedEntry(CNumEdit& edit, const CColor& text, const CColor& back)
{
    edit.setFontColor(readableTextColor(text, back));
    edit.setBackColor(back);
    edit.setInitialSelection(0, static_cast<std::int32_t>(CNumEdit::kMaxBytes));
    edit.setEscapeCancels(true);
}
