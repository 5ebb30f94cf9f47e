// The markup reader is a byte-driven state machine; each state's reaction to each
// byte is one case below. The token buffer is fixed at the size the caller gives,
// so a hostile file cannot make the reader grow.
#include <TVK/XMLFile.h>

#include <TVK/Paths.h>
#include <TVK/VirtualFile.h>

#include <sys/stat.h>

#include <cstring>

namespace tessiv {

namespace {

// A tag runs from AfterLess through FirstAttribute into InTag, then switches between InTag and
// Value once per quoted value. Instructions, end tags, texts and comments each have one state that
// returns to Outside, except that a text ended by '<' goes straight to AfterLess.
enum class State { Outside, AfterLess, Instruction, EndTag, FirstAttribute, InTag, Value, Text, Comment };

bool isBlank(std::uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Zero-terminated text of at most capacity - 1 bytes; further bytes are dropped.
class Token {
public:
    explicit Token(std::size_t capacity) : m_bytes(capacity, 0) {}
    void append(std::uint8_t c)
    {
        // One byte stays reserved for the terminator: a capacity of 4 holds three characters, and
        // a fourth is dropped without notice.
        if (m_length + 1 < m_bytes.size()) {
            m_bytes[m_length++] = static_cast<char>(c);
            m_bytes[m_length] = 0;
        }
    }
    void clear()
    {
        m_length = 0;
        m_bytes[0] = 0;
    }
    const char* text() const { return m_bytes.data(); }
    bool equals(const char* s) const { return std::strcmp(m_bytes.data(), s) == 0; }

private:
    std::vector<char> m_bytes;
    std::size_t m_length = 0;
};

} // namespace

// Only a file opened by path is deleted; one handed in as a VirtualFile stays the caller's.
XMLFile::~XMLFile() { delete ownedFile; }

bool XMLFile::open(const vktstring& path)
{
    // Only regular files (VKTFile refuses others): a folder or a device reports no
    // usable size and would keep the byte loop going.
    auto* file = new VKTFile(path);
    // The new file is checked before any member changes, so a failed open leaves the previous
    // source, size and position in place.
    if (!file->isOpen()) {
        delete file;
        return false;
    }
    if (source == ownedFile)
        source = nullptr;
    delete ownedFile;
    ownedFile = file;
    source = ownedFile;
    size = static_cast<std::uint64_t>(ownedFile->getSize());
    bytesRead = 0;
    return true;
}

// Borrows the file: the caller must keep it alive while it is being read. A file opened earlier by
// path stays allocated until the next open by path or the destructor.
bool XMLFile::open(VirtualFile* file)
{
    if (!file || !file->isOpen())
        return false;
    source = file;
    const std::int64_t length = file->getSize();
    // A negative length cast to unsigned would become a huge size; as 0 it keeps the parse loop
    // from running at all.
    size = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    bytesRead = 0;
    return true;
}

// Without a source it yields zero bytes but still counts them, so a loop bounded by size ends
// either way.
std::uint8_t XMLFile::readByte(bool& atEnd)
{
    const std::uint8_t c = source ? source->readU8() : 0;
    ++bytesRead;
    atEnd = bytesRead == size;
    return c;
}

bool XMLFile::addAttribute(const vktstring& text)
{
    // The first '=' splits, so "x=a=b" gives the name "x" and the value "a=b". Text without one
    // stores nothing.
    const std::size_t equal = text.find('=');
    if (equal == vktstring::npos)
        return false;
    attributes.emplace_back(text.substr(0, equal), text.substr(equal + 1));
    return true;
}

// Reads from bytesRead up to size, so a second call without another open() makes no callbacks and
// still returns true. False means only a null visitor or a buffer too small for one character plus
// its terminator; markup errors go to onError and parsing carries on.
bool XMLFile::parseMarkup(XMLVisitor* visitor, std::size_t bufferSize)
{
    if (!visitor || bufferSize < 2)
        return false;
    Token token(bufferSize);
    vktstring tagName;
    tagName.reserve(bufferSize);
    attributes.clear();
    attributes.reserve(16);
    State state = State::Outside;
    bool selfClosing = false;
    // The comment end is found in the last three bytes, whatever the buffer size.
    char commentTail[4] = {};

    bool attributesDropped = false;

    // Everything gathered for one construct is dropped here, so callbacks must come before it. The
    // tag name survives, but AfterLess overwrites it before InTag uses it.
    auto reset = [&](State next) {
        attributes.clear();
        attributesDropped = false;
        token.clear();
        selfClosing = false;
        state = next;
    };

    while (bytesRead < size) {
        bool atEnd = false;
        const std::uint8_t c = readByte(atEnd);
        switch (state) {
        case State::Outside:
            if (c == '<') {
                state = State::AfterLess;
            } else if (!isBlank(c)) {
                tagName.clear();
                // This byte is already consumed and belongs to the text, so it is stored before
                // the state changes.
                token.append(c);
                state = State::Text;
            }
            break;
        case State::AfterLess:
            if (c == '\t' || c == ' ') {
                // A blank ends the name, and the token is then reused for attributes. In <a x="1">
                // it holds "a", then "x=", then "x=1".
                tagName = token.text();
                token.clear();
                state = State::FirstAttribute;
            } else if (c == '-') {
                token.append(c);
                if (token.equals("!--")) {
                    reset(State::Comment);
                    commentTail[0] = 0;
                }
            } else if (c == '/') {
                state = State::EndTag;
            } else if (c == '>') {
                // A tag with no blank after its name ends here and gets no onElement call.
                visitor->onOpenTag(token.text());
                reset(State::Outside);
            } else if (c == '?') {
                state = State::Instruction;
            } else {
                token.append(c);
            }
            break;
        case State::Instruction:
            if (c == '>') {
                visitor->onInstruction(token.text());
                reset(State::Outside);
            } else if (c == '<') {
                visitor->onError("Instruction not closed", bytesRead - 1);
            } else if (c != '?') {
                // Question marks are dropped, so <?xml version="1.0"?> arrives as xml
                // version="1.0".
                token.append(c);
            }
            break;
        case State::EndTag:
            if (c == '>') {
                visitor->onCloseTag(token.text());
                reset(State::Outside);
            } else {
                token.append(c);
            }
            break;
        case State::FirstAttribute:
            if (c == '"') {
                visitor->onError("Missing equal sign", bytesRead);
            } else if (c == '=') {
                // The '=' stays in the token because addAttribute splits on it later.
                token.append(c);
                state = State::InTag;
            } else if (!isBlank(c)) {
                token.append(c);
            }
            break;
        case State::InTag:
            if (isBlank(c)) {
            } else if (c == '"') {
                state = State::Value;
            } else if (c == '/') {
                selfClosing = true;
            } else if (c == '<') {
                // The '<' has already been counted, hence the minus one: as the 11th byte it is
                // reported at offset 10.
                visitor->onError("Tag not closed", bytesRead - 1);
            } else if (c == '>') {
                if (selfClosing)
                    visitor->onEmptyTag(tagName.c_str());
                else
                    visitor->onOpenTag(tagName.c_str());
                // The name callback comes first, then the attributes, which the reset below
                // empties.
                visitor->onElement(attributes);
                reset(State::Outside);
            } else {
                token.append(c);
            }
            break;
        case State::Value:
            if (c == '"') {
                // One tag's state stays small: a tag of millions of attributes is
                // reported once and the rest of its attributes dropped.
                if (attributes.size() < kMaxTagAttributes) {
                    addAttribute(token.text());
                } else if (!attributesDropped) {
                    visitor->onError("Too many attributes", bytesRead);
                    attributesDropped = true;
                }
                // Cleared for dropped attributes too, or the next name would be appended to the
                // old value.
                token.clear();
                state = State::InTag;
            } else if (c != '\r') {
                token.append(c);
            }
            break;
        case State::Text:
            // Text is reported line by line, without leading blanks: "ab", a newline and "  cd<"
            // give "ab" and then "cd".
            if (c == '\n') {
                visitor->onText(token.text());
                reset(State::Outside);
            } else if (c == '<') {
                visitor->onText(token.text());
                reset(State::AfterLess);
            } else {
                token.append(c);
            }
            break;
        case State::Comment:
            if (c == '-' || c == '>') {
                const std::size_t n = std::strlen(commentTail);
                // A full tail shifts left by one, so "---" followed by '>' becomes "-->" and the
                // comment ends despite the extra dash.
                if (n == 3)
                    std::memmove(commentTail, commentTail + 1, 3);
                commentTail[n == 3 ? 2 : n] = static_cast<char>(c);
                commentTail[n == 3 ? 3 : n + 1] = 0;
                if (std::strcmp(commentTail, "-->") == 0)
                    reset(State::Outside);
            } else {
                commentTail[0] = 0;
            }
            break;
        }
    }
    return true;
}

} // namespace tessiv
