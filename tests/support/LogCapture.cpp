#include "LogCapture.h"

#include <TVK/Log.h>

namespace tessiv::test {

LogCapture::LogCapture() { tvklog::setStream(&m_stream); }

LogCapture::~LogCapture() { tvklog::setStream(nullptr); }

std::vector<std::string> LogCapture::messages() const
{
    std::vector<std::string> out;
    std::istringstream in(m_stream.str());
    std::string line;
    while (std::getline(in, line)) {
        // Skip the tag and three numeric fields.
        size_t pos = 0;
        for (int field = 0; field < 4 && pos != std::string::npos; ++field)
            pos = line.find(':', pos == 0 ? 0 : pos + 1);
        out.push_back(pos == std::string::npos ? line : line.substr(pos + 1));
    }
    return out;
}

int LogCapture::count(const std::string& needle) const
{
    int n = 0;
    for (const std::string& m : messages())
        if (m.find(needle) != std::string::npos)
            ++n;
    return n;
}

} // namespace tessiv::test
