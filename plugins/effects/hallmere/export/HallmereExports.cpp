// The four exports of Hallmere.so (version node VEXASDK_1.0): one effect, the
// algorithmic reverb "com.Halvoren.Hallmere". No exception leaves them: the engine
// calls them as C.
#include "Hallmere.h"

#include <cstring>

using namespace tessiv::Vexa;
using namespace tessiv::VEXAPluginSDK;

#define HALLMERE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The text and its zero; the rest of the field stays as the host gave it.
void putText(char* field, const char* text)
{
    std::memcpy(field, text, std::strlen(text) + 1);
}

void describe(PluginInfoRecord* record)
{
    putText(record->id, hallmere::Hallmere::kId);
    putText(record->name, "Hallmere");
    putText(record->menuPath, "Halvoren\tHallmere");
    record->category = 0;
}

Plugin* create(PluginHostCallback* host)
{
    return new hallmere::Hallmere(host);
}

const EffectEntry kEffects[] = {{hallmere::Hallmere::kId, &describe, &create}};
constexpr int32_t kCount = 1;

} // namespace

HALLMERE_EXPORT int32_t getNumVexaPlugins(void)
{
    return exportCount(kEffects, kCount);
}

HALLMERE_EXPORT int32_t fillVexaPluginInfo(int32_t index, PluginInfoRecord* record)
{
    return exportFillInfo(kEffects, kCount, index, record);
}

HALLMERE_EXPORT PluginHandle* newInstance(const char* id, PluginHostCallback* host)
{
    return exportNewInstance(kEffects, kCount, id, host);
}

HALLMERE_EXPORT void deleteInstance(PluginHandle* handle)
{
    exportDeleteInstance(handle);
}
