// Register-level emulator of the OPLL family: nine two-operator FM channels, fifteen
// built-in instruments plus one user instrument, and five rhythm voices on channels 6-8.
//
// Register map (register number is 16-bit; numbers of 0x100 and up reach only the
// shadow, which is indexed by the low byte):
//   0x00-0x07  user instrument bytes (OPLLPatch.h)
//   0x08-0x0D  no function (all channels are refreshed)
//   0x0E       bit 5 rhythm mode; keys: 4 BD, 3 SD, 2 TOM, 1 TCY, 0 HH
//   0x0F       test register; bit 3 runs the tremolo one step per period, stops vibrato
//   0x10-0x18  F-number low 8 bits (OPLL2 layout: 7-5 block, 4-0 F-number bits 8-4)
//   0x20-0x28  5 sustain, 4 key, 3-1 block, 0 F-number bit 8
//              (OPLL2 layout: 3-0 F-number bits 3-0, block unchanged)
//   0x30-0x38  7-4 instrument (0 = user), 3-0 volume (attenuation, 3 dB steps)
//
// Variants (code, chip, family): 0 YM2413 OPLL, 1 YMF281B OPLLP, 2 YM2423 OPLLX,
// 3 053982 VRC7 (no rhythm output: channels 6-8 stay melodic), 4 YM2420 OPLL2
// (OPLL set, other F-number layout). Other codes keep the names, use the OPLL set.
//
// Register writes do all derived work (patch copies, phase steps, rates, key scaling)
// so that the per-step code in OPLLRender.cpp only reads precomputed values.
#pragma once

#include "ChipEmu.h"
#include "FMTables.h"
#include "OPLLPatch.h"

#include <cstdint>

enum class OPLL_EgState : uint8_t { Damp, Attack, Decay, Sustain };

struct OPLL_ChipState {
    int32_t variant = 0;
    uint32_t envelopeClock = 0xFFFF;  // +1 per period; low 16 bits drive the envelopes
    uint16_t vibratoCounter = 0x194;  // +1 per period; vibrato step = bits 10-12
    uint16_t tremoloCounter = 0;      // 0-13439 while the test bit is clear
    uint32_t noise = 0x7FFFFF;        // 23-bit shift register
    uint8_t amLevel = 0;              // tremolo attenuation, 0-13
    uint8_t testRegister = 0;
    uint8_t rhythmMode = 0;
    uint8_t drumsMuted = 0;
    const OPLL_Patch* userPatch = nullptr;
    int32_t outputMode = 0;           // option "DAC": 0 DAC table, 1 nine-bit, 2 linear

    // Advances the chip-wide counters by one sample period; true when the vibrato
    // step changed.
    bool step();
    // Counters back to power-on.
    void resetCounters();
};

// Phase and envelope state of one operator plus the patch values it works with.
// Attenuation and levels are in 0.375 dB units (0 loudest, 127 silent).
struct OPLL_Operator {
    uint8_t vib = 0, ksr = 0, mult = 0;
    uint8_t kcode = 0;       // 2 x block + F-number bit 8
    uint8_t channelKey = 0;  // key bit of register 0x20 + c
    uint8_t rhythmKey = 0;   // key bit of register 0x0E
    uint8_t ar = 0, dr = 0, sl = 0, rr = 0;
    uint32_t phase = 0;      // 19-bit accumulator; waveform phase = phase >> 9
    uint32_t phaseStep = 0;
    OPLL_EgState egState = OPLL_EgState::Sustain;
    uint8_t key = 0;
    uint8_t percussive = 1;
    uint8_t sus = 0;
    uint8_t arRate = 0, drRate = 0;  // effective rates 0-60
    uint16_t slLevel = 0;            // sl x 8
    uint8_t rrRate = 0;
    uint8_t rks = 0;
    int32_t attenuation = 127;
    // Level parts only a channel refresh changes: total level or volume plus key
    // scaling, and whether the tremolo applies (0xFF) or not (0).
    int16_t levelBase = 0;
    uint8_t tremoloMask = 0;
    // Held in sustain with the key on and no percussive decay: envelope steps change
    // nothing. Set by an envelope step, cleared by anything that could end it.
    uint8_t steady = 0;
    const uint16_t* wave = OPLX_waveTable[0];  // the patch's waveform (sine or half sine)

    void setKey(uint8_t k);
    void updatePhaseStep(uint16_t fnum, uint8_t block, unsigned vibratoStep);
    bool silent() const { return attenuation > 123 && egState == OPLL_EgState::Sustain; }
};

struct OPLL_Channel {
    OPLL_Operator modulator;
    OPLL_Operator carrier;
    const OPLL_Patch* patch = nullptr;
    OPLL_ChipState* state = nullptr;
    int32_t modOut = 0;      // modulator output of this period
    int32_t modOutPrev = 0;  // and of the one before (feedback)
    uint16_t fnum = 0;       // 9 bits
    uint8_t block = 0;
    uint8_t kslBase = 0;
    uint8_t volume = 0;
    uint8_t instrument = 0;
    uint8_t muted = 0;
    uint8_t feedbackShift = 0;  // 8 - the patch's feedback, or 0 for none
    int32_t outputMode = 0;

    // Recomputes everything derived from the patch, F-number, block and vibrato step.
    void refresh();
};

