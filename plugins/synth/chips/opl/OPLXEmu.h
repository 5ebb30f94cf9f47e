// Register-level emulators of the OPL family: the YM3526 (OPL), YM3812 (OPL2) and
// YMF262 (OPL3). Two-operator FM channels, a rhythm section of five drum voices on
// channels 6-8 and, on the YMF262, a second register bank with nine more channels,
// four-operator pairs and four output masks.
//
// Register map, per bank (register numbers above 0xFF are not chip registers: they
// change nothing, the shadow included; the YMF262 bank is port & 1):
//   0x01        YM3812: bit 5 enables waveform select
//   0x02        timer 1 preset (counts up every 4 frames, reloads on overflow)
//   0x04        bank 0: bit 0 starts timer 1; YMF262 bank 1: bits 0-5 pair channels
//               0+3, 1+4, 2+5, 9+12, 10+13, 11+14 into four-operator voices
//   0x05        YMF262 bank 1: bit 0 NEW (second bank, output masks, waveforms 4-7)
//   0x08        bit 6 note select (key scale from F-number bit 8 instead of 9);
//               YM3526/YM3812: bit 7 composite-sine mode driven by timer 1
//   0x20-0x35   operator: 7 AM, 6 vibrato, 5 sustained (EGT), 4 KSR, 3-0 multiple
//   0x40-0x55   operator: 7-6 key-scale level, 5-0 total level (0.75 dB steps)
//   0x60-0x75   operator: 7-4 attack, 3-0 decay
//   0x80-0x95   operator: 7-4 sustain level, 3-0 release
//   0xA0-0xA8   channel: F-number low 8 bits
//   0xB0-0xB8   channel: 5 key, 4-2 block, 1-0 F-number bits 8-9
//   0xBD        7 deep tremolo, 6 deep vibrato, 5 rhythm; keys 4 BD, 3 SD, 2 TOM,
//               1 TCY, 0 HH
//   0xC0-0xC8   channel: YMF262 7-4 output mask; 3-1 feedback, 0 connection
//   0xE0-0xF5   operator waveform (YM3812 0-3 while enabled, YMF262 0-3 or 0-7 with NEW)
// Operator slots (low five bits) 0-5, 8-13, 16-21 are operators 0-17; channel c owns
// modulator (c mod 3) + 6 (c div 3) and carrier modulator + 3. Bank 1 adds 9 to the
// channel and 18 to the operator.
//
// Register writes do the derived work (phase steps, rates, key scaling, pairing) so
// the per-frame code only reads precomputed values. Rendering is integer only and
// lives in OPLXRender.cpp (YM3526/YM3812 pipeline) and OPL3Render.cpp (YMF262).
//
// Options (setParam): 0-8 mute channel, 9 mute drums (blocks the rhythm keys),
// 11 output quantisation (dacMode), 16-24 solo channel, 25 solo drums.
#pragma once

#include "ChipEmu.h"

#include <cstdint>

struct OPLX_ChipState {
    uint32_t envelopeClock = 0;  // envelope generators read the low 16 bits
    uint16_t vibratoCounter = 0;  // vibrato step = bits 10-12
    uint16_t tremoloCounter = 0;  // 0-13439; tremolo step = counter >> 6
    uint32_t noise = 0;           // 23-bit shift register
    uint8_t amLevel = 0;          // tremolo attenuation, envelope units
    uint8_t deepVibrato = 0;
    uint8_t deepTremolo = 0;
    uint8_t opl3Mode = 0;         // YMF262 NEW bit
    uint8_t waveSelectEnable = 0; // YM3812 register 0x01 bit 5
    uint8_t rhythmMode = 0;
    uint8_t drumsBlocked = 0;     // from the options: 0xBD cannot key drums
    uint8_t csm = 0;
    uint8_t timer1Preset = 0;
    uint8_t timer1Counter = 0;
    uint8_t timer1Running = 0;
    uint8_t timer1Reload = 0;
    int32_t variant = 1;          // 0 YM3526, 1 YM3812, 2 YMF262
    int32_t dacMode = 0;          // option 11

    // One frame of the chip-wide counters; true when the vibrato step changed.
    bool step();
    void updateAmLevel();
};

