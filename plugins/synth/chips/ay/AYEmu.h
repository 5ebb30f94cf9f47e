// Emulator of the AY-3-8910 programmable sound generator: three square-wave tones,
// one noise generator, one envelope generator, a mixer and per-channel volumes.
//
// Register map (the register file keeps every write at register AND 15; registers
// 14 and up change nothing else):
//   0/1, 2/3, 4/5  tone A, B, C period: low 8 bits / bits 8-11 (value AND 15)
//   6              noise period (value AND 31, 0 plays as 1)
//   7              mixer: bits 0-2 tone off A-C, bits 3-5 noise off A-C
//   8, 9, 10       volume A, B, C: bits 0-3 level, bit 4 follows the envelope
//   11/12          envelope period low / high byte
//   13             envelope shape (value AND 15); restarts the envelope and clears
//                  the envelope period register
//
// Timing: every generator is a counter advanced once per output frame. A tone half
// period is period x multiplier frames; the noise shifts every period x multiplier
// frames; an envelope step lasts period x step multiplier x multiplier frames. The
// emulator runs at clock / 8 with multiplier 1, or at clock / 4 with multiplier 4
// in the multi-chip host (same pitches).
//
// Rendering: each generator fills its own buffer for the whole chunk, then the
// mixer combines the buffers per channel. Outputs are unipolar integer sums: a tone
// at fixed volume 15 adds 510 while its gate is high.
#pragma once

#include "ChipEmu.h"
#include "ay/FrameBuffer.h"

#include <cstdint>
#include <memory>

// Amplitudes of the 16-step (AY) and 32-step (YM) volume and envelope tables.
extern const int32_t AY_volumeTable16[16];
extern const int32_t AY_volumeTable32[32];

// Linear-feedback shift register with a programmable period. The output of a frame
// is written before that frame's shift, so a new bit shows from the next frame on.
class ChipLFSR {
public:
    ChipLFSR() = default;
    virtual ~ChipLFSR() = default;

    // Allocates the output buffer (see makeFrameBuffer for the exceptions).
    void allocate(uint64_t frames) { out = makeFrameBuffer(frames); }
    // period clamped to [minPeriod, maxPeriod]; reload = period x multiplier.
    void setPeriod(uint32_t period);
    // Fills out[0, n): bit x amplitude per frame, shifting every `reload` frames.
    void run(uint64_t n);

    int32_t taps[32] = {};  // feedback = XOR over the first tapCount of (state & mask) != 0
    int32_t amplitude = 255;
    uint64_t reload = 0;    // frames per shift; 0 never shifts
    uint64_t counter = 0;
    int32_t bit = 1;        // current output bit
    uint64_t multiplier = 1;
    uint32_t state = 0;
    uint32_t feedbackValue = 0;  // ORed into the state when the feedback is 1
    uint32_t tapCount = 0;
    uint32_t minPeriod = 1;
    uint32_t maxPeriod = 0xFFFFFFFFu;
    FrameBuffer out;
};

// Tone generator: a gate (0/1) per frame.
class AY_Tone {
public:
    explicit AY_Tone(uint64_t frames) : gate(makeFrameBuffer(frames)) {}
    virtual ~AY_Tone() = default;

    // reload = (period, or 1 for 0) x multiplier; the counter restarts when beyond it.
    void setPeriod(uint16_t p);
    // Square: the state inverts every `reload` frames (0 never inverts).
    void run(uint64_t n);
    // Expanded-mode duty cycle (duty 0-8) over a cycle of 2 x reload frames.
    void runDuty(uint64_t n);

    uint64_t reload = 0;
    uint64_t counter = 0;
    int32_t state = 0;
    uint16_t period = 1;
    uint64_t multiplier = 1;
    uint64_t duty = 0;
    FrameBuffer gate;
};

// Envelope generator: an amplitude per frame from the 16- or 32-step table.
class AY_Env {
public:
    explicit AY_Env(uint64_t frames) : out(makeFrameBuffer(frames)) {}
    virtual ~AY_Env() = default;

    void writePeriodLow(uint8_t v) { setPeriod(static_cast<uint16_t>((periodRegister & 0xFF00) | v)); }
    void writePeriodHigh(uint8_t v) { setPeriod(static_cast<uint16_t>((periodRegister & 0x00FF) | (v << 8))); }
    // Shape 0-15; restarts and clears the period register (the reload stays).
    void writeShape(uint8_t v);
    // Applies a style change, then fills out[0, n).
    void run(uint64_t n);

    uint16_t periodRegister = 0;
    uint32_t steps = 16;
    const int32_t* table = AY_volumeTable16;
    uint64_t reload = 2;       // frames per step; 0 stops on the current step
    uint64_t counter = 0;
    uint64_t step = 0;
    uint64_t stepMultiplier = 2;
    uint64_t clockMultiplier = 1;
    uint64_t period = 1;
    uint32_t shape = 0;
    bool held = false;
    int32_t style = 0;         // 0 = 16 steps, 1-3 = 32 steps
    int32_t previousStyle = 0;
    bool direction = true;
    FrameBuffer out;

private:
    void setPeriod(uint16_t p);
    int32_t level() const;
    void advance();
};

