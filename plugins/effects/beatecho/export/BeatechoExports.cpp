// The four exports of Beatecho.so (version node VEXASDK_1.0): one effect, the
// tempo-synced delay "com.Tessiv.Delay". No exception leaves them: the engine
// calls them as C.
#include "Beatecho.h"

#include <TVK/Log.h>

#include <cstring>
#include <new>

using namespace tessiv::Vexa;

#define BEATECHO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Zero-filled to the field's end; nothing outside the field is touched.
template <size_t N>
void putText(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, std::strlen(text));
}

} // namespace

BEATECHO_EXPORT int32_t getNumVexaPlugins(void)
{
    return 1;
}

BEATECHO_EXPORT int32_t fillVexaPluginInfo(int32_t index, PluginInfoRecord* record)
{
    if (index != 0 || !record)
        return 1;
    putText(record->id, rira::Beatecho::kId);
    putText(record->name, "Delay");
    record->version = static_cast<uint32_t>(PLUGIN_INTERFACE_VERSION);
    putText(record->menuPath, "Tessiv\tDelay");
    record->category = PROCESSOR_PLUGIN;
    return 0;
}

BEATECHO_EXPORT PluginHandle* newInstance(const char* id, PluginHostCallback* host)
{
    if (!id || std::strcmp(id, rira::Beatecho::kId) != 0)
        return nullptr;
    try {
        return (new rira::Beatecho(host))->handle();
    } catch (const std::exception& e) {
        logError("newInstance(", id, ") failed: ", e.what());
    } catch (...) {
        logError("newInstance(", id, ") failed");
    }
    return nullptr;
}

BEATECHO_EXPORT void deleteInstance(PluginHandle* handle)
{
    auto* plugin = tessiv::EnginePluginSDK::Plugin::fromHandle(handle);
    if (!plugin)
        return;
    try {
        delete plugin;
    } catch (...) {
        logError("deleteInstance: teardown failed");
    }
}
