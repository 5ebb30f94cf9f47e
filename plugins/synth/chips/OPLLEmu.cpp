// OPLL register decoding, variants, options and queries. Sound generation is in
// OPLLRender.cpp.
#include "OPLLEmu.h"

#include "FMTables.h"
#include "OPLLTables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// These index m_switches: 0 to 8 mute the voices, 9 mutes the drums, 10 to 18 solo the voices and
// 19 solos the drums.
constexpr unsigned kChannels = 9;
constexpr unsigned kMuteDrums = 9;
constexpr unsigned kSoloFirst = 10;
constexpr unsigned kSoloDrums = 19;

struct VariantNames {
    const char* chip;
    const char* family;
};
constexpr VariantNames kVariantNames[5] = {
    {"YM2413", "OPLL"}, {"YMF281B", "OPLLP"}, {"YM2423", "OPLLX"}, {"053982", "VRC7"}, {"YM2420", "OPLL2"},
};
constexpr int32_t kVariantOPLL2 = 4;

// Options 10 and 11 truncate the float to an integer; values that do not fit an
// int32 (or are not numbers) are ignored rather than converted.
bool toInt32(float value, int32_t& out)
{
    // Converting a float outside the int32 range is undefined in C++, so the test comes before the
    // cast. The limit is 2^31, which also turns away -2^31 itself.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0f)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

// A rate of 0 stays 0 whatever the key scaling. Otherwise r = 5 with rks = 3 gives 23, and r = 15
// with rks = 7 gives 67, capped to 60.
uint8_t effectiveRate(uint8_t rks, uint8_t r) { return r == 0 ? 0 : static_cast<uint8_t>(std::min(rks + 4 * r, 60)); }

} // namespace

// ---------------------------------------------------------------------------
// Chip-wide counters

void OPLL_ChipState::resetCounters()
{
    envelopeClock = 0xFFFF;
    // Below 1024, so the vibrato step that refresh takes from bits 10 to 12 starts at 0.
    vibratoCounter = 0x194;
    tremoloCounter = 0;
    noise = 0x7FFFFF;
    amLevel = 0;
}

// ---------------------------------------------------------------------------
// Operators and channels

void OPLL_Operator::setKey(uint8_t k)
{
    // Only a change of key acts, so writing key-on again does not restart a held note. A new note
    // enters Damp first, not attack; key-off leaves egState as it is and only clears the key.
    if (k && !key) {
        egState = OPLL_EgState::Damp;
        key = 1;
        steady = 0;
    } else if (!k && key) {
        key = 0;
        steady = 0;
    }
}

void OPLL_Operator::updatePhaseStep(uint16_t fnum, uint8_t block, unsigned vibratoStep)
{
    // Doubling fnum gives the vibrato offset half-unit resolution, and the top three bits of fnum
    // pick its column. Without vibrato, fnum 290 in block 4 gives 580, then 9280, then 4640, which
    // is multiplied by the table entry and halved.
    const unsigned f2 = 2u * fnum;
    const int d = vib ? OPLL_vibTable[vibratoStep & 7][(f2 >> 7) & 7] : 0;
    const uint32_t f = static_cast<uint32_t>(static_cast<int>(f2) + d) & 0xFFFF;
    phaseStep = (((f << block) >> 1) * OPLL_multTable[mult & 15]) >> 1;
}

