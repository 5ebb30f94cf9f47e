// The two custom-data blocks a wave editor shares with the engine.
//
// Wave block (type 0xBA73, one per pool instance, 524,288 bytes): frameCount at 32,
// sampleRate at 36, a word at 40 carried along by moves, typeFlags (format word,
// subtype 2) at 44, a word at 48, 128 marker values at 64, 128 marker kinds at 576
// and the 16-bit mono frames from 704. Marker kinds: 1 sample start, 2 sample end,
// 3 loop start, 4 loop end, 5 onset, 6 and 7 the loop points parked while loop mode
// is off, (N - 16) mod 256 user parameter N.
//
// Instance-state block (type 0x7E87): a nested-map text (CustomDataText.h) from the
// instance number to "path", "filename", "size", "loaded", "command".
//
// Nothing here trusts the header: frameCount is bounded by what the block can hold,
// so a block from a saved state or another client never makes a reader leave it.
#pragma once

#include "CustomData.h"

#include <cstdint>

namespace wavedata {

constexpr int32_t kWaveBlockType = 0xBA73;
constexpr int32_t kInstanceStateType = 0x7E87;
constexpr uint32_t kBlockBytes = 524288;
constexpr uint32_t kFramesOffset = 704;
// (524,288 - 704) / 2
constexpr uint32_t kMaxFrames = 261792;
constexpr uint32_t kMarkerSlots = 128;
constexpr uint32_t kFrameCountOffset = 32;
constexpr uint32_t kSampleRateOffset = 36;
constexpr uint32_t kCarriedWordOffset = 40;
constexpr uint32_t kTypeFlagsOffset = 44;
constexpr uint32_t kSpareWordOffset = 48;
constexpr uint32_t kMarkerValuesOffset = 64;
constexpr uint32_t kMarkerKindsOffset = 576;

enum MarkerKind : uint8_t {
    MarkerFree = 0,
    MarkerSampleStart = 1,
    MarkerSampleEnd = 2,
    MarkerLoopStart = 3,
    MarkerLoopEnd = 4,
    MarkerOnset = 5,
    MarkerLoopStartParked = 6,
    MarkerLoopEndParked = 7,
};

// Change masks of a block change (state 2).
constexpr int32_t kMaskSampleStart = 2;
constexpr int32_t kMaskSampleEnd = 4;
constexpr int32_t kMaskLoopStart = 8;
constexpr int32_t kMaskLoopEnd = 16;
constexpr int32_t kMaskAll = -1;
// Selecting instance a announces the instance-state block with a | this.
constexpr int32_t kSelectMaskBit = 0x10000;

// User parameters: N from 0 to 15 are the only ones whose kind and change bit stay
// clear of the fixed markers; larger numbers are refused when bound.
constexpr uint32_t kMaxUserParams = 16;
inline uint8_t userParamKind(uint32_t n) { return uint8_t((n - 16u) & 0xFFu); }
inline int32_t userParamMask(uint32_t n) { return int32_t(1u << ((n + 16u) & 31u)); }

uint32_t readU32(const tessiv::Vexa::CustomData* block, uint32_t offset);
void writeU32(tessiv::Vexa::CustomData* block, uint32_t offset, uint32_t value);

// The frames a reader may touch: min(frameCount, 261,792, (size - 704) / 2); 0 for a
// null block, a block of another type or a size below 704.
uint32_t frameCount(const tessiv::Vexa::CustomData* block);
// The raw field as stored.
uint32_t storedFrameCount(const tessiv::Vexa::CustomData* block);
int16_t* frames(tessiv::Vexa::CustomData* block);
const int16_t* frames(const tessiv::Vexa::CustomData* block);
uint32_t sampleRate(const tessiv::Vexa::CustomData* block);
uint32_t typeFlags(const tessiv::Vexa::CustomData* block);

uint8_t markerKind(const tessiv::Vexa::CustomData* block, uint32_t slot);
uint32_t markerValue(const tessiv::Vexa::CustomData* block, uint32_t slot);
// The value of the first slot of the kind; false (value untouched) when none.
bool findMarker(const tessiv::Vexa::CustomData* block, uint8_t kind, uint32_t& value);
bool hasMarker(const tessiv::Vexa::CustomData* block, uint8_t kind);
// The first slot holding the kind or free takes it; false when all 128 are in use.
bool writeMarker(tessiv::Vexa::CustomData* block, uint8_t kind, uint32_t value);
// Every slot of kind from becomes kind to; the number changed.
uint32_t renameMarkers(tessiv::Vexa::CustomData* block, uint8_t from, uint8_t to);
// Both marker arrays to zero.
void clearMarkers(tessiv::Vexa::CustomData* block);
// Frames, frameCount, typeFlags, the word at 48 and both marker arrays to zero, type
// 0xBA73, size 32, flag 0x10 set and 0x01 cleared.
void clearBlock(tessiv::Vexa::CustomData* block);

} // namespace wavedata
