// The four exports of Beatecho.so (version node VEXASDK_1.0): one effect, the
// tempo-synced delay "com.Tessiv.Delay". No exception leaves them: the engine
// calls them as C.
#include "Beatecho.h"

#include <cstring>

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
    return tessiv::EnginePluginSDK::newPluginInstance<rira::Beatecho>(id, host);
}

BEATECHO_EXPORT void deleteInstance(PluginHandle* handle)
{
    tessiv::EnginePluginSDK::deletePluginInstance(handle);
}
