/*
 * Turns attribute text into strings and numbers, writing the result only on success, so a default
 * the caller set beforehand survives. The integer readers pass the attribute's text, null when
 * absent, to the parsers, which share one digit loop. The last two functions narrow doubles
 * without undefined conversions.
 */
#include "XmlAttributes.h"

#include <cfloat>
#include <cmath>

namespace tessiv::Vexa::xml {

bool readText(const TiXmlElement* element, const char* key, vktstring& out)
{
    const char* text = element->Attribute(key);
    if (!text)
        return false;
    out = text;
    return true;
}

namespace {
bool parseDigits(const char* text, uint64_t limit, uint64_t& out)
{
    // Also catches a lone sign, which parseInt32 has already stepped over.
    if (!*text)
        return false;
    uint64_t value = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        // Checking after every digit keeps value small enough that the next multiplication by ten
        // cannot wrap.
        if (value > limit)
            return false;
    }
    out = value;
    return true;
}
} // namespace

bool parseInt32(const char* text, int32_t& out)
{
    if (!text)
        return false;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    uint64_t magnitude = 0;
    // The negative side reaches one further: "-2147483648" passes, "2147483648" fails.
    if (!parseDigits(text, negative ? 2147483648ull : 2147483647ull, magnitude))
        return false;
    // Negated in 64 bits, since 2147483648 itself does not fit in int32.
    out = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
    return true;
}

bool parseUInt32(const char* text, uint32_t& out)
{
    uint64_t value = 0;
    if (!text || !parseDigits(text, 4294967295ull, value))
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

bool readInt32(const TiXmlElement* element, const char* key, int32_t& out)
{
    return parseInt32(element->Attribute(key), out);
}

bool readUInt32(const TiXmlElement* element, const char* key, uint32_t& out)
{
    return parseUInt32(element->Attribute(key), out);
}

bool readDouble(const TiXmlElement* element, const char* key, double& out)
{
    const char* text = element->Attribute(key);
    double value = 0.0;
    if (!stringToDouble(text, &value))
        return false;
    out = value;
    return true;
}

float toFloat(double value)
{
    // Infinities and NaN skip the clamp and stay what they are; a finite 1e39 becomes FLT_MAX.
    if (std::isfinite(value)) {
        if (value > FLT_MAX)
            return FLT_MAX;
        if (value < -FLT_MAX)
            return -FLT_MAX;
    }
    return static_cast<float>(value);
}

bool truncateToInt64(double value, int64_t& out)
{
    // 2^63 is exact in a double; anything at or beyond it does not fit.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return false;
    // Drops the fraction toward zero: -2.7 gives -2.
    out = static_cast<int64_t>(value);
    return true;
}

} // namespace tessiv::Vexa::xml
