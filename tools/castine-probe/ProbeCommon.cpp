#include "ProbeCommon.h"

#include <TVK/Files.h>
#include <TVK/Paths.h>

#include <cstring>
#include <fstream>

namespace probe {

CastineOpcodeFn g_op = nullptr;
void* g_library = nullptr;

namespace {

// The engine's log in this process: CastineEngine_ and the executable's name up to
// its last "." in the user data folder, as the library names it.
std::string engineLogPath()
{
    std::string name = getFileName(getExecutablePath());
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return getUserDataFolder("Tessiv", "Castine") + "/CastineEngine" + (name.empty() ? "" : "_" + name) + ".log";
}

// Error entries ("E:cpu:thread:clock:text") the log gained after byte `from`,
// each line of a text on its own; the engine's only word on why a call failed.
std::vector<std::string> logErrorsSince(const std::string& path, uint64_t from)
{
    std::vector<std::string> errors;
    std::ifstream in(path, std::ios::binary);
    if (!in || !in.seekg(std::streamoff(from)))
        return errors;
    bool inError = false;
    std::string line;
    while (std::getline(in, line)) {
        const bool entry = line.size() > 2 && line[1] == ':' && std::strchr("IWE", line[0]);
        if (entry) {
            inError = line[0] == 'E';
            size_t at = 0;
            for (int field = 0; field < 4 && at != std::string::npos; ++field)
                at = line.find(':', at + 1);
            if (inError && at != std::string::npos)
                errors.push_back(line.substr(at + 1));
        } else if (inError && !line.empty()) {
            errors.push_back(line);
        }
    }
    return errors;
}

} // namespace

std::vector<unsigned char> readBytes(const std::string& path)
{
    // A chunk's size travels as int32; a FIFO, a device or an endless file is
    // refused at once rather than waited on or read until memory runs out.
    constexpr std::uint64_t kMostChunkBytes = std::uint64_t(INT32_MAX);
    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!readRegularFile(path, bytes, kMostChunkBytes, "chunk file", &reason))
        usage("cannot read " + path + ": " + (reason.empty() ? std::string("too large") : reason));
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

SessionOptions::SessionOptions(const Options& o)
{
    if (o.has("chunk")) {
        chunk = readBytes(o.text("chunk", ""));
        hasChunk = true;
    }
    loadChunk = o.text("load-chunk", "");
    saveChunk = o.text("save-chunk", "");
    importPath = o.text("import", "");
    importSlot = o.integer("import-slot", 0);
    if (importSlot < 0 || importSlot > 0xFFFF)
        usage("--import-slot is a 16-bit slot number");
}

void SessionOptions::afterResume(void* handle, Report& report)
{
    if (!loadChunk.empty()) {
        std::vector<unsigned char> bytes = readBytes(loadChunk);
        report.rc("rc19", call(handle, KSE_ENGINE_CHUNK_LOAD, bytes.empty() ? nullptr : bytes.data(), nullptr, 0,
                               int32_t(bytes.size())));
    }
    if (!importPath.empty()) {
        const std::string log = engineLogPath();
        const uint64_t before = getFileSize(log);
        const int32_t rc = call(handle, KSE_ENGINE_IMPORT_FILE, importPath.data(), nullptr, 0, int32_t(importSlot));
        report.rc("rc40", rc);
        // A refused import says why.
        if (rc != 0)
            for (const std::string& text : logErrorsSince(log, before))
                report.line("import_error", text);
    }
}

void SessionOptions::beforeDestroy(void* handle, Report& report)
{
    if (saveChunk.empty())
        return;
    const void* data = nullptr;
    int32_t size = 0;
    const int32_t rc = call(handle, KSE_ENGINE_CHUNK_SAVE, &data, &size);
    report.rc("rc18", rc);
    report.integer("chunk_size", size);
    std::string reason;
    if (!writeFile(saveChunk, data, size > 0 && data ? size_t(size) : 0, &reason)) {
        std::fprintf(stderr, "cannot write %s: %s\n", saveChunk.c_str(), reason.c_str());
        report.failed = true;
    }
}

} // namespace probe
