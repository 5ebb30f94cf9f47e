// Construction, set-up, the register road and the reports to the plug-in.
#include "Daskell_ctrl.h"

#include "Screen.h"
#include "socket/DaskellEmu.h"

#include <cstring>

namespace {

// Voices per layer, by layer index: the two melodic layers hold nine each, the five drum layers
// one each.
constexpr size_t kLayerVoiceCounts[QSB::kLayerCount] = {9, 9, 1, 1, 1, 1, 1};

// The user instrument the synth starts with, and its two extra bytes.
constexpr uint8_t kDefaultPatch[8] = {0x13, 0x01, 0x0C, 0x43, 0xCC, 0xB3, 0x32, 0xF3};

constexpr uint64_t kScreenRows = 224;
constexpr uint64_t kScreenColumns = 320;

// A null chip or a host of another class gives null here, so callers test the result before using
// it.
Daskell_emu* socketOf(ChipEmu* chip) { return dynamic_cast<Daskell_emu*>(chip); }

// The OPK drum numbers, types and switches the drums start with (BD, SD, TOM, TCY, HH).
struct OpkDrumSetup {
    uint32_t number;
    uint32_t type;
    bool enabled;
};
// Rows follow the drum order used for m_drums. TCY shares number 0 with BD but starts disabled, so
// each of the four OPK numbers begins with one enabled drum: 0 BD, 1 SD, 2 HH, 3 TOM.
constexpr OpkDrumSetup kOpk[5] = {
    {0, OPKDrum_sub::BassDrum, true}, {1, OPKDrum_sub::Snare, true}, {3, OPKDrum_sub::Tom, true},
    {0, OPKDrum_sub::TopCymbal, false}, {2, OPKDrum_sub::ClosedHiHat, true},
};

} // namespace

Daskell_ctrl::Daskell_ctrl(const std::vector<ChipEmu*>* chips, ChipControllerListener* listener)
    : ChipController(chips, listener)
{
    setSyncProvider(static_cast<ChipController*>(this));
    setQuantumManager(static_cast<tessiv::QuantumManager*>(this));

    m_patch = new OPLLCTRLPatch();
    for (uint64_t L = 0; L < QSB::kLayerCount; ++L) {
        auto* layer = new QSB::LayerBase(L);
        layer->voiceCount = static_cast<uint8_t>(kLayerVoiceCounts[L]);
        // Layers 2 to 6 are the one-voice drum layers.
        if (L >= 2)
            layer->flags |= QSB::LayerBase::FlagIgnoreVoiceEvents;
        m_patch->layers[L] = layer;
    }
    m_layerManager.setPatch(m_patch);

    // Controllers of all three families are built for both melodic chips up front. The first
    // constructor number is the target that writeMasked decodes: the high digit picks the family,
    // the low digit the chip, so 0x61 is the OPK on chip 1. The OPK has eight channels, so the
    // ninth voice gets no controller there.
    for (uint32_t c = 0; c < 2; ++c) {
        for (uint32_t n = 0; n < 9; ++n) {
            m_opllChannels[c][n] = new OPLL_sub(this, c, static_cast<uint8_t>(n));
            m_opl2Channels[c][n] = new OPL2_sub(this, 0x10 + c, static_cast<uint8_t>(n), m_patch->valueTableB);
            if (n < 8)
                m_opkChannels[c][n] = new OPK_sub(this, 0x60 + c, static_cast<uint8_t>(n),
                                                  &m_shadows[FamilyOPK][c], m_patch->valueTableB);
            // The active table only points at controllers owned by the family tables and starts on
            // OPLL.
            m_activeChannels[c][n] = m_opllChannels[c][n];
        }
    }

    // Per drum (BD, SD, TOM, TCY, HH): OPLL, OPL2 and OPK controller.
    m_drums[0] = new OPLLBD_sub(this, 2);
    m_drums[1] = new OPL2BD_sub(this, 0x12);
    m_drums[3] = new OPLLSD_sub(this, 2);
    m_drums[4] = new OPL2SD_sub(this, 0x12);
    m_drums[6] = new OPLLTOM_sub(this, 2);
    m_drums[7] = new OPL2TOM_sub(this, 0x12);
    m_drums[9] = new OPLLTCY_sub(this, 2);
    m_drums[10] = new OPL2TCY_sub(this, 0x12);
    m_drums[12] = new OPLLHH_sub(this, 2);
    m_drums[13] = new OPL2HH_sub(this, 0x12);
    // Each drum takes three slots, the OPK controller in the last: TCY (3) lands in slot 11.
    // Target 0x62 is the OPK on chip 2.
    for (uint32_t d = 0; d < 5; ++d) {
        // Built disabled so that setting the pan writes nothing yet.
        auto* opk = new OPKDrum_sub(this, 0x62, kOpk[d].number, kOpk[d].type, false);
        opk->setPan(-1.0f);
        opk->setEnabled(kOpk[d].enabled);
        m_drums[d * 3 + 2] = opk;
    }

    for (uint32_t i = 0; i < 16; ++i)
        setChipEnabled(i, false);
    setChipEnabled(0, true);
    // Layer 0 plays on chip 0, so both start switched on together.
    m_patch->layers[0]->active = 1;

    m_tremoloEvent.setListener(this);
}

