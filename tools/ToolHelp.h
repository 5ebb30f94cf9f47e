#pragma once
// -h or --help, given first, prints a developer program's usage on standard output and
// ends it with status 0, before it loads, opens or writes anything. Each program writes
// its usage to standard error beside a usage error; asked for, the same text goes to
// standard output, so that there is one usage text a program.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace toolhelp {

inline bool asked(int argc, char** argv)
{
    return argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

// Runs `usage` (which writes to standard error) with standard error on standard output.
template <class Usage>
int answer(Usage&& usage)
{
    std::cout.flush();
    std::fflush(stdout);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    usage();
    std::cerr.flush();
    std::fflush(stderr);
    if (saved >= 0) {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    return 0;
}

} // namespace toolhelp
