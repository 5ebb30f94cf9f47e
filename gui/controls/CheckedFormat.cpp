/*
 * Applies a printf format to one value after checking that it asks for exactly that value.
 * singleConversion does the checking for the three kinds of format, which differ in the
 * conversions they allow and in whether a precision may appear. The formatChecked functions run
 * the check themselves before calling snprintf, so callers need not test first; a refused format
 * gives an empty string and is logged once.
 */
#include "CheckedFormat.h"

#include <TVK/Log.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

// The conversion character of the one conversion, or '\0' when the format has none,
// more than one, or one outside the allowed set.
char singleConversion(const std::string& format, const char* allowed, bool precision)
{
    // "%5.1f dB" gives 'f'. "%f of %f" counts two conversions and gives '\0', as does text without
    // any.
    char found = '\0';
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        ++i;
        if (i < format.size() && format[i] == '%')
            continue;
        // strchr also finds the terminator of its list, so a zero byte inside the format must be
        // ruled out before each search.
        while (i < format.size() && format[i] != '\0' && std::strchr("-+ #0", format[i]))
            ++i;
        // At most three digits are taken: in "%1234f" the 4 is left over and refused as a
        // conversion. A '*', which would read a further argument, is refused in the same way.
        size_t digits = 0;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) && digits < 3)
            ++i, ++digits;
        if (precision && i < format.size() && format[i] == '.') {
            ++i;
            digits = 0;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) && digits < 3)
                ++i, ++digits;
        }
        if (i >= format.size() || format[i] == '\0' || !std::strchr(allowed, format[i]))
            return '\0';
        found = format[i];
        ++conversions;
    }
    return conversions == 1 ? found : '\0';
}

void reportRefused(const std::string& format)
{
    // Shared by all callers, so the lock guards the set and a format used at each redraw logs a
    // single line.
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> guard(lock);
    if (reported.insert(format).second)
        logError("XMLGUI format refused: ", format);
}

} // namespace

bool isCheckedFormat(const std::string& format)
{
    return singleConversion(format, "fFeEgG", true) != '\0';
}

bool isCheckedIntFormat(const std::string& format)
{
    return singleConversion(format, "diuxXoc", false) != '\0';
}

bool isCheckedStringFormat(const std::string& format)
{
    return singleConversion(format, "s", true) != '\0';
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

std::string formatChecked(const std::string& format, double value)
{
    if (!isCheckedFormat(format)) {
        reportRefused(format);
        return {};
    }
    char buffer[256];
    // Longer output is cut to 255 characters; a negative result means that formatting failed.
    const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    return n < 0 ? std::string() : std::string(buffer);
}

std::string formatCheckedInt(const std::string& format, long long value)
{
    const char conversion = singleConversion(format, "diuxXoc", false);
    if (conversion == '\0') {
        reportRefused(format);
        return {};
    }
    // No length modifier passes the check, so the argument must be an int: 5000000000 becomes
    // 2147483647.
    const int v = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    char buffer[256];
    // These four conversions expect an unsigned argument, so -1 through "%x" prints ffffffff.
    const int n = std::strchr("uxXo", conversion)
                      ? std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<unsigned>(v))
                      : std::snprintf(buffer, sizeof buffer, format.c_str(), v);
    return n < 0 ? std::string() : std::string(buffer);
}

std::string formatCheckedString(const std::string& format, const std::string& text)
{
    if (!isCheckedStringFormat(format)) {
        reportRefused(format);
        return {};
    }
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), text.c_str());
    return n < 0 ? std::string() : std::string(buffer);
}

#pragma GCC diagnostic pop