Daskell_ctrl::~Daskell_ctrl()
{
    // Timers of this object must not outlive it in the scheduler.
    removeTimer(&m_tremoloEvent);
    for (size_t i = 15; i-- > 0;) {
        delete m_drums[i];
        m_drums[i] = nullptr;
    }
    for (auto& chipChannels : m_opkChannels)
        for (auto*& c : chipChannels) {
            delete c;
            c = nullptr;
        }
    for (auto& chipChannels : m_opl2Channels)
        for (auto*& c : chipChannels) {
            delete c;
            c = nullptr;
        }
    for (auto& chipChannels : m_opllChannels)
        for (auto*& c : chipChannels) {
            delete c;
            c = nullptr;
        }
    // These entries are second pointers to controllers owned elsewhere, so they are cleared, not
    // deleted; a delete here would free the same object twice.
    for (auto& chipChannels : m_activeChannels)
        for (auto*& c : chipChannels)
            c = nullptr;
}

// Gives null when there is no list or the index lies past its end. Callers then skip the chip
// write, while the shadow registers still take the value.
ChipEmu* Daskell_ctrl::chip(uint32_t index) const
{
    if (!m_chips || index >= m_chips->size())
        return nullptr;
    return (*m_chips)[index];
}

OPKDrum_sub* Daskell_ctrl::opkDrum(uint32_t drum) const
{
    // The cast relies on the constructor putting nothing but OPK drum controllers in slots 2, 5,
    // 8, 11 and 14. Drum 4 gives slot 14.
    return static_cast<OPKDrum_sub*>(m_drums[(drum % 5) * 3 + 2]);
}

void Daskell_ctrl::selectFamily(uint32_t index, float code)
{
    if (ChipEmu* c = chip(index))
        c->setParam(12, code);
}