// Copies the patch into both operators and derives rates, levels and phase steps. Operators hold
// copies, so this must run after any change to fnum, block, volume, the patch pointer or the patch
// contents.
void OPLL_Channel::refresh()
{
    const unsigned v = (state->vibratoCounter >> 10) & 7;
    OPLL_Operator* ops[2] = {&modulator, &carrier};
    for (int i = 0; i < 2; ++i) {
        OPLL_Operator& o = *ops[i];
        const OPLL_PatchOperator& p = patch->op[i];
        o.vib = p.vib;
        o.ksr = p.ksr;
        o.mult = p.mult;
        o.ar = p.ar;
        o.dr = p.dr;
        o.sl = p.sl;
        o.rr = p.rr;
        o.percussive = static_cast<uint8_t>(1 - p.sustained);
        o.steady = 0;
        o.slLevel = static_cast<uint16_t>(p.sl * 8);
        o.updatePhaseStep(fnum, block, v);
        // Joins the block with the top bit of fnum into 0 to 15: block 4 and fnum 290 give 9.
        // Without ksr only 9 >> 2 = 2 is added to the rates.
        o.kcode = static_cast<uint8_t>(2 * block + (fnum >> 8));
        o.rks = o.ksr ? o.kcode : static_cast<uint8_t>(o.kcode >> 2);
        o.arRate = effectiveRate(o.rks, o.ar);
        o.drRate = effectiveRate(o.rks, o.dr);
        o.rrRate = effectiveRate(o.rks, o.rr);
    }
    // The table is indexed by the top four bits of fnum and loses 8 for each block below 7. An
    // entry of 40 in block 4 gives 40 - 24 = 16; negative results become 0.
    kslBase = static_cast<uint8_t>(std::max(0, OPLL_kslTable[(fnum >> 5) & 15] - 8 * (7 - block)));
    for (int i = 0; i < 2; ++i) {
        const OPLL_PatchOperator& p = patch->op[i];
        // The modulator's level comes from the patch, the carrier's from the channel volume, where
        // 15 adds 120.
        int32_t base = i == 0 ? 2 * patch->tl : 8 * volume;
        // The shift pair scales kslBase by a half, one or two for ksl 1, 2 and 3: a base of 16
        // adds 8, 16 or 32.
        if (p.ksl)
            base += static_cast<int32_t>((unsigned {kslBase} << p.ksl) >> 2);
        ops[i]->levelBase = static_cast<int16_t>(base);
        ops[i]->tremoloMask = p.am ? 0xFF : 0;
        ops[i]->wave = OPLX_waveTable[p.waveform & 1];
    }
    // Feedback 1 to 7 becomes a right shift of 7 to 1, so a higher setting shifts less. A shift of
    // 0 cannot arise that way and is free to mean no feedback.
    feedbackShift = patch->feedback ? static_cast<uint8_t>(8 - patch->feedback) : 0;
}

// ---------------------------------------------------------------------------
// Emulator

OPLL_Emu::OPLL_Emu(int32_t variant)
{
    // The state and channels point at members of this same object, so the pointers hold only while
    // it stays at its address.
    m_state.userPatch = &m_userPatch;
    for (OPLL_Channel& ch : m_channels) {
        ch.patch = &m_userPatch;
        ch.state = &m_state;
    }
    // Maps each of the 18 slot steps to a channel and operator. Slot 10 has group 1 and within 4,
    // so it is the carrier of channel 4.
    for (unsigned s = 0; s < 18; ++s) {
        const unsigned group = s / 6;  // three channels per group: modulators, then carriers
        const unsigned within = s % 6;
        m_slotChannel[s] = &m_channels[group * 3 + within % 3];
        m_slotKind[s] = within < 3 ? 0 : 1;
    }
    OPLX_buildTables();
    // Refreshes every channel, which follows the patch and state pointers, so it has to come after
    // they are set.
    setVariant(variant);

    m_info.format = 1;
    m_info.inputCount = 0;
    m_info.outputCount = 4;
    m_info.clockDivider = 4;  // one slot step per 4 clocks; 18 steps = one 72-clock period
    m_info.clocks = {3579545.0, 3000000.0, 3500000.0, 4000000.0};
    m_info.defaultClockIndex = 0;
    for (float& g : m_info.outputGains)
        g = std::bit_cast<float>(0x38FFF800u);  // nearest float to 1/8193
    OPLL_Emu_describeParams(m_info);
}

OPLL_Emu::~OPLL_Emu() = default;

// Keeps only the block size; registers, patches and running notes carry on unchanged.
int OPLL_Emu::initialize(uint64_t maxFrames, const char*, uint32_t)
{
    m_maxFrames = maxFrames;
    return 1;
}

// Built-in patches depend on the variant, so every channel selects and copies its patch again. A
// code outside 0 to 4 is stored but leaves the names as they were. Stored fnum and block values
// are not decoded again; a new register layout applies from the next write.
void OPLL_Emu::setVariant(int32_t code)
{
    m_state.variant = code;
    if (code >= 0 && code <= 4) {
        std::snprintf(m_info.chipName, sizeof m_info.chipName, "%s", kVariantNames[code].chip);
        std::snprintf(m_info.shortName, sizeof m_info.shortName, "%s", kVariantNames[code].family);
    }
    for (unsigned c = 0; c < kChannels; ++c) {
        selectPatch(c);
        m_channels[c].refresh();
    }
}

