// Test doubles: a chip that records what it is told, a writer that keeps register
// images per target, and a scripted media reader.
#pragma once

#include "ChipEmu.h"
#include "ChipSubWriter.h"
#include "MediaReader.h"

#include <map>
#include <vector>

namespace daskelltest {

// One logged write. In RecordingChip's log the type is the chip code passed with the write, in
// RecordingWriter's it is the target.
struct RegWrite {
    uint32_t reg;
    uint32_t value;
    uint32_t type;
    bool operator==(const RegWrite&) const = default;
};

class RecordingChip : public ChipEmu {
public:
    int initialize(uint64_t, const char*, uint32_t) override { return 1; }
    void reset() override { resets++; }
    const ChipInfo* getInfo() const override { return &info; }
    void writeRegister(uint16_t reg, uint8_t value, uint32_t type) override { writes.push_back({reg, value, type}); }
    uint8_t readRegister(uint16_t reg, uint32_t type) override
    {
        // Searching from the newest write gives the register's current value. Address and type
        // must both match, since families share addresses, and a register never written reads as
        // 0.
        for (auto it = writes.rbegin(); it != writes.rend(); ++it)
            if (it->reg == reg && it->type == type)
                return static_cast<uint8_t>(it->value);
        return 0;
    }
    void setParam(uint64_t index, float value) override { params.push_back({index, value}); }
    int render(int32_t** buffers, uint64_t frames) override
    {
        renders.push_back(frames);
        // Only the first buffer's address is kept, to show where output was directed. The samples
        // are left untouched, and buffers must hold at least one pointer.
        firstSample.push_back(buffers[0]);
        return 0;
    }

    ChipInfo info;
    std::vector<RegWrite> writes;
    std::vector<std::pair<uint64_t, float>> params;
    std::vector<uint64_t> renders;
    std::vector<int32_t*> firstSample;
    int resets = 0;
};

// Keeps one image per target and logs each masked write as (reg, resulting byte).
class RecordingWriter : public ChipSubWriter {
public:
    void writeMasked(uint64_t target, uint32_t reg, uint32_t value, uint32_t, uint32_t mask) override
    {
        GenericShadow8& s = shadows[target];
        // Bits outside the mask keep their old state: with 0x35 stored, value 0x0A and mask 0x0F
        // give 0x3A.
        uint8_t next = static_cast<uint8_t>((value & mask) | (s.get(reg) & ~mask));
        s.set(reg, next);
        log.push_back({reg, next, static_cast<uint32_t>(target)});
    }
    uint8_t reg(uint64_t target, uint32_t r) { return shadows[target].get(r); }
    // Looks at the register number alone, so a write to any target counts.
    bool wrote(uint32_t r) const
    {
        for (auto& w : log)
            if (w.reg == r)
                return true;
        return false;
    }

    std::map<uint64_t, GenericShadow8> shadows;
    std::vector<RegWrite> log;
};

} // namespace daskelltest
