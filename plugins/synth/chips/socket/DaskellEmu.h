// One sound-chip socket of the synthesizer: owns one emulator of every family
// (OPLL, OPL2, OPL3, OPK, AY, DCSG), sounds the selected FM chip and PSG chip
// together, routes register writes by chip type code and renders everything at one
// native rate, clock / 4 (894,886.25 Hz at 3,579,545 Hz), into four buffers.
//
// Chip type codes (writeRegister / readRegister): 0 OPLL, 1 OPL2, 2 and 3 the OPL3
// register banks, 4 AY, 5 DCSG, 6 OPK; other codes are ignored and read as 0.
//
// Selection (option 12, value v, k = v + 1 truncated): k - 1 = -1 DCSG, 3 OPLL only,
// 10 OPL2 only with waveform select, 11 or 12 OPL2 only without, 14 OPL3, 30 AY,
// 59 OPK only; anything else selects nothing. Selections accumulate until reset;
// the first FM chip of OPLL, OPK, OPL2, OPL3 sounds, and the AY wins over the DCSG.
// Every other option index goes to the OPLL, the OPL2 and the OPK.
//
// Outputs (every path adds into the caller's buffers):
//   PSG   x 4 into buffer 3
//   OPLL  melody into the output channel, rhythm into the rhythm channel
//   OPK   its first and second outputs into opkFirst and opkSecond
//   OPL2  into the output channel (3 after initialize)
//   OPL3  its outputs into buffers 3 and 2
// The OPL2 and OPL3 make one sample per 18 frames, repeated (held) across them.
//
// Song clocks (options 40 and 41, value r): the PSG (40) or the FM chip (41) runs r
// times as fast as the socket's clock, for a song whose chip ran at another clock
// than the one the socket's clock stands for: tones, noise and envelopes all follow.
// Such a chip renders at its own rate into the socket's scratch buffers, read back at
// the socket's rate by linear interpolation (integer arithmetic; the rate is far
// above hearing, so its images are filtered with the rest). r = 1 renders directly,
// bit for bit as without the option; r outside 1/16..16, NaN and infinities are 1.
// A reset returns both to 1.
#pragma once

#include "ChipEmu.h"

#include <cstdint>
#include <memory>

class OPLL_Emu;
class OPK_Emu;
class OPLX_Emu;
class OPL3_Emu;
class DCSG_Emu;
class AYEmu;

class Daskell_emu : public ChipEmu {
public:
    static constexpr uint64_t kOplFramesPerSample = 18;

    Daskell_emu();
    ~Daskell_emu() override;

    // Replaces every chip by a fresh one (routing back to defaults, selections
    // kept) and sizes the internal buffers for renders of up to maxFrames. Returns 1,
    // or 0 when the length or memory does not allow it; render then does nothing
    // until an initialize succeeds.
    int initialize(uint64_t maxFrames, const char* resourceFolder, uint32_t value) override;
    // Resets the chips, deselects everything and drops the held OPL samples.
    void reset() override;
    // The running state back to power-on: the OPLL's and the OPK's counters, phases
    // and envelopes and the held OPL samples; registers, selections, routing and
    // options stay.
    void restartGenerators();
    const ChipInfo* getInfo() const override { return &m_info; }
    // Records an index into ChipInfo::clocks; others are ignored.
    void selectClock(uint64_t clockIndex, double hostRate) override;
    void writeRegister(uint16_t reg, uint8_t value, uint32_t code) override;
    uint8_t readRegister(uint16_t reg, uint32_t code) override;
    void setParam(uint64_t index, float value) override;
    // Adds the selected chips into buffers[0..3]; larger n in chunks.
    int render(int32_t** buffers, uint64_t frames) override;

    // OPLL melody and OPL2 output, and the OPK's two outputs. Indices at or above
    // the output count are ignored (each on its own).
    void setOutputChannels(uint64_t channel, uint64_t opkFirst, uint64_t opkSecond);
    void setRhythmOutputChannel(uint64_t channel);
    // The 8-byte OPLL-format instrument that FM channel `channel` of the selected FM
    // chip plays, its connection and waveform bits (extra) and carrier level. Leaves
    // the outputs alone when no FM chip is selected, the channel is out of range, or
    // it is an OPL3 four-operator channel.
    void getChannelPatch(uint32_t channel, uint8_t* patch, uint8_t* extra, uint8_t* carrierLevel);

    // Nothing the socket renders can sound before the next register write: the
    // selected chips are silent and no OPL sample is held. Only chips with a test of
    // their own (the OPLL, the OPK) can be; with nothing selected the socket is.
    bool silentUntilWritten() const;
    // Resting chips are advanced without rendering their slots (on by default; off
    // renders everything, for comparison).
    void setIdleSkipping(bool on);
    // Bit per output that a render since the last call may have added to; outputs
    // left out were not touched. Clears the record.
    uint32_t takeWrittenOutputs()
    {
        const uint32_t m = m_written;
        m_written = 0;
        return m;
    }

    uint64_t selectedClock() const { return m_clockIndex; }
    // Whether the chip of a chip type code is selected (codes 2 and 3 both the OPL3).
    bool selected(uint32_t chipCode) const;
    // Frames the last OPL sample is still to be repeated for.
    uint64_t heldOplFrames() const { return m_hold; }

private:
    enum Fm { FmOPLL, FmOPL2, FmOPL3, FmOPK };
    enum Psg { PsgDCSG, PsgAY };

    // A family's clock against the socket's, and where its frames are read from.
    struct Rescale {
        uint64_t step = kUnitStep;  // its frames per socket frame, 32.32 fixed point
        uint64_t phase = 0;         // position between its last two frames, 32.32
        int32_t history[4][2] = {}; // those two frames, by output
    };
    static constexpr uint64_t kUnitStep = uint64_t {1} << 32;
    enum Family { FamilyPsg, FamilyFm };

    void releaseBuffers();
    void renderChunk(int32_t** out, uint64_t n);
    void renderFamily(Family family, int32_t** out, uint64_t n);
    void renderPsg(int32_t** out, uint64_t n);
    void renderFm(int32_t** out, uint64_t n);
    void renderRescaled(Family family, int32_t** out, uint64_t n);
    void clearRescales(bool keepSteps);
    // Sample-and-hold expansion of `outputs` OPL outputs into out[targets[i]].
    void renderHeld(ChipEmu& chip, int32_t** out, const uint64_t* targets, unsigned outputs, uint64_t n);

    ChipInfo m_info;
    uint64_t m_clockIndex = 0;
    std::unique_ptr<OPLL_Emu> m_opll;
    std::unique_ptr<OPK_Emu> m_opk;
    std::unique_ptr<OPLX_Emu> m_opl2;
    std::unique_ptr<OPL3_Emu> m_opl3;
    std::unique_ptr<DCSG_Emu> m_dcsg;
    std::unique_ptr<AYEmu> m_ay;
    uint8_t m_fm[4] = {};   // by Fm
    uint8_t m_psg[2] = {};  // by Psg
    uint64_t m_hold = 0;
    int32_t m_held[2] = {};
    uint64_t m_fmOutput = 3;
    int32_t** m_buffers = nullptr;  // outputCount pointers into m_block
    int32_t* m_block = nullptr;
    int32_t* m_scratch = nullptr;   // kOutputs buffers of m_maxFrames + 2 frames
    Rescale m_rescale[2];           // by Family
    uint64_t m_maxFrames = 0;       // 0: not initialized, nothing renders
    bool m_idleSkipping = true;
    uint32_t m_written = 0;  // takeWrittenOutputs
};
