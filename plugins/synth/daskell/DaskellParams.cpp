// The synth's 161 parameters and the two roads by which a value reaches the chips:
// setParameter (direct, from the host) and actionValue (from the parameter actions,
// per voice, modulated or not). Also the user patch: the eight OPLL instrument
// bytes that parameters 0 to 25 describe, its text dump and the text, file and
// random imports, and the switch of a layer's chip family.
#include "Daskell_ctrl.h"

#include "socket/DaskellEmu.h"
#include "opl/OPLXEmu.h"

#include <TVK/Files.h>
#include <TVK/TimeUtil.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An import must match one of these two sizes exactly. kIbkSize also sizes the read buffer in
// importInstrumentFile, so it has to stay the larger one.
constexpr size_t kSbiSize = 52;
constexpr size_t kIbkSize = 3204;
constexpr uint8_t kSbiSignature[4] = {'S', 'B', 'I', 0x1A};
constexpr uint8_t kIbkSignature[4] = {'I', 'B', 'K', 0x1A};

enum : uint32_t { Plain = 0, Integer = 1, Switch = 2, List = 3 };

// Host values are floats; NaN counts as 0 and huge values saturate.
int32_t truncated(float v)
{
    // NaN is the one value that differs from itself. It has to be caught first, since both range
    // tests below are false for it and the cast would then be undefined.
    if (!(v == v))
        return 0;
    // As a float this constant is 2147483648, so the test catches just the values that do not fit;
    // the next float below, 2147483520, still converts.
    if (v >= 2147483647.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Halves go upward, also below zero: 2.5 gives 3, -2.5 gives -2.
int32_t rounded(float v) { return truncated(std::floor(v + 0.5f)); }

struct NamedParam {
    uint16_t number;
    const char* name;
    uint32_t type;
    float minimum, maximum, defaultValue;
    uint8_t byte13;
    uint16_t word14;
    // Becomes ParameterInfo::flags. Bit 0x10 lets actionValue apply the parameter for voices other
    // than 0; in the table below 28 to 31 carry it.
    uint8_t byte12;
    // Bit L stands for layer L: 3 is both melodic layers, then 4 BD, 8 SD, 16 TOM, 32 TCY and 64
    // HH (layers 2 to 6). It ends up in auxIndex.
    uint16_t layerMask;
};

// The user patch and the layer and drum controls.
constexpr NamedParam kPatchParams[] = {
    {0, "Mod Tremolo", Switch, 0, 1, 0, 0x01, 0x0081, 0, 3},
    {1, "Mod Vibrato", Switch, 0, 1, 0, 0x01, 0x0081, 0, 3},
    {2, "Mod EnvPerc", Switch, 0, 1, 0, 0x01, 0x0081, 0, 3},
    {3, "Mod KS Rate", Switch, 0, 1, 1, 0x01, 0x0081, 0, 3},
    {4, "Mod Mult", Integer, 0, 15, 1, 0x03, 0x0441, 0, 3},
    {5, "Mod KS Level", Integer, 0, 3, 0, 0x01, 0x0001, 0, 3},
    {6, "Mod Level", Integer, 0, 63, 39, 0x03, 0x0541, 0, 3},
    {7, "Mod Wave", List, 0, 3, 0, 0x01, 0x0481, 0, 3},
    {8, "Mod Attack", Integer, 0, 15, 6, 0x03, 0x0001, 0, 3},
    {9, "Mod Decay", Integer, 0, 15, 14, 0x03, 0x0001, 0, 3},
    {10, "Mod Sustain", Integer, 0, 15, 13, 0x03, 0x0001, 0, 3},
    {11, "Mod Release", Integer, 0, 15, 0, 0x03, 0x0001, 0, 3},
    {12, "Car Tremolo", Switch, 0, 1, 0, 0x01, 0x0081, 0, 3},
    {13, "Car Vibrato", Switch, 0, 1, 0, 0x01, 0x0081, 0, 3},
    {14, "Car EnvPerc", Switch, 0, 1, 0, 0x01, 0x0081, 0, 3},
    {15, "Car KS Rate", Switch, 0, 1, 0, 0x01, 0x0081, 0, 3},
    {16, "Car Mult", Integer, 0, 15, 1, 0x03, 0x0441, 0, 3},
    {17, "Car KS Level", Integer, 0, 3, 0, 0x01, 0x0001, 0, 3},
    {18, "Car Level", Integer, 0, 63, 63, 0x03, 0x0541, 0, 3},
    {19, "Car Wave", List, 0, 3, 0, 0x01, 0x0481, 0, 3},
    {20, "Car Attack", Integer, 0, 15, 5, 0x03, 0x0001, 0, 3},
    {21, "Car Decay", Integer, 0, 15, 0, 0x03, 0x0001, 0, 3},
    {22, "Car Sustain", Integer, 0, 15, 15, 0x03, 0x0001, 0, 3},
    {23, "Car Release", Integer, 0, 15, 0, 0x03, 0x0001, 0, 3},
    {24, "Mod Feedback", Integer, 0, 7, 7, 0x03, 0x0441, 0, 3},
    {25, "Additive", Switch, 0, 1, 0, 0x01, 0x0081, 0, 3},
    {28, "L01 Instrument", Integer, 0, 15, 0, 0x03, 0x0441, 0x10, 1},
    {29, "L02 Instrument", Integer, 0, 15, 0, 0x03, 0x0441, 0x10, 2},
    {30, "L01 Forced Release", Switch, 0, 1, 0, 0x01, 0x0001, 0x10, 1},
    {31, "L02 Forced Release", Switch, 0, 1, 0, 0x01, 0x0001, 0x10, 2},
    {32, "BD Trigger", Switch, 0, 1, 0, 0x01, 0x0081, 0, 4},
    {33, "SD Trigger", Switch, 0, 1, 0, 0x01, 0x0081, 0, 8},
    {34, "TOM Trigger", Switch, 0, 1, 0, 0x01, 0x0081, 0, 16},
    {35, "TCY Trigger", Switch, 0, 1, 0, 0x01, 0x0081, 0, 32},
    {36, "HH Trigger", Switch, 0, 1, 0, 0x01, 0x0081, 0, 64},
    {37, "Random Patch", Switch, 0, 1, 0, 0x01, 0x0001, 0, 3},
    {66, "HH Open Trigger", Switch, 0, 1, 0, 0x01, 0x0081, 0, 64},
    {92, "BD Mod Feedback", Integer, 0, 7, 7, 0x03, 0x0441, 0, 4},
    {152, "Mod Coarse Tune", Integer, -120, 120, 0, 0x0B, 0x0441, 0, 3},
    {153, "Mod Fine Tune", Integer, -100, 100, 0, 0x0B, 0x0441, 0, 3},
    {154, "Mod Fixed Pitch", Integer, 0, 1, 0, 0x0B, 0x0441, 0, 3},
    {155, "Car Coarse Tune", Integer, -120, 120, 0, 0x0B, 0x0441, 0, 3},
    {156, "Car Fine Tune", Integer, -100, 100, 0, 0x0B, 0x0441, 0, 3},
    {157, "Car Fixed Pitch", Integer, 0, 1, 0, 0x0B, 0x0441, 0, 3},
    {158, "Sw Tremolo Rate", Integer, -128, 127, 0, 0x0B, 0x0441, 0, 3},
    {159, "Sw Tremolo Level", Integer, 0, 100, 0, 0x0B, 0x0441, 0, 3},
};

// Drum operators: six groups of one rule; field 6 ("Level") only for the BD modulator.
struct DrumField {
    const char* name;
    float maximum;
    uint8_t byte13;
    uint16_t word14;
};
// The position in this table is the offset from a group's base, and writeOpl2DrumOperators reads
// its f[0] to f[11] in the same order, so neither can be reordered alone.
constexpr DrumField kDrumFields[12] = {
    {"Tremolo", 1, 0x01, 0x0081}, {"Vibrato", 1, 0x01, 0x0081}, {"EnvPerc", 1, 0x01, 0x0081},
    {"KS Rate", 1, 0x01, 0x0081}, {"Mult", 15, 0x01, 0x0441},    {"KS Level", 3, 0x01, 0x0001},
    {"Level", 63, 0x03, 0x0001},  {"Wave", 3, 0x03, 0x0441},     {"Attack", 15, 0x03, 0x0001},
    {"Decay", 15, 0x03, 0x0001},  {"Sustain", 15, 0x03, 0x0001}, {"Release", 15, 0x03, 0x0001},
};
struct DrumGroup {
    const char* prefix;
    // base - 68 is also the place in m_drumOperatorTable, whose rows are 28 wide. SD at 108 gives
    // 40, that is row 1, column 12: the second operator of that row.
    uint16_t base;
    uint16_t layerMask;
    int8_t defaults[12]; // -1: no such field
};
constexpr DrumGroup kDrumGroups[6] = {
    {"BD Mod ", 68, 4, {0, 0, 1, 0, 1, 0, 39, 1, 2, 0, 9, 5}},
    {"BD Car ", 80, 4, {0, 0, 1, 0, 1, 0, -1, 0, 0, 7, 9, 2}},
    {"HH ", 96, 64, {0, 0, 1, 0, 1, 0, -1, 0, 3, 7, 5, 8}},
    {"SD ", 108, 8, {0, 0, 1, 0, 1, 0, -1, 0, 2, 7, 9, 7}},
    {"TOM ", 124, 16, {0, 0, 1, 0, 5, 0, -1, 0, 0, 7, 10, 6}},
    {"TCY ", 136, 32, {0, 0, 1, 0, 1, 0, -1, 0, 5, 5, 10, 10}},
};

bool isDummy(const ParameterInfo& p)
{
    const char* name = p.name;
    return !name || std::strcmp(name, "dummy") == 0;
}

} // namespace

// Gives every number a dummy entry first and then lays the two tables over it, so an entry's
// position equals its parameter number and the gaps between numbers can still be indexed.
void Daskell_ctrl::buildParameterTable()
{
    m_parameters.clear();
    ParameterInfo unnamed;
    unnamed.setName("dummy");
    m_parameters.resize(OPLLCTRLPatch::kParameterCount, unnamed);

    // The argument order differs from NamedParam: byte12 comes before byte13 and word14 here,
    // while the table rows list it after them.
    auto fill = [this](uint16_t number, const char* name, uint32_t type, float lo, float hi, float def,
                       uint8_t byte12, uint8_t byte13, uint16_t word14, uint16_t mask) {
        ParameterInfo t(name, type, byte13, word14, lo, hi, def);
        t.flags = byte12;
        t.auxIndex = mask;
        if (number == 7 || number == 19)
            t.setValueList("Sine|Half-Sine|Absolute|Quarter");
        m_parameters[number] = t;
    };
    for (const NamedParam& p : kPatchParams)
        fill(p.number, p.name, p.type, p.minimum, p.maximum, p.defaultValue, p.byte12, p.byte13, p.word14,
             p.layerMask);
    for (const DrumGroup& g : kDrumGroups) {
        // Number, name and default all follow from the offset: f = 9 in the group "HH " becomes
        // parameter 96 + 9 = 105, "HH Decay", default 7.
        for (uint16_t f = 0; f < 12; ++f) {
            if (g.defaults[f] < 0)
                continue;
            char name[99];
            std::snprintf(name, sizeof name, "%s%s", g.prefix, kDrumFields[f].name);
            fill(static_cast<uint16_t>(g.base + f), name, Integer, 0, kDrumFields[f].maximum, g.defaults[f], 0,
                 kDrumFields[f].byte13, kDrumFields[f].word14, g.layerMask);
        }
    }
    for (size_t n = 0; n < m_parameters.size(); ++n) {
        ParameterInfo& p = m_parameters[n];
        if (isDummy(p))
            continue;
        // Or-ed in so that bit 0x10 survives: parameter 28 ends with 0x13, parameter 4 with 0x03.
        // Dummies get neither these bits nor an index.
        p.flags = static_cast<uint8_t>(p.flags | 3);
        p.index = static_cast<uint16_t>(n);
    }
}

// ---- Direct road ----

void Daskell_ctrl::setParameter(uint64_t n, float v)
{
    // Numbers that no branch below takes, namely 38, 54 to 63, 67 and 160, are ignored.
    if (n >= OPLLCTRLPatch::kParameterCount)
        return;
    // The value goes unrounded to each action of the parameter, and truncated into valueTableA.
    // That table holds the base values which pushPatchToChannels sends out after a family switch;
    // valueTableB holds what actionValue last received.
    auto forceActions = [this, n, v] {
        if (n < m_parameterActionLists.size())
            for (auto& action : m_parameterActionLists[n])
                action.setBaseForced(v);
        m_patch->valueTableA[n] = truncated(v);
    };
    if (n <= 37) {
        forceActions();
        // The dump is built from the shadow of OPLL registers 0 to 7 on chip 0, not from
        // valueTableA. The two extra bytes print as $00 on this road.
        uint8_t bytes[8];
        for (uint32_t r = 0; r < 8; ++r)
            bytes[r] = m_shadows[FamilyOPLL][0].get(r);
        writePatchText(bytes, 0, 0);
        return;
    }
    if (n == 66 || (n >= 68 && n <= 159)) {
        forceActions();
        return;
    }
    if (n >= 39 && n <= 42) {
        // 39 to 42 are bits 0 to 3 of register 0x0F on all three chips. The old value comes from
        // each chip's shadow so that the other bits survive: n = 41 switched on turns 0x01 into
        // 0x05. Only the lowest bit of the truncated value counts.
        const uint32_t bit = static_cast<uint32_t>(n - 39);
        const uint32_t on = static_cast<uint32_t>(truncated(v)) & 1;
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t old = m_shadows[FamilyOPLL][c].get(0x0F);
            writeMasked(c, 0x0F, (old & ~(1u << bit)) | (on << bit), 0, 0xFF);
        }
        return;
    }
    if (n == 43 || n == 44) {
        switchMelodicFamily(static_cast<uint32_t>(n - 43), truncated(v));
        return;
    }
    if (n >= 45 && n <= 53) {
        // These parameters act as buttons: a positive value grabs the patch of channel n - 45,
        // while zero, negative values and NaN do nothing.
        if (!(v > 0.0f))
            return;
        auto* media = dynamic_cast<Daskell_emu*>(chip(kMediaChip));
        if (!media)
            return;
        // The socket leaves the outputs alone when no family plays; whatever it
        // writes brings the carrier level down to 0..63, so 0xFF marks "nothing".
        uint8_t bytes[8] = {};
        uint8_t extra1 = 0;
        uint8_t extra2 = 0xFF;
        media->getChannelPatch(static_cast<uint32_t>(n - 45), bytes, &extra1, &extra2);
        if (extra2 != 0xFF)
            loadPatchBytes(bytes, extra1, extra2);
        return;
    }
    if (n == 64) {
        switchDrumFamily(truncated(v));
        return;
    }
    // Stored only; layerVoiceStart compares the key of each hi-hat note with it.
    if (n == 65)
        m_hhOpenThreshold = truncated(v);
}

