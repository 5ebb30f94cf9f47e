// Points the process log at memory for the life of the object, so a test can read
// what the code under test logged. It may be read while other threads still log
// (a worker logs its exit after die() returns).
#pragma once

#include <mutex>
#include <set>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace tessiv::test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const;
    std::vector<std::string> lines() const;
    // The message part of each line, without the "I:cpu:thread:clock:" prefix.
    std::vector<std::string> messages() const;
    // Number of lines holding the given text ("E:" counts error lines).
    int count(const std::string& needle) const;
    // Index of the first line holding the text; -1 when none.
    int indexOf(const std::string& needle) const;
    // Whether the thread wrote into the capture itself (rather than queuing its lines).
    bool writtenBy(std::thread::id thread) const;

private:
    class Sink : public std::streambuf {
    public:
        std::string text() const;
        bool writtenBy(std::thread::id thread) const;

    protected:
        int overflow(int c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;

    private:
        void noteWriter();
        mutable std::mutex m_mutex;
        std::string m_text;
        std::set<std::thread::id> m_writers;
    };

    Sink m_sink;
    std::ostream m_stream;
};

} // namespace tessiv::test
