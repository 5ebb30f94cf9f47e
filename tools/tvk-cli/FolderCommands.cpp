// scan, watch and vkt: folder scans, the folder watcher and VKT containers.
#include "Commands.h"

#include <TVK/Container.h>
#include <TVK/FolderScan.h>
#include <TVK/FolderWatcher.h>
#include <TVK/Log.h>
#include <TVK/MappedFile.h>
#include <TVK/Paths.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Log lines (errors above all) go to standard error while a command runs.
struct LogToStderr {
    LogToStderr() { tvklog::setStream(&std::cerr); }
    ~LogToStderr() { tvklog::setStream(nullptr); }
};

std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop.store(true); }

void printChange(const char* name, void*)
{
    std::printf("callback: \"%s\"\n", name);
    std::fflush(stdout);
}

void printHeader(const VKTContainerHeader& h)
{
    char kind[16];
    std::memcpy(kind, h.kindText, 16);
    kind[15] = 0;
    std::printf("version %u plain %u size %u kind \"%s\"\n", h.version, h.payloadPlain,
                h.uncompressedSize, kind);
}

bool writeBytes(const char* path, const void* data, std::size_t size)
{
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

int vktUsage()
{
    std::fprintf(stderr, "usage: tvk-cli vkt pack [--plain] [--kind TEXT] IN OUT\n"
                         "       tvk-cli vkt unpack [--mapped] IN OUT\n");
    return 2;
}

int vktPack(std::vector<std::string> args)
{
    VKTContainerHeader header;
    std::string kind;
    bool kindGiven = false;
    while (!args.empty() && args.front().rfind("--", 0) == 0) {
        if (args.front() == "--plain") {
            header.payloadPlain = 1;
        } else if (args.front() == "--kind" && args.size() > 1) {
            args.erase(args.begin());
            kind = args.front();
            kindGiven = true;
        } else {
            return vktUsage();
        }
        args.erase(args.begin());
    }
    if (args.size() != 2)
        return vktUsage();
    std::uint64_t size = 0;
    const void* data = mapFile(args[0], size);
    // mapFile refuses empty files; those pack as empty data.
    if (!data && !(fileExists(args[0]) && getFileSize(args[0]) == 0)) {
        std::fprintf(stderr, "vkt: cannot read %s\n", args[0].c_str());
        return 1;
    }
    if (!kindGiven)
        kind = getFileExtension(getFileName(args[0]));
    std::strncpy(header.kindText, kind.c_str(), 15);
    const bool ok = writeContainer(args[1], data ? data : "", static_cast<std::uint32_t>(size), header);
    unmapFile(data);
    if (!ok) {
        std::fprintf(stderr, "vkt: cannot write %s\n", args[1].c_str());
        return 1;
    }
    printHeader(header);
    return 0;
}

int vktUnpack(std::vector<std::string> args)
{
    bool mapped = false;
    if (!args.empty() && args.front() == "--mapped") {
        mapped = true;
        args.erase(args.begin());
    }
    if (args.size() != 2)
        return vktUsage();
    VKTContainerHeader header;
    std::uint8_t* out = nullptr;
    bool owned = true;
    const void* mapping = nullptr;
    if (mapped) {
        std::uint64_t size = 0;
        mapping = mapFile(args[0], size);
        if (!mapping) {
            std::fprintf(stderr, "vkt: cannot map %s\n", args[0].c_str());
            return 1;
        }
        out = unpackContainer(mapping, static_cast<std::uint32_t>(size), header,
                              getFileExtension(getFileName(args[0])));
        owned = out != mapping;
    } else {
        out = readContainer(args[0], header);
    }
    if (!out) {
        unmapFile(mapping);
        std::fprintf(stderr, "vkt: cannot unpack %s\n", args[0].c_str());
        return 1;
    }
    const bool ok = writeBytes(args[1].c_str(), out, header.uncompressedSize);
    if (owned)
        releaseContainerData(out);
    unmapFile(mapping);
    if (!ok) {
        std::fprintf(stderr, "vkt: cannot write %s\n", args[1].c_str());
        return 1;
    }
    printHeader(header);
    return 0;
}

} // namespace

// scan DIR PATTERN...: the sorted paths, one a line; several patterns are one walk.
int cmdScan(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tvk-cli scan DIR PATTERN...\n");
        return 2;
    }
    LogToStderr log;
    std::set<vktstring> paths;
    if (argc == 2)
        scanFolderForExtension(argv[0], argv[1], paths);
    else
        listFilesWithExtension(argv[0], std::vector<vktstring>(argv + 1, argv + argc), paths);
    for (const vktstring& path : paths)
        std::printf("%s\n", path.c_str());
    return 0;
}

// watch DIR [NAME] [--seconds N]: one "callback:" line per change until SIGINT or
// SIGTERM (or N seconds), then the time die took.
int cmdWatch(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    double seconds = -1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--seconds" && i + 1 < args.size()) {
            seconds = std::atof(args[i + 1].c_str());
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            break;
        }
    }
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: tvk-cli watch DIR [NAME] [--seconds N]\n");
        return 2;
    }
    LogToStderr log;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::vector<vktstring> names;
    if (args.size() == 2)
        names.push_back(args[1]);
    auto* watcher = new tessiv::FolderWatcher(args[0], names, printChange, nullptr);
    const bool failed = watcher->hasFailed();
    std::printf("watching%s\n", failed ? " (failed)" : "");
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (!g_stop.load() && (seconds < 0 || Clock::now() < deadline))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    int32_t done = 0;
    const auto before = Clock::now();
    watcher->die(&done);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
    std::printf("die took %lld ms\n", static_cast<long long>(took.count()));
    std::fflush(stdout);
    // The watcher's thread deletes the watcher after die; give it the moment it needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return failed ? 1 : 0;
}

int cmdVkt(int argc, char** argv)
{
    if (argc < 1)
        return vktUsage();
    LogToStderr log;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (std::strcmp(argv[0], "pack") == 0)
        return vktPack(args);
    if (std::strcmp(argv[0], "unpack") == 0)
        return vktUnpack(args);
    return vktUsage();
}
