// Number conversions of the step editor. Values reach it from XML, custom properties,
// the clipboard, controls and the engine, and any of them may be out of range, not a
// number or infinite: every conversion to an integer saturates (NaN gives the
// fallback), so none of them is undefined.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace stepnumbers {

// Truncated toward zero, within int32; NaN gives fallback.
inline int32_t toInt32(double v, int32_t fallback = 0)
{
    if (std::isnan(v))
        return fallback;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Truncated toward zero, within 0..2^64-1; NaN and negatives give 0.
inline uint64_t toUInt64(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 18446744073709551615.0)
        return std::numeric_limits<uint64_t>::max();
    return uint64_t(v);
}

// Within int16.
inline int16_t toInt16(double v)
{
    const int32_t i = toInt32(v);
    return int16_t(i < -32768 ? -32768 : i > 32767 ? 32767 : i);
}

// Base-10 integer text, leading blanks and sign allowed; what does not read gives 0.
inline int64_t parseInt(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

inline uint64_t parseUnsigned(const std::string& text)
{
    return std::strtoull(text.c_str(), nullptr, 10);
}

inline int32_t clampToInt32(int64_t v)
{
    return v < std::numeric_limits<int32_t>::min()   ? std::numeric_limits<int32_t>::min()
           : v > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : int32_t(v);
}

} // namespace stepnumbers
