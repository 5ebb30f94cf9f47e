// A streaming reader for small XML-like markup (the chip plug-in's VGMX
// descriptions). It reads a VirtualFile byte by byte and reports instructions,
// tags, attribute lists, text lines and errors to an XMLVisitor; it builds no
// document tree and holds one tag's worth of state.
//
// The dialect is loose: attributes are name="value" with double quotes only, a
// text run ends at a line feed or "<", comments are skipped, and a tag written as
// <name/> without attributes is reported as a closing tag. Syntax problems become
// onError events and reading goes on. A token longer than the buffer keeps its
// first (buffer size - 1) bytes.
#pragma once

#include <TVK/Strings.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tessiv {

class VirtualFile;

using XMLAttributes = std::vector<std::pair<vktstring, vktstring>>;

// The reader's client. Results are ignored by the reader.
class XMLVisitor {
public:
    virtual ~XMLVisitor() = default;
    // The text between "<?" and ">", without its "?" characters.
    virtual bool onInstruction(const char* text) = 0;
    virtual bool onOpenTag(const char* name) = 0;
    virtual bool onCloseTag(const char* name) = 0;
    // A tag with attributes that held "/".
    virtual bool onEmptyTag(const char* name) = 0;
    // Right after onOpenTag or onEmptyTag of a tag with attributes, in file order.
    virtual bool onElement(const XMLAttributes& attributes) = 0;
    // A text run, ended by a line feed or "<"; leading blanks skipped.
    virtual bool onText(const char* text) = 0;
    // position: bytes read since the XMLFile was made.
    virtual bool onError(const char* message, std::uint64_t position) = 0;
};

class XMLFile {
public:
    // Attributes kept for one tag; a further one is an "Too many attributes" error
    // (once per tag) and is dropped.
    static constexpr std::size_t kMaxTagAttributes = 1024;

    XMLFile() = default;
    virtual ~XMLFile();
    XMLFile(const XMLFile&) = delete;
    XMLFile& operator=(const XMLFile&) = delete;

    // Opens the file at the path (owned by this reader). False when it does not
    // exist or cannot be opened.
    bool open(const vktstring& path);
    // Reads a stream the caller keeps alive. False for null or a closed stream.
    bool open(VirtualFile* file);

    // The next byte; `atEnd` becomes true with the last byte of the source.
    std::uint8_t readByte(bool& atEnd);
    // Splits at the first "=" into name and value and appends the pair; false
    // when there is no "=".
    bool addAttribute(const vktstring& text);

    // Reads the whole source and reports to the visitor. False for a null visitor
    // or a buffer size below 2; whatever is pending at the end of the data is
    // dropped without an event.
    bool parseMarkup(XMLVisitor* visitor, std::size_t bufferSize);

private:
    VirtualFile* ownedFile = nullptr;
    VirtualFile* source = nullptr;
    std::uint64_t size = 0;
    XMLAttributes attributes;
    std::uint64_t bytesRead = 0;
};

} // namespace tessiv
