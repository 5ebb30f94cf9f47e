// OPL register decoding, pairing, reset, options and readback. Sound generation is
// in OPLXRender.cpp and OPL3Render.cpp.
#include "OPLXEmu.h"

#include "FMTables.h"
#include "OPLXEngine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

namespace {

// The variant numbers double as indices into kVariants, so the table order and these values must
// change together.
constexpr int32_t kYM3526 = 0;
constexpr int32_t kYM3812 = 1;
constexpr int32_t kYMF262 = 2;

// defaultClock is an index into clocks, not a frequency. Master clock over divider gives the frame
// rate: 39375000/11 over 72 and 157500000/11 over 288 both come to about 49,716 Hz.
struct VariantInfo {
    const char* chip;
    const char* family;
    double clocks[3];
    size_t clockCount;
    int64_t defaultClock;
    int64_t outputs;
    int64_t divider;
};
// Zero clocks are padding past clockCount; the constructor copies just the first clockCount
// entries.
const VariantInfo kVariants[3] = {
    {"YM3526", "OPL", {3000000.0, 39375000.0 / 11.0, 4000000.0}, 3, 1, 1, 72},
    {"YM3812", "OPL2", {3000000.0, 39375000.0 / 11.0, 0.0}, 2, 1, 1, 72},
    {"YMF262", "OPL3", {157500000.0 / 11.0, 0.0, 0.0}, 1, 0, 2, 288},
};

// Register slot (low five bits) to operator 0-17; -1 for the four gaps.
constexpr int8_t kSlotOperator[32] = {0,  1,  2,  3,  4,  5,  -1, -1, 6,  7,  8,  9,  10, 11, -1, -1,
                                      12, 13, 14, 15, 16, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// Register slot of each channel's modulator; the carrier is 3 slots on.
constexpr uint8_t kChannelSlot[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

// Stored at twice the real multiplier so that setting 0 can mean one half; updateFrequency drops
// the extra factor with its last shift.
constexpr uint8_t kMultiple[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
// Indexed by the top four F-number bits, for block 7. Each block below 7 takes off 8, with a floor
// of 0.
constexpr uint8_t kKslBase[16] = {0, 24, 32, 37, 40, 43, 45, 47, 48, 50, 51, 52, 53, 54, 55, 56};

// Vibrato offsets by row (phase + 8 when deep) and F-number bits 7-9.
struct VibratoTable {
    int8_t v[16][8];
    constexpr VibratoTable() : v {}
    {
        // One vibrato cycle is eight phases: zero, half, peak, half, then the same negated. With
        // F-number bits 7-9 equal to 7, the deep row is 0, 3, 7, 3, 0, -3, -7, -3, while the
        // shallow one peaks at 3 with halves of 1.
        for (int deep = 0; deep < 2; ++deep) {
            for (int f = 0; f < 8; ++f) {
                const int8_t p2 = static_cast<int8_t>(deep ? f : f >> 1);
                const int8_t p1 = static_cast<int8_t>(deep ? f >> 1 : f >> 2);
                const int8_t row[8] = {0, p1, p2, p1, 0, static_cast<int8_t>(-p1), static_cast<int8_t>(-p2),
                                       static_cast<int8_t>(-p1)};
                for (int ph = 0; ph < 8; ++ph)
                    v[ph + 8 * deep][f] = row[ph];
            }
        }
    }
};
constexpr VibratoTable kVibrato;

// Operators lie in groups of six, three modulators then their three carriers, and the second bank
// starts at 18. Channel 4 gives 1 + 6 = 7 with its carrier at 10; channel 13 gives 25 and 28.
unsigned modulatorOf(unsigned c) { return (c % 9) % 3 + 6 * ((c % 9) / 3) + 18 * (c / 9); }

// A register value of 0 stays 0 whatever the key scaling, so it can't be lifted into a running
// rate. Otherwise 12 with key scale 5 gives 53, and 15 with key scale 5 would give 65 and is held
// at 60.
uint8_t effectiveRate(uint8_t keyScale, uint8_t value)
{
    return value == 0 ? 0 : static_cast<uint8_t>(std::min(keyScale + 4 * value, 60));
}

// The option float truncated; NaN, infinities and values beyond int32 have no effect.
bool toInt32(float value, int32_t& out)
{
    // Converting an out-of-range float to an integer is undefined in C++, so the range test has to
    // come before the cast.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0f)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Chip-wide counters

void OPLX_ChipState::updateAmLevel()
{
    const unsigned step = tremoloCounter >> 6;  // 0-209
    // A triangle over 210 steps: it climbs to 26 at steps 104-106, is 25 at step 107 and is back
    // to 0 by step 209. Shallow tremolo quarters it, for a peak of 6.
    unsigned level = step <= 106 ? step >> 2 : 25 - ((step - 107) >> 2);
    if (!deepTremolo)
        level >>= 2;
    amLevel = static_cast<uint8_t>(level);
}

// Advances the shared counters by one frame. Returns true when the vibrato phase (bits 10-12 of
// its counter) moved, once in 1024 frames; the caller must then run updateFrequency on its
// channels, or the phase steps keep the old vibrato offset.
bool OPLX_ChipState::step()
{
    if (variant == kYMF262) {
        ++envelopeClock;
    } else {
        // Cycles 2..0x7FFFF; 0 and 1 occur only after a reset.
        envelopeClock = envelopeClock == 0 ? 3 : envelopeClock == 0x7FFFF ? 2 : envelopeClock + 1;
    }
    const uint16_t oldVibrato = vibratoCounter;
    vibratoCounter = static_cast<uint16_t>(vibratoCounter + 1);
    const unsigned oldTremolo = tremoloCounter;
    const unsigned t = oldTremolo + 1 == 13440 ? 0 : oldTremolo + 1;
    tremoloCounter = static_cast<uint16_t>(t);
    // The level depends on the counter's bits from 6 up, so it is recomputed once per 64 frames.
    // The wrap from 13439 to 0 changes those bits too and is caught here.
    if ((oldTremolo ^ t) & 0x3FC0)
        updateAmLevel();
    // A 23-bit shift register fed back from bits 0, 7, 8 and 22. An all-zero state would stay zero
    // for good, so reset must seed it with a nonzero value.
    noise = ((noise << 1) & 0x7FFFFE) | ((noise ^ (noise >> 7) ^ (noise >> 8) ^ (noise >> 22)) & 1);
    return ((oldVibrato ^ vibratoCounter) & 0x1C00) != 0;
}

// ---------------------------------------------------------------------------
// Operators and channels

void OPLX_Operator::updatePhaseKey(uint8_t k)
{
    // Only a rising key restarts the phase; rewriting a held key leaves the waveform running. A
    // deferred operator just records the request.
    if (k && !lastPhaseKey && phaseResetEnabled) {
        if (phaseResetDeferred)
            phaseResetPending = 1;
        else
            phase = 0;
    }
    lastPhaseKey = k;
}

// The channel key and the rhythm key are ORed, so an operator is released only when both are
// clear. Called on every key write, changed or not; egKey remembers the last state so that a
// repeated key-on doesn't restart the envelope.
void OPLX_Operator::updateKey()
{
    const uint8_t k = channelKey | rhythmKey;
    updatePhaseKey(k);
    if (k) {
        // The key came back before the deferred key-off was carried out. Clearing egKey makes this
        // count as a new key-on, and the pending key-off is cancelled below.
        if (keyOffPending)
            egKey = 0;
        if (!egKey) {
            if (keyDeferred)
                keyOnPending = 1;
            else
                egState = 1;
            keyOffPending = 0;
            egKey = 1;
        }
    } else if (keyOffPending) {
        egKey = 0;
    } else if (egKey && keyDeferred) {
        // egKey stays set here, as the release is only requested. A second key-off call while the
        // request still stands takes the branch above and clears it.
        keyOffPending = 1;
    } else {
        egKey = 0;
    }
}

// Must be rerun whenever keyScale or a rate nibble changes, since the effective rates are cached.
void OPLX_Operator::updateRates()
{
    attackRate = effectiveRate(keyScale, attack);
    decayRate = effectiveRate(keyScale, decay);
    releaseRate = effectiveRate(keyScale, release);
}

// Recomputes everything derived from pitch for the operators this channel drives, four of them for
// a pair's primary, so the partner's operators follow the primary's F-number and block.
void OPLX_Channel::updateFrequency()
{
    const unsigned row = ((chip->vibratoCounter >> 10) & 7) + (chip->deepVibrato ? 8 : 0);
    const unsigned f = fnum >> 7;
    // The key code is the block times two plus one F-number bit: bit 8 with note select on, bit 9
    // with it off. F-number 580 in block 4 gives 9 with it off and 8 with it on.
    const uint8_t code = static_cast<uint8_t>(block * 2 + (noteSelect ? (fnum >> 8) & 1 : (fnum >> 9) & 1));
    for (uint64_t i = 0; i < operatorCount; ++i) {
        OPLX_Operator& o = *operators[i];
        const int offset = o.vibrato ? kVibrato.v[row][f] : 0;
        // The sum can't go below zero: a negative offset is never larger than the F-number's own
        // bits 7-9, and those are 0 for small F-numbers.
        const uint32_t fv = static_cast<uint32_t>(fnum + offset) & 0xFFFF;
        // F-number 580, block 4, multiplier setting 1: 580 << 4 = 9280, halved 4640, times 2,
        // halved again 4640. At 2^19 per waveform cycle and 49,716 frames a second that is about
        // 440 Hz. The order of the shifts decides which low bits are lost.
        o.phaseStep = (((fv << block) >> 1) * kMultiple[o.multiple & 15]) >> 1;
        o.keyCode = code;
        o.keyScale = o.keyScaleRateOn ? code : static_cast<uint8_t>(code >> 2);
        o.updateRates();
    }
    // F-number 580 in block 4 reads entry 9, which is 50, and loses 8 x 3, leaving 26.
    kslLevel = static_cast<uint8_t>(std::max(0, kKslBase[fnum >> 6] - 8 * (7 - block)));
}

// Sums the last two modulator outputs and scales by the setting: a sum of 4000 gives 15 at
// feedback 1 and 1000 at feedback 7. Setting 0 must be handled apart, as it means none rather than
// a shift by 9.
int32_t OPLX_Channel::feedbackTerm() const { return feedback ? (feedback1 + feedback2) >> (9 - feedback) : 0; }

// ---------------------------------------------------------------------------
// Emulator

OPLX_Emu::OPLX_Emu(int32_t variant)
{
    // Debug builds stop here; with asserts off, a bad number falls back to the YM3812 so that the
    // table index below stays in range.
    assert(variant >= kYM3526 && variant <= kYMF262 && "OPL variants are 0-2");
    if (variant < kYM3526 || variant > kYMF262)
        variant = kYM3812;
    m_state.variant = variant;
    const VariantInfo& v = kVariants[variant];
    m_info.format = 1;
    m_info.inputCount = 0;
    m_info.outputCount = v.outputs;
    m_info.clockDivider = v.divider;
    m_info.clocks.assign(v.clocks, v.clocks + v.clockCount);
    m_info.defaultClockIndex = v.defaultClock;
    std::snprintf(m_info.chipName, sizeof m_info.chipName, "%s", v.chip);
    std::snprintf(m_info.shortName, sizeof m_info.shortName, "%s", v.family);
    for (float& g : m_info.outputGains)
        g = 1.0f / 4096.0f;
    OPLX_buildTables();
    // Has to come before any register write: decoding follows the chip, operator and
    // operator-to-channel pointers that are set here.
    relinkChannels();
    if (variant == kYMF262) {
        for (uint16_t r = 0xC0; r <= 0xC8; ++r) {
            writeRegister(r, 0xF0, 0);
            writeRegister(r, 0xF0, 1);
        }
    } else {
        // The modulators' key and phase restart wait for their envelope step.
        for (unsigned o : {0u, 1u, 2u, 6u, 7u, 8u, 12u, 13u, 14u}) {
            m_operators[o].phaseResetDeferred = 1;
            m_operators[o].keyDeferred = 1;
        }
    }
}

OPLX_Emu::~OPLX_Emu() = default;

OPL3_Emu::OPL3_Emu() : OPLX_Emu(kYMF262) {}
OPL3_Emu::~OPL3_Emu() = default;

int OPLX_Emu::initialize(uint64_t maxFrames, const char*, uint32_t)
{
    // Longest span rendered in one go; render splits larger requests into pieces of this size.
    m_maxFrames = maxFrames;
    reset();
    return 1;
}

// Returns registers, operators and counters to their starting values. Mutes, solos, drumsBlocked
// and dacMode are options rather than registers and survive.
void OPLX_Emu::reset()
{
    const bool opl3 = m_state.variant == kYMF262;
    // Decode a zero write to every register with NEW held on, so both banks are reached
    // even after 0x105 = 0 clears it mid-pass.
    for (auto& bank : m_shadow)
        std::fill(std::begin(bank), std::end(bank), uint8_t {0});
    for (unsigned r = 0; r <= 0xFF; ++r) {
        for (unsigned bank = 0; bank < (opl3 ? 2u : 1u); ++bank) {
            m_state.opl3Mode = opl3 ? 1 : 0;
            if (r <= 0xF5)
                decode(r, 0, bank);
        }
    }
    m_state.opl3Mode = 0;
    // The three flags are configuration, not sound state, so they are carried over. The zero write
    // to 0xBD above has already put back the deferral that rhythm mode takes from operators 12-14.
    for (OPLX_Operator& o : m_operators) {
        OPLX_Operator fresh;
        fresh.phaseResetEnabled = o.phaseResetEnabled;
        fresh.phaseResetDeferred = o.phaseResetDeferred;
        fresh.keyDeferred = o.keyDeferred;
        o = fresh;
    }
    for (OPLX_Channel& ch : m_channels) {
        ch.outputMask = 0xF;
        ch.feedback = ch.connection = 0;
        ch.fnum = 0;
        ch.block = ch.key = ch.noteSelect = ch.kslLevel = 0;
        ch.feedback1 = ch.feedback2 = ch.heldOutput = 0;
        ch.partnerPhase = 0;
    }
    OPLX_ChipState& s = m_state;
    s.noise = 0x7FFFFF;
    s.amLevel = s.deepVibrato = s.deepTremolo = s.opl3Mode = s.waveSelectEnable = s.rhythmMode = s.csm = 0;
    s.timer1Preset = s.timer1Counter = s.timer1Running = s.timer1Reload = 0;
    if (opl3) {
        s.envelopeClock = 0xFFFF;
        s.vibratoCounter = 0;
        s.tremoloCounter = 0;
    } else {
        s.envelopeClock = 1;
        s.vibratoCounter = 0x1181;
        // Counter 0x3181 is tremolo step 198, level 3 when deep and 0 when shallow, so it agrees
        // with the amLevel of 0 set above.
        s.tremoloCounter = 0x3181;
    }
}

// Gives back what was written, not live state. While NEW is off, port 1 writes other than 0x05 are
// stored in bank 0 and must be read from there.
uint8_t OPLX_Emu::readRegister(uint16_t reg, uint32_t port) { return m_shadow[port & 1][reg & 0xFF]; }

void OPLX_Emu::writeRegister(uint16_t reg, uint8_t value, uint32_t port)
{
    if (reg > 0xFF)
        return;
    if (m_state.variant != kYMF262) {
        m_shadow[0][reg] = value;
        if (reg <= 0xF5)
            decode(reg, value, 0);
        return;
    }
    unsigned bank = port & 1;
    // With NEW set the port picks the bank directly, and 0x105 goes through decode like any other
    // register. With it clear, 0x05 needs its own branch, or NEW could never be switched on from
    // port 1.
    if (m_state.opl3Mode) {
        m_shadow[bank][reg] = value;
    } else if (reg == 0x05) {
        m_shadow[bank][reg] = value;
        if (bank == 1)
            m_state.opl3Mode = value & 1;
        relinkChannels();
        return;
    } else {
        // Without NEW, port 1 writes land in bank 0.
        bank = 0;
        m_shadow[0][reg] = value;
    }
    if (reg <= 0xF5)
        decode(reg, value, bank);
}

// Covers four operators on a pair's primary, so one key bit starts and stops the whole
// four-operator voice.
void OPLX_Emu::keyChannel(OPLX_Channel& ch)
{
    for (uint64_t i = 0; i < ch.operatorCount; ++i) {
        ch.operators[i]->channelKey = ch.key;
        ch.operators[i]->updateKey();
    }
}

void OPLX_Emu::decode(unsigned reg, uint8_t value, unsigned bank)
{
    const bool opl3 = m_state.variant == kYMF262;
    OPLX_ChipState& s = m_state;
    switch (reg) {
    case 0x01:
        // Affects later 0xE0 writes only; waveforms already chosen are left as they are.
        if (s.variant == kYM3812)
            s.waveSelectEnable = (value >> 5) & 1;
        return;
    case 0x02:
        if (bank == 0)
            s.timer1Preset = value;
        return;
    case 0x04:
        if (bank == 0) {
            const uint8_t run = value & 1;
            // Only a start from the stopped state asks for a reload; writing 1 again while the
            // timer runs does not.
            if (run && !s.timer1Running)
                s.timer1Reload = 1;
            s.timer1Running = run;
        } else {
            m_fourOpMask = value & 0x3F;
            relinkChannels();
        }
        return;
    case 0x05:
        if (opl3 && bank == 1)
            s.opl3Mode = value & 1;
        relinkChannels();
        return;
    case 0x08:
        if (bank == 0) {
            // Stored only: a channel's key code picks up the new setting at its next
            // updateFrequency.
            for (OPLX_Channel& ch : m_channels)
                ch.noteSelect = (value >> 6) & 1;
            if (!opl3)
                s.csm = (value >> 7) & 1;
        }
        return;
    case 0xBD:
        if (bank == 0)
            writeRhythm(value);
        return;
    default:
        break;
    }

    const unsigned group = reg & 0xE0;
    if (reg >= 0x20 && (group <= 0x80 || group == 0xE0)) {
        // Register 0x95 is group 0x80, slot 0x15, hence operator 17, or 35 in the second bank.
        const int index = kSlotOperator[reg & 0x1F];
        if (index < 0)
            return;
        const unsigned oi = static_cast<unsigned>(index) + 18 * bank;
        OPLX_Operator& o = m_operators[oi];
        switch (group) {
        case 0x20:
            o.am = (value >> 7) & 1;
            o.vibrato = (value >> 6) & 1;
            // Holds the inverse of register bit 5.
            o.percussive = ((value >> 5) & 1) ^ 1;
            o.keyScaleRateOn = (value >> 4) & 1;
            o.multiple = value & 15;
            // Goes through the owner map because in a four-operator pair the secondary's operators
            // take their pitch from the primary.
            m_operatorChannel[oi]->updateFrequency();
            break;
        case 0x40:
            // The two bits swap places: register bit 7 becomes bit 0 and bit 6 becomes bit 1, so
            // 0x40 gives 2 and 0x80 gives 1.
            o.kslCode = static_cast<uint8_t>(((value >> 7) & 1) | ((value >> 5) & 2));
            o.totalLevel = value & 0x3F;
            break;
        case 0x60:
            o.attack = value >> 4;
            o.decay = value & 15;
            o.updateRates();
            break;
        case 0x80:
            o.sustain = value >> 4;
            // Steps of 16 up to 224 for setting 14; setting 15 then jumps to 496 instead of 240.
            o.sustainLevel = static_cast<uint16_t>(o.sustain == 15 ? 496 : o.sustain * 16);
            o.release = value & 15;
            o.updateRates();
            break;
        default:  // 0xE0
            // The mask is applied at write time, so a later change of NEW doesn't alter a stored
            // waveform.
            if (opl3)
                o.waveform = value & (s.opl3Mode ? 7 : 3);
            else
                o.waveform = (s.variant == kYM3812 && s.waveSelectEnable) ? value & 3 : 0;
            break;
        }
        return;
    }

    if ((reg & 0x0F) > 8 || reg < 0xA0 || reg > 0xC8)
        return;
    OPLX_Channel& ch = m_channels[(reg & 0x0F) + 9 * bank];
    switch (reg & 0xF0) {
    case 0xA0:
        ch.fnum = static_cast<uint16_t>((ch.fnum & 0x300) | value);
        ch.updateFrequency();
        break;
    case 0xB0:
        ch.fnum = static_cast<uint16_t>((ch.fnum & 0xFF) | ((value & 3) << 8));
        ch.block = (value >> 2) & 7;
        // Pitch and rates are brought up to date before the key, so a note started by this write
        // begins with its own values.
        ch.updateFrequency();
        ch.key = (value >> 5) & 1;
        keyChannel(ch);
        break;
    default:  // 0xC0
        ch.outputMask = opl3 ? (s.opl3Mode ? value >> 4 : 0xF) : 1;
        ch.feedback = (value >> 1) & 7;
        ch.connection = value & 1;
        break;
    }
}

void OPLX_Emu::writeRhythm(uint8_t value)
{
    OPLX_ChipState& s = m_state;
    const bool on = (value >> 5) & 1;
    // While the drums are blocked no drum key is struck, but rhythmMode is still set, so channels
    // 6-8 take the drum paths.
    if (on && s.drumsBlocked) {
        s.rhythmMode = 1;
        return;
    }
    const bool deferring = s.variant != kYMF262;
    s.rhythmMode = on;
    // In rhythm mode these three modulators act at once like the carriers. The flags must change
    // before the updateKey calls below, which read them.
    if (deferring) {
        for (unsigned o : {12u, 13u, 14u}) {
            m_operators[o].phaseResetDeferred = on ? 0 : 1;
            m_operators[o].keyDeferred = on ? 0 : 1;
        }
    }
    struct DrumKey {
        unsigned op;
        unsigned bit;
    };
    if (on) {
        // Bit 4 keys both operators of channel 6; bits 3-0 key one operator each in channels 7 and
        // 8.
        static constexpr DrumKey keys[] = {{12, 4}, {15, 4}, {16, 3}, {14, 2}, {17, 1}, {13, 0}};
        for (const DrumKey& k : keys) {
            m_operators[k.op].rhythmKey = (value >> k.bit) & 1;
            m_operators[k.op].updateKey();
        }
    } else {
        for (unsigned o : {12u, 15u, 13u, 16u, 14u, 17u}) {
            // Only the rhythm key is dropped; an operator whose channel key is still set keeps
            // sounding.
            m_operators[o].rhythmKey = 0;
            m_operators[o].updateKey();
        }
    }
    s.deepVibrato = (value >> 6) & 1;
    // The depth bit selects the other half of the vibrato table, so the cached phase steps must be
    // rebuilt now.
    for (OPLX_Channel& ch : m_channels)
        ch.updateFrequency();
    s.deepTremolo = (value >> 7) & 1;
    s.updateAmLevel();
}

// Mask bits 0-2 belong to channels 3-5 and bits 3-5 to channels 12-14; channel 13 tests bit 4.
bool OPLX_Emu::isPairSecondary(unsigned c) const
{
    if (c >= 3 && c <= 5)
        return (m_fourOpMask >> (c - 3)) & 1;
    if (c >= 12 && c <= 14)
        return (m_fourOpMask >> (c - 9)) & 1;
    return false;
}

// Rebuilds all links from scratch: every channel first becomes a plain two-operator one, then the
// pairs in the mask are laid over that, so no link from an earlier mask survives.
void OPLX_Emu::relinkChannels()
{
    for (unsigned c = 0; c < 18; ++c) {
        OPLX_Channel& ch = m_channels[c];
        const unsigned m = modulatorOf(c);
        ch.chip = &m_state;
        ch.operatorCount = 2;
        ch.operators[0] = ch.operators[2] = &m_operators[m];
        ch.operators[1] = ch.operators[3] = &m_operators[m + 3];
        ch.partner = nullptr;
        m_operatorChannel[m] = &ch;
        m_operatorChannel[m + 3] = &ch;
    }
    // The hi-hat and cymbal each read the other channel's phase through this link.
    m_channels[7].partner = &m_channels[8];
    m_channels[8].partner = &m_channels[7];
    for (unsigned b = 0; b < 6; ++b) {
        if (!((m_fourOpMask >> b) & 1))
            continue;
        // Bits 0-2 give primaries 0-2, and bits 3-5 give 9-11.
        const unsigned p = b < 3 ? b : b + 6;
        OPLX_Channel& primary = m_channels[p];
        OPLX_Channel& secondary = m_channels[p + 3];
        primary.operatorCount = 4;
        primary.operators[2] = secondary.operators[0];
        primary.operators[3] = secondary.operators[1];
        primary.partner = &secondary;
        m_operatorChannel[modulatorOf(p + 3)] = &primary;
        m_operatorChannel[modulatorOf(p + 3) + 3] = &primary;
    }
    // Secondaries are skipped because their operators now follow the primary; running them would
    // overwrite its pitch and key.
    for (unsigned c = 0; c < 18; ++c) {
        if (isPairSecondary(c))
            continue;
        m_channels[c].updateFrequency();
        keyChannel(m_channels[c]);
    }
    m_state.updateAmLevel();
}

// A value above zero switches an option on; NaN counts as off. Index 11 sets the DAC mode, and
// other unlisted indices do nothing.
void OPLX_Emu::setParam(uint64_t index, float value)
{
    const uint8_t on = value > 0.0f ? 1 : 0;
    if (index < 9)
        m_muteVoice[index] = on;
    else if (index == 9)
        m_muteDrums = on;
    else if (index >= 16 && index < 25)
        m_soloVoice[index - 16] = on;
    else if (index == 25)
        m_soloDrums = on;
    else {
        int32_t mode;
        if (index == 11 && toInt32(value, mode))
            m_state.dacMode = mode;
        return;
    }
    recomputeMutes();
}

void OPLX_Emu::recomputeMutes()
{
    // One solo is enough to make the mute flags irrelevant: a voice both muted and soloed sounds,
    // and everything not soloed is silent.
    bool anySolo = m_soloDrums != 0;
    for (uint8_t s : m_soloVoice)
        anySolo = anySolo || s;
    for (unsigned c = 0; c < 9; ++c)
        m_channels[c].muted = anySolo ? !m_soloVoice[c] : m_muteVoice[c];
    m_state.drumsBlocked = anySolo ? !m_soloDrums : m_muteDrums;
}

// Reads bank 0 as modulator and carrier pairs. Channel 4 has slots 9 and 12, so the bytes come
// from 0x29, 0x2C, 0x49, 0x4C and so on, ending with 0xC4.
int OPLX_Emu::readChannelVoice(uint8_t* buffer, uint32_t channel)
{
    if (!buffer || channel >= 9)
        return 0;
    const uint16_t m = kChannelSlot[channel];
    const uint16_t c = static_cast<uint16_t>(m + 3);
    const uint16_t regs[11] = {
        static_cast<uint16_t>(0x20 + m), static_cast<uint16_t>(0x20 + c), static_cast<uint16_t>(0x40 + m),
        static_cast<uint16_t>(0x40 + c), static_cast<uint16_t>(0x60 + m), static_cast<uint16_t>(0x60 + c),
        static_cast<uint16_t>(0x80 + m), static_cast<uint16_t>(0x80 + c), static_cast<uint16_t>(0xE0 + m),
        static_cast<uint16_t>(0xE0 + c), static_cast<uint16_t>(0xC0 + channel)};
    for (int i = 0; i < 11; ++i)
        buffer[i] = readRegister(regs[i], 0);
    return 1;
}

// Takes the eleven bytes in readChannelVoice order and fills eight patch bytes. What the patch
// can't hold goes to the optional outputs: the carrier's total level to level, the connection and
// each waveform's bit 1 to extra.
void OPLX_voiceToOpllPatch(const uint8_t* v, uint8_t* patch, uint8_t* extra, uint8_t* level)
{
    if (!v || !patch)
        return;
    patch[0] = v[0];
    patch[1] = v[1];
    patch[2] = v[2];
    // Carrier KSL, the waveforms' bit 0 as the OPLL's rectification bits, feedback.
    patch[3] = static_cast<uint8_t>((v[3] & 0xC0) | ((v[9] & 1) << 4) | ((v[8] & 1) << 3) | ((v[10] >> 1) & 7));
    for (int i = 4; i < 8; ++i)
        patch[i] = v[i];
    // Bit 0 is the connection, bit 1 the modulator waveform's bit 1 and bit 2 the carrier's.
    if (extra)
        *extra = static_cast<uint8_t>((v[10] & 1) | (v[8] & 2) | ((v[9] & 2) << 1));
    if (level)
        *level = v[3] & 0x3F;
}
