// The module a test host loads: "--module PATH" on the command line, else the
// environment variable the install check sets (an absolute path), else the built one.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace tessiv::test {

inline std::string chosenModule(const char* environmentName, const char* built)
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    bool next = false;
    while (std::getline(in, arg, '\0')) {
        if (next)
            return arg;
        next = arg == "--module";
    }
    const char* installed = std::getenv(environmentName);
    return installed != nullptr && installed[0] == '/' ? installed : built;
}

} // namespace tessiv::test