void Daskell_ctrl::switchMelodicFamily(uint32_t c, int32_t t)
{
    c &= 1;
    // Must be read before m_chipType changes. The voice count and the tremolo timer are touched
    // only when the pair of layers starts or stops using OPK, not on each switch.
    const bool wasOpk = anyMelodicOpk();
    // Notes have to end before the channel pointers change: a later note-off would reach the new
    // family's channel and leave the old one sounding.
    silenceAllChannels();
    // Silencing also left the drum chip's OPLL rhythm mode; a melodic switch must not
    // take the drum kit with it (the OPL2 drums keep theirs through 0xBD = 0x20).
    if (m_chipType[2] != 5 && m_chipType[2] != 6)
        writeMasked(kDrumChip, 0x0E, 0x20, 0, 0xFF);
    // 5 selects OPL2 and 6 OPK; any other value is treated as OPLL, here and in switchDrumFamily.
    m_chipType[c] = t;
    for (uint32_t n = 0; n < 9; ++n) {
        if (t == 5)
            m_activeChannels[c][n] = m_opl2Channels[c][n];
        else if (t == 6)
            m_activeChannels[c][n] = n < 8 ? static_cast<ChipSubController*>(m_opkChannels[c][n]) : &m_dummy;
        else
            m_activeChannels[c][n] = m_opllChannels[c][n];
    }
    // The gain values here and the numbers given to selectFamily appear again in switchDrumFamily;
    // a change to one belongs in both.
    const uint32_t fullScale = t == 5 ? 0x3FFF : (t == 6 ? 1023 : 8192);
    if (m_listener)
        m_listener->setOutputGain(c, fullScale);
    selectFamily(c, t == 5 ? 10.0f : (t == 6 ? 59.0f : 3.0f));
    // Has to follow the pointer change. applyChipParameter sends 0 to 27 only to the active
    // channels, so the family that was just selected may still hold an older patch. The
    // frequencies are sent again for the same reason.
    pushPatchToChannels();
    updateMelodicFrequencies();

    const bool isOpk = anyMelodicOpk();
    if (isOpk && !wasOpk) {
        // With OPK on either layer a ninth voice would land on the dummy and be silent, so a
        // request for 9 becomes 8. m_requestedVoices keeps the wish for the way back.
        QSB::SynthController::setVoiceCountAll(m_requestedVoices < 8 ? m_requestedVoices : 8);
        // Removed before it is added, so the timer cannot end up registered twice.
        removeTimer(&m_tremoloEvent);
        addTimer(&m_tremoloEvent, QSB::kTremoloTimerTag);
    } else if (!isOpk && wasOpk) {
        QSB::SynthController::setVoiceCountAll(m_requestedVoices);
        removeTimer(&m_tremoloEvent);
    }
}

