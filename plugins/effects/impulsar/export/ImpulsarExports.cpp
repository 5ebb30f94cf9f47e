// The four exports of Impulsar.so (version node VEXASDK_1.0): the convolution effects
// "Simple" and "Room". No exception leaves them: the engine calls them as C.
#include "ImpulsarPost.h"
#include "RoomConvolverPost.h"

#include <cstring>

using namespace tessiv::Vexa;
using namespace tessiv::VEXAPluginSDK;

// C linkage keeps the names unmangled, and default visibility keeps them exported even if the
// library is built with hidden symbols.
#define IMPULSAR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Advertised for both directions in the record; the counts an effect really takes are settled
// later by its setChannelConfig, where Room accepts only 2 in and 2 out.
constexpr int32_t kAnyChannels = -2;
constexpr uint32_t kSdkVersion = 1830;
// Has the same value as ConvolverPost::kFileRefType; the two have to change together.
constexpr uint32_t kFileReference = 0xF113;

// The text and its zero; the rest of the field stays as the host gave it.
void putText(char* field, const char* text)
{
    std::memcpy(field, text, std::strlen(text) + 1);
}

// Fills the fields both effects share. One channel layout and one chunk type are announced, so
// only entry 0 of each array is written; a further entry needs its count raised as well.
void describeCommon(PluginInfoRecord* record, const char* id, const char* name, const char* menu)
{
    putText(record->id, id);
    record->ioConfigs[0].inputs = kAnyChannels;
    record->ioConfigs[0].outputs = kAnyChannels;
    record->numIOConfigs = 1;
    record->version = kSdkVersion;
    record->chunkTypes[0] = kFileReference;
    record->numChunkTypes = 1;
    putText(record->name, name);
    putText(record->menuPath, menu);
    record->category = 0;
}

void describeSimple(PluginInfoRecord* record)
{
    describeCommon(record, rira::ImpulsarPost::kId, "Convolver.Simple", "Vexa\tConvolver.Simple");
}

void describeRoom(PluginInfoRecord* record)
{
    describeCommon(record, rira::RoomConvolverPost::kId, "Convolver.Room", "Vexa\tConvolver.Room");
}

// The new object belongs to the caller and goes back through deleteInstance, which keeps
// allocation and release inside this library.
Plugin* createSimple(PluginHostCallback* host)
{
    return new rira::ImpulsarPost(host);
}

Plugin* createRoom(PluginHostCallback* host)
{
    return new rira::RoomConvolverPost(host);
}

// Each row joins an id with its describe and create functions. The id is the same kId constant
// that the describe function writes into the record, so what the host reads there matches the
// table.
const EffectEntry kEffects[] = {
    {rira::ImpulsarPost::kId, &describeSimple, &createSimple},
    {rira::RoomConvolverPost::kId, &describeRoom, &createRoom},
};
// Has to equal the number of rows above; a new effect needs both changed.
constexpr int32_t kCount = 2;

} // namespace

IMPULSAR_EXPORT int32_t getNumVexaPlugins(void)
{
    return exportCount(kEffects, kCount);
}

IMPULSAR_EXPORT int32_t fillVexaPluginInfo(int32_t index, PluginInfoRecord* record)
{
    return exportFillInfo(kEffects, kCount, index, record);
}

IMPULSAR_EXPORT PluginHandle* newInstance(const char* id, PluginHostCallback* host)
{
    return exportNewInstance(kEffects, kCount, id, host);
}

IMPULSAR_EXPORT void deleteInstance(PluginHandle* handle)
{
    exportDeleteInstance(handle);
}
