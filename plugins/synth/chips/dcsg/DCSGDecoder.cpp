/*
 * Splits each port byte into register select and data, keeps the latch and the tone periods
 * between bytes, and passes the result to the listener.
 */
#include "dcsg/DCSGDecoder.h"

void DCSGDecoder::noiseControl(uint8_t byte)
{
    static constexpr uint32_t kRates[4] = {16, 32, 64, 0};
    m_listener->setPeriod(3, kRates[byte & 3]);
    m_listener->setNoiseMode(3, byte, (byte >> 2) & 1u);
}

void DCSGDecoder::writePort(uint8_t byte)
{
    if (!m_listener)
        return;
    if (byte & 0x80)
        m_latched = static_cast<uint8_t>((byte >> 4) & 7);
    const unsigned reg = m_latched;
    if (reg == 6) {
        noiseControl(byte);
    } else if (reg & 1) {
        m_listener->setVolume(reg / 2, byte & 15u);
    } else {
        uint32_t& p = m_periods[reg / 2];
        // Period 0x3F5 becomes 0x3FA after latch byte 0x8A, then 0x01A after data byte 0x01.
        p = (byte & 0x80) ? (p & 0x3F0u) | (byte & 15u) : (p & 15u) | ((byte & 0x3Fu) << 4);
        m_listener->setPeriod(reg / 2, p);
    }
}
