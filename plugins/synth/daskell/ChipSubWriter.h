// The one road from a channel controller to a chip: masked writes into a 256-byte
// register image, forwarded to the chip by the owner.
#pragma once

#include <cstdint>

class GenericShadow8 {
public:
    virtual ~GenericShadow8() = default;
    virtual uint8_t get(uint32_t reg) const { return m_regs[reg & 0xFF]; }
    virtual void set(uint32_t reg, uint8_t value) { m_regs[reg & 0xFF] = value; }

private:
    uint8_t m_regs[256] = {};
};

// target: bits 7-4 the family (0 OPLL, 1 OPL2, 6 OPK), bits 3-0 the chip list index.
class ChipSubWriter {
public:
    virtual ~ChipSubWriter() = default;
    virtual void writeMasked(uint64_t target, uint32_t reg, uint32_t value, uint32_t unused, uint32_t mask) = 0;
    virtual void writerReserved() {}
};
