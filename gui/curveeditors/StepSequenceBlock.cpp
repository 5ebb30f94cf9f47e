/*
 * Reads and writes the step block directly in the memory m_block points at and keeps no copy.
 * Header fields and steps go through readAt and writeAt by byte offset, while type, size and flags
 * are struct members. Storing a step can raise the highest index, from which markChanged derives
 * the used size. No method here tests m_block, so it must be set first.
 */
#include "StepSequenceBlock.h"

#include <cstring>

namespace {

constexpr size_t kRangeMinOffset = 32;
constexpr size_t kRangeMaxOffset = 34;
constexpr size_t kStepCountOffset = 36;
constexpr size_t kHighestOffset = 38;
constexpr size_t kStepsOffset = 64;

// Copying the bytes avoids any alignment or aliasing demand on the offset.
template <typename T> T readAt(const tessiv::Vexa::CustomData* block, size_t offset)
{
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(block) + offset, sizeof v);
    return v;
}

template <typename T> void writeAt(tessiv::Vexa::CustomData* block, size_t offset, T v)
{
    std::memcpy(reinterpret_cast<uint8_t*>(block) + offset, &v, sizeof v);
}

} // namespace

int16_t StepSequenceBlock::rangeMin() const { return readAt<int16_t>(m_block, kRangeMinOffset); }

int16_t StepSequenceBlock::rangeMax() const { return readAt<int16_t>(m_block, kRangeMaxOffset); }

void StepSequenceBlock::setRange(int16_t lo, int16_t hi)
{
    writeAt(m_block, kRangeMinOffset, lo);
    writeAt(m_block, kRangeMaxOffset, hi);
}

uint16_t StepSequenceBlock::storedStepCount() const { return readAt<uint16_t>(m_block, kStepCountOffset); }

void StepSequenceBlock::setStepCount(uint32_t count)
{
    writeAt(m_block, kStepCountOffset, uint16_t(stepblock::clampStepCount(count)));
    markChanged();
}

uint16_t StepSequenceBlock::highestIndex() const
{
    const uint16_t h = readAt<uint16_t>(m_block, kHighestOffset);
    return h > stepblock::kRingMask ? uint16_t(stepblock::kRingMask) : h;
}

int8_t StepSequenceBlock::step(uint32_t ringIndex) const
{
    return readAt<int8_t>(m_block, kStepsOffset + (ringIndex & stepblock::kRingMask));
}

void StepSequenceBlock::store(uint32_t ringIndex, int32_t value)
{
    ringIndex &= stepblock::kRingMask;
    // 300 is stored as 44; -1 becomes 0xFF, which step() reads back as -1.
    writeAt(m_block, kStepsOffset + ringIndex, uint8_t(uint32_t(value) & 0xFF));
    // Must come before markChanged, which computes the size from this field.
    if (ringIndex > highestIndex())
        writeAt(m_block, kHighestOffset, uint16_t(ringIndex));
    markChanged();
}

void StepSequenceBlock::markChanged()
{
    m_block->flags |= stepblock::kFlagChanged;
    // Steps start at byte 64, so index 0 gives 65 and index 16383 gives 16448, the end of the
    // ring.
    m_block->size = 65 + int32_t(highestIndex());
}

void StepSequenceBlock::initialise(int16_t lo, int16_t hi, uint32_t count)
{
    std::memset(reinterpret_cast<uint8_t*>(m_block) + kStepsOffset, 0, stepblock::kRingSize);
    m_block->type = stepblock::kType;
    m_block->size = stepblock::kFreshSize;
    writeAt(m_block, kHighestOffset, uint16_t(0));
    setRange(lo, hi);
    // Written directly because setStepCount would also set the changed flag and turn the fresh
    // size of 64 into 65.
    writeAt(m_block, kStepCountOffset, uint16_t(stepblock::clampStepCount(count)));
    m_block->flags = (m_block->flags & ~stepblock::kFlagNew) | stepblock::kFlagSaved;
}

bool StepSequenceBlock::repair()
{
    bool wrote = false;
    const uint16_t count = storedStepCount();
    if (count != stepblock::clampStepCount(count)) {
        writeAt(m_block, kStepCountOffset, uint16_t(stepblock::clampStepCount(count)));
        wrote = true;
    }
    // Tests the raw field, because highestIndex() returns it already limited.
    if (readAt<uint16_t>(m_block, kHighestOffset) > stepblock::kRingMask) {
        writeAt(m_block, kHighestOffset, uint16_t(stepblock::kRingMask));
        m_block->size = 65 + int32_t(stepblock::kRingMask);
        wrote = true;
    }
    return wrote;
}
