// Shared by castine-probe's subcommands: option parsing, loading libCastine and
// calling its one entry, the engine-open options and the printed report.
#pragma once

#include <BoundaryRecords.h>
#include <EngineLibrary.h>

#include <TVK/Config.h>
#include <TVK/Files.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace probe {

struct Usage {
    std::string text;
};

[[noreturn]] inline void usage(const std::string& text)
{
    throw Usage{text};
}

// "--name value" options after the command; flags have no value.
class Options {
public:
    Options(int argc, char** argv, int first, const std::vector<std::string>& flags)
    {
        for (int i = first; i < argc; ++i) {
            std::string a = argv[i];
            if (a.rfind("--", 0) != 0) {
                m_positional.push_back(a);
                continue;
            }
            a.erase(0, 2);
            if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
                m_values[a] = "1";
                continue;
            }
            if (i + 1 >= argc)
                usage("--" + a + " needs a value");
            m_values[a] = argv[++i];
        }
    }
    bool has(const std::string& name) const { return m_values.count(name) != 0; }
    std::string text(const std::string& name, const std::string& fallback) const
    {
        auto it = m_values.find(name);
        return it == m_values.end() ? fallback : it->second;
    }
    long long integer(const std::string& name, long long fallback) const
    {
        auto it = m_values.find(name);
        if (it == m_values.end())
            return fallback;
        char* end = nullptr;
        const long long v = std::strtoll(it->second.c_str(), &end, 0);
        if (!end || *end)
            usage("--" + name + " wants an integer");
        return v;
    }
    double number(const std::string& name, double fallback) const
    {
        auto it = m_values.find(name);
        if (it == m_values.end())
            return fallback;
        char* end = nullptr;
        const double v = std::strtod(it->second.c_str(), &end);
        if (!end || *end)
            usage("--" + name + " wants a number");
        return v;
    }
    const std::vector<std::string>& positional() const { return m_positional; }

private:
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_positional;
};

extern CastineOpcodeFn g_op;

inline int32_t call(void* handle, int32_t opcode, void* ptr = nullptr, void* ptrB = nullptr, intptr_t value = 0,
             int32_t index = 0, float opt = 0.0f, int32_t extra1 = 0, int32_t extra2 = 0)
{
    return g_op(handle, opcode, ptr, ptrB, value, index, opt, extra1, extra2);
}

inline std::string libraryPath(const std::string& given)
{
    if (!given.empty())
        return given;
    vktstring path;
    if (!getConfigString("Tessiv/Castine", "path", path, tessiv::CONFIG_SYSTEM) || path.empty())
        return "";
    if (folderExists(path) && !fileExists(path))
        path += "/libCastine.so";
    return path;
}

extern void* g_library;

inline bool load(const std::string& path)
{
    if (path.empty()) {
        std::fprintf(stderr, "castine-probe: no library (--lib, or \"path\" in the system configuration)\n");
        return false;
    }
    bool resident = false;
    g_library = tessiv::openEngineLibrary(path, resident);
    if (!g_library) {
        std::fprintf(stderr, "castine-probe: %s\n", dlerror());
        return false;
    }
    g_op = reinterpret_cast<CastineOpcodeFn>(dlsym(g_library, "castineOpcode"));
    if (!g_op) {
        std::fprintf(stderr, "castine-probe: no castineOpcode in %s\n", path.c_str());
        return false;
    }
    return true;
}

inline std::string hex(const unsigned char* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Engine options shared by create, render and raw --engine.
struct EngineSetup {
    std::string product;
    std::string wrapper;
    uint16_t kind = kHostTvkTest;
    int64_t ins = 0;
    int64_t outs = 2;
    int32_t sampleRate = 48000;
    int32_t maxBlock = 512;
    EngineOpenRecord record;

    explicit EngineSetup(const Options& o, const char* self)
    {
        product = o.text("product", "");
        wrapper = self;
        const long long k = o.integer("kind", kHostTvkTest);
        if (k < 0 || k > 0xFFFF)
            usage("--kind is a 16-bit value");
        kind = uint16_t(k);
        ins = o.integer("ins", 0);
        outs = o.integer("outs", 2);
        sampleRate = int32_t(o.integer("sr", 48000));
        maxBlock = int32_t(o.integer("max-block", 512));
        record.inputs = ins;
        record.outputs = outs;
        record.hostKind = kind;
        record.hostVersion = kCastineVersion;
        record.productPath = o.has("product") ? product.c_str() : nullptr;
        record.marker = kWrapperMarker;
        record.wrapperPath = wrapper.c_str();
    }
};

// Collects printed lines and whether any printed rc was not 0.
struct Report {
    bool failed = false;
    void rc(const std::string& key, int32_t value)
    {
        std::printf("%s=%d\n", key.c_str(), value);
        if (value != 0)
            failed = true;
    }
    void line(const std::string& key, const std::string& value) { std::printf("%s=%s\n", key.c_str(), value.c_str()); }
    void real(const std::string& key, double value) { std::printf("%s=%.6f\n", key.c_str(), value); }
    void integer(const std::string& key, long long value) { std::printf("%s=%lld\n", key.c_str(), value); }
};

// A whole file; a file that cannot be read is a usage error.
std::vector<unsigned char> readBytes(const std::string& path);

// State and import options of create and render (and gui-harness product): --chunk
// FILE goes with op 9; after op 13 come --load-chunk FILE (op 19) and --import PATH
// [--import-slot N] (op 40); --save-chunk FILE (op 18) runs right before op 10.
struct SessionOptions {
    std::vector<unsigned char> chunk;
    bool hasChunk = false;
    std::string loadChunk, saveChunk, importPath;
    long long importSlot = 0;

    explicit SessionOptions(const Options& o);
    // An empty chunk file is handed over as a chunk of 0 bytes, not as no chunk.
    intptr_t chunkPointer()
    {
        static unsigned char none = 0;
        return hasChunk ? reinterpret_cast<intptr_t>(chunk.empty() ? &none : chunk.data()) : 0;
    }
    int32_t chunkSize() const { return hasChunk ? int32_t(chunk.size()) : 0; }
    // Ops 19 and 40 as asked; a refused import also prints the engine's error lines.
    void afterResume(void* handle, Report& report);
    // Op 18 into the --save-chunk file, when asked.
    void beforeDestroy(void* handle, Report& report);
};

// Ops 9 (with a chunk, when given) and 11 with the set-up's record, rate and block size, both rc printed;
// null when the engine was not made.
inline void* createEngineReported(const EngineSetup& setup, Report& report, intptr_t chunk = 0, int32_t chunkSize = 0)
{
    void* engine = nullptr;
    const int32_t rc9 = call(nullptr, KSE_ENGINE_CREATE, const_cast<EngineOpenRecord*>(&setup.record), &engine, chunk,
                             chunkSize);
    report.rc("rc9", rc9);
    if (rc9 != 0 || !engine)
        return nullptr;
    report.rc("rc11", call(engine, KSE_ENGINE_SETTINGS_SET, nullptr, nullptr, 0, setup.sampleRate, 0.0f,
                           setup.maxBlock));
    return engine;
}

// Subcommands that read their own arguments (argv[first] is the first after the
// command name).
int runView(int argc, char** argv, int first, const char* self);
int runVendor(int argc, char** argv, int first, const char* self);

} // namespace probe