void Daskell_ctrl::switchDrumFamily(int32_t t)
{
    // This also clears the OPLL rhythm bit in 0x0E. Of the three branches only the last sets it
    // again, through setupOpllRhythm; 0xBD keeps its 0x20.
    silenceAllChannels();
    m_chipType[2] = t;
    // The upper bits of a target name the chip family (none OPLL, 0x10 OPL2, 0x60 OPK), the lower
    // ones the chip.
    const uint64_t opl2 = 0x10 | kDrumChip;
    if (t == 5) {
        writeMasked(opl2, 0xBD, 0x20, 0, 0x3F);
        setupOpl2Rhythm();
        if (m_listener)
            m_listener->setOutputGain(kDrumChip, 0x3FFF);
        selectFamily(kDrumChip, 10);
        writeMasked(opl2, 0xBD, 0x20, 0, 0x3F);
        for (uint32_t row = 0; row < 3; ++row)
            writeOpl2DrumOperators(row);
    } else if (t == 6) {
        writeMasked(0x60 | kDrumChip, 0x84, 0, 0, 0xFF);
        setupOpkRhythm();
        if (m_listener)
            m_listener->setOutputGain(kDrumChip, 1023);
        selectFamily(kDrumChip, 59);
    } else {
        writeMasked(kDrumChip, 0x0E, 0, 0, 0xFF);
        setupOpllRhythm();
        if (m_listener)
            m_listener->setOutputGain(kDrumChip, 8192);
        selectFamily(kDrumChip, 3);
    }
}

