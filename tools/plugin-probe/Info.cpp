// Asks a plug-in library for its descriptions with records prefilled twice (two
// patterns), so every byte the library writes shows, also outside the known fields.
#include "ProbeCommands.h"

#include "VexaPluginAbi.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace tessiv::Vexa;

namespace {

// The fields an effect plug-in may write: identifier, version, custom-data type,
// name, menu text and category.
bool inKnownField(size_t i)
{
    return i < 256 || (i >= 460 && i < 464) || (i >= 472 && i < 476) || (i >= 512 && i < 768) ||
           (i >= 1024 && i < 1280) || (i >= 1536 && i < 1540);
}

std::string field(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}

// An int32 field's value when the library wrote it (both passes agree), else "-".
std::string written32(const PluginInfoRecord& a, const PluginInfoRecord& b, size_t offset)
{
    uint32_t x, y;
    std::memcpy(&x, reinterpret_cast<const uint8_t*>(&a) + offset, 4);
    std::memcpy(&y, reinterpret_cast<const uint8_t*>(&b) + offset, 4);
    return x == y ? std::to_string(int32_t(x)) : "-";
}

} // namespace

int probeInfo(const char* library)
{
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "cannot load %s: %s\n", library, dlerror());
        return 1;
    }
    auto count = reinterpret_cast<GetNumVexaPluginsFn>(dlsym(lib, "getNumVexaPlugins"));
    auto fill = reinterpret_cast<FillVexaPluginInfoFn>(dlsym(lib, "fillVexaPluginInfo"));
    if (!count || !fill) {
        std::fprintf(stderr, "%s lacks the plug-in exports\n", library);
        dlclose(lib);
        return 1;
    }
    const int32_t n = count();
    std::printf("count=%d\n", n);
    for (int32_t index = 0; index <= n; ++index) {
        PluginInfoRecord first, second;
        std::memset(&first, 0xA5, sizeof first);
        std::memset(&second, 0x5A, sizeof second);
        const int32_t result = fill(index, &first);
        const int32_t again = fill(index, &second);
        const auto* a = reinterpret_cast<const uint8_t*>(&first);
        const auto* b = reinterpret_cast<const uint8_t*>(&second);
        size_t written = 0, stray = 0;
        for (size_t i = 0; i < sizeof first; ++i) {
            if (a[i] != 0xA5 || b[i] != 0x5A) {
                ++written;
                stray += inKnownField(i) ? 0 : 1;
            }
        }
        if (result != 0 || again != 0) {
            std::printf("index=%d result=%d written=%zu\n", index, result, written);
            break;
        }
        std::printf("index=%d id=%s name=%s menu=%s version=%s category=%s custom_type=%s stray=%zu\n", index,
                    field(first.id, sizeof first.id).c_str(), field(first.name, sizeof first.name).c_str(),
                    field(first.menuPath, sizeof first.menuPath).c_str(), written32(first, second, 460).c_str(),
                    written32(first, second, 1536).c_str(), written32(first, second, 472).c_str(), stray);
    }
    dlclose(lib);
    return 0;
}
