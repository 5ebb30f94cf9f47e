// The process-wide support log.
//
// One ConsoleLogger at a time owns the open file and points g_pluginStream at it.
// Every log call tests the pointer first, so with no log open nothing is composed
// or written. Lines are written whole under one process-wide lock. Texts carry
// names and values from files and hosts, so a line's control characters are written
// as escapes ("\n", "\r", "\x1b"): no text can end its line and begin another.
#pragma once

#include <atomic>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

// Null while no log is open. Atomic because any thread may test it while the
// owning component opens or closes the log.
extern std::atomic<std::ostream*> g_pluginStream;

namespace tvklog {
// Writes "<tag>:<cpu>:<thread>:<clock>:<text>\n" and flushes, under the log lock,
// the text's control characters escaped. Re-tests g_pluginStream under the lock,
// so a line racing the close is dropped.
void writeLine(char tag, const std::string& text);
// The same with the text as it stands: only for a report whose every character is
// the writer's own and which spans lines on purpose (the memory report).
void writeLineAsComposed(char tag, const std::string& text);

// The text with newline, carriage return and every other control character but tab
// written as an escape: "\n", "\r", else "\x" and two lower-case hex digits.
std::string escapeControls(const std::string& text);

// Points g_pluginStream at another stream (or null) under the log lock, so no line
// is being written into the old one when this returns. For log sinks other than
// ConsoleLogger, such as a test's in-memory capture.
void setStream(std::ostream* stream);

template <typename... Args>
inline void compose(char tag, const Args&... args)
{
    if (!g_pluginStream.load(std::memory_order_acquire))
        return;
    std::ostringstream text;
    (text << ... << args);
    writeLine(tag, text.str());
}
} // namespace tvklog

// An info line whose text keeps its own line breaks (see writeLineAsComposed).
template <typename... Args>
inline void logInfoAsComposed(const Args&... args)
{
    if (!g_pluginStream.load(std::memory_order_acquire))
        return;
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

// Lines of one kind from one document: the first is written, the rest are only
// counted, and finish() writes one line saying how many more there were, so a
// hostile file of a million such elements costs two lines.
class RepeatedLine {
public:
    explicit RepeatedLine(char tag) : m_tag(tag) {}

    template <typename... Args>
    void log(const Args&... args)
    {
        if (m_count++ == 0)
            tvklog::compose(m_tag, args...);
    }

    // Writes the prefix and "<N> more" when lines were held back; starts counting anew.
    template <typename... Args>
    void finish(const Args&... prefix)
    {
        if (m_count > 1)
            tvklog::compose(m_tag, prefix..., m_count - 1, " more");
        m_count = 0;
    }

    unsigned long long count() const { return m_count; }

private:
    char m_tag;
    unsigned long long m_count = 0;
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
};
