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

// The deepest element nesting TinyXML reaches in `text` parsed with `encoding`;
// the scan stops as soon as it passes `stopAbove` and returns that count.
std::size_t xmlNestingDepth(const char* text, std::size_t length, XMLEncoding encoding, std::size_t stopAbove);

// Parses `text` into `document`. Refused, with one E: line naming `name` and the
// bound, when the elements nest deeper than `maxDepth`; a parse error gives one
// E: line naming `name`, TinyXML's reason, its line and column. False for both.
bool parseXMLText(TiXmlDocument& document, std::string text, const std::string& name,
                  XMLEncoding encoding = XMLEncoding::Detect, std::size_t maxDepth = kMaxXMLDepth);

} // namespace tessiv
