// Byte-wise text tools and number text. Nothing here decodes UTF-8.
#include <TVK/Strings.h>

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Works for std::string, std::wstring and std::string_view alike. An empty separator
// never splits, so the loop always ends.
template <class Text, class Segment>
void splitImpl(const Text& text, const Text& separator, std::vector<Segment>& out)
{
    if (!separator.empty()) {
        std::size_t found = text.find(separator);
        if (found != Text::npos) {
            std::size_t start = 0;
            while (found != Text::npos) {
                out.emplace_back(text.substr(start, found - start));
                start = found + separator.size();
                found = text.find(separator, start);
            }
            out.emplace_back(text.substr(start));
        }
    }
    if (out.empty())
        out.emplace_back(text);
}

template <class Text>
void replaceImpl(const Text& text, Text& out, const Text& from, const Text& to)
{
    std::vector<Text> segments;
    splitImpl(text, from, segments);
    if (segments.size() == 1 && segments[0] == text) {
        out = text;
        return;
    }
    Text joined;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i)
            joined += to;
        joined += segments[i];
    }
    out = std::move(joined);
}

template <class Text>
void removeBreaksImpl(Text& text)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' && text[i] != '\n')
            text[kept++] = text[i];
    text.resize(kept);
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool isFileNameBreaker(char c)
{
    return std::strchr("\\/*?><|: ", c) != nullptr && c != 0;
}

} // namespace

void splitString(const vktstring& text, const vktstring& separator, std::vector<vktstring>& out)
{
    splitImpl(text, separator, out);
}

void splitString(std::string_view text, std::string_view separator, std::vector<std::string_view>& out)
{
    splitImpl(text, separator, out);
}

void splitString(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& out)
{
    splitImpl(text, separator, out);
}

void replaceAll(const vktstring& text, vktstring& out, const vktstring& from, const vktstring& to)
{
    replaceImpl(text, out, from, to);
}

void replaceAll(const std::wstring& text, std::wstring& out, const std::wstring& from, const std::wstring& to)
{
    replaceImpl(text, out, from, to);
}

vktstring escapeXML(const vktstring& text)
{
    // "&" first, so the ampersands of the later entities stay as they are.
    vktstring out;
    replaceAll(text, out, "&", "&amp;");
    replaceAll(out, out, "<", "&lt;");
    replaceAll(out, out, ">", "&gt;");
    replaceAll(out, out, "\"", "&quot;");
    replaceAll(out, out, "'", "&apos;");
    return out;
}

bool splitLines(const vktstring& text, std::vector<vktstring>& out, bool skipEmpty)
{
    out.clear();
    if (text.empty())
        return true;

    // A buffer read together with its terminator: the zero is not part of the last line.
    std::size_t length = text.size();
    if (text[length - 1] == '\0')
        --length;

    vktstring line;
    bool endedWithBreak = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            if (!line.empty() || !skipEmpty)
                out.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < length && text[i + 1] == '\n')
                ++i;
            endedWithBreak = true;
        } else {
            line += c;
            endedWithBreak = false;
        }
    }
    if (!line.empty() || (!skipEmpty && !endedWithBreak))
        out.push_back(line);
    return !out.empty();
}

void removeLineBreaks(vktstring& text)
{
    removeBreaksImpl(text);
}

void removeLineBreaks(std::wstring& text)
{
    removeBreaksImpl(text);
}

void trimLeadingSpaces(const vktstring& in, vktstring& out)
{
    out = in;
    out.erase(0, out.find_first_not_of(' '));
}

void trimTrailingSpaces(const vktstring& in, vktstring& out)
{
    out = in;
    const std::size_t last = out.find_last_not_of(' ');
    out.resize(last == vktstring::npos ? 0 : last + 1);
}

void trimWhitespace(const vktstring& in, vktstring& out)
{
    out = in;
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t end = out.size();
    while (end > 0 && blank(out[end - 1]))
        --end;
    std::size_t begin = 0;
    while (begin < end && blank(out[begin]))
        ++begin;
    out = out.substr(begin, end - begin);
}

void toLowerCase(const vktstring& in, vktstring& out)
{
    out = in;
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
}

void toUpperCase(const vktstring& in, vktstring& out)
{
    out = in;
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
}

void toForwardSlashes(const vktstring& in, vktstring& out)
{
    out = in;
    for (char& c : out)
        if (c == '\\')
            c = '/';
}

