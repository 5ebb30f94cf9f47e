// Helpers for the OPL emulator tests: construction by variant, port writes and the
// operator output formula the expected values are computed with.
#pragma once

#include "ChipTestSupport.h"
#include "FMTables.h"
#include "opl/OPLXEmu.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <tuple>

namespace opltest {

constexpr int32_t kYM3526 = 0;
constexpr int32_t kYM3812 = 1;
constexpr int32_t kYMF262 = 2;

inline const char* variantName(int32_t v) { return v == 0 ? "YM3526" : v == 1 ? "YM3812" : "YMF262"; }

// The YMF262 is built as OPL3_Emu, the class with its render pipeline.
inline std::unique_ptr<OPLX_Emu> make(int32_t variant, uint64_t maxFrames = 4096)
{
    std::unique_ptr<OPLX_Emu> emu = variant == kYMF262 ? std::make_unique<OPL3_Emu>() : std::make_unique<OPLX_Emu>(variant);
    emu->initialize(maxFrames, nullptr, 0);
    return emu;
}

// (register, value, port)
inline void write(ChipEmu& emu, std::initializer_list<std::tuple<uint16_t, uint8_t, uint32_t>> regs)
{
    for (const auto& [r, v, p] : regs)
        emu.writeRegister(r, v, p);
}

// Operator output for table entry w at attenuation a (envelope units).
inline int32_t opOut(uint16_t w, int32_t a)
{
    const int32_t x = (w + (8 * a < 4088 ? 8 * a : 4088)) & 0xFFFF;
    const int32_t m = (OPLX_expTable[x & 0xFF] * 2 + 2048) >> ((x >> 8) & 31);
    return (w & 0x8000) ? -m - 1 : m;
}

// Channel c (0-8) of bank 0: modulator silent (AR 0, waveform 1 where the chip has
// it, so it outputs exactly 0), carrier sustained at full level with AR 15 and the
// given waveform, FM, keyed at fnum 512, block 1 (one table entry per frame).
// Enables the YM3812's waveform select.
inline void fullLevelCarrier(ChipEmu& emu, unsigned c, uint8_t waveform = 0, bool key = true)
{
    static constexpr uint8_t kSlot[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    const uint16_t m = kSlot[c];
    const uint16_t k = static_cast<uint16_t>(m + 3);
    chiptest::write(emu, {{0x01, 0x20},
                          {static_cast<uint16_t>(0x20 + m), 0x21},
                          {static_cast<uint16_t>(0x40 + m), 0x00},
                          {static_cast<uint16_t>(0x60 + m), 0x00},
                          {static_cast<uint16_t>(0x80 + m), 0x00},
                          {static_cast<uint16_t>(0xE0 + m), 0x01},
                          {static_cast<uint16_t>(0x20 + k), 0x21},
                          {static_cast<uint16_t>(0x40 + k), 0x00},
                          {static_cast<uint16_t>(0x60 + k), 0xF0},
                          {static_cast<uint16_t>(0x80 + k), 0x00},
                          {static_cast<uint16_t>(0xE0 + k), waveform},
                          {static_cast<uint16_t>(0xA0 + c), 0x00},
                          {static_cast<uint16_t>(0xB0 + c), static_cast<uint8_t>((key ? 0x20 : 0) | (1 << 2) | 2)}});
}

} // namespace opltest
