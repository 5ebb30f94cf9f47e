// The curve block (custom-data type 0xC665) that the synthesizer plays as an envelope
// and the curve editor edits in place. Little-endian layout after the 32-byte header:
//   32  uint32 count   breakpoints in use (at most 256 are read)
//   36  256 × 16 bytes float time (s since the previous breakpoint), float level,
//                      float curve (bend of type 10), uint8 type, three zero bytes
// Breakpoint i describes the segment that ends at it; breakpoint 0 is the start.
// The size field is 36 + 16 × count, except that the editor's default fill writes
// the whole block (4132) while a reload from a session gives 36 + 16 × count; the
// editor reads only the count.
#pragma once

#include "CurveSegment.h"
#include "CustomData.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace curveblock {

using tessiv::Vexa::CurveSegmentDef;
using tessiv::Vexa::CustomData;

constexpr int32_t kType = 0xC665;
constexpr size_t kCountOffset = 32;
constexpr size_t kPointsOffset = 36;
constexpr size_t kPointBytes = 16;
constexpr uint32_t kMaxPoints = 256;
constexpr int32_t kFullSize = int32_t(kPointsOffset + kPointBytes * kMaxPoints);

static_assert(sizeof(CurveSegmentDef) == kPointBytes && offsetof(CurveSegmentDef, type) == 12,
              "a breakpoint is the engine's segment definition, byte for byte");

inline uint8_t* bytes(CustomData* block) { return reinterpret_cast<uint8_t*>(block); }
inline const uint8_t* bytes(const CustomData* block) { return reinterpret_cast<const uint8_t*>(block); }

inline uint32_t rawCount(const CustomData* block)
{
    uint32_t n = 0;
    std::memcpy(&n, bytes(block) + kCountOffset, sizeof n);
    return n;
}

// The count as every reader takes it: the engine's reload accepts counts far beyond
// the 256 breakpoints the block holds.
inline uint32_t count(const CustomData* block) { return std::min(rawCount(block), kMaxPoints); }

inline int32_t sizeFor(uint32_t n) { return int32_t(kPointsOffset + kPointBytes * n); }

// Count and size together, as every edit leaves them.
inline void setCount(CustomData* block, uint32_t n)
{
    n = std::min(n, kMaxPoints);
    std::memcpy(bytes(block) + kCountOffset, &n, sizeof n);
    block->size = sizeFor(n);
}

inline CurveSegmentDef* point(CustomData* block, uint32_t i)
{
    return reinterpret_cast<CurveSegmentDef*>(bytes(block) + kPointsOffset + kPointBytes * i);
}
inline const CurveSegmentDef* point(const CustomData* block, uint32_t i)
{
    return reinterpret_cast<const CurveSegmentDef*>(bytes(block) + kPointsOffset + kPointBytes * i);
}

// Writes a whole breakpoint, its padding bytes zero.
inline void writePoint(CustomData* block, uint32_t i, float time, float level, float curve, uint8_t type)
{
    uint8_t* at = bytes(block) + kPointsOffset + kPointBytes * i;
    std::memset(at, 0, kPointBytes);
    CurveSegmentDef* d = point(block, i);
    d->time = time;
    d->level = level;
    d->curve = curve;
    d->type = type;
}

inline void clearPoints(CustomData* block)
{
    std::memset(bytes(block) + kPointsOffset, 0, kPointBytes * kMaxPoints);
}

} // namespace curveblock