void toForwardSlashes(const char* in, vktstring& out)
{
    toForwardSlashes(vktstring(in ? in : ""), out);
}

void toForwardSlashes(const std::wstring& in, std::wstring& out)
{
    out = in;
    for (wchar_t& c : out)
        if (c == L'\\')
            c = L'/';
}

void sanitizeFileName(char* text)
{
    if (!text)
        return;
    for (; *text; ++text)
        if (isFileNameBreaker(*text))
            *text = '_';
}

void sanitizeFileName(vktstring& text)
{
    text.resize(std::strlen(text.c_str()));
    sanitizeFileName(text.data());
}

double parseNumberText(const char* text, const char** end)
{
    if (end)
        *end = text;
    if (!text)
        return 0.0;

    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p && (*p <= 0x20 || *p == 0x7F))
        ++p;

    double sign = 1.0;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        sign = -1.0;
        ++p;
    }

    double magnitude = 0.0;
    bool haveDigits = false;
    while (isDigit(*p)) {
        magnitude = magnitude * 10.0 + (*p - '0');
        haveDigits = true;
        ++p;
    }
    if ((*p == '.' || *p == ',') && (haveDigits || isDigit(p[1]))) {
        ++p;
        double weight = 0.1;
        while (isDigit(*p)) {
            magnitude += (*p - '0') * weight;
            weight *= 0.1;
            haveDigits = true;
            ++p;
        }
    }
    if (!haveDigits)
        return 0.0;
    if (end)
        *end = reinterpret_cast<const char*>(p);

    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
        const unsigned char* q = p + 1;
        bool negative = false;
        if (*q == '+') {
            ++q;
        } else if (*q == '-') {
            negative = true;
            ++q;
        }
        if (isDigit(*q)) {
            // Accumulated in 64 bits and held once past the 32-bit range, so any number of
            // digits is safe; that range is where the overflow substitute applies.
            std::int64_t exponent = 0;
            while (isDigit(*q)) {
                if (exponent <= INT32_MAX)
                    exponent = exponent * 10 + (*q - '0');
                ++q;
            }
            if (end)
                *end = reinterpret_cast<const char*>(q);

            if (exponent > INT32_MAX) {
                errno = ERANGE;
                magnitude = 4294967295.0;
            } else if (negative) {
                for (std::int64_t i = 0; i < exponent; ++i) {
                    if (std::isinf(magnitude))
                        break; // stays infinite however often it is scaled
                    magnitude *= 0.1;
                    if (magnitude < DBL_MIN) {
                        errno = ERANGE;
                        magnitude = 0.0;
                        break;
                    }
                }
            } else {
                for (std::int64_t i = 0; i < exponent; ++i) {
                    if (magnitude == 0.0)
                        break; // a zero mantissa stays zero: "0e2147483647" must not spin
                    magnitude *= 10.0;
                    if (magnitude > DBL_MAX) {
                        errno = ERANGE;
                        magnitude = 4294967295.0;
                        break;
                    }
                }
            }
        }
    }
    return magnitude * sign;
}

bool stringToDouble(const char* text, double* out)
{
    if (!text || !*text)
        return false;
    const char* end = text;
    *out = parseNumberText(text, &end);
    return end != text && *end == '\0';
}

bool stringToFloat(const char* text, float* out)
{
    double value = 0.0;
    if (!stringToDouble(text, &value))
        return false;
    *out = static_cast<float>(value);
    return true;
}

void formatDouble(vktstring& out, bool commaToDot, double value)
{
    char buffer[128] = {};
    // Only values inside the 64-bit integer range can be truncated to one; NaN, the
    // infinities and larger magnitudes take the exponent or plain branches.
    const bool inIntegerRange = value >= -9223372036854775808.0 && value < 9223372036854775808.0;
    const double magnitude = std::fabs(value);
    if (inIntegerRange
        && std::fabs(value - static_cast<double>(static_cast<std::int64_t>(value))) <= 2.220446049250313e-16)
        std::snprintf(buffer, 127, "%.1f", value);
    else if (magnitude >= 1e12 || magnitude <= 1e-6)
        std::snprintf(buffer, 127, "%.16e", value);
    else
        std::snprintf(buffer, 127, "%f", value);
    if (commaToDot)
        for (char* c = buffer; *c; ++c)
            if (*c == ',')
                *c = '.';
    out = buffer;
}
