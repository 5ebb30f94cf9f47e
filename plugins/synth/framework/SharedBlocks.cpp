/*
 * Reads and writes the fields of step and curve blocks at fixed byte offsets in raw memory that
 * the caller provides. The reset functions lay down a default block, while the step and point
 * accessors keep their index inside the block whatever the caller passes. Apart from blockType,
 * which answers 0 for null, the functions need a non-null block of full size.
 */
#include "SharedBlocks.h"

#include <cmath>
#include <cstring>

namespace QSB {

namespace {

// Copying bytes avoids a typed pointer into the block, which would need aligned storage and break
// the aliasing rules.
template <typename T> T readAt(const uint8_t* block, size_t offset)
{
    T v;
    std::memcpy(&v, block + offset, sizeof(T));
    return v;
}

template <typename T> void writeAt(uint8_t* block, size_t offset, T v) { std::memcpy(block + offset, &v, sizeof(T)); }

float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

} // namespace

int32_t blockType(const uint8_t* block) { return block ? readAt<int32_t>(block, kBlockTypeOffset) : 0; }

// Clears bit 0 and sets bit 4, leaving the other flags as they were: 0x03 becomes 0x12.
static void markReset(uint8_t* block)
{
    uint32_t flags = readAt<uint32_t>(block, kBlockFlagsOffset);
    flags = (flags & ~0x01u) | 0x10u;
    writeAt<uint32_t>(block, kBlockFlagsOffset, flags);
}

void resetStepBlock(uint8_t* block)
{
    std::memset(block + kStepDataOffset, 0, kStepDataCount);
    writeAt<int32_t>(block, kBlockTypeOffset, kStepBlockType);
    writeAt<int32_t>(block, kBlockSizeOffset, 64);
    writeAt<int16_t>(block, kStepMinOffset, 0);
    writeAt<int16_t>(block, kStepMaxOffset, 127);
    writeAt<int16_t>(block, kStepWord36Offset, 32);
    markReset(block);
}

// The memory must hold 36 + 256 * 16 = 4132 bytes, since all points are cleared; the size field's
// 116 equals 36 + 5 * 16, the extent of the five default points.
void resetCurveBlock(uint8_t* block)
{
    writeAt<int32_t>(block, kBlockTypeOffset, kCurveBlockType);
    writeAt<int32_t>(block, kBlockSizeOffset, 116);
    writeAt<int32_t>(block, kBlockVersionOffset, 1);
    std::memset(block + kCurvePointsOffset, 0, kCurveMaxPoints * kCurvePointBytes);
    writeAt<uint32_t>(block, kCurveCountOffset, 5);
    markReset(block);
    uint32_t shapeBits = 0xC125C91Du;
    float shape;
    std::memcpy(&shape, &shapeBits, sizeof(shape));
    const CurvePoint points[5] = {
        {0.0f, 0.0f, 0.0f, 254}, {0.4f, 1.0f, 0.0f, 255}, {0.3f, 0.6f, shape, 10},
        {0.3f, 0.6f, 0.0f, 254}, {1.0f, 0.0f, shape, 10},
    };
    for (uint32_t i = 0; i < 5; ++i)
        writeCurvePoint(block, i, points[i]);
}

int8_t stepValue(const uint8_t* block, uint64_t position)
{
    // The mask acts as a modulo only while kStepDataCount is a power of two: position 16385 reads
    // step 1.
    return readAt<int8_t>(block, kStepDataOffset + (position & (kStepDataCount - 1)));
}

float stepMinimum(const uint8_t* block) { return readAt<int16_t>(block, kStepMinOffset); }
float stepMaximum(const uint8_t* block) { return readAt<int16_t>(block, kStepMaxOffset); }

uint32_t curvePointCount(const uint8_t* block)
{
    uint32_t n = readAt<uint32_t>(block, kCurveCountOffset);
    return n > kCurveMaxPoints ? static_cast<uint32_t>(kCurveMaxPoints) : n;
}

CurvePoint curvePoint(const uint8_t* block, uint32_t index)
{
    CurvePoint p;
    if (index >= kCurveMaxPoints)
        return p;
    size_t at = kCurvePointsOffset + index * kCurvePointBytes;
    p.duration = finiteOrZero(readAt<float>(block, at));
    p.level = finiteOrZero(readAt<float>(block, at + 4));
    // NaN has to be replaced first, because it would fail both comparisons below and pass the
    // clamp unchanged.
    float shape = finiteOrZero(readAt<float>(block, at + 8));
    p.shape = shape > 50.0f ? 50.0f : (shape < -50.0f ? -50.0f : shape);
    p.kind = readAt<uint8_t>(block, at + 12);
    return p;
}

void writeCurvePoint(uint8_t* block, uint32_t index, const CurvePoint& point)
{
    if (index >= kCurveMaxPoints)
        return;
    size_t at = kCurvePointsOffset + index * kCurvePointBytes;
    writeAt<float>(block, at, point.duration);
    writeAt<float>(block, at + 4, point.level);
    writeAt<float>(block, at + 8, point.shape);
    writeAt<uint8_t>(block, at + 12, point.kind);
    std::memset(block + at + 13, 0, 3);
}

// Stored as given; curvePointCount clamps on reading, so 300 is kept here but comes back as 256.
void setCurvePointCount(uint8_t* block, uint32_t count) { writeAt<uint32_t>(block, kCurveCountOffset, count); }

} // namespace QSB
