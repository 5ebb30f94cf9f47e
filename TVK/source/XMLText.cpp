#include <TVK/XMLText.h>

#include <TVK/Log.h>

// The same class layout as the engine's and the editor's includers.
#ifndef TIXML_USE_STL
#define TIXML_USE_STL
#endif
#include <tinyxml.h>

#include <cctype>
#include <cstring>

namespace tessiv {

namespace {

// How far TinyXML steps over one character of text or a quoted value:
// in UTF-8 a lead byte takes its continuation bytes along, whatever they are, so
// a '<' or a quote right after one is not seen.
std::size_t charStep(unsigned char c, bool utf8)
{
    if (!utf8)
        return 1;
    if (c >= 0xc2 && c <= 0xdf)
        return 2;
    if (c >= 0xe0 && c <= 0xef)
        return 3;
    if (c >= 0xf0 && c <= 0xf4)
        return 4;
    return 1;
}

bool startsWith(const char* p, const char* end, const char* word, bool ignoreCase)
{
    for (; *word; ++word, ++p) {
        if (p >= end)
            return false;
        const int a = static_cast<unsigned char>(*p);
        const int b = static_cast<unsigned char>(*word);
        if (ignoreCase ? std::tolower(a) != std::tolower(b) : a != b)
            return false;
    }
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

TiXmlEncoding tinyEncoding(XMLEncoding encoding)
{
    switch (encoding) {
    case XMLEncoding::UTF8:
        return TIXML_ENCODING_UTF8;
    case XMLEncoding::Legacy:
        return TIXML_ENCODING_LEGACY;
    case XMLEncoding::Detect:
        break;
    }
    return TIXML_ENCODING_UNKNOWN;
}

class Scanner {
public:
    Scanner(const char* text, std::size_t length, XMLEncoding encoding, std::size_t stopAbove)
        : p(text), end(text + length), stop(stopAbove), mode(tinyEncoding(encoding))
    {
        if (mode == TIXML_ENCODING_UNKNOWN && length >= 3 && static_cast<unsigned char>(text[0]) == 0xef &&
            static_cast<unsigned char>(text[1]) == 0xbb && static_cast<unsigned char>(text[2]) == 0xbf)
            mode = TIXML_ENCODING_UTF8;
    }

    std::size_t run()
    {
        while (p < end && *p && deepest <= stop) {
            if (*p != '<') {
                p += charStep(static_cast<unsigned char>(*p), utf8());
                continue;
            }
            tag();
        }
        return deepest;
    }

private:
    bool utf8() const { return mode == TIXML_ENCODING_UTF8; }

    // Moves past the next `terminator`, stepping as text does; false at the end.
    bool skipText(const char* terminator, bool stepChars)
    {
        while (p < end && *p) {
            if (startsWith(p, end, terminator, false)) {
                p += std::strlen(terminator);
                return true;
            }
            p += stepChars ? charStep(static_cast<unsigned char>(*p), utf8()) : 1;
        }
        return false;
    }

    void tag()
    {
        if (p + 1 < end && p[1] == '/') {
            depth -= depth ? 1 : 0;
            skipText(">", false);
        } else if (startsWith(p, end, "<?xml", true)) {
            declaration();
        } else if (startsWith(p, end, "<!--", false)) {
            p += 4;
            skipText("-->", false);
        } else if (startsWith(p, end, "<![CDATA[", false)) {
            p += 9;
            skipText("]]>", false);
        } else if (p + 1 < end && (static_cast<unsigned char>(p[1]) >= 127 || std::isalpha(static_cast<unsigned char>(p[1])) ||
                                   p[1] == '_')) {
            element();
        } else {
            // Anything else TinyXML keeps as an unknown node, up to the first '>'.
            skipText(">", false);
        }
    }

    void element()
    {
        if (++depth > deepest)
            deepest = depth;
        bool slash = false;
        for (++p; p < end && *p; ++p) {
            if (*p == '"' || *p == '\'') {
                const char quote[2] = {*p, 0};
                ++p;
                if (!skipText(quote, true))
                    return;
                --p;
                slash = false;
            } else if (*p == '>') {
                ++p;
                if (slash)
                    --depth;
                return;
            } else {
                slash = *p == '/';
            }
        }
    }

    // TinyXML honours quotes in a declaration only in the values of the three
    // attributes it knows; anything else is stepped over up to a blank or '>'.
    void declaration()
    {
        const bool topLevel = depth == 0;
        std::string encoding;
        p += 5;
        while (p < end && *p) {
            if (*p == '>') {
                ++p;
                break;
            }
            while (p < end && isBlank(*p))
                ++p;
            const bool known = startsWith(p, end, "version", true) || startsWith(p, end, "encoding", true) ||
                               startsWith(p, end, "standalone", true);
            if (!known) {
                while (p < end && *p && *p != '>' && !isBlank(*p))
                    ++p;
                continue;
            }
            const bool isEncoding = !startsWith(p, end, "version", true) && startsWith(p, end, "encoding", true);
            std::string value;
            if (!attributeValue(value)) {
                p = end; // TinyXML stops at a broken declaration.
                return;
            }
            if (isEncoding)
                encoding = value;
        }
        if (topLevel && mode == TIXML_ENCODING_UNKNOWN) {
            const bool asUTF8 = encoding.empty() || startsWith(encoding.c_str(), encoding.c_str() + encoding.size(), "UTF-8", true) ||
                                startsWith(encoding.c_str(), encoding.c_str() + encoding.size(), "UTF8", true);
            mode = asUTF8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY;
        }
    }

    // name = value, as TinyXML reads an attribute; false where it reports an error.
    bool attributeValue(std::string& value)
    {
        while (p < end && (std::isalnum(static_cast<unsigned char>(*p)) || static_cast<unsigned char>(*p) >= 127 ||
                           std::strchr("_-.:", *p)) && *p)
            ++p;
        while (p < end && isBlank(*p))
            ++p;
        if (p >= end || *p != '=')
            return false;
        ++p;
        while (p < end && isBlank(*p))
            ++p;
        if (p >= end || !*p)
            return false;
        if (*p == '"' || *p == '\'') {
            const char quote[2] = {*p, 0};
            const char* start = ++p;
            if (!skipText(quote, true))
                return false;
            value.assign(start, p - 1);
            return true;
        }
        const char* start = p;
        while (p < end && *p && !isBlank(*p) && *p != '/' && *p != '>') {
            if (*p == '"' || *p == '\'')
                return false;
            ++p;
        }
        value.assign(start, p);
        return true;
    }

    const char* p;
    const char* end;
    std::size_t stop;
    TiXmlEncoding mode;
    std::size_t depth = 0;
    std::size_t deepest = 0;
};

} // namespace

std::size_t xmlNestingDepth(const char* text, std::size_t length, XMLEncoding encoding, std::size_t stopAbove)
{
    return text ? Scanner(text, length, encoding, stopAbove).run() : 0;
}

bool parseXMLText(TiXmlDocument& document, std::string text, const std::string& name, XMLEncoding encoding,
                  std::size_t maxDepth)
{
    document.Clear();
    document.ClearError();
    if (xmlNestingDepth(text.data(), text.size(), encoding, maxDepth) > maxDepth) {
        logError("Cannot read ", name, ": elements nested deeper than ", maxDepth, " levels");
        return false;
    }
    // TinyXML steps over a UTF-8 lead byte's followers without looking for the end.
    text.append(4, '\0');
    document.Parse(text.c_str(), nullptr, tinyEncoding(encoding));
    if (!document.Error())
        return true;
    if (document.ErrorRow() > 0)
        logError("Cannot read ", name, ": ", document.ErrorDesc(), " at line ", document.ErrorRow(), " column ",
                 document.ErrorCol());
    else
        logError("Cannot read ", name, ": ", document.ErrorDesc());
    return false;
}

} // namespace tessiv