// Only moves the pointer, so callers follow it with refresh. Rhythm mode takes over channels 6 to
// 8 without touching their instrument numbers, which is how leaving the mode brings the old
// instruments back.
void OPLL_Emu::selectPatch(unsigned c)
{
    OPLL_Channel& ch = m_channels[c];
    if (m_state.rhythmMode && c >= 6)
        ch.patch = &OPLL_rhythmDecoded[c - 6];
    else if (ch.instrument != 0)
        ch.patch = &OPLL_builtinDecoded[OPLL_patchSetOf(m_state.variant)][ch.instrument & 15];
    else
        ch.patch = &m_userPatch;
}

void OPLL_Emu::reset()
{
    m_state.resetCounters();
    m_state.rhythmMode = 0;
    m_step = 0;
    std::fill(std::begin(m_heldRhythm), std::end(m_heldRhythm), int16_t {0});
    // Assigned in place, so channels pointing at the user patch keep a valid pointer.
    m_userPatch = OPLL_Patch {};
    // Patch references, mutes and output modes stay; copied patch values stay 0
    // until a channel's next refresh.
    for (OPLL_Channel& ch : m_channels) {
        ch.fnum = 0;
        ch.block = 0;
        ch.kslBase = 0;
        ch.volume = 0;
        ch.instrument = 0;
        ch.modOut = 0;
        ch.modOutPrev = 0;
        ch.modulator = OPLL_Operator {};
        ch.carrier = OPLL_Operator {};
    }
}

// Restarts the running sound state only: counters, phases, modulator history and envelopes. Unlike
// reset, it keeps keys, pitches, volumes and patch values.
void OPLL_Emu::restartGenerators()
{
    m_state.resetCounters();
    m_step = 0;
    std::fill(std::begin(m_heldRhythm), std::end(m_heldRhythm), int16_t {0});
    for (OPLL_Channel& ch : m_channels) {
        ch.modOut = 0;
        ch.modOutPrev = 0;
        for (OPLL_Operator* o : {&ch.modulator, &ch.carrier}) {
            o->phase = 0;
            o->egState = OPLL_EgState::Sustain;
            // The quietest level, the same ceiling getVoiceState clamps to.
            o->attenuation = 127;
            o->steady = 0;
        }
    }
}

uint8_t OPLL_Emu::readRegister(uint16_t reg, uint32_t) { return m_shadow[reg & 0xFF]; }

void OPLL_Emu::writeRegister(uint16_t reg, uint8_t value, uint32_t)
{
    m_shadow[reg & 0xFF] = value;
    if (reg <= 0x07) {
        // Any channel may be using the user patch, so all nine copy it again; for the others the
        // patch values come out the same.
        m_userPatch.setByte(reg, value);
        for (OPLL_Channel& ch : m_channels)
            ch.refresh();
    } else if (reg <= 0x0D) {
        // These registers set nothing beyond the shadow, yet the refresh still clears steady and
        // recomputes the phase steps at the current vibrato step.
        for (OPLL_Channel& ch : m_channels)
            ch.refresh();
    } else if (reg == 0x0E) {
        writeRhythm(value);
    } else if (reg == 0x0F) {
        m_state.testRegister = value;
    } else if (reg >= 0x10 && reg <= 0x18) {
        OPLL_Channel& ch = m_channels[reg - 0x10];
        // On this variant the register holds the block and the upper five bits of fnum: 0xB2 gives
        // block 5 and fnum bits 0x120, and a low nibble of 2 in register 0x20 completes 0x122. On
        // the others it holds the low eight bits, here 0x22.
        if (m_state.variant == kVariantOPLL2) {
            ch.block = value >> 5;
            ch.fnum = static_cast<uint16_t>(((value << 4) & 0x1F0) | (ch.fnum & 0x00F));
        } else {
            ch.fnum = static_cast<uint16_t>((ch.fnum & 0x100) | value);
        }
        ch.refresh();
    } else if (reg >= 0x20 && reg <= 0x28) {
        writeKeyBlock(reg - 0x20, value);
    } else if (reg >= 0x30 && reg <= 0x38) {
        const unsigned c = reg - 0x30;
        OPLL_Channel& ch = m_channels[c];
        ch.instrument = value >> 4;
        ch.volume = value & 0x0F;
        // Has to precede refresh, which copies through the patch pointer.
        selectPatch(c);
        ch.refresh();
    }
}