int Daskell_ctrl::initialise(const char*, uint32_t hostVersion)
{
    m_hostVersion = hostVersion;
    buildParameterTable();

    // The limit matches kLastOlderHost: version 1113 gives flag 1, version 1114 gives 0.
    const uint32_t layerFlags = hostVersion < 1114 ? 1 : 0;
    for (auto& vm : m_voiceManagers)
        vm.init(this, 4);
    m_layerManager.init(this, layerFlags);
    // Binds the parameter actions, names the automation slots and starts the layer
    // clock; the default patch below then overwrites what the actions' defaults wrote.
    setUp(this, this, this, layerFlags);

    // Brings shadows and chips to the same known state, so that later masked writes merge with
    // true register contents. The media chip is left out.
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t r = 0; r < 64; ++r) {
            m_shadows[FamilyOPLL][c].set(r, 0);
            if (ChipEmu* e = chip(c))
                e->writeRegister(static_cast<uint16_t>(r), 0, ChipCodeOPLL);
        }

    // A target of 2 means the OPLL family on chip 2. Bit 5 of OPLL register 0x0E turns on rhythm
    // mode; the low five bits, the drum keys, are written as 0.
    writeMasked(kDrumChip, 0x0E, 0x20, 0, 0xFF);
    setupOpllRhythm();
    setupOpl2Rhythm();

    loadPatchBytes(kDefaultPatch, 0, 0);

    // Instrument 0 on the OPLL is the user instrument, whose bytes were loaded just above.
    const int32_t userInstrument = 0;
    for (auto& chipChannels : m_opllChannels)
        for (auto* c : chipChannels)
            c->setParam(28, &userInstrument);

    if (Daskell_emu* drums = socketOf(chip(kDrumChip))) {
        drums->setRhythmOutputChannel(2);
        drums->setOutputChannels(2, 2, 3);
    }
    if (Daskell_emu* c0 = socketOf(chip(0)))
        c0->setOutputChannels(0, 0, 1);
    if (Daskell_emu* c1 = socketOf(chip(1)))
        c1->setOutputChannels(1, 0, 1);
    selectFamily(0, 3);
    selectFamily(1, 3);

    // In OPL2 register 0xBD, bits 7 and 6 set the tremolo and vibrato depth and bit 5 turns on
    // rhythm mode, so only the drum chip gets 0xE0.
    writeMasked(0x10, 0xBD, 0xC0, 0, 0xFF);
    writeMasked(0x11, 0xBD, 0xC0, 0, 0xFF);
    writeMasked(0x12, 0xBD, 0xE0, 0, 0xFF);
    // Bit 5 of OPL2 register 0x01 enables waveform selection; without it the chip plays plain
    // sines whatever the waveform registers hold.
    for (uint32_t c = 0; c < 3; ++c)
        writeMasked(0x10 + c, 0x01, 0x20, 0, 0xFF);

    if (Daskell_emu* media = socketOf(chip(kMediaChip))) {
        media->setRhythmOutputChannel(2);
        media->setOutputChannels(3, 3, 2);
    }
    for (uint32_t r = 0x70; r <= 0x77; ++r) {
        writeMasked(0x60, r, 0x20, 0, 0xFF);
        writeMasked(0x61, r, 0x40, 0, 0xFF);
    }
    return 1;
}

int Daskell_ctrl::resetTremolo()
{
    m_tremoloPhase = 0.0f;
    return 1;
}

void Daskell_ctrl::restartRunningState()
{
    resetTremolo();
    restartVoices();
    clearNotes();
    // Slots become 0, 1, 2, 3 and ages 3, 2, 1, 0, the same values the members start with.
    for (int32_t i = 0; i < 4; ++i) {
        m_opkDrumSlots[i] = i;
        m_opkDrumAges[i] = 3 - i;
    }
    for (uint32_t d = 0; d < 5; ++d) {
        OPKDrum_sub* drum = opkDrum(d);
        drum->setDrumNumber(kOpk[d].number);
        drum->setType(kOpk[d].type);
        drum->setEnabled(kOpk[d].enabled);
    }
    m_hhOpen = 0;
    restartSchedule();
}

int Daskell_ctrl::releaseAll() { return allNotesOff(); }

// One active voice or held key in any part is enough for false. Having no reader counts as no
// media playing.
bool Daskell_ctrl::voicesIdle()
{
    for (uint64_t part = 0; part < QSB::kPartCount; ++part)
        if (activeVoiceCount(part) != 0 || heldKeyCount(part) != 0)
            return false;
    return !m_reader || !m_reader->playing;
}

void Daskell_ctrl::attachScreen(PixelCanvas* canvas)
{
    // The first canvas stays; a later one only clears it again.
    if (!m_canvas && canvas) {
        m_canvas = canvas;
        m_canvas->rows = kScreenRows;
        m_canvas->columns = kScreenColumns;
    }
    // Clears one byte per pixel, 224 * 320 = 71680 with the size set above, so the caller's buffer
    // must hold that many. The size has to be set before this line.
    if (m_canvas && m_canvas->pixels)
        std::memset(m_canvas->pixels, 0, m_canvas->rows * m_canvas->columns);
}

