// Wave block fields read and written through memcpy: the block is a byte array shared
// with the engine, and nothing in it is trusted to be in range.
#include "WaveDataBlock.h"

#include <algorithm>
#include <cstring>

namespace wavedata {

using tessiv::Vexa::CustomData;

namespace {

// Null counts as no wave block, so the readers that ask here first return 0 or false for it.
bool isWave(const CustomData* block) { return block && block->type == kWaveBlockType; }

} // namespace

uint32_t readU32(const CustomData* block, uint32_t offset)
{
    uint32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(block) + offset, sizeof v);
    return v;
}

void writeU32(CustomData* block, uint32_t offset, uint32_t value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(block) + offset, &value, sizeof value);
}

// The count as stored, which may exceed what the block holds; frameCount gives the limited one for
// loops.
uint32_t storedFrameCount(const CustomData* block) { return isWave(block) ? readU32(block, kFrameCountOffset) : 0; }

uint32_t frameCount(const CustomData* block)
{
    // The size is signed: without this test, a size below the frames offset would turn into a huge
    // unsigned number in the subtraction.
    if (!isWave(block) || block->size < int32_t(kFramesOffset))
        return 0;
    // Two bytes a frame, rounded down: 5 bytes past the offset make 2 frames.
    const uint32_t bySize = uint32_t(block->size - int32_t(kFramesOffset)) / 2;
    return std::min({readU32(block, kFrameCountOffset), kMaxFrames, bySize});
}

// Checks neither null nor type; the number of frames that may be read comes from frameCount.
int16_t* frames(CustomData* block)
{
    return reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(block) + kFramesOffset);
}

const int16_t* frames(const CustomData* block)
{
    return reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(block) + kFramesOffset);
}

uint32_t sampleRate(const CustomData* block) { return isWave(block) ? readU32(block, kSampleRateOffset) : 0; }

uint32_t typeFlags(const CustomData* block) { return isWave(block) ? readU32(block, kTypeFlagsOffset) : 0; }

uint8_t markerKind(const CustomData* block, uint32_t slot)
{
    return reinterpret_cast<const uint8_t*>(block)[kMarkerKindsOffset + slot];
}

// Values take four bytes a slot and kinds one, so slot 3 has its value 12 bytes into the value
// table. The slot must be below kMarkerSlots.
uint32_t markerValue(const CustomData* block, uint32_t slot)
{
    return readU32(block, kMarkerValuesOffset + 4 * slot);
}

// The lowest matching slot wins; value is left untouched when none matches.
bool findMarker(const CustomData* block, uint8_t kind, uint32_t& value)
{
    if (!isWave(block))
        return false;
    for (uint32_t i = 0; i < kMarkerSlots; ++i)
        if (markerKind(block, i) == kind) {
            value = markerValue(block, i);
            return true;
        }
    return false;
}

bool hasMarker(const CustomData* block, uint8_t kind)
{
    uint32_t unused = 0;
    return findMarker(block, kind, unused);
}

bool writeMarker(CustomData* block, uint8_t kind, uint32_t value)
{
    if (!isWave(block))
        return false;
    auto* kinds = reinterpret_cast<uint8_t*>(block) + kMarkerKindsOffset;
    // Takes the first slot that is free or already has this kind. findMarker scans in the same
    // order, so it returns the new value even if a later slot also holds the kind. With no such
    // slot nothing is written.
    for (uint32_t i = 0; i < kMarkerSlots; ++i)
        if (kinds[i] == kind || kinds[i] == MarkerFree) {
            kinds[i] = kind;
            writeU32(block, kMarkerValuesOffset + 4 * i, value);
            return true;
        }
    return false;
}

// Changes every matching slot and leaves the values alone; returns how many were renamed.
uint32_t renameMarkers(CustomData* block, uint8_t from, uint8_t to)
{
    if (!isWave(block))
        return 0;
    auto* kinds = reinterpret_cast<uint8_t*>(block) + kMarkerKindsOffset;
    uint32_t n = 0;
    for (uint32_t i = 0; i < kMarkerSlots; ++i)
        if (kinds[i] == from) {
            kinds[i] = to;
            ++n;
        }
    return n;
}

// Does not check the type, since clearBlock calls it before the block has been given the wave
// type.
void clearMarkers(CustomData* block)
{
    auto* bytes = reinterpret_cast<uint8_t*>(block);
    std::memset(bytes + kMarkerValuesOffset, 0, 4 * kMarkerSlots);
    std::memset(bytes + kMarkerKindsOffset, 0, kMarkerSlots);
}

void clearBlock(CustomData* block)
{
    if (!block)
        return;
    auto* bytes = reinterpret_cast<uint8_t*>(block);
    std::memset(bytes + kFramesOffset, 0, kBlockBytes - kFramesOffset);
    // With a stored count of 0, frameCount gives 0 whatever the size says.
    writeU32(block, kFrameCountOffset, 0);
    writeU32(block, kTypeFlagsOffset, 0);
    writeU32(block, kSpareWordOffset, 0);
    clearMarkers(block);
    block->type = kWaveBlockType;
    block->size = 32;
    // Only these two flags are touched; the others keep their state.
    block->flags = (block->flags | tessiv::Vexa::CDToBeSaved) & ~uint32_t(tessiv::Vexa::CDClaimed);
}

} // namespace wavedata
