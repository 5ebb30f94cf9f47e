// Emulator of the SN76489 family (DCSG): three square-wave tones and one noise
// channel with 4-bit attenuations, programmed through one data port (DCSGDecoder.h).
//
// Timing: one frame per chip step at clock / 16 with multiplier 1, or at clock / 4
// with multiplier 4 in the multi-chip host. A tone half period is period x
// multiplier frames; the noise shifts every rate x 2 x multiplier frames (rate 16,
// 32, 64, or tone 2's period when it follows tone 2).
//
// Variants (chipName, zero tone period, noise register):
//   0 SN76489 1024 15-bit   1 SegaPSG 1 16-bit   2 SegaGG 1 16-bit   3 SN94624 1024 15-bit
//   4 NCR8496 1024 15-bit, a rewrite of the same noise mode keeps the register
//   5 PSSJ as 4             6 PS1 1024 15-bit
// Other variant numbers behave as variant 0.
//
// Output: unipolar; a channel adds its table amplitude (682 at attenuation 0) while
// its state is high, into output buffer 0.
#pragma once

#include "ChipEmu.h"
#include "ay/FrameBuffer.h"
#include "dcsg/DCSGDecoder.h"

#include <cstdint>
#include <memory>

extern const int16_t DCSG_volumeTable[16];

class DCSGTone {
public:
    DCSGTone(int32_t variant, uint64_t multiplier, uint64_t frames, const int16_t* table);
    virtual ~DCSGTone() = default;

    // The new effective period reaches the reload at the next high-to-low edge.
    void setPeriod(uint16_t value);
    // Fills buf[0, n) with the amplitude while high, 0 while low.
    void run(uint64_t n);

    int32_t variant;
    uint64_t reload;
    uint64_t multiplier;
    uint16_t periodRegister = 1;
    uint32_t effectivePeriod = 1;
    uint64_t counter = 0;
    int32_t state = 0;
    uint32_t attenuation = 15;
    const int16_t* table;
    FrameBuffer buf;
};

class DCSGNoise {
public:
    DCSGNoise(int32_t variant, uint64_t multiplier, uint64_t frames, const int16_t* table, const DCSGTone* tone2);
    virtual ~DCSGNoise() = default;

    // rate 0 follows tone 2; others set reload = min(rate, 1024) x multiplier x 2.
    void setRate(uint32_t rate);
    void setMode(bool white);
    void run(uint64_t n);

    int32_t variant;
    uint32_t attenuation = 15;
    const int16_t* table;
    uint64_t reload = 0;  // 0 never shifts
    uint64_t counter = 0;
    int32_t bit = 1;
    uint64_t multiplier;
    uint64_t shiftRegister = 1;  // never masked; only bits 12-15 are read
    bool white = false;
    const DCSGTone* tone2;
    bool followTone2 = false;
    FrameBuffer buf;
};

class DCSG_Emu : public DCSGDecoder, public ChipDecoderListener, public ChipEmu {
public:
    explicit DCSG_Emu(int32_t variant = 0, uint64_t multiplier = 1);
    ~DCSG_Emu() override;

    // Creates tones and noise (all silent) for renders of up to maxFrames; the
    // decoder's latch and period registers survive. Returns 1. Throws
    // std::length_error above kChipMaxFrames (render then does nothing).
    int initialize(uint64_t maxFrames, const char* resourceFolder, uint32_t value) override;
    // Every channel back to attenuation 15.
    void reset() override;
    const ChipInfo* getInfo() const override { return &m_info; }
    // Register 1 is ignored; any other register number writes `value` to the port.
    void writeRegister(uint16_t reg, uint8_t value, uint32_t port) override;
    // 0-2 mute tone 0-2, 3 mute the noise (a muted channel does not advance).
    void setParam(uint64_t index, float value) override;
    // Adds the unmuted channels into buffers[0]; larger n in chunks.
    int render(int32_t** buffers, uint64_t frames) override;
    // The unmuted channels' sum, low 16 bits, replacing out[0, n).
    void renderInt16(int16_t* out, int16_t*, uint64_t frames) override;

    // Sum of the amplitudes of the unmuted tones whose effective period is at least
    // minimumPeriod: twice their mean level, since a tone is high half the time.
    int32_t toneAmplitudes(uint32_t minimumPeriod) const;

    // One table whose entry k is the average of the four entries k, for all channels.
    void setVolumeTables(const int16_t tables[4][16]);
    // Adds tone c into left when mask bit 4 + c is set and into right when bit c is
    // set; the noise uses bits 7 and 3.
    void renderStereo(int32_t* left, int32_t* right, uint8_t panMask, uint64_t frames);

    // ChipDecoderListener
    void setVolume(uint32_t channel, uint32_t attenuation) override;
    void setPeriod(uint32_t channel, uint32_t value) override;
    void setNoiseMode(uint32_t channel, uint32_t raw, uint32_t flags) override;

private:
    template <typename Out> void renderChunks(Out&& out, uint64_t frames);

    uint8_t m_muted[4] = {};
    std::unique_ptr<DCSGTone> m_tones[3];
    std::unique_ptr<DCSGNoise> m_noise;
    uint64_t m_multiplier;
    ChipInfo m_info;
    FrameBuffer m_scratch;
    int16_t m_volumeTable[16];
    uint64_t m_chunk = 0;  // 0 until initialize succeeds: nothing renders
};
