// The engine's own description of one plug-in, made from the 2048-byte record a
// library fills, and the preparation of that record before each fill call.
#pragma once

#include "VexaPluginAbi.h"

#include <array>
#include <cstdint>
#include <string>

namespace tessiv::Vexa {

struct ChunkTypeEntry {
    uint32_t type = 0;
    uint64_t count = 0;
};

constexpr size_t kMaxChunkTypes = 8;
constexpr size_t kMaxExtraChunkTypes = 32;
constexpr size_t kMaxIOConfigs = 24;

struct PluginDescription {
    std::string id;
    std::string name;
    std::string menuPath;
    std::string reservedText;
    int32_t category = SOURCE_PLUGIN;
    uint64_t numChunkTypes = 0;
    std::array<ChunkTypeEntry, kMaxChunkTypes + kMaxExtraChunkTypes> chunkTypes{};
    uint32_t midiMode = 0;
    uint32_t version = 0;
    uint32_t sessionSize = 2048;
    std::array<PluginIOConfig, kMaxIOConfigs> ioConfigs{};
    uint64_t numIOConfigs = 0;

    // Identifier followed by menu path: what descriptions are ordered and found by.
    std::string key() const { return id + menuPath; }

    // The library path only names the source in warnings: the legacy-category
    // line and the counts that had to be clamped.
    static PluginDescription fromRecord(const PluginInfoRecord& record, const std::string& libraryPath);
};

// Zero the record, then the defaults a plug-in that knows fewer fields leaves alone.
void preparePluginInfoRecord(PluginInfoRecord& record);

} // namespace tessiv::Vexa
