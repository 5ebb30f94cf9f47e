#include "CheckedFormat.h"

#include <TVK/Log.h>

#include <cctype>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <set>

bool isCheckedFormat(const std::string& format)
{
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        ++i;
        if (i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && std::strchr("-+ #0", format[i]) && format[i] != '\0')
            ++i;
        size_t digits = 0;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) && digits < 3)
            ++i, ++digits;
        if (i < format.size() && format[i] == '.') {
            ++i;
            digits = 0;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) && digits < 3)
                ++i, ++digits;
        }
        if (i >= format.size() || !std::strchr("fFeEgG", format[i]))
            return false;
        ++conversions;
    }
    return conversions == 1;
}

std::string formatChecked(const std::string& format, double value)
{
    if (!isCheckedFormat(format)) {
        static std::mutex lock;
        static std::set<std::string> reported;
        std::lock_guard<std::mutex> guard(lock);
        if (reported.insert(format).second)
            logError("XMLGUI format refused: ", format);
        return {};
    }
    char buffer[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
#pragma GCC diagnostic pop
    return n < 0 ? std::string() : std::string(buffer);
}
