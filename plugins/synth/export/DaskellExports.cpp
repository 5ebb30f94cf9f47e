// The four exports of TessivOPLLEmu.so (version node VEXASDK_1.0): one plug-in, the
// chip synthesizer "com.Tessiv.Emulator.OPLL". No exception leaves them: the
// engine calls them as C.
#include "ChipWrap.h"

#include <EnginePlugin.h>

#include <cstdio>
#include <cstring>

using namespace tessiv::Vexa;

#define DASKELL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kPrefix[] = "com.Tessiv.Emulator.";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr char kChipName[] = "OPLL";

// Custom-data blocks the synthesizer uses, and how many of each.
constexpr uint32_t kChunkTypes[7] = {0x8B17, 0xF113, 0x575A, 0xC665, 0x7E87, 0x30D1, 0x30D3};
constexpr uint32_t kChunkCounts[7] = {1, 3, 15, 4, 2, 1, 1};

static_assert(kPrefixLength == 20);

} // namespace

DASKELL_EXPORT int32_t getNumVexaPlugins(void)
{
    return 1;
}

DASKELL_EXPORT int32_t fillVexaPluginInfo(int32_t index, PluginInfoRecord* record)
{
    if (index != 0 || !record)
        return 1;
    std::snprintf(record->id, sizeof record->id, "com.Tessiv.Emulator.%s", kChipName);
    record->ioConfigs[0] = {0, 4};
    record->numIOConfigs = 1;
    record->version = static_cast<uint32_t>(PLUGIN_INTERFACE_VERSION);
    for (size_t i = 0; i < 7; ++i) {
        record->chunkTypes[i] = kChunkTypes[i];
        record->chunkCounts[i] = kChunkCounts[i];
    }
    record->numChunkTypes = 7;
    std::snprintf(record->name, sizeof record->name, "%s", kChipName);
    std::snprintf(record->menuPath, sizeof record->menuPath, "Emulator\t%s", kChipName);
    record->category = INSTRUMENT_PLUGIN;
    return 0;
}

DASKELL_EXPORT PluginHandle* newInstance(const char* id, PluginHostCallback* host)
{
    if (!id || std::strncmp(id, kPrefix, kPrefixLength) != 0)
        return nullptr;
    // Only the chip the description advertises has emulators behind it.
    const char* chip = id + kPrefixLength;
    if (std::strcmp(chip, kChipName) != 0)
        return nullptr;
    return tessiv::EnginePluginSDK::newPluginInstance<rira::ChipWrap>(id, host, chip);
}

DASKELL_EXPORT void deleteInstance(PluginHandle* handle)
{
    tessiv::EnginePluginSDK::deletePluginInstance(handle);
}
