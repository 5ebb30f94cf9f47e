/*
 * Turns the fixed-size record a plug-in library fills into the engine's own description.
 * preparePluginInfoRecord must run before the library fills the record, because fromRecord relies
 * on its defaults to recognise fields the library left alone. fromRecord copies texts and arrays,
 * so the result needs neither record nor library afterwards.
 */
#include "PluginDescription.h"

#include <TVK/Log.h>

#include <cstring>

namespace tessiv::Vexa {

namespace {

std::string fieldText(const char* field, size_t size)
{
    // A text that fills its whole field has no terminating zero, so the field size bounds the
    // search.
    return std::string(field, strnlen(field, size));
}

// The record's counts index fixed arrays; a larger count must never reach them.
uint32_t clampCount(uint32_t count, uint32_t limit, const char* what, const std::string& libraryPath)
{
    if (count <= limit)
        return count;
    logWarning(libraryPath, " ", what, " ", count, " is above ", limit, ", limited");
    return limit;
}

} // namespace

void preparePluginInfoRecord(PluginInfoRecord& record)
{
    std::memset(&record, 0, sizeof record);
    record.ioConfigs[0] = PluginIOConfig{2, 2};
    record.numIOConfigs = 1;
    // This value survives only if the library sets no category of its own; fromRecord then takes
    // the plug-in for a sample source.
    record.category = -1;
    record.sessionSize = 2048;
}

PluginDescription PluginDescription::fromRecord(const PluginInfoRecord& record, const std::string& libraryPath)
{
    PluginDescription d;
    d.id = fieldText(record.id, sizeof record.id);
    d.name = fieldText(record.name, sizeof record.name);
    d.menuPath = fieldText(record.menuPath, sizeof record.menuPath);

    d.category = record.category;
    if (d.category == -1) {
        d.category = SOURCE_PLUGIN;
        logWarning(libraryPath, " Legacy plugin without a category! forcing SOURCE_PLUGIN!");
    }

    const uint32_t version = record.version;
    const uint32_t n = clampCount(record.numChunkTypes, kMaxChunkTypes, "numChunkTypes", libraryPath);
    // A single chunk type takes precedence: the list and the extra types are then ignored.
    if (record.singleChunkType != 0) {
        d.chunkTypes[0] = {record.singleChunkType, 1};
        d.numChunkTypes = 1;
    } else if (n != 0) {
        for (uint32_t i = 0; i < n; ++i) {
            uint64_t count = 1;
            if (version > uint32_t(kVersionChunkCounts))
                count = record.chunkCounts[i] == 0 ? 1 : record.chunkCounts[i];
            d.chunkTypes[i] = {record.chunkTypes[i], count};
        }
        d.numChunkTypes = n;
        if (version > uint32_t(kVersionExtraChunks) && record.numExtraChunkTypes != 0) {
            const uint32_t t =
                clampCount(record.numExtraChunkTypes, kMaxExtraChunkTypes, "numExtraChunkTypes", libraryPath);
            // Extra types follow the listed ones without a gap: with n = 3 and t = 2 they take
            // slots 3 and 4, and the total is 5. At both limits 8 + 32 fills the array exactly.
            // Unlike the listed counts, a zero count here stays zero.
            for (uint32_t j = 0; j < t; ++j)
                d.chunkTypes[n + j] = {record.extraChunkTypes[j], record.extraChunkCounts[j]};
            d.numChunkTypes = n + t;
        }
    }

    d.midiMode = record.midiMode;
    d.version = version;
    d.sessionSize = record.sessionSize;
    d.numIOConfigs = clampCount(record.numIOConfigs, kMaxIOConfigs, "numIOConfigs", libraryPath);
    for (uint64_t i = 0; i < d.numIOConfigs; ++i)
        d.ioConfigs[i] = record.ioConfigs[i];
    return d;
}

} // namespace tessiv::Vexa
