// The process-wide support log.
//
// One ConsoleLogger at a time owns the open file and points g_pluginStream at it.
// Every log call tests the pointer first, so with no log open nothing is composed
// or written. Lines are written whole under one process-wide lock. Texts carry
// names and values from files and hosts, so a line's control characters are written
// as escapes ("\n", "\r", "\x1b", "\u2028"): no text can end its line and begin
// another, also for readers that split on C1 controls or U+2028/U+2029.
//
// A thread inside an AudioThreadScope takes no lock, writes no file and allocates
// nothing for a line: the line is composed into fixed room (at most kQueuedTextRoom
// bytes, cut past that) and put on a bounded lock-free queue, which the open log's
// drainer thread writes out within a tenth of a second, as does the next line
// of another thread, drainQueuedLines() and the log's close. A line that finds the
// queue full is counted, and the count is written with the next lines drained.
#pragma once

#include <TVK/ThreadCurrent.h>

#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <string_view>
#include <type_traits>
#include <deque>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

// Null while no log is open. Atomic because any thread may test it while the
// owning component opens or closes the log.
extern std::atomic<std::ostream*> g_pluginStream;

namespace tvklog {
// Writes "<tag>:<cpu>:<thread>:<clock>:<text>\n" and flushes, under the log lock,
// the text's control characters escaped. Re-tests g_pluginStream under the lock,
// so a line racing the close is dropped. A line of a document being read on this
// thread passes its counter first (see DocumentLines).
void writeLine(char tag, const std::string& text);
// The same with the text as it stands: only for a report whose every character is
// the writer's own and which spans lines on purpose (the memory report).
void writeLineAsComposed(char tag, const std::string& text);
// For the log's own line path: whether this thread writes a line of that tag now
// (its document's counter, when one is open, counts it either way), and the line
// written once it was admitted.
bool lineAdmitted(char tag);
void writeAdmittedLine(char tag, const std::string& text);

// The text with newline, carriage return and every other control character but tab
// written as an escape: "\n", "\r", else "\x" and two lower-case hex digits. The
// UTF-8 forms of C1 controls (U+0080-U+009F) and of U+2028/U+2029 become "\u" and
// four hex digits; a byte 0x80-0x9f outside a well-formed sequence becomes "\x9b".
// Other text, also other malformed UTF-8, stays as it is.
std::string escapeControls(const std::string& text);

// Points g_pluginStream at another stream (or null) under the log lock, so no line
// is being written into the old one when this returns. For log sinks other than
// ConsoleLogger, such as a test's in-memory capture.
void setStream(std::ostream* stream);

// While one lives, this thread is an audio thread: its lines go through the queue.
// [audio thread] Entering and leaving take no lock and allocate nothing: a mark of
// the thread's own, counted, so a scope inside another of the same thread changes
// nothing. Each binary that links this library has its own mark: enter the scope
// once at each audio entry point of the binary (a host's callback, the engine's block).
class AudioThreadScope {
public:
    AudioThreadScope();
    ~AudioThreadScope();
    AudioThreadScope(const AudioThreadScope&) = delete;
    AudioThreadScope& operator=(const AudioThreadScope&) = delete;
};

// Whether this thread is inside an AudioThreadScope.
bool onAudioThread();

inline constexpr std::size_t kQueuedTextRoom = 1024;
inline constexpr std::size_t kQueuedLines = 128;

// A line's text in fixed room, composed as an ostream would (numbers as its defaults
// write them), with no allocation; text past the room is cut.
class FixedText {
public:
    const char* data() const { return m_text; }
    std::size_t size() const { return m_size; }

    void append(const char* text, std::size_t length)
    {
        const std::size_t n = length < kQueuedTextRoom - m_size ? length : kQueuedTextRoom - m_size;
        std::memcpy(m_text + m_size, text, n);
        m_size += n;
    }

    template <typename T>
    void put(const T& value)
    {
        using V = std::decay_t<T>;
        if constexpr (std::is_same_v<V, bool>) {
            append(value ? "1" : "0", 1);
        } else if constexpr (std::is_same_v<V, char> || std::is_same_v<V, signed char> ||
                             std::is_same_v<V, unsigned char>) {
            const char c = static_cast<char>(value);
            append(&c, 1);
        } else if constexpr (std::is_enum_v<V>) {
            put(static_cast<std::underlying_type_t<V>>(value));
        } else if constexpr (std::is_integral_v<V>) {
            if (m_hex)
                number(static_cast<std::make_unsigned_t<V>>(value), 16);
            else
                number(value);
        } else if constexpr (std::is_floating_point_v<V>) {
            // The ostream's default: six significant digits, as printf's %g.
            number(static_cast<double>(value), std::chars_format::general, 6);
        } else if constexpr (std::is_array_v<T>) {
            append(value, strnlen(value, sizeof value));
        } else if constexpr (std::is_same_v<V, const char*> || std::is_same_v<V, char*>) {
            if (value)
                append(value, std::strlen(value));
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            const std::string_view view(value);
            append(view.data(), view.size());
        } else if constexpr (std::is_function_v<T>) {
            // Of the manipulators, the integer bases; the others change nothing here.
            if (&value == static_cast<std::ios_base& (*)(std::ios_base&)>(std::hex))
                m_hex = true;
            else if (&value == static_cast<std::ios_base& (*)(std::ios_base&)>(std::dec))
                m_hex = false;
        } else if constexpr (std::is_pointer_v<V>) {
            if (!value) {
                append("0", 1);
            } else {
                append("0x", 2);
                number(reinterpret_cast<std::uintptr_t>(value), 16);
            }
        } else {
            append("?", 1);
        }
    }

private:
    template <typename... Form>
    void number(Form... form)
    {
        char digits[64];
        const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, form...);
        if (r.ec == std::errc())
            append(digits, static_cast<std::size_t>(r.ptr - digits));
    }