// ---- Action road ----

void Daskell_ctrl::actionValue(uint64_t voice, uint16_t n, bool modulated, float x)
{
    if (n >= OPLLCTRLPatch::kParameterCount)
        return;
    // This road rounds where setParameter truncates: 2.6 arrives here as 3 but enters valueTableA
    // as 2.
    const int32_t d = rounded(x);
    // Stored even when the test below keeps the value from the chips.
    m_patch->valueTableB[n] = d;
    // Most parameters belong to the whole chip, so outside mode 5 only voice 0 may set them;
    // otherwise the voices would overwrite one another. Flag 0x10 marks the exceptions: for voice
    // 4 parameter 28 passes and parameter 4 does not.
    if (midiMode() != 5 && voice != 0) {
        const uint8_t flags = n < m_parameters.size() ? m_parameters[n].flags : 0;
        if (!(flags & 0x10))
            return;
    }
    applyChipParameter(voice, n, d);
    // Only modulated values are reported, and unrounded.
    if (modulated && m_listener)
        m_listener->reportSynthValue(n, 1, x);
}

void Daskell_ctrl::applyChipParameter(uint64_t voice, uint32_t n, int32_t d)
{
    if (n <= 27) {
        // One patch serves both layers: the value goes to each slot of both, whatever family is
        // active there.
        for (auto& chipChannels : m_activeChannels)
            for (ChipSubController* c : chipChannels)
                c->setParam(n, &d);
        return;
    }
    switch (n) {
    case 28:
    case 29: {
        const int32_t instrument = d & 15;
        // The layer is already chosen by n - 28, so both numbers are passed on as 28. The OPLL
        // channels get the value even while another family is selected, which is why a family
        // switch need not send it again.
        if (voice < 9)
            m_opllChannels[n - 28][voice]->setParam(28, &instrument);
        return;
    }
    case 30:
    case 31: {
        const int32_t forced = d & 1;
        if (voice < 9)
            m_opllChannels[n - 30][voice]->setParam(30, &forced);
        return;
    }
    // Fires for each value of 1 or more that arrives. The false means there is no note behind it,
    // so triggerDrum uses the fixed pitch and full gain.
    case 32: if (d >= 1) triggerDrum(DrumBD, false); return;
    case 33: if (d >= 1) triggerDrum(DrumSD, false); return;
    case 34: if (d >= 1) triggerDrum(DrumTOM, false); return;
    case 35: if (d >= 1) triggerDrum(DrumTCY, false); return;
    case 36:
    case 66:
        if (d >= 1) {
            // Must be set before the trigger, because allocateOpkDrum reads it to choose the
            // hi-hat type.
            m_hhOpen = n == 66 ? 1 : 0;
            triggerDrum(DrumHH, false);
        }
        return;
    case 37: if (d >= 1) randomPatch(); return;
    case 158:
        m_tremoloRaw = d;
        // Sixteen steps double the speed: 0 gives 0.5, 16 gives 1, 32 gives 2. onTremoloTick
        // advances the phase by a 300th of this.
        m_tremoloStep = std::exp2(static_cast<float>(d) / 16.0f) * 0.5f;
        return;
    case 159:
        for (auto& chipChannels : m_opkChannels)
            for (OPK_sub* c : chipChannels) {
                // Recomputes both operators at once, so that the new depth does not have to wait
                // for the next tremolo tick.
                c->setTremoloLevel(d);
                c->updateTotalLevel(0);
                c->updateTotalLevel(1);
            }
        return;
    default: break;
    }
    if (n >= 68 && n <= 151) {
        // Example: 109 gives i = 41, so row 1, column 13, which is "SD Vibrato". The whole row is
        // then written again. Column 24 is the feedback, reached by parameter 92 for the BD row.
        const uint32_t i = n - 68;
        m_drumOperatorTable[i / 28][i % 28] = d;
        writeOpl2DrumOperators(i / 28);
    } else if (n >= 152 && n <= 157) {
        // The value itself is not handed on; the melodic frequencies are computed and sent anew.
        updateMelodicFrequencies();
    }
}

