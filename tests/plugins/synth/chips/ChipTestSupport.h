// Helpers for driving chip emulators in tests: zeroed output buffers and register lists.
#pragma once

#include "ChipEmu.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace chiptest {

struct Buffers {
    explicit Buffers(size_t n, int32_t fill = 0)
    {
        for (size_t i = 0; i < 4; ++i) {
            data[i].assign(n, fill);
            ptr[i] = data[i].data();
        }
    }
    std::array<std::vector<int32_t>, 4> data;
    int32_t* ptr[4];
};

inline Buffers render(ChipEmu& emu, size_t n)
{
    Buffers b(n);
    emu.render(b.ptr, n);
    return b;
}

inline void write(ChipEmu& emu, std::initializer_list<std::pair<uint16_t, uint8_t>> regs)
{
    for (const auto& [r, v] : regs)
        emu.writeRegister(r, v, 0);
}

inline void writePatch(ChipEmu& emu, const std::array<uint8_t, 8>& bytes)
{
    for (uint16_t i = 0; i < 8; ++i)
        emu.writeRegister(i, bytes[i], 0);
}

// Sine carrier (mult 1, AR 15, sustained, no release); the modulator (TL 63,
// percussive, fastest rates) dies away within 70 periods, leaving a pure sine.
constexpr std::array<uint8_t, 8> kSinePatch = {0x01, 0x21, 0x3F, 0x00, 0xFF, 0xF0, 0x0F, 0x00};

constexpr size_t kPeriod = 18;

} // namespace chiptest