// Envelope units are 3/16 dB: 0 loudest, 511 silent.
struct OPLX_Operator {
    uint8_t am = 0;
    uint8_t vibrato = 0;
    uint8_t keyScaleRateOn = 0;
    uint8_t multiple = 0;
    uint8_t kslCode = 0;        // 0 off, 1/2/3 = 1x/2x/4x the channel's kslLevel
    uint8_t keyCode = 0;        // block x 2 + note-select bit
    uint8_t channelKey = 0;
    uint8_t rhythmKey = 0;
    uint8_t attack = 0, decay = 0, sustain = 0, release = 0;
    uint8_t waveform = 0;
    uint8_t totalLevel = 0;
    uint32_t phase = 0;         // 19-bit accumulator; waveform index = phase >> 9
    uint32_t phaseStep = 0;
    uint8_t phaseResetEnabled = 1;
    uint8_t phaseResetDeferred = 0;
    uint8_t lastPhaseKey = 0;
    uint8_t phaseResetPending = 0;
    int32_t egState = 5;        // 1 key-on start, 2 attack, 3 decay, 5 sustain/release
    uint8_t egKey = 0;
    uint8_t percussive = 1;
    uint8_t keyDeferred = 0;    // key changes wait for the next envelope step
    uint8_t keyOnPending = 0;
    uint8_t keyOffPending = 0;
    uint8_t attackRate = 0, decayRate = 0;  // effective rates 0-60
    uint16_t sustainLevel = 0;
    uint8_t releaseRate = 0;
    uint8_t keyScale = 0;
    int32_t envelope = 511;

    // Restarts the phase on a rising key (or defers the restart).
    void updatePhaseKey(uint8_t k);
    // Applies the effective key channelKey | rhythmKey to phase and envelope.
    void updateKey();
    void updateRates();
};

struct OPLX_Channel {
    uint8_t outputMask = 0xF;   // bits 0-3 = outputs 0-3 (YMF262 pipeline only)
    uint8_t feedback = 0;
    uint8_t connection = 0;     // 0 FM, 1 additive
    uint16_t fnum = 0;          // 10 bits
    uint8_t block = 0;
    uint8_t key = 0;
    uint8_t noteSelect = 0;
    uint8_t kslLevel = 0;
    uint64_t operatorCount = 2;
    OPLX_Operator* operators[4] = {};
    OPLX_Channel* partner = nullptr;  // pair secondary; channels 7 and 8 each other's
    int32_t feedback1 = 0;      // newest first-operator output
    int32_t feedback2 = 0;      // and the one before
    int32_t heldOutput = 0;     // rhythm output of the previous frame (YM3812 pipeline)
    uint32_t partnerPhase = 0;  // a rhythm partner's phase of the previous frame
    uint8_t muted = 0;
    OPLX_ChipState* chip = nullptr;

    // Phase steps, key scale, rates and KSL of the channel's operators from its
    // F-number, block and the current vibrato step.
    void updateFrequency();
    // Feedback modulation from the first operator's last two outputs.
    int32_t feedbackTerm() const;

    // YM3526/YM3812 pipeline (OPLXRender.cpp); each returns the channel's value.
    template <bool Silence> int32_t renderTwoOp();
    template <bool Silence> int32_t renderBD();
    template <bool Silence> int32_t renderHHSD();
    template <bool Silence> int32_t renderTOMTCY();
    // YMF262 pipeline (OPL3Render.cpp); each adds into the accumulators of its mask.
    void renderTwoOp3(int32_t* acc);
    void renderBD3(int32_t* acc);
    void renderHHSD3(int32_t* acc);
    void renderTOMTCY3(int32_t* acc);
    void renderFourOp3(int32_t* acc);
};

class OPLX_Emu : public ChipEmu {
public:
    // Variants 0 YM3526, 1 YM3812, 2 YMF262 (use OPL3_Emu for its pipeline); any
    // other value builds a YM3812.
    explicit OPLX_Emu(int32_t variant = 1);
    ~OPLX_Emu() override;

