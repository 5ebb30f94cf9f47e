// Points the process log at memory for the life of the object, so a test can read
// what the code under test logged. Read it after the threads that log have stopped.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace tessiv::test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return m_stream.str(); }
    // The message part of each line, without the "I:cpu:thread:clock:" prefix.
    std::vector<std::string> messages() const;
    // Number of lines whose message contains the given text.
    int count(const std::string& needle) const;

private:
    std::ostringstream m_stream;
};

} // namespace tessiv::test
