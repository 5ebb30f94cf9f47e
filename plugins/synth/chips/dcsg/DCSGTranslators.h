// Listeners that replay a DCSG byte stream on another chip's registers: the 2A03
// APU (two pulses, the triangle and the noise) or an AY PSG (noise on channel C).
#pragma once

#include "dcsg/DCSGDecoder.h"

#include <cstdint>

// Where the translators write: (chip kind, register address, value).
class ChipRegisterTarget {
public:
    virtual ~ChipRegisterTarget() = default;
    virtual void writeChipRegister(int32_t chipKind, uint32_t address, uint8_t value) = 0;
};

constexpr int32_t kChipKind2A03 = 44;
constexpr int32_t kChipKindAY = 31;

class DCSGto2A03 : public ChipDecoderListener {
public:
    // Writes the APU's start-up state (pulses at constant volume, all silent).
    explicit DCSGto2A03(ChipRegisterTarget& target);

    void setVolume(uint32_t channel, uint32_t attenuation) override;
    void setPeriod(uint32_t channel, uint32_t value) override;
    void setNoiseMode(uint32_t channel, uint32_t raw, uint32_t flags) override;

private:
    void write(uint32_t address, uint8_t value) { m_target.writeChipRegister(kChipKind2A03, address, value); }

    ChipRegisterTarget& m_target;
    // Pulse length/high-period registers restart the pulse: rewritten only on change.
    uint8_t m_pulseHigh[2] = {0, 0};
    uint8_t m_noisePeriod = 0;  // last 0x400E value; bit 7 = periodic mode
};

class DCSGtoPSG : public ChipDecoderListener {
public:
    // ayRegisters: the AY register image (16 bytes) that a noise following tone 2
    // takes its rate from; null reads as zeros. It must outlive the translator.
    DCSGtoPSG(ChipRegisterTarget& target, const uint8_t* ayRegisters);

    void setVolume(uint32_t channel, uint32_t attenuation) override;
    void setPeriod(uint32_t channel, uint32_t value) override;
    void setNoiseMode(uint32_t, uint32_t, uint32_t) override {}

private:
    void write(uint32_t address, uint8_t value) { m_target.writeChipRegister(kChipKindAY, address, value); }

    ChipRegisterTarget& m_target;
    const uint8_t* m_ay;
};
