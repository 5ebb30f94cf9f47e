#include <TVK/OutsideValue.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace tessiv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool parseStrictNumber(const char* text, double& out)
{
    if (!text)
        return false;
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    // The text in the form std::from_chars reads: no '+', '.' for ',', 'e' for 'd'.
    std::string number;
    number.reserve(size_t(end - begin));
    const char* p = begin;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        if (negative)
            number += '-';
        ++p;
    }
    int digits = 0;
    int leadingWhole = 0; // significant digits before the separator
    bool significant = false;
    for (; p < end && isDigit(*p); ++p, ++digits) {
        significant = significant || *p != '0';
        leadingWhole += significant ? 1 : 0;
        number += *p;
    }
    int fractionZeros = 0; // zeros after the separator before the first significant digit
    if (p < end && (*p == '.' || *p == ',')) {
        number += '.';
        for (++p; p < end && isDigit(*p); ++p, ++digits) {
            if (!significant && *p == '0')
                ++fractionZeros;
            significant = significant || *p != '0';
            number += *p;
        }
    }
    if (digits == 0)
        return false;
    long long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D')) {
        number += 'e';
        ++p;
        bool negativeExponent = false;
        if (p < end && (*p == '+' || *p == '-')) {
            negativeExponent = *p == '-';
            if (negativeExponent)
                number += '-';
            ++p;
        }
        if (p == end || !isDigit(*p))
            return false;
        for (; p < end && isDigit(*p); ++p) {
            if (exponent < 100000000)
                exponent = exponent * 10 + (*p - '0');
            number += *p;
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    if (p != end)
        return false;
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Past the range of a double one way or the other: its order of magnitude says which.
        const long long order = significant ? (leadingWhole > 0 ? leadingWhole - 1 : -fractionZeros - 1) + exponent : 0;
        // Below it, a number that is not zero stays one: "1e-400" is no integer.
        value = order > 0 ? HUGE_VAL : significant ? std::numeric_limits<double>::denorm_min() : 0.0;
        if (negative)
            value = -value;
    } else if (result.ec != std::errc() || result.ptr != number.data() + number.size()) {
        return false;
    }
    out = value;
    return true;
}

OutsideValue holdOutsideValue(double value, const ValueRange& range, ValueKind kind)
{
    OutsideValue held;
    held.read = value;
    if (std::isnan(value)) {
        held.value = range.fallback;
        held.taken = ValueTaken::NotANumber;
        return held;
    }
    if (kind == ValueKind::Integer && std::isfinite(value))
        value = std::trunc(value);
    held.value = std::clamp(value, range.lo, range.hi);
    held.taken = held.value == held.read ? ValueTaken::AsGiven : ValueTaken::Held;
    return held;
}

OutsideValue readOutsideValue(const char* text, const ValueRange& range, ValueKind kind)
{
    double number = 0.0;
    if (!parseStrictNumber(text, number))
        return OutsideValue{range.fallback, 0.0, ValueTaken::NotANumber};
    // Every double past 2^52 is whole, an infinity is taken as past every integer.
    if (kind == ValueKind::Integer && std::isfinite(number) && std::trunc(number) != number)
        return OutsideValue{range.fallback, number, ValueTaken::NotWhole};
    return holdOutsideValue(number, range, kind);
}

} // namespace tessiv
