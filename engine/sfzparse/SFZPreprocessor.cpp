/*
 * Turns an SFZ file and the files it includes into one line of text, appended to the caller's
 * string. preprocessSFZ reads the file, settles its encoding, strips comments while line breaks
 * still exist, blanks control bytes and then expands includes and defines, each twice when
 * directives are present. Included files get a simpler cleaning and are expanded recursively
 * before being spliced in. One PreprocessState runs through these steps with the messages, the
 * read count and the flags that stop further work once a limit is met.
 */
#include "SFZPreprocessor.h"

#include <TVK/Files.h>
#include <TVK/Paths.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

namespace tessiv::Vexa {

namespace {

// Marks bytes to be dropped, so a scan can overwrite in place and keep its positions valid. 0xFF
// does not occur in valid UTF-8, so such text loses nothing by it.
constexpr char kDeleted = static_cast<char>(0xFF);

// Where char is signed, bytes from 0x80 up would compare as negative; without the cast every
// accented letter would be blanked.
bool isControlOrMark(char c) { return static_cast<unsigned char>(c) < 0x20 || c == kDeleted; }

// Works byte for byte, so the length stays the same. Line breaks become spaces too, which is why
// the define scan can look for spaces alone.
void blankControls(std::string& text)
{
    for (char& c : text)
        if (isControlOrMark(c))
            c = ' ';
}

bool isBreak(char c) { return c == '\n' || c == '\r'; }

// Length of the line break at i (CR LF counts as one); 0 when there is none.
size_t breakLength(const std::string& text, size_t i)
{
    if (i >= text.size() || !isBreak(text[i]))
        return 0;
    return text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
}

// Position after the run of backslashes that starts at i.
size_t backslashRunEnd(const std::string& text, size_t i)
{
    while (i < text.size() && text[i] == '\\')
        ++i;
    return i;
}

// Something at the path that does not lead to a file: reading it says why.
bool isLink(const std::string& path)
{
    // lstat looks at the link itself, so a link whose target is missing still counts, and the
    // later read supplies the reason.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(const char* text, size_t size)
{
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < size) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t more = 0;
        // least is the smallest code point that needs this many bytes; anything below it is an
        // overlong form, as C0 80 is for 0.
        uint32_t code = 0, least = 0;
        if ((c & 0xE0) == 0xC0) {
            more = 1, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The whole sequence of more + 1 bytes must lie within the text before its continuation
        // bytes are read.
        if (size - i <= more)
            return false;
        for (size_t k = 1; k <= more; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
            code = code << 6 | (b[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

// Sets encoding and markLength and logs how the choice was made. The buffer must hold at least one
// zero byte past size.
void logEncoding(PreprocessState& state, const std::string& path, const std::vector<char>& buffer, size_t size,
                 const SFZDefines& defines, TextEncoding& encoding, int& markLength)
{
    encoding = UE_ASCII;
    markLength = 0;
    // One high byte is enough to start the investigation. Pure ASCII can skip it without missing a
    // byte order mark, since every such mark contains bytes from 0x80 up.
    for (size_t k = 0; k < size; ++k)
        if (static_cast<unsigned char>(buffer[k]) >= 0x80) {
            encoding = UE_UNKNOWN_8BIT;
            // The buffer is zero-padded, so the byte after the last one reads 0.
            state.note(path + " binary detected! off:" + std::to_string(k) + " = " +
                       std::to_string(static_cast<unsigned char>(buffer[k + 1])) + "\n");
            break;
        }
    // A define value beyond ASCII settles on UTF-8 for the whole file, and the mark and validity
    // checks below are then skipped.
    for (const auto& [name, value] : defines)
        if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            encoding = UE_UTF8;
            state.note(path + " defines uses UTF8, parsing whole file as such!\n");
        }
    if (encoding == UE_UNKNOWN_8BIT) {
        state.note("file is binary, not ascii, investigating...\n");
        TextEncoding mark = UE_UNKNOWN_8BIT;
        if (detectByteOrderMark(buffer.data(), &mark, &markLength)) {
            encoding = mark;
        } else if (isValidUtf8(buffer.data(), size)) {
            // Latin text almost never forms valid UTF-8 sequences; UTF-8 names need it.
            state.note("valid UTF8 without a mark, will use UTF8 encoding!\n");
            encoding = UE_UTF8;
        } else {
            state.note("UNKNOWN! Will use WINDOWS LATIN encoding!\n");
            encoding = UE_WINDOWS_LATIN;
        }
    }
    state.note(std::string("Will use: ") + textEncodingName(encoding) + " encoding\n");
}

} // namespace

// Reports the limit once, however often it is met. A later, smaller size still gets true, so code
// that must stop altogether tests tooLarge as well.
bool PreprocessState::fits(size_t size)
{
    if (size <= kMaxTextBytes)
        return true;
    if (!tooLarge)
        error("SFZ text too large\n");
    tooLarge = true;
    return false;
}

// A single pass with one state per context. Bytes to go are overwritten with the mark and squeezed
// out together at the end, which keeps slash and i valid and the work linear.
void stripComments(std::string& text)
{
    enum class State { Text, Slash, Quoted, Block, BlockStar, LineComment };
    State state = State::Text;
    size_t slash = 0;
    const size_t n = text.size();
    size_t i = 0;
    auto erase = [&](size_t from, size_t count) { std::fill_n(text.begin() + from, count, kDeleted); };
    while (i < n) {
        const char c = text[i];
        switch (state) {
        case State::Text:
            if (c == '/') {
                slash = i;
                state = State::Slash;
            } else if (c == '"') {
                state = State::Quoted;
            }
            ++i;
            break;
        case State::Slash:
            if (c == '/' || c == '*') {
                // The slash proves to be a comment start only now, so it is marked through its
                // saved position, which may lie before a continued line.
                erase(slash, 1);
                erase(i, 1);
                state = c == '/' ? State::LineComment : State::Block;
                ++i;
            } else if (c == '\\' && breakLength(text, i + 1) > 0) {
                // A continued line between the slash and what follows it.
                const size_t length = 1 + breakLength(text, i + 1);
                // The state stays Slash, so a second slash on the next line still opens a comment.
                // The joint goes even when none follows: a slash, a backslash, a break and "b"
                // leave "/b".
                erase(i, length);
                i += length;
            } else {
                // The byte is passed over unexamined: a quote here opens nothing.
                state = State::Text;
                ++i;
            }
            break;
        case State::Quoted:
            if (c == '"') {
                state = State::Text;
                ++i;
            } else if (c == '\\') {
                // Backslashes before a line break lose the last one together with the break, which
                // joins the lines. Otherwise the byte after them is skipped, so an escaped quote
                // does not end the quoted text; min covers a run that ends the text.
                const size_t end = backslashRunEnd(text, i);
                if (const size_t length = breakLength(text, end)) {
                    erase(end - 1, 1 + length);
                    i = end + length;
                } else {
                    i = std::min(end + 1, n);
                }
            } else {
                ++i;
            }
            break;
        case State::Block:
            // Line breaks inside the comment go as well. A comment that is not closed takes the
            // rest of the text with it.
            erase(i, 1);
            if (c == '*')
                state = State::BlockStar;
            ++i;
            break;
        case State::BlockStar:
            // The closing slash turns into the one space that keeps the words on either side
            // apart.
            if (c == '/') {
                text[i] = ' ';
                state = State::Text;
            } else {
                erase(i, 1);
                // Another star keeps the state, so several stars before the slash still close the
                // comment.
                if (c != '*')
                    state = State::Block;
            }
            ++i;
            break;
        case State::LineComment:
            if (isBreak(c)) {
                state = State::Text;
                ++i;
            } else if (c == '\\') {
                // Backslashes that lead up to a break are dropped with it and the comment goes on.
                // Otherwise two bytes go at a time, or one when the backslash is the last byte.
                const size_t end = backslashRunEnd(text, i);
                const size_t length = breakLength(text, end);
                const size_t count = length ? end - i + length : std::min<size_t>(2, n - i);
                erase(i, count);
                i += count;
            } else {
                erase(i, 1);
                ++i;
            }
            break;
        }
    }
    text.erase(std::remove(text.begin(), text.end(), kDeleted), text.end());
    const size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
}

// Block comments go in a first pass, line comments in a second. The second needs the original line
// breaks, so blankControls must come later; otherwise one line comment would erase the rest of the
// file.
void removeComments(std::string& text, std::string* errorText)
{
    size_t from = 0;
    for (size_t q; (q = text.find("/*", from)) != std::string::npos;) {
        // Overwriting the star hides this start from the block search, while the second pass still
        // removes the line.
        if (q != 0 && text[q - 1] == '/') {
            // "//*": the line comment wins.
            text[q + 1] = '/';
            from = q;
            continue;
        }
        const size_t close = text.find("*/", q);
        // All text from the unclosed start onward is lost.
        if (close == std::string::npos) {
            if (errorText)
                errorText->append("removeComments /* comment not closed\n");
            text.resize(q);
            break;
        }
        text.erase(q, close + 2 - q);
        from = q == 0 ? 0 : q - 1;
    }
    from = 0;
    for (size_t p; (p = text.find("//", from)) != std::string::npos;) {
        const size_t end = text.find_first_of("\r\n", p);
        text.erase(p, end == std::string::npos ? std::string::npos : end - p);
        from = p == 0 ? 0 : p - 1;
    }
}

// Replaces each directive with the cleaned and expanded text of its file. baseFolder is handed
// down unchanged while depth grows by one per level. Every branch must remove or replace the
// directive at p: the next search starts before p and would find it again.
void processIncludes(std::string& text, const std::string& baseFolder, PreprocessState& state, int depth)
{
    static const std::string kKeyword = "#include";
    size_t from = 0;
    for (size_t p; (p = text.find(kKeyword, from)) != std::string::npos;) {
        // Removing or replacing text at p can join a keyword across the seam.
        from = p >= kKeyword.size() ? p - kKeyword.size() + 1 : 0;
        // The quotes may stand anywhere after the keyword; all that lies before the closing one
        // belongs to the directive.
        const size_t open = text.find('"', p);
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        if (close == std::string::npos) {
            // Malformed: the keyword, one word and the spaces after them go.
            const size_t first = text.find(' ', p);
            // An unquoted "#include foo bar" leaves "bar", with no message.
            const size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
            text.erase(p, second == std::string::npos ? std::string::npos : second + 1 - p);
            continue;
        }
        // Counts from the keyword through the closing quote: 16 for #include "a.sfz".
        const size_t directive = close + 1 - p;
        const std::string name = text.substr(open + 1, close - open - 1);
        const std::string path = isRelativePath(name) ? baseFolder + name : name;

        auto drop = [&](const std::string& message) {
            state.error(message);
            text.erase(p, directive);
        };
        if (state.stopIncludes || state.tooLarge) {
            // The load has already failed; reading on would only cost time.
            text.erase(p, directive);
            continue;
        }
        // The main text has depth 0, so a file that includes itself is read 16 times before this
        // reports it. stopIncludes then lets the outer levels drop their remaining directives
        // silently.
        if (depth >= kMaxIncludeDepth) {
            drop("#include depth limit reached: " + path + "\n");
            state.stopIncludes = true;
            continue;
        }
        // The count lives in the shared state, so it spans all levels and both include passes.
        if (state.includeReads >= kMaxIncludeReads) {
            drop("#include limit reached: " + path + "\n");
            state.stopIncludes = true;
            continue;
        }
        if (!fileExists(path) && !isLink(path)) {
            drop("#include file not found: " + path + "\n");
            continue;
        }
        state.note("sfz #include \"" + path + "\"\n");
        // Counted before the read, so a failed read uses up the allowance too.
        ++state.includeReads;
        std::string included;
        std::string reason;
        if (!readRegularFile(path, included, kMaxIncludeBytes, "SFZ include", &reason)) {
            drop("#include " + reason + ": " + path + "\n");
            continue;
        }
        TextEncoding mark = UE_UNKNOWN_8BIT;
        int markLength = 0;
        // The detector is given no length, so four bytes, the size of the longest mark, must be
        // present.
        if (included.size() >= 4 && detectByteOrderMark(included.data(), &mark, &markLength)) {
            if (mark != UE_UTF8) {
                drop("unsupported file format received:" + std::to_string(static_cast<int>(mark)) + "\n");
                continue;
            }
            // Left in place, the mark would end up in the middle of the joined text.
            included.erase(0, static_cast<size_t>(markLength));
        }
        // The end of the file reads as one more byte, a space once blanked.
        included.push_back(kDeleted);
        removeComments(included, state.errorText);
        blankControls(included);
        // Nested directives are expanded first, so the size check below sees the full text to be
        // spliced in.
        processIncludes(included, baseFolder, state, depth + 1);
        if (!state.fits(text.size() - directive + included.size())) {
            text.erase(p, directive);
            continue;
        }
        text.replace(p, directive, included);
    }
}

// Builds the result from left to right. Names already in the table apply from the start, a new
// define from where it stands, and an inserted value is not searched again in the same pass.
void processDefines(std::string& text, SFZDefines& defines, PreprocessState& state)
{
    if (state.tooLarge)
        return;
    static const std::string kKeyword = "#define";
    std::string out;
    out.reserve(text.size() + 1);
    // Keyed by name, so a macro used many times is reported once, after the pass.
    std::map<std::string, std::string> unknown;
    DefineMatcher matcher(defines);
    size_t pos = 0;
    for (;;) {
        const size_t define = text.find(kKeyword, pos);
        const size_t dollar = text.find('$', pos);
        if (define == std::string::npos && dollar == std::string::npos)
            break;
        // npos is the largest size_t, so the comparison also holds when one of the two is missing.
        if (define < dollar) {
            out.append(text, pos, define - pos);
            // A plain scan: text.find here made GCC 12 warn of a bound past any object.
            auto spaceAfter = [&](size_t at) {
                // Clamped to the text's size, so a name or value missing at the end comes out
                // empty.
                size_t s = std::min(at, text.size());
                while (s < text.size() && text[s] != ' ')
                    ++s;
                return s;
            };
            // In "#define $A 5 x" the three positions are 7, 10 and 12, which gives "$A" and "5",
            // and copying resumes at 12. A second space after the keyword gives an empty name.
            const size_t nameStart = spaceAfter(define + kKeyword.size());
            const size_t valueStart = spaceAfter(nameStart + 1);
            const size_t valueEnd = spaceAfter(valueStart + 1);
            const std::string name = nameStart + 1 < valueStart ? text.substr(nameStart + 1, valueStart - nameStart - 1)
                                                                 : std::string();
            const std::string value = valueStart + 1 < valueEnd ? text.substr(valueStart + 1, valueEnd - valueStart - 1)
                                                                 : std::string();
            pos = std::max(valueEnd, define + 1);
            if (name.empty()) {
                // An empty name would fit at every "$" without consuming anything.
                state.note("#define without a name ignored: " + value + "\n");
                continue;
            }
            auto it = defines.find(name);
            if (it != defines.end()) {
                state.note("Overwriting define: " + name + " last:" + it->second + " new:" + value + "\n");
                it->second = value;
            } else {
                defines.emplace(name, value);
                matcher.add(name);
            }
            continue;
        }
        out.append(text, pos, dollar - pos);
        // The "$" is part of the stored name. Text right behind the name is kept: with only "$A"
        // defined, as 5, "$A1" gives "51".
        if (const auto* match = matcher.match(text, dollar)) {
            // At the limit the text ends with what has been built so far, and the collected macro
            // messages are not reported.
            if (!state.fits(out.size() + match->second.size())) {
                text = std::move(out);
                return;
            }
            out.append(match->second);
            pos = dollar + match->first.size();
            continue;
        }
        // An unknown name runs to the next space or slash and is left out: "$DIR/a.wav" reports
        // "$DIR" and keeps "/a.wav".
        size_t end = text.find_first_of(" /", dollar + 1);
        if (end == std::string::npos)
            end = text.size();
        const std::string name = text.substr(dollar, end - dollar);
        unknown.emplace(name, "Macro " + name + " not defined!");
        pos = end;
    }
    // The extra 1 is the space appended below.
    if (!state.fits(out.size() + (text.size() - pos) + 1)) {
        text = std::move(out);
        return;
    }
    out.append(text, pos, std::string::npos);
    out.push_back(' ');
    text = std::move(out);
    for (const auto& [name, message] : unknown)
        state.error(message + "\n");
}

// defines is input and output: the caller's values are blanked in place and the file's own defines
// join them. Each failure returns before out is touched.
bool preprocessSFZ(const std::string& path, std::string& out, SFZDefines& defines, TextEncoding& encoding,
                   std::string* log, std::string* errorText)
{
    PreprocessState state;
    state.log = log;
    state.errorText = errorText;
    if (!fileExists(path) && !isLink(path)) {
        state.error(path + " cannot be found!");
        return false;
    }
    const uint64_t size = getFileSize(path);
    if (size > kMaxTextBytes) {
        state.error("SFZ text too large: " + std::to_string(size) + " bytes, more than " +
                    std::to_string(kMaxTextBytes >> 20) + " MiB\n");
        return false;
    }
    std::string bytes;
    std::string reason;
    if (!readRegularFile(path, bytes, kMaxTextBytes, "SFZ file", &reason)) {
        state.error(path + " " + reason);
        return false;
    }
    if (bytes.empty()) {
        state.error(path + " is empty!");
        return false;
    }
    // Zero-padded to a multiple of 16, so a look past the last byte reads 0.
    std::vector<char> buffer((bytes.size() + 1 + 15) & ~size_t{15}, '\0');
    // The rounding leaves at least one zero after the text: 15 bytes take 16, 16 bytes take 32.
    // logEncoding and the string built below rely on that zero.
    std::copy(bytes.begin(), bytes.end(), buffer.begin());

    int markLength = 0;
    logEncoding(state, path, buffer, bytes.size(), defines, encoding, markLength);
    // The text is read up to its first NUL: wide text, marked or not (ASCII in UTF-16
    // has a NUL in its first two bytes), would give a file of nothing.
    const bool wide = encoding == UE_UTF16BE || encoding == UE_UTF16LE || encoding == UE_UTF32BE ||
                      encoding == UE_UTF32LE;
    if (wide || (markLength == 0 && bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'))) {
        state.error(path + " is " + (wide ? textEncodingName(encoding) : "UTF-16") +
                    " text; SFZ files are read as UTF-8 or Latin text\n");
        return false;
    }

    // Starts behind the mark and, being built from a C string, ends at the first NUL.
    std::string text(buffer.data() + markLength);
    text.append(4, ' ');
    // Values are inserted after the text has been blanked, so they need their own blanking to keep
    // control bytes out of the result.
    for (auto& [name, value] : defines)
        blankControls(value);
    stripComments(text);
    blankControls(text);

    // Without directives a single substitution is enough. A result past the limit is emptied and
    // reported, and the call still returns true.
    if (text.find("#define") == std::string::npos && text.find("#include") == std::string::npos) {
        substituteDefines(text, defines, errorText);
        if (!state.fits(text.size()))
            text.clear();
    } else {
        const std::string baseFolder = getParentFolder(path) + "/";
        // The second round serves directives that substitution creates: with "$I" defined as
        // "include", #$I "a.sfz" becomes a directive in the first define pass and is read in the
        // second include pass.
        processIncludes(text, baseFolder, state);
        processDefines(text, defines, state);
        processIncludes(text, baseFolder, state);
        processDefines(text, defines, state);
    }
    out.append(text);
    return true;
}

} // namespace tessiv::Vexa