void OPLL_Emu::writeKeyBlock(unsigned c, uint8_t value)
{
    OPLL_Channel& ch = m_channels[c];
    const uint8_t k = (value >> 4) & 1;
    ch.modulator.channelKey = k;
    ch.carrier.channelKey = k;
    // An operator sounds while either its channel key or its rhythm key is set, so releasing the
    // channel does not cut off a held drum.
    ch.modulator.setKey(ch.modulator.channelKey | ch.modulator.rhythmKey);
    ch.carrier.setKey(ch.carrier.channelKey | ch.carrier.rhythmKey);
    ch.carrier.sus = (value >> 5) & 1;
    if (m_state.variant == kVariantOPLL2) {
        ch.fnum = static_cast<uint16_t>((value & 0x0F) | (ch.fnum & 0x1F0));
    } else {
        // For example 0x19 means key on, block 4 and the ninth bit of fnum set.
        ch.block = (value >> 1) & 7;
        ch.fnum = static_cast<uint16_t>(((value & 1) << 8) | (ch.fnum & 0xFF));
    }
    ch.refresh();
}

void OPLL_Emu::writeRhythm(uint8_t value)
{
    const uint8_t m = (value >> 5) & 1;
    if (m != m_state.rhythmMode) {
        // A write that switches the mode only switches it; its key bits are ignored.
        m_state.rhythmMode = m;
        // Channels 6 to 8 trade their instruments for the rhythm patches, or get them back. With
        // the mode off, a first write of 0x30 only enters it; a second 0x30 strikes the bass drum.
        for (unsigned c = 6; c < 9; ++c) {
            selectPatch(c);
            m_channels[c].refresh();
        }
        // Dropping the rhythm keys ends any held drum, except where the channel's own key is still
        // down.
        if (m == 0) {
            for (unsigned c = 6; c < 9; ++c) {
                for (OPLL_Operator* o : {&m_channels[c].modulator, &m_channels[c].carrier}) {
                    o->rhythmKey = 0;
                    o->setKey(o->channelKey);
                }
            }
        }
        return;
    }
    if (!m_state.rhythmMode || m_state.drumsMuted)
        return;
    struct KeyBit {
        OPLL_Operator* op;
        unsigned bit;
    };
    const KeyBit keys[] = {
        {&m_channels[6].modulator, 4}, {&m_channels[6].carrier, 4},  // BD
        {&m_channels[7].modulator, 0},                               // HH
        {&m_channels[7].carrier, 3},                                 // SD
        {&m_channels[8].modulator, 2},                               // TOM
        {&m_channels[8].carrier, 1},                                 // TCY
    };
    // Bass drum keys both operators of channel 6, while each other drum has one operator to
    // itself. With the mode on, 0x28 keys only the carrier of channel 7.
    for (const KeyBit& kb : keys) {
        kb.op->rhythmKey = (value >> kb.bit) & 1;
        kb.op->setKey(kb.op->channelKey | kb.op->rhythmKey);
    }
}

void OPLL_Emu::setParam(uint64_t index, float value)
{
    const uint8_t on = value > 0.0f ? 1 : 0;
    // Voices 0 to 8 and the drums share the first ten switches. Indexes 16 to 25 below are the
    // matching solos, and an index that no branch names changes nothing.
    if (index < kChannels || index == kMuteDrums) {
        m_switches[index] = on;
        recomputeMutes();
    } else if (index == 10) {
        int32_t code;
        if (toInt32(value, code))
            setVariant(code);
    } else if (index == 11) {
        int32_t mode;
        if (toInt32(value, mode)) {
            m_state.outputMode = mode;
            for (OPLL_Channel& ch : m_channels)
                ch.outputMode = mode;
        }
    } else if (index >= 16 && index <= 25) {
        m_switches[kSoloFirst + (index - 16)] = on;
        recomputeMutes();
    }
}