    char m_text[kQueuedTextRoom];
    std::size_t m_size = 0;
    bool m_hex = false;
};

// [any thread; no lock, no allocation] Puts one line on the queue with this thread's
// processor, id and clock. A full queue counts the line as dropped.
void queueLine(char tag, const FixedText& text);
// Writes every queued line now, and the count of dropped ones. Not on an audio thread.
void drainQueuedLines();
// Lines dropped since the log's drainer last said so (for tests).
unsigned long long droppedQueuedLines();

// Out of line, each with its own buffer: a caller's frame (a reader that recurses per
// level of its input, say) then carries neither the fixed room nor the stream.
template <typename... Args>
[[gnu::noinline]] void composeQueued(char tag, const Args&... args)
{
    FixedText text;
    (text.put(args), ...);
    queueLine(tag, text);
}

template <typename... Args>
[[gnu::noinline]] void composeWritten(char tag, const Args&... args)
{
    std::ostringstream text;
    (text << ... << args);
    writeAdmittedLine(tag, text.str());
}

template <typename... Args>
inline void compose(char tag, const Args&... args)
{
    if (!g_pluginStream.load(std::memory_order_acquire))
        return;
    // A line the document's counter holds back is not composed at all.
    if (onAudioThread())
        composeQueued(tag, args...);
    else if (lineAdmitted(tag))
        composeWritten(tag, args...);
}
} // namespace tvklog

// An info line whose text keeps its own line breaks (see writeLineAsComposed).
template <typename... Args>
inline void logInfoAsComposed(const Args&... args)
{
    if (!g_pluginStream.load(std::memory_order_acquire))
        return;
    if (tvklog::onAudioThread()) {
        tvklog::composeQueued('I', args...);
        return;
    }
    std::ostringstream text;
    (text << ... << args);
    tvklog::writeLineAsComposed('I', text.str());
}

template <typename... Args>
inline void logInfo(const Args&... args) { tvklog::compose('I', args...); }

template <typename... Args>
inline void logWarning(const Args&... args) { tvklog::compose('W', args...); }

template <typename... Args>
inline void logError(const Args&... args) { tvklog::compose('E', args...); }

// Lines of one kind from one document: the first `shown` are written, the rest are
// only counted, and finish() writes one line saying how many more there were, so a
// hostile file of a million such elements costs a few lines.
class RepeatedLine {
public:
    explicit RepeatedLine(char tag, unsigned long long shown = 1) : m_tag(tag), m_shown(shown) {}

    template <typename... Args>
    void log(const Args&... args)
    {
        if (m_count++ < m_shown)
            tvklog::compose(m_tag, args...);
    }

    // Writes the prefix and "<N> more" when lines were held back; starts counting anew.
    template <typename... Args>
    void finish(const Args&... prefix)
    {
        if (m_count > m_shown)
            tvklog::compose(m_tag, prefix..., m_count - m_shown, " more");
        m_count = 0;
    }

    unsigned long long count() const { return m_count; }

private:
    char m_tag;
    unsigned long long m_shown;
    unsigned long long m_count = 0;
};

// The lines raised while one document is read on this thread, counted. A
// DocumentLines is entered once at the top of a read; every line written on the
// thread while it lives (from the reader or anything it calls) passes its counter:
// the first kShown errors and kShown warnings are written, and kShownInfo info lines
// (a normal read's own report runs to a few dozen; chatter never hides the first
// error), the rest only counted, and its end writes one line saying how many more there were, so a hostile file of a million bad elements costs
// a few lines. A document read while another is (a program file named by a bank)
// counts into the outer one. Lines of audio threads are never counted.
class DocumentLines {
public:
    static constexpr unsigned long long kShown = 10;
    static constexpr unsigned long long kShownInfo = 100;

    explicit DocumentLines(std::string document);
    // The document named kind + " " + name, both kept by reference (they outlive the
    // object): entering allocates nothing, for a read an audio thread may start.
    DocumentLines(const char* kind, const std::string& name);
    ~DocumentLines();
    DocumentLines(const DocumentLines&) = delete;
    DocumentLines& operator=(const DocumentLines&) = delete;

    // [the log's line path] Whether a line with this tag is written; a held one is
    // counted. True with no document open on this thread.
    static bool admit(char tag);

private:
    static DocumentLines* current() { return tessiv::ThreadCurrent<DocumentLines>::get(); }
    static void setCurrent(DocumentLines* open) { tessiv::ThreadCurrent<DocumentLines>::set(open); }

    std::string m_document;
    const char* m_kind = nullptr;
    const std::string* m_name = nullptr;
    DocumentLines* m_outer;
    unsigned long long m_written[3] = {0, 0, 0}; // E, W, I
    unsigned long long m_held[3] = {0, 0, 0};
};

// Owns the open log file. Created with new and deleted by the component that logs;
// it must outlive every line written through g_pluginStream. open and the destructor
// run while no other thread logs, but the destructor still takes the log lock so a
// straggling line cannot race the footer or the reset of the pointer.
class ConsoleLogger {
public:
    ConsoleLogger() = default;
    ConsoleLogger(const ConsoleLogger&) = delete;
    ConsoleLogger& operator=(const ConsoleLogger&) = delete;
    // Writes the footer and the closing "@", then nulls g_pluginStream.
    virtual ~ConsoleLogger();

    // Copies an unclosed previous log aside, empties the file, points g_pluginStream
    // at it (also on failure) and writes the header. False when it could not be opened.
    bool open(const std::string& path);
    bool isOpen() const { return m_file.good(); }

private:
    std::string m_path;
    std::ofstream m_file;
    bool m_drains = false;
};