// ---- Patches ----

void Daskell_ctrl::writePatchText(const uint8_t* b, uint8_t extra1, uint8_t extra2)
{
    // Ten values in the "$" form that setPatchText can read back.
    std::snprintf(m_patch->patchText, sizeof m_patch->patchText,
                  "$%02X $%02X $%02X $%02X $%02X $%02X $%02X $%02X $%02X $%02X", b[0], b[1], b[2], b[3], b[4],
                  b[5], b[6], b[7], extra1, extra2);
    if (m_listener)
        m_listener->setTextA(m_patch->patchText);
}

void Daskell_ctrl::loadPatchBytes(const uint8_t* b, uint8_t extra1, uint8_t extra2)
{
    // Turns register bytes into parameter values. b holds OPLL registers 0 to 7; extra1 and extra2
    // carry what does not fit there: bit 0 of extra1 is Additive, bits 1 and 2 are the upper wave
    // bits, and extra2 is the carrier level.
    int32_t* A = m_patch->valueTableA;
    auto opFlags = [A](int first, uint8_t byte) {
        A[first] = byte >> 7 & 1;
        A[first + 1] = byte >> 6 & 1;
        // EnvPerc is the register bit turned round. Byte 0x61 thus reads as Tremolo 0, Vibrato 1,
        // EnvPerc 0, KS Rate 0, Mult 1.
        A[first + 2] = (byte & 0x20) ? 0 : 1;
        A[first + 3] = byte >> 4 & 1;
        A[first + 4] = byte & 0x0F;
    };
    opFlags(0, b[0]);
    opFlags(12, b[1]);
    A[5] = b[2] >> 6;
    // The register holds attenuation, the parameter loudness: 0x18 is 24, which gives level 39.
    A[6] = 63 - (b[2] & 0x3F);
    A[17] = b[3] >> 6;
    // The lower wave bit comes from the OPLL byte, the upper one from extra1, where bit 1 already
    // has the weight 2. The carrier's is bit 2 and has to be shifted down first. b[3] = 0x18 with
    // extra1 = 0x06 gives wave 3 for both.
    A[7] = (b[3] >> 3 & 1) + (extra1 & 2);
    A[19] = (b[3] >> 4 & 1) + ((extra1 >> 2 & 1) << 1);
    A[24] = b[3] & 7;
    // The envelope nibbles run opposite to the parameters: 0x91 gives Attack 15 - 9 = 6 and Decay
    // 15 - 1 = 14.
    A[8] = 15 - (b[4] >> 4);
    A[9] = 15 - (b[4] & 0x0F);
    A[20] = 15 - (b[5] >> 4);
    A[21] = 15 - (b[5] & 0x0F);
    A[10] = 15 - (b[6] >> 4);
    A[11] = 15 - (b[6] & 0x0F);
    A[22] = 15 - (b[7] >> 4);
    A[23] = 15 - (b[7] & 0x0F);
    A[25] = extra1 & 1;
    // Taken as it is, not subtracted from 63 like the modulator level.
    A[18] = extra2 & 0x3F;

    for (uint32_t n = 0; n <= 25; ++n) {
        float value = static_cast<float>(A[n]);
        // The actions get the plain value. The limits and the inversion below shape only what the
        // listener is told.
        if (n < m_parameterActionLists.size())
            for (auto& action : m_parameterActionLists[n])
                action.setBase(value);
        if (n < m_parameters.size()) {
            const ParameterInfo& p = m_parameters[n];
            const float lo = p.minValue;
            const float hi = p.maxValue;
            if (!(value >= lo))
                value = lo;
            if (value > hi)
                value = hi;
            // Flag 0x08 means the parameter is shown upside down.
            if (p.flags & 0x08)
                value = hi - value;
        }
        if (m_listener)
            m_listener->reportSynthValue(n, 0, value);
    }
    writePatchText(b, extra1, extra2);
    // Sends the new patch to the chips directly, without waiting for the actions.
    pushPatchToChannels();
}

