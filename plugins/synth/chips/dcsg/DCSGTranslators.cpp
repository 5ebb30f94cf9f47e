/*
 * Turns each decoded channel call directly into register writes on the target chip. The 2A03
 * translator remembers only the pulse high bits and the noise register, which two different calls
 * share. The PSG translator plays noise through channel C, so noise and tone 2 compete for that
 * channel's volume and mixer bits.
 */
#include "dcsg/DCSGTranslators.h"

DCSGto2A03::DCSGto2A03(ChipRegisterTarget& target) : m_target(target)
{
    static constexpr struct {
        uint16_t address;
        uint8_t value;
    } kStart[] = {{0x4000, 0xB0}, {0x4001, 8}, {0x4002, 0},    {0x4003, 0}, {0x4004, 0xB0},
                  {0x4005, 8},    {0x4006, 0}, {0x4007, 0},    {0x4008, 0x80}, {0x400A, 0},
                  {0x400B, 0},    {0x400C, 0x30}, {0x400E, 0}, {0x400F, 0}, {0x4015, 15}};
    for (const auto& w : kStart)
        write(w.address, w.value);
}

void DCSGto2A03::setVolume(uint32_t channel, uint32_t attenuation)
{
    const uint8_t level = static_cast<uint8_t>(15 - (attenuation & 15));
    switch (channel) {
    case 0: write(0x4000, level | 0xB0); break;
    case 1: write(0x4004, level | 0xB0); break;
    // The triangle has no volume control, so any attenuation below 15 plays at full level.
    case 2: write(0x4008, (attenuation & 15) == 15 ? 0x00 : 0xFF); break;
    case 3:
        write(0x400C, level | 0x30);
        write(0x400F, 0xFF);
        break;
    default: break;
    }
}

void DCSGto2A03::setPeriod(uint32_t channel, uint32_t value)
{
    if (channel < 2) {
        // The timer counts one more than its value, hence the minus 1. The 2A03 mutes pulses with
        // a timer below 8, so 8 is the lowest sent.
        const uint32_t p = (value < 9 ? 9 : (value & 0x3FF)) - 1;
        write(channel == 0 ? 0x4002 : 0x4006, static_cast<uint8_t>(p & 0xFF));
        const uint8_t high = static_cast<uint8_t>((p >> 8) & 3);
        if (high != m_pulseHigh[channel]) {
            m_pulseHigh[channel] = high;
            write(channel == 0 ? 0x4003 : 0x4007, high);
        }
    } else if (channel == 2) {
        // For the same timer a triangle cycle is twice as long as a pulse cycle, so the timer is
        // halved: period 256 writes 127.
        const uint32_t p = ((value & 0x3FF) != 0 ? (value & 0x3FF) : 1) - 1;
        write(0x400A, static_cast<uint8_t>((p >> 1) & 0xFF));
        write(0x400B, static_cast<uint8_t>((p >> 9) & 3));
    } else if (channel == 3) {
        m_noisePeriod = static_cast<uint8_t>((m_noisePeriod & 0x80) | ((value >> 6) & 15));
        write(0x400E, m_noisePeriod);
    }
}

void DCSGto2A03::setNoiseMode(uint32_t channel, uint32_t, uint32_t flags)
{
    if (channel != 3)
        return;
    // Replaces bit 7 only; setPeriod replaces the rate bits and keeps this one.
    m_noisePeriod = static_cast<uint8_t>((m_noisePeriod & 0x7F) | ((flags & 1) ? 0 : 0x80));
    write(0x400E, m_noisePeriod);
}

DCSGtoPSG::DCSGtoPSG(ChipRegisterTarget& target, const uint8_t* ayRegisters) : m_target(target), m_ay(ayRegisters) {}

void DCSGtoPSG::setVolume(uint32_t channel, uint32_t attenuation)
{
    const uint8_t level = static_cast<uint8_t>(15 - (attenuation & 15));
    if (channel < 3) {
        write(8 + channel, level);
    } else if (channel == 3) {
        if ((attenuation & 15) == 15) {
            // Mixer bits are active low: 0xB8 enables the three tones and no noise, 0x9C tones A
            // and B plus noise on C.
            write(7, 0xB8);
        } else {
            write(7, 0x9C);
            write(10, level);
        }
    }
}

void DCSGtoPSG::setPeriod(uint32_t channel, uint32_t value)
{
    if (channel < 3) {
        write(2 * channel, static_cast<uint8_t>(value & 0xFF));
        write(2 * channel + 1, static_cast<uint8_t>((value >> 8) & 3));
    } else if (channel == 3) {
        if (value != 0) {
            write(6, static_cast<uint8_t>(value));
        } else {
            // Tone C is sampled at this call only: a period of 512 gives noise period 16.
            const uint32_t toneC = m_ay ? (m_ay[4] | ((m_ay[5] & 15u) << 8)) : 0;
            write(6, static_cast<uint8_t>(toneC >> 5));
        }
    }
}
