// Text conversions the element builders share (editor sources only).
#pragma once

#include "CBitmap.h"

#include <TVK/Strings.h>

#include <tinyxml.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tessiv::editor {

inline const char* attr(const TiXmlElement& e, const char* name)
{
    const char* v = e.Attribute(name);
    return v ? v : "";
}

// "first;second;name" with both numbers 0 or 1 and a name: a preference's address.
inline bool parsePrefs(const std::string& text, int32_t& level, int32_t& domain, std::string& name)
{
    std::vector<vktstring> parts;
    splitString(text, ";", parts);
    if (parts.size() != 3 || parts[2].empty())
        return false;
    auto number = [](const std::string& t, int32_t& out) {
        char* end = nullptr;
        const long v = std::strtol(t.c_str(), &end, 10);
        out = int32_t(v);
        return end != t.c_str() && *end == '\0' && (v == 0 || v == 1);
    };
    if (!number(parts[0], level) || !number(parts[1], domain))
        return false;
    name = parts[2];
    return true;
}

// "%d" semantics: leading blanks skipped, text after the number ignored.
inline bool scanInt(const std::string& text, int& out) { return std::sscanf(text.c_str(), "%d", &out) == 1; }

// The whole text must be a number; leading blanks are allowed, nothing after it.
inline bool wholeDouble(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0')
        return false;
    out = v;
    return true;
}

// "number": the leading number counts, whatever follows; no number reads 0.
inline bool leadingDouble(const std::string* text, double& out)
{
    if (!text || text->empty())
        return false;
    out = std::strtod(text->c_str(), nullptr);
    return true;
}

// ';'-separated parts, each read by parse; no text gives no parts.
template <typename T, typename Parse> std::vector<T> readList(const std::string* text, Parse parse)
{
    std::vector<T> out;
    if (!text)
        return out;
    std::vector<std::string> parts;
    splitString(*text, ";", parts);
    for (const std::string& part : parts)
        out.push_back(parse(part));
    return out;
}

// ';'-separated integers, each read base 10; a part that is no number counts 0.
inline std::vector<int32_t> readIntegerList(const std::string* text)
{
    return readList<int32_t>(text, [](const std::string& t) { return int32_t(std::strtol(t.c_str(), nullptr, 10)); });
}

inline double logicalWidth(const CBitmap* b) { return b->getScale() > 0 ? b->getWidth() / b->getScale() : b->getWidth(); }
inline double logicalHeight(const CBitmap* b) { return b->getScale() > 0 ? b->getHeight() / b->getScale() : b->getHeight(); }

} // namespace tessiv::editor
