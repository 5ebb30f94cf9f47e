// A log stream whose writes can be held: a write after hold() waits in the stream,
// the log's lock held, until release(). It keeps the text and who wrote it, for the
// checks that a thread never waits on the log or writes to it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace tessiv::test {

class HeldStream : public std::streambuf {
public:
    void hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held = false;
        }
        m_changed.notify_all();
    }
    bool waiting() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }
    std::string text() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    bool writtenBy(std::thread::id thread) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::find(m_writers.begin(), m_writers.end(), thread) != m_writers.end();
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_writers.push_back(std::this_thread::get_id());
        m_waiting = m_held;
        m_changed.wait(lock, [&] { return !m_held; });
        m_waiting = false;
        m_text.append(s, size_t(n));
        return n;
    }
    int overflow(int c) override
    {
        if (c != traits_type::eof()) {
            const char ch = char(c);
            xsputn(&ch, 1);
        }
        return c;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false, m_waiting = false;
    std::string m_text;
    std::vector<std::thread::id> m_writers;
};

} // namespace tessiv::test
