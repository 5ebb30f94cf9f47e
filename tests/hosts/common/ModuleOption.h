// The module a test host loads: "--module PATH" on the command line, else the
// environment variable the install check sets (an absolute path), else the built one.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tessiv::test {

// The program's arguments as the kernel holds them: a test program's main belongs to
// GoogleTest, so modes other than the tests are picked before main from these.
inline std::vector<std::string> commandLine()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    return args;
}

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
