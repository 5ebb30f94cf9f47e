/*
 * Two commands that open a log through a ConsoleLogger, write to it while that object lives and
 * destroy it before returning 0. One logs from many threads at once; the other writes a system
 * report and prints its path. Both return 2 for bad arguments and 1 when the log cannot be opened.
 */
#include "Commands.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/SystemReport.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {
// The whole text must be a positive decimal number: "8" passes, while "", "8x", "0" and "-3" are
// refused. out is overwritten even then.
bool parseCount(const char* text, long& out)
{
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out > 0;
}
} // namespace

// Many threads writing into one log at once: every line must come out whole.
int cmdLogStress(int argc, char** argv)
{
    long threads = 0;
    long lines = 0;
    if (argc != 3 || !parseCount(argv[1], threads) || !parseCount(argv[2], lines) || threads > 1024) {
        std::fprintf(stderr, "usage: tvk-cli log-stress FILE THREADS LINES\n");
        return 2;
    }
    auto logger = std::make_unique<ConsoleLogger>();
    if (!logger->open(argv[0])) {
        std::fprintf(stderr, "Could not open the log %s\n", argv[0]);
        return 1;
    }
    std::vector<std::thread> workers;
    for (long t = 0; t < threads; ++t)
        workers.emplace_back([t, lines] {
            for (long i = 0; i < lines; ++i)
                logInfo("log-stress thread ", t, " line ", i);
        });
    // Join before the reset below, so no worker is still logging when the logger goes; destroying
    // a joinable std::thread would also call std::terminate.
    for (std::thread& w : workers)
        w.join();
    logger.reset();
    return 0;
}

int cmdSysreport(int argc, char** argv)
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: tvk-cli sysreport [FILE]\n");
        return 2;
    }
    const std::string path = argc == 1 ? std::string(argv[0]) : getTempFolder() + "/tvk-sysreport.log";
    auto logger = std::make_unique<ConsoleLogger>();
    if (!logger->open(path)) {
        std::fprintf(stderr, "Could not open the log %s\n", path.c_str());
        return 1;
    }
    logSystemInfo();
    logSystemInfo(); // the report is once per process: this one adds nothing
    logger.reset();
    std::printf("%s\n", path.c_str());
    return 0;
}