void OPLL_Emu::recomputeMutes()
{
    // Any solo overrides all the mutes: whatever is not soloed goes silent, and a soloed voice
    // sounds even if its mute is on. The mute switches are kept, so clearing the last solo brings
    // them back.
    bool anySolo = false;
    for (unsigned i = kSoloFirst; i <= kSoloDrums; ++i)
        anySolo = anySolo || m_switches[i];
    for (unsigned c = 0; c < kChannels; ++c)
        m_channels[c].muted = anySolo ? 1 - m_switches[kSoloFirst + c] : m_switches[c];
    m_state.drumsMuted = anySolo ? 1 - m_switches[kSoloDrums] : m_switches[kMuteDrums];
}

uint32_t OPLL_Emu::getVoiceState(uint32_t kind, uint32_t channel, uint32_t op)
{
    if (kind == 1)
        return m_state.rhythmMode;  // channel and operator do not matter
    if (channel >= kChannels || op > 1)
        return 0;
    const OPLL_Channel& ch = m_channels[channel];
    const OPLL_Patch& p = *ch.patch;
    const OPLL_Operator& o = op == 0 ? ch.modulator : ch.carrier;
    switch (kind) {
    case 0: {
        // Adds envelope, patch or channel level and tremolo, without key-scale attenuation. A
        // carrier at attenuation 10 with volume 3 and no tremolo reports 10 + 24 = 34.
        int32_t level = o.attenuation + (op == 0 ? 2 * p.tl : 8 * ch.volume) + (p.op[op].am ? m_state.amLevel : 0);
        return static_cast<uint32_t>(std::min(level, 127));
    }
    case 2:
        return static_cast<uint32_t>(ch.fnum) << ch.block;
    case 3:
        return p.feedback;
    case 4:
        return p.op[op].waveform;
    case 5:
        return p.op[op].mult;
    default:
        return 0;
    }
}

// Returns the mute and solo switches, not chip registers.
uint8_t OPLL_Emu::getRegisterShadow(uint32_t index) { return index < 20 ? m_switches[index] : 0; }

int OPLL_Emu::getChannelPatch(uint32_t channel, uint8_t* out) const
{
    if (channel >= kChannels || !out)
        return 0;
    // Reads the instrument from the register shadow, so in rhythm mode channels 6 to 8 still
    // report their melodic choice. Instrument 0 copies the user patch from shadow registers 0 to
    // 7. The eight bytes are in raw register form.
    const unsigned i = m_shadow[0x30 + channel] >> 4;
    const uint8_t* src = i == 0 ? m_shadow : OPLL_builtinPatches[OPLL_patchSetOf(m_state.variant)][i];
    std::memcpy(out, src, 8);
    return 1;
}

void OPLL_Emu_describeParams(ChipInfo& info)
{
    char name[32];
    auto add = [&info](const char* n, uint32_t type, const char* valueList) {
        ParameterInfo p(n, type, 0, 0, 0.0f, 1.0f, 0.0f);
        p.factor = 1.0f;  // second default: the "on" value
        if (valueList)
            p.setValueList(valueList);
        info.options.push_back(p);
    };
    // The order of these additions fixes the option indexes that setParam tests: voices 0 to 8,
    // drums 9, variant 10, DAC 11. Inserting one in between would shift all that follow.
    for (int i = 0; i < 9; ++i) {
        std::snprintf(name, sizeof name, "MUTE_VOICE%d", i);
        add(name, ParameterInfo::TypeBool, nullptr);
    }
    add("MUTE_DRUMS", ParameterInfo::TypeBool, nullptr);
    // Value list order is not the code order: codes 1, 2, 4 are OPLLP, OPLLX, OPLL2.
    add("CHIP_VARIANT", ParameterInfo::TypeList, "OPLL|OPLL2|OPLLP|VRC7|OPLLX");
    add("DAC", 11, nullptr);
    for (size_t i = 0; i < 4; ++i) {
        std::snprintf(name, sizeof name, "OPLLEMUFUT%zd", i);
        add(name, ParameterInfo::TypeBool, nullptr);
    }
}