void Daskell_ctrl::pushPatchToChannels()
{
    // Sends the base values, not the possibly modulated ones in valueTableB. 26 and 27 go along
    // although loadPatchBytes does not set them.
    for (uint32_t n = 0; n <= 27; ++n)
        for (auto& chipChannels : m_activeChannels)
            for (ChipSubController* c : chipChannels)
                c->setParam(n, &m_patch->valueTableA[n]);
}

void Daskell_ctrl::randomPatch()
{
    // Eight register bytes and the two extras. Any bytes will do, since loadPatchBytes cuts each
    // field to its own bits.
    uint8_t v[10];
    for (uint8_t& b : v)
        b = static_cast<uint8_t>(std::lround(255.0 * randomUnit()));
    loadPatchBytes(v, v[8], v[9]);
    if (m_listener)
        m_listener->parametersChanged(0, 26);
}

int Daskell_ctrl::setPatchText(const char* text)
{
    if (!text)
        return 0;
    // One marker serves the whole text, and "x" wins over "$", so both "0x61 0x1E" and "$61 $1E"
    // can be read.
    const char* marker = std::strchr(text, 'x') ? "x" : (std::strchr(text, '$') ? "$" : nullptr);
    if (!marker)
        return 0;
    uint8_t values[10] = {};
    int count = 0;
    // The search goes from marker to marker, so whatever separates the numbers does not matter.
    for (const char* p = std::strchr(text, *marker); p && count < 10; p = std::strchr(p + 1, *marker)) {
        // Read like "%x", but an overlong number saturates instead of being undefined.
        char* end = nullptr;
        const unsigned long v = std::strtoul(p + 1, &end, 16);
        // Only the low eight bits are kept: "$1FF" gives 0xFF. A marker without digits counts as a
        // value of 0.
        values[count++] = end == p + 1 ? 0 : static_cast<uint8_t>(v);
    }
    // Seven values are the minimum; those not given stay 0. Nothing has been changed yet when this
    // returns.
    if (count < 7)
        return 0;
    loadPatchBytes(values, values[8], values[9]);
    return 1;
}

