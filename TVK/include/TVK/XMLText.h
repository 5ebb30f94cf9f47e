// The one way a TinyXML document is read from text.
//
// TinyXML parses nested elements recursively (and frees them recursively), so a
// small file nested a few thousand levels deep overflows a host thread's stack
// before any rule of a reader could look at it, and tens of thousands of levels
// cost seconds in the parser. The text is therefore scanned first, the way
// TinyXML will tokenize it (comments, CDATA, declarations, quoted values and the
// UTF-8 character steps it takes), and refused when its elements nest deeper than
// the reader's bound. The scan never reports less nesting than the parser would
// build; it may report more for text the parser gives up on.
#pragma once

#include <cstddef>
#include <string>

class TiXmlDocument;

namespace tessiv {

// TinyXML's text encodings: Detect reads the byte order mark and the declaration.
enum class XMLEncoding { Detect, UTF8, Legacy };

// Deeper than any file the system writes or ships (a few tens of levels), and
// shallow enough for TinyXML and the readers after it on a 512 kB thread stack.
constexpr std::size_t kMaxXMLDepth = 256;

// What one document may cost, checked by the scan before TinyXML builds anything.
// TinyXML takes about 230 bytes for an element, 130 for an attribute, 150 for any
// other node and nearly twice the bytes of each value and text; it compares each
// attribute with those before it on its element, so the attributes of one element
// cost their square. Each reader picks bounds that keep its worst accepted
// document within a few hundred MB and a couple of seconds.
struct XMLBounds {
    std::size_t depth = kMaxXMLDepth;
    std::size_t elements = 150000;
    // Texts, comments, CDATA sections, declarations and unknown nodes.
    std::size_t otherNodes = 100000;
    std::size_t attributes = 400000;       // in the whole document
    std::size_t elementAttributes = 128;   // on one element
    std::size_t valueBytes = 2u << 20;     // of one attribute value, as written
    std::size_t textBytes = 2u << 20;      // of one text, comment or other node
    std::size_t bytes = 40u << 20;         // of the whole text
};

// What the scan saw: counts and the largest of each kind, as written (entities
// and condensed white space only make TinyXML's figures smaller).
struct XMLCost {
    std::size_t depth = 0;
    std::size_t elements = 0;
    std::size_t otherNodes = 0;
    std::size_t attributes = 0;
    std::size_t elementAttributes = 0;
    std::size_t valueBytes = 0;
    std::size_t textBytes = 0;
    std::size_t bytes = 0;
};

// The deepest element nesting TinyXML reaches in `text` parsed with `encoding`;
// the scan stops as soon as it passes `stopAbove` and returns that count.
std::size_t xmlNestingDepth(const char* text, std::size_t length, XMLEncoding encoding, std::size_t stopAbove);

// The whole text scanned the way TinyXML tokenizes it. No figure is below what
// TinyXML builds from the same bytes.
XMLCost xmlCost(const char* text, std::size_t length, XMLEncoding encoding);

// The first bound `cost` passes, in words with the count and the bound
// ("5000000 elements, more than the bound of 200000"); empty when within.
std::string xmlBoundPassed(const XMLCost& cost, const XMLBounds& bounds);

// Parses `text` into `document`. Refused, with one E: line naming `name`, the
// bound and the count, when the text passes one of `bounds`; a parse error gives
// one E: line naming `name`, TinyXML's reason, its line and column. False for both.
bool parseXMLText(TiXmlDocument& document, std::string text, const std::string& name,
                  XMLEncoding encoding = XMLEncoding::Detect, const XMLBounds& bounds = XMLBounds());

} // namespace tessiv
