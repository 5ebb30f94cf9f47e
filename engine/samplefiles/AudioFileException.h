// The one exception of the sample-file classes: thrown while a streamed file is built
// or initialised, caught by its owner, which logs the text and fails the open.
#pragma once

#include <exception>
#include <string>

namespace tessiv {

class AudioFileException : public std::exception {
public:
    explicit AudioFileException(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

} // namespace tessiv
