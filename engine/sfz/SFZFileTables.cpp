/*
 * Fills a MIDI manager with what a loaded file needs before its voices play: controller listener
 * entries, user wavetables and step blocks from custom data, and copies of the file's curves. The
 * file itself is only read; the results land in the manager, and flags are set on the provider's
 * blocks. A wavetable block declares its own value count, so the decoder receives that count
 * together with the number of values the block's size allows.
 */
#include "SFZFileTables.h"

#include "CustomData.h"
#include "SFZFile.h"
#include "SFZMIDIManager.h"
#include "SFZVoicePools.h"

#include <TVK/Log.h>

#include <cstring>

namespace tessiv::Vexa {

namespace {
constexpr size_t kWaveHeaderBytes = 8; // divisor, value count

// Values the block really holds, from its size.
uint32_t valuesHeld(const CustomData* block)
{
    // Signed arithmetic, so a block smaller than its two headers gives a negative size and ends as
    // 0 instead of a huge unsigned count. With 18 bytes left after the headers, 18 / 4 gives 4
    // whole values.
    const int64_t bytes = int64_t(block->size) - int64_t(kCustomDataHeaderSize) - int64_t(kWaveHeaderBytes);
    const int64_t allocated = int64_t(CustomData::allocationSize(block->type)) - int64_t(kCustomDataHeaderSize) -
                              int64_t(kWaveHeaderBytes);
    const int64_t held = bytes < allocated ? bytes : allocated;
    return held > 0 ? uint32_t(held / 4) : 0;
}
} // namespace

void setupExtCC(SFZMIDIManager& ctx, const SFZRegionIndex& index, const void* instrument)
{
    // Registered whatever the file uses, and before the loop, so a file that lists 64 itself takes
    // the duplicate branch below.
    for (uint16_t c : {64, 66, 128, 142})
        ctx.registerController(c);
    for (const auto& [controller, info] : index.controllers) {
        if (ctx.hasListenerEntry(controller)) {
            logInfo(instrument, " instrument: ExtCC duplicate cc:", controller);
            continue;
        }
        logInfo(instrument, " instrument: ExtCC adding    cc:", controller);
        ctx.registerController(controller);
    }
    int entries = 0;
    // Counts over the whole source range, so the total also includes the four fixed entries and
    // any registered earlier.
    for (uint32_t c = 0; c < uint32_t(kSFZSourceCount); ++c)
        entries += ctx.hasListenerEntry(uint16_t(c)) ? 1 : 0;
    logInfo(instrument, " instrument: ExtCC total size:", entries);
}

uint64_t setupCustomData(SFZMIDIManager& ctx, CustomDataProvider* provider, CustomDataClient* client,
                         const SFZFile& file, bool markBlocks, const void* instrument)
{
    uint64_t tables = 0;
    // Cleared even without a provider, so no slot keeps a pointer to a block of an earlier file.
    ctx.userWaveBlocks.fill(nullptr);
    if (provider) {
        provider->removeAllClients();
        for (int32_t wave : file.summary.lfoWaves) {
            // Waves 8 to 11 map to tables 0 to 3. The cap of 4 keeps wavetable blocks out of slots
            // 4 and up, which the step blocks use.
            if (wave < 8 || wave > 11 || tables >= 4)
                continue;
            CustomDataKey key;
            key.type = kSFZWaveBlockType;
            // The block number is the order of appearance, not the wave: waves 10, 8 bind block 0
            // to table 2 and block 1 to table 0.
            key.number = int64_t(tables);
            CustomData* block = provider->getCustomData(client, key);
            if (block) {
                block->flags |= CDToBeSaved;
                ctx.userWaveBlocks[tables] = block;
                // A block of another type stays bound and marked for saving, but its payload is
                // not decoded as a wavetable.
                if (block->type == kSFZWaveBlockType) {
                    int32_t divisor = 0;
                    uint32_t count = 0;
                    std::memcpy(&divisor, block->payload(), 4);
                    std::memcpy(&count, block->payload() + 4, 4);
                    // The block keeps its number (saved sessions name it); the table
                    // filled is the one the wave reads.
                    fillUserWavetable(ctx.userWaves[size_t(wave - 8)].data(),
                                      reinterpret_cast<const int32_t*>(block->payload() + kWaveHeaderBytes), count,
                                      valuesHeld(block), divisor);
                }
            }
            // Advances even when no block came back, so the waves after it keep their block
            // numbers.
            ++tables;
        }
        size_t steps = 0;
        for (const std::string& name : file.summary.sampleConfigNames) {
            if (name != "*step0")
                continue;
            // Step blocks take slots 4 to 7; a fifth "*step0" ends the scan.
            if (steps == 4) {
                logError("reached maximum internalcd count");
                break;
            }
            CustomDataKey key;
            key.type = kSFZWaveBlockType;
            key.name = "com.Tessiv.Castine.RenderingSession.step0";
            CustomData* block = provider->getCustomData(client, key);
            block->flags |= CDToBeSaved;
            ctx.userWaveBlocks[4 + steps++] = block;
        }
    }
    for (const auto& [k, curve] : file.index.curves) {
        // customCurves owns the copy and curves only points at it, so the raw pointer is taken
        // before the move. The manager's curves then do not depend on the file staying loaded.
        auto copy = std::make_unique<SFZCurve>(*curve);
        ctx.curves[k] = copy.get();
        ctx.customCurves[k] = std::move(copy);
    }
    logInfo(instrument, " instrument: has ", file.index.curves.size(), " custom curves");
    if (provider)
        provider->setFlagOnAllBlocks(markBlocks);
    return tables;
}

} // namespace tessiv::Vexa
