#include <TVK/XMLText.h>

#include <TVK/Log.h>

// The same class layout as the engine's and the editor's includers.
#ifndef TIXML_USE_STL
#define TIXML_USE_STL
#endif
#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <sstream>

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
        const char* text = p;
        bool blank = true;
        while (p < end && *p && cost.depth <= stop) {
            if (*p != '<') {
                blank = blank && isBlank(*p);
                p += charStep(static_cast<unsigned char>(*p), utf8());
                continue;
            }
            // TinyXML keeps no text node that is all white space.
            if (!blank)
                node(std::size_t(p - text));
            tag();
            text = p;
            blank = true;
        }
        // A last character step may run into the zero bytes behind the text, as
        // TinyXML's does: those count.
        if (!blank)
            node(std::size_t(p - text));
        return cost.depth;
    }

    XMLCost cost;

private:
    bool utf8() const { return mode == TIXML_ENCODING_UTF8; }

    // A node other than an element, of `bytes` as written.
    void node(std::size_t bytes)
    {
        ++cost.otherNodes;
        cost.textBytes = std::max(cost.textBytes, bytes);
    }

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
        const char* start = p;
        if (p + 1 < end && p[1] == '/') {
            // Outside every element TinyXML keeps a close tag as an unknown node.
            const bool outside = depth == 0;
            depth -= depth ? 1 : 0;
            skipText(">", false);
            if (outside)
                node(std::size_t(std::min(p, end) - start));
            return;
        }
        if (startsWith(p, end, "<?xml", true)) {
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
            return;
        } else {
            // Anything else TinyXML keeps as an unknown node, up to the first '>'.
            skipText(">", false);
        }
        node(std::size_t(std::min(p, end) - start));
    }

    void element()
    {
        ++cost.elements;
        if (++depth > cost.depth)
            cost.depth = depth;
        // Every attribute TinyXML reads has its '=' outside the quotes.
        std::size_t attributes = 0;
        bool slash = false;
        bool unquoted = false;
        std::size_t valueLength = 0;
        auto count = [&] {
            cost.attributes += attributes;
            cost.elementAttributes = std::max(cost.elementAttributes, attributes);
        };
        for (++p; p < end && *p; ++p) {
            if (*p == '"' || *p == '\'') {
                const char quote[2] = {*p, 0};
                const char* value = ++p;
                if (!skipText(quote, true)) {
                    cost.valueBytes = std::max(cost.valueBytes, std::size_t(p - value));
                    count();
                    return;
                }
                cost.valueBytes = std::max(cost.valueBytes, std::size_t(p - 1 - value));
                --p;
                slash = false;
                unquoted = false;
            } else if (*p == '>') {
                ++p;
                if (slash)
                    --depth;
                count();
                return;
            } else {
                slash = *p == '/';
                // An unquoted value is counted up to the next quote or the tag's
                // end: more than TinyXML takes, whatever bytes it steps over.
                if (unquoted)
                    cost.valueBytes = std::max(cost.valueBytes, ++valueLength);
                if (*p == '=') {
                    ++attributes;
                    if (!unquoted)
                        valueLength = 0;
                    unquoted = true;
                }
            }
        }
        count();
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
};

} // namespace

std::size_t xmlNestingDepth(const char* text, std::size_t length, XMLEncoding encoding, std::size_t stopAbove)
{
    return text ? Scanner(text, length, encoding, stopAbove).run() : 0;
}

XMLCost xmlCost(const char* text, std::size_t length, XMLEncoding encoding)
{
    if (!text)
        return {};
    Scanner scanner(text, length, encoding, std::numeric_limits<std::size_t>::max());
    scanner.run();
    scanner.cost.bytes = length;
    return scanner.cost;
}

std::string xmlBoundPassed(const XMLCost& cost, const XMLBounds& bounds)
{
    const struct {
        std::size_t count;
        std::size_t bound;
        const char* what;
    } checks[] = {
        {cost.bytes, bounds.bytes, " bytes of text"},
        {cost.depth, bounds.depth, " levels of nested elements"},
        {cost.elements, bounds.elements, " elements"},
        {cost.otherNodes, bounds.otherNodes, " texts, comments and other nodes"},
        {cost.attributes, bounds.attributes, " attributes"},
        {cost.elementAttributes, bounds.elementAttributes, " attributes on one element"},
        {cost.valueBytes, bounds.valueBytes, " bytes in one attribute value"},
        {cost.textBytes, bounds.textBytes, " bytes in one text or comment"},
    };
    for (const auto& check : checks) {
        if (check.count <= check.bound)
            continue;
        std::ostringstream words;
        words << check.count << check.what << ", more than the bound of " << check.bound;
        return words.str();
    }
    return {};
}

bool parseXMLText(TiXmlDocument& document, std::string text, const std::string& name, XMLEncoding encoding,
                  const XMLBounds& bounds)
{
    document.Clear();
    document.ClearError();
    // Nesting first, and cheaply: it is the one bound a short text can pass by far.
    if (xmlNestingDepth(text.data(), text.size(), encoding, bounds.depth) > bounds.depth) {
        logError("Cannot read ", name, ": elements nested deeper than ", bounds.depth, " levels");
        return false;
    }
    if (const std::string passed = xmlBoundPassed(xmlCost(text.data(), text.size(), encoding), bounds);
        !passed.empty()) {
        logError("Cannot read ", name, ": ", passed);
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
