/*
 * Collects the process log in a string that can be read while other threads write. The sink sets
 * up no buffer of its own, so characters reach its text directly under the mutex. The queries
 * build on each other: text() drains queued lines, lines() splits that text, and messages(),
 * count() and indexOf() work on the lines.
 */
#include "LogCapture.h"

#include <TVK/Log.h>

#include <sstream>

namespace tessiv::test {

std::string LogCapture::Sink::text() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
}

bool LogCapture::Sink::writtenBy(std::thread::id thread) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writers.count(thread) > 0;
}

// The caller holds the mutex.
void LogCapture::Sink::noteWriter()
{
    const std::thread::id self = std::this_thread::get_id();
    if (m_writers.count(self) == 0)
        m_writers.insert(self);
}

int LogCapture::Sink::overflow(int c)
{
    if (c != traits_type::eof()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        noteWriter();
        m_text.push_back(static_cast<char>(c));
    }
    return c;
}

std::streamsize LogCapture::Sink::xsputn(const char* s, std::streamsize n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    noteWriter();
    m_text.append(s, static_cast<size_t>(n));
    return n;
}

// Unlike text(), this does not drain the queue first, so lines still waiting there are not seen.
bool LogCapture::writtenBy(std::thread::id thread) const { return m_sink.writtenBy(thread); }

LogCapture::LogCapture() : m_stream(&m_sink) { tvklog::setStream(&m_stream); }

// Detaches the log before the stream and the sink are destroyed.
LogCapture::~LogCapture() { tvklog::setStream(nullptr); }

std::string LogCapture::text() const
{
    // Lines an audio thread queued are read as if written at once.
    tvklog::drainQueuedLines();
    // The sink's mutex is taken only after the drain, which itself writes to the sink.
    return m_sink.text();
}

std::vector<std::string> LogCapture::lines() const
{
    std::vector<std::string> out;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> LogCapture::messages() const
{
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
        // Skip the tag and three numeric fields.
        size_t pos = 0;
        // Stops at the fourth colon: "I:0:7:1234:a:b" gives "a:b", since later colons belong to
        // the message. A line with fewer colons is kept whole.
        for (int field = 0; field < 4 && pos != std::string::npos; ++field)
            pos = line.find(':', pos == 0 ? 0 : pos + 1);
        out.push_back(pos == std::string::npos ? line : line.substr(pos + 1));
    }
    return out;
}

// Counts lines, not occurrences: a line holding the text twice adds one.
int LogCapture::count(const std::string& needle) const
{
    int n = 0;
    for (const std::string& line : lines())
        if (line.find(needle) != std::string::npos)
            ++n;
    return n;
}

int LogCapture::indexOf(const std::string& needle) const
{
    const std::vector<std::string> all = lines();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].find(needle) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

} // namespace tessiv::test