// Bits set in mask come from value, the rest from the shadow: old 0x35, value 0x20 and mask 0xF0
// give 0x25. Families other than 0, 1 and 6 are ignored.
void Daskell_ctrl::writeMasked(uint64_t target, uint32_t reg, uint32_t value, uint32_t, uint32_t mask)
{
    const uint32_t family = static_cast<uint32_t>(target >> 4) & 0x0F;
    const uint32_t index = static_cast<uint32_t>(target) & 0x0F;
    const uint32_t r = reg & 0xFF;
    switch (family) {
    case 0: {
        GenericShadow8& s = m_shadows[FamilyOPLL][index & 3];
        const uint8_t next = static_cast<uint8_t>((value & mask) | (s.get(r) & ~mask));
        s.set(r, next);
        if (ChipEmu* c = chip(index))
            c->writeRegister(static_cast<uint16_t>(reg), next, ChipCodeOPLL);
        break;
    }
    case 1: {
        GenericShadow8& s = m_shadows[FamilyOPL2][index & 3];
        // A full mask replaces the whole register, so the old value is not needed.
        const uint8_t next = mask == 0xFF ? static_cast<uint8_t>(value)
                                          : static_cast<uint8_t>((value & mask) | (s.get(r) & ~mask));
        s.set(r, next);
        if (ChipEmu* c = chip(index))
            c->writeRegister(static_cast<uint16_t>(reg), next, ChipCodeOPL2);
        break;
    }
    case 6: {
        if (index > 2)
            break;
        GenericShadow8& s = m_shadows[FamilyOPK][index];
        const uint8_t old = s.get(r);
        const uint8_t next = static_cast<uint8_t>((value & mask) | (old & ~mask));
        // Unlike the other two families, the OPK drops a write that changes nothing, so repeating
        // a value never reaches the chip.
        if (next == old)
            break;
        s.set(r, next);
        if (ChipEmu* c = chip(index))
            c->writeRegister(static_cast<uint16_t>(reg), next, ChipCodeOPK);
        break;
    }
    default:
        break;
    }
}

void Daskell_ctrl::onModRoute(int kind, uint64_t index, uint64_t number)
{
    if (!m_listener)
        return;
    const auto n = static_cast<uint32_t>(number);
    const auto i = static_cast<uint32_t>(index);
    // Mode 2 sets these reports apart from the 0 and 1 that automSlotChanged sends. Kind 2 has no
    // report.
    switch (kind) {
    case 0: m_listener->reportSynthValue(n, 2, 0.0f); break;
    case 1: m_listener->reportAutomValue(i, n, 2, 0.0f); break;
    case 3: m_listener->reportLayerValue(i, n, 2, 0.0f); break;
    default: break;
    }
}

void Daskell_ctrl::setVoiceCountAll(uint64_t n)
{
    // The wish is stored before the OPK limit applies: a request for 12 is kept as 9, and the
    // framework gets 8 while a melodic layer uses the OPK. The qualified call is needed, since an
    // unqualified one would call this override again without end.
    m_requestedVoices = n < 9 ? n : 9;
    QSB::SynthController::setVoiceCountAll(anyMelodicOpk() && m_requestedVoices > 8 ? 8 : m_requestedVoices);
}

void Daskell_ctrl::parameterTouched(uint64_t layer, uint32_t id, int flag)
{
    // The value is read back from the layer manager, so the plug-in sees what is stored there.
    if (m_listener)
        m_listener->reportLayerValue(static_cast<uint32_t>(layer), id, flag,
                                     m_layerManager.getParameter(layer, id));
}

void Daskell_ctrl::automSlotChanged(uint64_t slot, uint32_t number, bool modulated, float value)
{
    if (m_listener)
        m_listener->reportAutomValue(static_cast<uint32_t>(slot), number, modulated ? 1 : 0, value);
}

void Daskell_ctrl::keyMapChanged(const uint8_t* keyMap)
{
    if (m_listener && keyMap)
        m_listener->publishKeyInfo(keyMap);
}