bool Daskell_ctrl::importInstrumentData(const uint8_t* data, uint64_t size)
{
    if (!data)
        return false;
    const uint8_t* voice = nullptr;
    // The size is tested before the signature, so memcmp cannot read past short data. An SBI voice
    // follows the 4 signature bytes and a 32-byte name; of an IBK bank only the first voice is
    // taken.
    if (size == kSbiSize && std::memcmp(data, kSbiSignature, 4) == 0)
        voice = data + 36;
    else if (size == kIbkSize && std::memcmp(data, kIbkSignature, 4) == 0)
        voice = data + 4;
    if (!voice)
        return false;
    uint8_t bytes[8] = {};
    uint8_t extra1 = 0;
    uint8_t extra2 = 0;
    OPLX_voiceToOpllPatch(voice, bytes, &extra1, &extra2);
    loadPatchBytes(bytes, extra1, extra2);
    return true;
}

bool Daskell_ctrl::importInstrumentFile(const char* path)
{
    if (!path)
        return false;
    // Non-blocking, and the size is known before anything is read: a device or a
    // FIFO must not stall the caller, who holds the plug-in's lock.
    std::uint64_t length = 0;
    const int fd = openRegularFile(path, "instrument file", nullptr, &length);
    if (fd < 0)
        return false;
    uint8_t data[kIbkSize];
    size_t size = 0;
    // A wrong length skips the reading but still passes through the close below.
    bool ok = length == kSbiSize || length == kIbkSize;
    if (ok) {
        const size_t want = static_cast<size_t>(length);
        // read may deliver less than asked or be interrupted by a signal, hence the loop. If the
        // file has shrunk, read returns 0, the loop ends and the size test fails.
        while (size < want) {
            const ssize_t got = ::read(fd, data + size, want - size);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            size += static_cast<size_t>(got);
        }
        // A file that grew meanwhile is not the one that was measured.
        uint8_t probe;
        ok = size == want && ::read(fd, &probe, 1) == 0;
    }
    ::close(fd);
    // ok is tested first, so a partly filled buffer is not parsed.
    return ok && importInstrumentData(data, size);
}
