// Layout of the step and curve blocks that the editor fills and the automation
// voices read. Little-endian; the editor may write while a voice reads, so each read
// takes one step byte or one point and trusts none of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QSB {

constexpr int32_t kStepBlockType = 22362;
constexpr int32_t kCurveBlockType = 50789;

constexpr size_t kBlockTypeOffset = 0;
constexpr size_t kBlockSizeOffset = 4;
constexpr size_t kBlockVersionOffset = 8;
constexpr size_t kBlockFlagsOffset = 12;

constexpr size_t kStepMinOffset = 32;
constexpr size_t kStepMaxOffset = 34;
constexpr size_t kStepWord36Offset = 36;
constexpr size_t kStepDataOffset = 64;
constexpr size_t kStepDataCount = 16384;
constexpr size_t kStepBlockBytes = kStepDataOffset + kStepDataCount;

constexpr size_t kCurveCountOffset = 32;
constexpr size_t kCurvePointsOffset = 36;
constexpr size_t kCurvePointBytes = 16;
constexpr size_t kCurveMaxPoints = 256;
constexpr size_t kCurveBlockBytes = kCurvePointsOffset + kCurveMaxPoints * kCurvePointBytes;

struct CurvePoint {
    float duration = 0.0f; // step-time units
    float level = 0.0f;
    float shape = 0.0f;
    uint8_t kind = 0;
};

int32_t blockType(const uint8_t* block);
void resetStepBlock(uint8_t* block);
void resetCurveBlock(uint8_t* block);

int8_t stepValue(const uint8_t* block, uint64_t position); // position wraps at 16384
float stepMinimum(const uint8_t* block);
float stepMaximum(const uint8_t* block);

// Point count clamped to 0..256.
uint32_t curvePointCount(const uint8_t* block);
// Non-finite fields read as 0; the shape is kept within +-50.
CurvePoint curvePoint(const uint8_t* block, uint32_t index);
void writeCurvePoint(uint8_t* block, uint32_t index, const CurvePoint& point);
void setCurvePointCount(uint8_t* block, uint32_t count);

} // namespace QSB