    // Stores maxFrames (render chunk size) and resets; returns 1.
    int initialize(uint64_t maxFrames, const char* resourceFolder, uint32_t value) override;
    void reset() override;
    const ChipInfo* getInfo() const override { return &m_info; }
    // The port only matters on the YMF262, where port & 1 selects the bank.
    void writeRegister(uint16_t reg, uint8_t value, uint32_t port) override;
    uint8_t readRegister(uint16_t reg, uint32_t port) override;
    void setParam(uint64_t index, float value) override;
    // Stores (does not add) output 0 into buffers[outputOffset].
    int render(int32_t** buffers, uint64_t frames) override;
    // Output 0 as unsigned 12-bit values ((sample + 32768) >> 4); b is not used.
    void renderInt16(int16_t* a, int16_t* b, uint64_t frames) override;
    void setOutputOffset(uint32_t firstOutput) override { m_outputOffset = firstOutput; }

    // The eleven voice bytes of channel 0-8 of bank 0 in SBI order (modulator and
    // carrier 0x20, 0x40, 0x60, 0x80, 0xE0, then 0xC0). Returns 1, or 0 leaving the
    // buffer untouched for any other channel or a null buffer.
    int readChannelVoice(uint8_t* buffer, uint32_t channel);

    // Read-only views for the visualiser and tests.
    const OPLX_ChipState& chipState() const { return m_state; }
    const OPLX_Operator& op(unsigned i) const { return m_operators[i < 36 ? i : 35]; }
    const OPLX_Channel& channel(unsigned c) const { return m_channels[c < 18 ? c : 17]; }
    uint8_t fourOpMask() const { return m_fourOpMask; }

protected:
    void writeRhythm(uint8_t value);
    void decode(unsigned reg, uint8_t value, unsigned bank);
    void relinkChannels();
    void recomputeMutes();
    void keyChannel(OPLX_Channel& ch);
    bool isPairSecondary(unsigned c) const;
    bool ready() const { return m_maxFrames != 0; }

    // YM3526/YM3812 frame loop (OPLXRender.cpp).
    template <bool Silence, int Quant> void renderSpan(int32_t* out, uint64_t frames);
    template <bool Silence> void renderSpan16(int16_t* out, uint64_t frames);
    template <bool Silence> int32_t renderFrame();
    void timerStart();
    void timerEnd();

    // YMF262 frame loop (OPL3Render.cpp).
    template <int Quant> void renderSpan3(int32_t* left, int32_t* right, uint64_t frames);
    void renderSpan3Int16(int16_t* left, int16_t* right, uint64_t frames);
    void renderFrame3(int32_t* acc);

    OPLX_ChipState m_state;
    OPLX_Operator m_operators[36];
    OPLX_Channel m_channels[18];
    uint8_t m_shadow[2][256] = {};
    OPLX_Channel* m_operatorChannel[36] = {};
    ChipInfo m_info;
    uint8_t m_muteVoice[9] = {};
    uint8_t m_muteDrums = 0;
    uint8_t m_soloVoice[9] = {};
    uint8_t m_soloDrums = 0;
    uint8_t m_fourOpMask = 0;
    uint64_t m_outputOffset = 0;
    uint8_t m_csmSavedKey[18] = {};
    uint64_t m_maxFrames = 0;  // 0 until initialize: nothing renders
};

// The YMF262: the same registers and state, its own render pipeline and two outputs.
class OPL3_Emu : public OPLX_Emu {
public:
    OPL3_Emu();
    ~OPL3_Emu() override;

    // Stores outputs 0 and 1 into buffers[outputOffset] and buffers[outputOffset + 1].
    int render(int32_t** buffers, uint64_t frames) override;
    // Outputs 0 and 1 as unsigned 12-bit values.
    void renderInt16(int16_t* a, int16_t* b, uint64_t frames) override;
};

// Converts the eleven voice bytes of readChannelVoice (SBI order) into the 8-byte
// OPLL instrument, plus extra = connection | modulator waveform bit 1 | carrier
// waveform bit 1 << 2 and level = the carrier's total level. extra and level may be
// null.
void OPLX_voiceToOpllPatch(const uint8_t* voice, uint8_t* patch, uint8_t* extra, uint8_t* level);
