// The step block (custom-data type 0x575A) as the step editor reads and writes it in
// place: a ring of 16384 signed step bytes after a header that holds the value range,
// the steps per frame and the highest ring index ever written.
//
//   offset  width   field
//   0       int32   type (0x575A)
//   4       int32   used size: 65 + highestIndex once a step was written, 64 when fresh
//   12      uint32  flags: 0x01 new, 0x02 loaded, 0x08 changed, 0x10 to be saved
//   32      int16   rangeMin
//   34      int16   rangeMax
//   36      uint16  stepCount
//   38      uint16  highestIndex
//   64      int8 x 16384  steps
//
// The engine's automation voices read the same memory while the editor writes it, and
// nobody takes a lock: every write is one byte or one header field. What a block holds
// is never trusted: the count reads as 1..16384 and the highest index stays inside the
// ring, so that no loop, divisor or used size can leave the ring or the block.
#pragma once

#include "CustomData.h"

#include <cstdint>

namespace stepblock {

inline constexpr int32_t kType = 0x575A;
inline constexpr uint32_t kRingSize = 16384;
inline constexpr uint32_t kRingMask = kRingSize - 1;
inline constexpr uint32_t kFlagNew = 0x01;
inline constexpr uint32_t kFlagLoaded = 0x02;
inline constexpr uint32_t kFlagChanged = 0x08;
inline constexpr uint32_t kFlagSaved = 0x10;
inline constexpr int32_t kFreshSize = 64;

// A step count from anywhere (block, XML, control, clipboard) as the editor uses it.
inline uint32_t clampStepCount(uint64_t count)
{
    return count < 1 ? 1u : count > kRingSize ? kRingSize : uint32_t(count);
}

} // namespace stepblock

class StepSequenceBlock {
public:
    StepSequenceBlock() = default;
    explicit StepSequenceBlock(tessiv::Vexa::CustomData* block) : m_block(block) {}

    tessiv::Vexa::CustomData* data() const { return m_block; }
    explicit operator bool() const { return m_block != nullptr; }

    int16_t rangeMin() const;
    int16_t rangeMax() const;
    void setRange(int16_t lo, int16_t hi);
    // The stored count, unchecked.
    uint16_t storedStepCount() const;
    // The count as the editor uses it: 1..16384 whatever the block holds.
    uint32_t stepCount() const { return stepblock::clampStepCount(storedStepCount()); }
    // Stores the count (1..16384), marks the block changed and sets the used size.
    void setStepCount(uint32_t count);
    // At most 16383.
    uint16_t highestIndex() const;
    int8_t step(uint32_t ringIndex) const;
    // The store rule: the low 8 bits of value at ringIndex (wrapped), the highest index
    // raised to it, the changed flag and the used size.
    void store(uint32_t ringIndex, int32_t value);
    // Changed flag set, size = 65 + highestIndex.
    void markChanged();
    uint32_t flags() const { return m_block->flags; }
    // A fresh block: all steps 0, size 64, highestIndex 0, the range and count given,
    // flag 0x01 cleared and 0x10 set; the other header fields stay.
    void initialise(int16_t lo, int16_t hi, uint32_t count);
    // A count outside 1..16384 and a highest index beyond the ring are written back
    // within them (the size follows); true when anything was written.
    bool repair();

private:
    tessiv::Vexa::CustomData* m_block = nullptr;
};