class OPLL_Emu : public ChipEmu {
public:
    explicit OPLL_Emu(int32_t variant = 0);
    ~OPLL_Emu() override;

    // Stores maxFrames (render chunk size); the emulator has no work buffers. Returns 1.
    int initialize(uint64_t maxFrames, const char* resourceFolder, uint32_t value) override;
    void reset() override;
    // Counters, noise, phases and envelopes back to power-on (every operator silent);
    // registers, keys, patches and options stay.
    void restartGenerators();
    const ChipInfo* getInfo() const override { return &m_info; }
    void writeRegister(uint16_t reg, uint8_t value, uint32_t port) override;
    uint8_t readChip(uint16_t, uint32_t) override { return 0; }
    uint8_t readRegister(uint16_t reg, uint32_t port) override;
    void setParam(uint64_t index, float value) override;
    // One value per operator slot step (18 per sample period) into
    // buffers[melodyOutput] and, while the rhythm section plays, buffers[rhythmOutput].
    int render(int32_t** buffers, uint64_t steps) override;
    void renderInt16(int16_t*, int16_t*, uint64_t) override {}
    // Kinds: 0 level, 1 rhythm mode, 2 fnum << block, 3 feedback, 4 waveform, 5 mult.
    // Channel 0-8 and operator 0-1 (modulator, carrier); outside them 0.
    uint32_t getVoiceState(uint32_t kind, uint32_t channel, uint32_t op) override;
    // 0-8 mute switches, 9 drum mute, 10-18 solo switches, 19 drum solo; else 0.
    uint8_t getRegisterShadow(uint32_t index) override;

    // The 8 instrument bytes channel 0-8 names in its register 0x30 + c (the user
    // registers for instrument 0). Returns 1, or 0 leaving out untouched when the
    // channel is out of range or out is null.
    int getChannelPatch(uint32_t channel, uint8_t* out) const;

    // Whole sample periods are computed in one pass when possible; switching it off
    // processes every slot singly (same samples; for tests and benchmarks).
    void setWholePeriodPass(bool on) { m_wholePeriodPass = on; }
    // While every operator rests at full attenuation the chip only advances its
    // phases and counters, period by period, exactly as rendering would (on by
    // default; off renders every slot).
    void setIdleSkipping(bool on) { m_idleSkipping = on; }
    // Nothing can sound before the next register write: every operator rests and no
    // drum sample is held.
    bool resting() const;
    // Nothing can sound before the next register write, though keyed-off modulators
    // may hold a level (they feed only their silent carriers): every carrier and
    // drum rests, every modulator rests or holds, no drum sample is held. Only
    // phases, feedback and counters would still move.
    bool silentUntilWritten() const;

    const OPLL_ChipState& chipState() const { return m_state; }
    const OPLL_Channel& channel(unsigned c) const { return m_channels[c < 9 ? c : 8]; }
    uint64_t currentStep() const { return m_step; }

    // Output buffer indices; the multi-chip host sets them.
    uint64_t melodyOutput = 0;
    uint64_t rhythmOutput = 1;

private:
    void setVariant(int32_t code);
    void selectPatch(unsigned c);
    void powerOnChannels();
    void recomputeMutes();
    void writeRhythm(uint8_t value);
    void writeKeyBlock(unsigned c, uint8_t value);

    // Sound generation (OPLLRender.cpp).
    void renderSpan(int32_t* melody, int32_t* rhythm, uint64_t steps);
    template <bool Rhythm> void renderSlots(int32_t* melody, int32_t* rhythm, uint64_t steps);
    template <bool Rhythm> void processSlot(unsigned slot, int32_t* melody, int32_t* rhythm);
    template <bool Rhythm, int Mode> void processPeriod(int32_t* melody, int32_t* rhythm);
    void endPeriod();
    // Advances a resting chip by whole periods.
    void skipPeriods(uint64_t periods);
    void stepModulator(OPLL_Channel& ch, unsigned clock, unsigned amLevel);
    template <bool ConsultMute, int Mode> int32_t stepCarrier(OPLL_Channel& ch, unsigned clock, unsigned amLevel);
    int32_t stepHH(uint32_t tcyPhase);
    int32_t stepSD();
    int32_t stepTOM();
    int32_t stepTCY(uint32_t hhPhase);

    OPLL_Channel m_channels[9];
    OPLL_Channel* m_slotChannel[18];
    uint8_t m_slotKind[18];  // 0 modulator, 1 carrier
    int16_t m_heldRhythm[6] = {};  // HH, TOM, BD, SD, TCY, then a word that stays 0
    uint8_t m_shadow[256] = {};
    // Option switches, contiguous: getRegisterShadow reads them by position.
    uint8_t m_switches[20] = {};  // muteVoice[9], muteDrums, soloVoice[9], soloDrums
    ChipInfo m_info;
    OPLL_Patch m_userPatch;
    uint64_t m_step = 0;  // next slot, 0-17
    OPLL_ChipState m_state;
    uint64_t m_maxFrames = 0;  // 0 until initialize: nothing renders
    bool m_wholePeriodPass = true;
    bool m_idleSkipping = true;
};

// Appends the 16 option descriptors (indices 0-15) to info.options.
void OPLL_Emu_describeParams(ChipInfo& info);
