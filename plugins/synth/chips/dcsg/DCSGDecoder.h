// The DCSG's single-port byte protocol, decoded into calls on a listener, so the
// same byte stream can drive the emulator or a translator for another chip.
//
// Port bytes:
//   1 r r r d d d d   latch register rrr (0 tone 0, 1 volume 0, 2 tone 1, 3 volume 1,
//                     4 tone 2, 5 volume 2, 6 noise, 7 volume 3) and write dddd:
//                     tone period bits 0-3, a volume, or the noise control
//   0 x d d d d d d   data for the latched register: tone period bits 4-9,
//                     a volume (bits 0-3) or the noise control (bits 0-2)
// Noise control: bits 0-1 rate 16, 32, 64 or 3 = follow tone 2; bit 2 white noise.
#pragma once

#include <cstdint>

class ChipDecoderListener {
public:
    // channel 0-2 tones, 3 noise; attenuation 0 (loudest) to 15 (off).
    virtual void setVolume(uint32_t channel, uint32_t attenuation) = 0;
    // Tones: the 10-bit period. Noise: rate 16, 32 or 64, or 0 to follow tone 2.
    virtual void setPeriod(uint32_t channel, uint32_t value) = 0;
    // flags bit 0: white (1) or periodic (0) noise; `raw` is the control byte.
    virtual void setNoiseMode(uint32_t channel, uint32_t raw, uint32_t flags) = 0;
    virtual ~ChipDecoderListener() = default;
};

class DCSGDecoder {
public:
    explicit DCSGDecoder(int32_t variant = 0) : m_variant(variant) {}
    virtual ~DCSGDecoder() = default;

    void setListener(ChipDecoderListener* listener) { m_listener = listener; }
    // One byte written to the chip's data port; nothing happens without a listener.
    void writePort(uint8_t byte);

    int32_t variant() const { return m_variant; }
    uint8_t latchedRegister() const { return m_latched; }

protected:
    ChipDecoderListener* m_listener = nullptr;
    int32_t m_variant;
    uint8_t m_latched = 0;  // a data byte before any latch goes to tone 0
    uint32_t m_periods[3] = {};

private:
    void noiseControl(uint8_t byte);
};