class AYEmu : public ChipEmu {
public:
    // Clock multiplier (frames per chip step), and whether all three channels go to
    // one output buffer (monoIndex) instead of 0, 1, 2.
    explicit AYEmu(uint64_t clockMultiplier = 1, bool mono = false, uint64_t monoIndex = 0);
    ~AYEmu() override;

    // Creates the generators for renders of up to maxFrames; the register file,
    // mixer and volumes survive. Returns 1. Throws std::length_error when maxFrames
    // exceeds kChipMaxFrames; after such a refusal render writes nothing, and the next
    // accepted initialize makes it render again.
    int initialize(uint64_t maxFrames, const char* resourceFolder, uint32_t value) override;
    void reset() override {}
    const ChipInfo* getInfo() const override { return &m_info; }
    void writeRegister(uint16_t reg, uint8_t value, uint32_t port) override;
    uint8_t readChip(uint16_t reg, uint32_t) override { return m_registers[reg & 15]; }
    // 0-2 mute channel A-C; 3 volume and envelope style (0 AY, else YM). NaN and
    // values that do not fit an int32 are ignored.
    void setParam(uint64_t index, float value) override;
    // Adds each channel into buffers[its output index]; larger n in chunks.
    int render(int32_t** buffers, uint64_t frames) override;
    // All unmuted channels into one 16-bit buffer (replaced, 16-bit wrap-around).
    void renderInt16(int16_t* out, int16_t*, uint64_t frames) override;

    // Multiplier of the noise and the tones; reloads follow at the next period write.
    void setClockMultiplier(uint64_t m);
    // Mono: every channel to `index`; else A, B, C to 0, 1, 2. An index at or above
    // the output count is ignored.
    void setOutputRouting(bool mono, uint64_t index);

protected:
    struct Channel {
        uint8_t mixMode = 0;  // bit 0 tone off, bit 1 noise off
        uint8_t volume = 0;
        uint64_t output = 0;
        bool muted = false;
    };

    // Output sink of the mixer: 32-bit buffers by channel output, or one 16-bit buffer.
    struct Sink {
        int32_t** buffers = nullptr;
        int16_t* mono16 = nullptr;
        uint64_t offset = 0;
    };

    void writeAY(uint16_t reg, uint8_t value);
    // One chunk of at most m_chunk frames.
    virtual void renderChunk(const Sink& sink, uint64_t n);
    // Gate of channel c for this chunk: the tone, the noise, their AND or constant 1.
    const int32_t* channelGate(unsigned c, uint64_t n);
    void mix(const Sink& sink, unsigned c, const int32_t* gate, const int32_t* env, int32_t fixed, uint64_t n);
    void renderFrames(const Sink& sink, uint64_t frames);

    ChipInfo m_info;
    Channel m_channels[3];
    std::unique_ptr<AY_Tone> m_tones[3];
    std::unique_ptr<AY_Env> m_env;
    std::unique_ptr<ChipLFSR> m_noise;
    uint8_t m_registers[16] = {};
    int32_t m_volumeStyle = 0;
    FrameBuffer m_scratch;
    FrameBuffer m_ones;
    uint64_t m_chunk = 0;  // 0 until initialize succeeds: nothing renders
    uint64_t m_clockMultiplier;
    bool m_mono;
    uint64_t m_monoIndex;
};

// The AY8930: an AY whose expanded mode (register 13 bits 5-7 = 101) adds duty
// cycles, 32 volume levels, one envelope per channel and 16-bit periods.
//
// Expanded mode, bank A (register 13 bit 4 clear):
//   0-5   tone periods, full 16 bits     6  noise period (clamped to 1-31)
//   7     mixer                          8-10  volume: bits 0-4 level, bit 5 own envelope
//   11/12 envelope A period              13 envelope A shape
// Expanded mode, bank B (bit 4 set):
//   0/1 envelope B period, 2/3 envelope C period, 4/5 envelope B/C shape,
//   6-8 duty of tone A-C, 9/10 noise AND/OR masks (stored only), 13 envelope A shape.
// Runs at clock / 4: tones at multiplier 2 outside and 1 inside expanded mode.
class AY8930Noise : public ChipLFSR {
public:
    uint8_t andMask = 0;
    uint8_t orMask = 0;
};

class AY8930Emu : public AYEmu {
public:
    explicit AY8930Emu(uint64_t clockMultiplier = 1, bool mono = false, uint64_t monoIndex = 0);
    ~AY8930Emu() override;

    int initialize(uint64_t maxFrames, const char* resourceFolder, uint32_t value) override;
    void writeRegister(uint16_t reg, uint8_t value, uint32_t port) override;

    // Expanded when bits 5-7 of the register 13 value are 101; sets the envelope
    // styles and the tone multipliers accordingly.
    void setExpandedMode(uint8_t r13);
    bool expanded() const { return m_expanded; }

protected:
    void renderChunk(const Sink& sink, uint64_t n) override;

private:
    void writeExpanded(uint16_t reg, uint8_t value);
    AY_Env* envelope(unsigned c) const { return c == 0 ? m_env.get() : m_extraEnv[c - 1].get(); }

    std::unique_ptr<AY_Env> m_extraEnv[2];  // channels B and C
    bool m_expanded = false;
};
