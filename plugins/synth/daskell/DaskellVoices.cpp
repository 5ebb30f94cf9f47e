// Voices and layers to chip registers: melodic channels, the rhythm sections of the
// drum chip, the four shared OPK drum numbers, the OPK software tremolo and the
// chip-rate update.
//
// Drum layers sound on all three families of the drum chip at once; only the
// selected family is heard, so switching the drum family needs no re-trigger.
#include "Daskell_ctrl.h"

#include <cmath>

namespace {

// By drum in controller order (BD, SD, TOM, TCY, HH).
struct DrumInfo {
    uint32_t keyBit;      // OPLL 0x0E and OPL2 0xBD
    uint64_t pitchLayer;  // SD and HH share channel 7, TOM and TCY channel 8
    uint32_t opkIndex;    // 0 BD, 1 SD, 2 HH, 3 TOM, 4 TCY
    float fixedBase;      // Hz: the rhythm frequencies of the start-up F-numbers
};
constexpr DrumInfo kDrumInfo[5] = {
    {0x10, 2, 0, 109.23904f}, {0x08, 3, 1, 127.44555f}, {0x04, 4, 3, 42.48185f},
    {0x02, 4, 4, 42.48185f},  {0x01, 3, 2, 127.44555f},
};
// Drum in controller order by OPK drum index.
constexpr uint32_t kDrumOfOpkIndex[5] = {Daskell_ctrl::DrumBD, Daskell_ctrl::DrumSD, Daskell_ctrl::DrumHH,
                                         Daskell_ctrl::DrumTOM, Daskell_ctrl::DrumTCY};

// Needs a layer from 2 to 6; those map to drums 0 to 4.
constexpr uint32_t drumOfLayer(uint64_t layer) { return static_cast<uint32_t>(layer - 2); }

} // namespace

float Daskell_ctrl::velocityGain(uint64_t voice, uint64_t layer)
{
    // Without a layer object the gain comes from part 0.
    const QSB::LayerBase* l = m_layerManager.layer(layer);
    return voiceManager(l ? l->part : 0).velocityGain(voice);
}

// ---- Layer listener ----

uint32_t Daskell_ctrl::targetMask(uint64_t)
{
    return TargetDetune | TargetTranspose | TargetAmp | TargetAmpSteps;
}

void Daskell_ctrl::layerNoteOn(uint64_t v, uint64_t L, uint8_t)
{
    // Drum layers are struck in layerVoiceStart instead. The bounds also protect m_activeChannels,
    // which has two rows of nine.
    if (L < 2 && v < 9)
        m_activeChannels[L][v]->keyOn(velocityGain(v, L));
}

void Daskell_ctrl::layerNoteOff(uint64_t v, uint64_t L)
{
    // Drums need no release here: triggerDrum clears the key bit itself before the next strike.
    if (L < 2 && v < 9)
        m_activeChannels[L][v]->keyOff();
}

void Daskell_ctrl::layerPitchChanged(uint64_t v, uint64_t L)
{
    if (L < 2) {
        float f = 0.0f;
        // A frequency of 0 stands for no usable pitch; the channel then keeps its former one.
        if (v < 9 && computeLayerFrequency(v, L, &f) && f != 0.0f)
            m_activeChannels[L][v]->setFrequency(f);
        return;
    }
    if (L >= QSB::kLayerCount)
        return;
    const QSB::LayerBase* l = m_layerManager.layer(L);
    // Drum pitch follows the voice started last in the layer's part, whichever voice v reported
    // the change.
    const int64_t voice = voiceManager(l ? l->part : 0).lastStartedVoice();
    if (voice < 0)
        return;
    // Channels are shared, so the pitch comes from the layer that owns the channel: a change on HH
    // (layer 6) uses layer 3 and goes to the SD objects.
    const uint64_t pitchLayer = kDrumInfo[drumOfLayer(L)].pitchLayer;
    float f = 0.0f;
    computeLayerFrequency(static_cast<uint64_t>(voice), pitchLayer, &f);
    if (f == 0.0f)
        return;
    const uint32_t pitchDrum = drumOfLayer(pitchLayer);
    // m_drums holds three objects per drum in the order OPLL, OPL2, OPK. The OPK one is given no
    // frequency.
    m_drums[pitchDrum * 3]->setFrequency(f);
    m_drums[pitchDrum * 3 + 1]->setFrequency(f);
}

void Daskell_ctrl::layerLevelChanged(uint64_t v, uint64_t L)
{
    if (L < 2)
        updateMelodicLevel(v, L, false);
    else if (L < QSB::kLayerCount)
        updateDrumLevel(v, L, false);
}

void Daskell_ctrl::layerKeyChanged(uint64_t v, uint64_t L)
{
    if (m_hostVersion <= kLastOlderHost)
        return;
    // The flag means different things in the two calls: for a melodic layer it fetches the
    // velocity gain anew, for a drum it replaces that gain by 1.
    if (L < 2)
        updateMelodicLevel(v, L, true);
    else if (L < QSB::kLayerCount)
        updateDrumLevel(v, L, true);
}

void Daskell_ctrl::layerRetriggered(uint64_t v, uint64_t L, uint8_t)
{
    if (L >= 2 || v >= 9)
        return;
    // retrigger takes no velocity; hosts up to kLastOlderHost get a full key-on with the current
    // gain instead.
    if (m_hostVersion > kLastOlderHost)
        m_activeChannels[L][v]->retrigger();
    else
        m_activeChannels[L][v]->keyOn(velocityGain(v, L));
}

void Daskell_ctrl::layerVoiceStart(uint64_t v, uint64_t L, uint8_t key)
{
    if (L >= 2 && L <= 5) {
        triggerDrum(drumOfLayer(L), true);
        return;
    }
    if (L == 6) {
        // With a threshold of 46, key 44 plays closed and key 46 open; a threshold of 0 keeps all
        // notes closed. It must be decided before the trigger, which reads m_hhOpen.
        m_hhOpen = (m_hhOpenThreshold != 0 && key >= m_hhOpenThreshold) ? 1 : 0;
        triggerDrum(DrumHH, true);
        return;
    }
    if (L >= 2 || v >= 9)
        return;
    ChipSubController* channel = m_activeChannels[L][v];
    float f = 0.0f;
    computeLayerFrequency(v, L, &f);
    // The pitch goes first, so that the attack does not begin on the previous note's frequency.
    if (f != 0.0f)
        channel->setFrequency(f);
    channel->keyOn(velocityGain(v, L));
    // The velocity went in with keyOn, so only the level is still needed.
    updateMelodicLevel(v, L, false);
}

void Daskell_ctrl::layerActiveChanged(uint64_t L, bool on)
{
    if (L < 2) {
        setChipEnabled(static_cast<uint32_t>(L), on);
        return;
    }
    bool any = false;
    // The five drum layers share one chip, so it stays enabled while any of them is active. The
    // state is read from the layers, not from the argument.
    for (uint64_t d = 2; d < QSB::kLayerCount; ++d) {
        const QSB::LayerBase* l = m_layerManager.layer(d);
        any = any || (l && l->active);
    }
    setChipEnabled(kDrumChip, any);
}

// ---- Levels ----

void Daskell_ctrl::updateMelodicLevel(uint64_t v, uint64_t L, bool withVelocity)
{
    if (v >= 9)
        return;
    ChipSubController* channel = m_activeChannels[L & 1][v];
    if (withVelocity)
        channel->setVelocityGain(velocityGain(v, L));
    float a = 1.0f;
    scaleByVoiceAmplitude(v, L, &a);
    // Voice amplitude takes away up to 15 steps. With a layer level of 0 and an amplitude of 0.6
    // this gives -6, and the channel gets 9; anything below -15 becomes 0.
    const float level = m_layerManager.layerLevel(L, v) - (1.0f - a) * 15.0f;
    channel->setLevel(level >= -15.0f ? level + 15.0f : 0.0f);
}

void Daskell_ctrl::updateDrumLevel(uint64_t v, uint64_t L, bool fixed)
{
    // A strike without a note has no velocity, so it sounds at full gain.
    const float gain = fixed ? 1.0f : velocityGain(v, L);
    float a = 1.0f;
    scaleByVoiceAmplitude(v, L, &a);
    float level = m_layerManager.layerLevel(L, v) - (1.0f - a) * 15.0f;
    // Unlike the melodic level this one stays on the scale that ends at -15. The negated test
    // sends NaN to the floor as well.
    if (!(level >= -15.0f))
        level = -15.0f;
    const uint32_t d = drumOfLayer(L);
    // The casts rely on the order of the three objects per drum. All three get the level, so a
    // switch of family finds it in place.
    static_cast<OPLLDrum_sub*>(m_drums[d * 3])->setRhythmLevel(gain, level);
    static_cast<OPL2Drum_sub*>(m_drums[d * 3 + 1])->setRhythmLevel(gain, level);
    static_cast<OPKDrum_sub*>(m_drums[d * 3 + 2])->setRhythmLevel(gain, level);
}

// ---- Drums ----

void Daskell_ctrl::triggerDrum(uint32_t drum, bool withNote)
{
    drum %= 5;
    const DrumInfo& info = kDrumInfo[drum];
    const uint64_t layer = drum + 2;

    // The chip must see the key go off before it goes on again.
    writeMasked(kDrumChip, 0x0E, 0, 0, info.keyBit);
    writeMasked(0x10 | kDrumChip, 0xBD, 0, 0, info.keyBit);

    if (!withNote) {
        // Without a note the drum starts from its fixed frequency, still bent by the pitch
        // settings of the layer that owns the channel.
        const float f = m_layerManager.applyPitch(info.pitchLayer, 0, info.fixedBase);
        m_drums[drum * 3]->setFrequency(f);
        m_drums[drum * 3 + 1]->setFrequency(f);
        updateDrumLevel(0, layer, true);
    } else {
        const QSB::LayerBase* l = m_layerManager.layer(layer);
        const int64_t voice = voiceManager(l ? l->part : 0).lastStartedVoice();
        // If no voice has started, pitch and level stay as they were, but the drum is still struck
        // below.
        if (voice >= 0) {
            float f = 0.0f;
            computeLayerFrequency(static_cast<uint64_t>(voice), info.pitchLayer, &f);
            if (f != 0.0f) {
                const uint32_t pitchDrum = drumOfLayer(info.pitchLayer);
                m_drums[pitchDrum * 3]->setFrequency(f);
                m_drums[pitchDrum * 3 + 1]->setFrequency(f);
            }
            updateDrumLevel(static_cast<uint64_t>(voice), layer, false);
        }
    }

    // The rhythm-mode bit is set together with the key, since silenceAllChannels may have cleared
    // it: BD writes 0x30. The mask leaves the other drums' keys alone.
    writeMasked(kDrumChip, 0x0E, 0x20 + info.keyBit, 0, 0x20 + info.keyBit);
    writeMasked(0x10 | kDrumChip, 0xBD, info.keyBit, 0, info.keyBit);
    allocateOpkDrum(info.opkIndex);
    // A trigger parameter must be heard even when no drum layer is active.
    setChipEnabled(kDrumChip, true);
}

void Daskell_ctrl::allocateOpkDrum(uint32_t t)
{
    t %= 5;
    // Five drums share four drum numbers. A drum that already has a slot keeps it; otherwise it
    // takes the slot with age 0, the one struck longest ago. Slot 3 is the fallback when none of
    // the first three is that old.
    int b = -1;
    for (int i = 0; i < 4 && b < 0; ++i)
        if (m_opkDrumSlots[i] == static_cast<int32_t>(t))
            b = i;
    int32_t displaced = -1;
    if (b < 0) {
        b = 3;
        for (int i = 0; i < 3; ++i)
            if (m_opkDrumAges[i] == 0) {
                b = i;
                break;
            }
        displaced = m_opkDrumSlots[b];
    }
    m_opkDrumSlots[b] = static_cast<int32_t>(t);
    // 4 lies above the normal range 0 to 3 for a moment; the loop then closes the gap left by the
    // old age. Ages 0,1,2,3 with slot 0 struck become 4,1,2,3 and then 3,0,1,2, so the four stay
    // distinct.
    m_opkDrumAges[b] = 4;
    for (int32_t k = 0; k < 4; ++k) {
        bool present = false;
        for (int32_t age : m_opkDrumAges)
            present = present || age == k;
        if (!present)
            for (int32_t& age : m_opkDrumAges)
                if (age > k)
                    --age;
    }
    // The displaced drum is disabled before its number is given away, so two enabled drums do not
    // share one. A negative entry is an empty slot.
    if (displaced >= 0 && displaced < 5)
        opkDrum(kDrumOfOpkIndex[displaced])->setEnabled(false);
    OPKDrum_sub* drum = opkDrum(kDrumOfOpkIndex[t]);
    drum->setDrumNumber(static_cast<uint32_t>(b));
    drum->setEnabled(true);
    // 2 is the hi-hat in OPK order, not in controller order, where it is 4. The type must be set
    // before the trigger.
    if (t == 2)
        drum->setType(m_hhOpen ? OPKDrum_sub::OpenHiHat : OPKDrum_sub::ClosedHiHat);
    drum->trigger();
}

void Daskell_ctrl::setupOpllRhythm()
{
    writeOpllRhythmPitches();
    writeMasked(kDrumChip, 0x0E, 0x20, 0, 0xFF);
}

void Daskell_ctrl::writeOpllRhythmPitches()
{
    // These are the frequencies of kDrumInfo. 0x16 = 0x20 and 0x26 = 0x05 give F-number 0x120 =
    // 288 in block 2, and 288 * 49716 / 2^17 is about 109.24 Hz, the base of BD. The two tables
    // have to change together.
    static constexpr uint8_t kWrites[][2] = {
        {0x16, 0x20}, {0x26, 0x05}, {0x17, 0x50}, {0x27, 0x05}, {0x18, 0xC0}, {0x28, 0x01},
    };
    for (const auto& w : kWrites)
        writeMasked(kDrumChip, w[0], w[1], 0, 0xFF);
}

void Daskell_ctrl::setupOpl2Rhythm()
{
    writeOpl2RhythmPitches();
    const uint64_t target = 0x10 | kDrumChip;
    // 63 is the strongest attenuation, so the drums stay quiet until a level is set; the mask
    // spares the KS Level bits. The BD modulator at 0x50 is left out because its level shapes the
    // tone and comes from writeOpl2DrumOperators.
    writeMasked(target, 0x53, 0x3F, 0, 0x3F);
    for (uint32_t r : {0x51u, 0x54u, 0x52u, 0x55u})
        writeMasked(target, r, 63, 0, 0x3F);
}

void Daskell_ctrl::writeOpl2RhythmPitches()
{
    // The same pitches as on OPLL, but with F-numbers twice as large: 0x240 = 576 in block 2. The
    // key bit 0x20 of 0xB6 to 0xB8 stays clear, as 0xBD strikes the drums.
    static constexpr uint8_t kWrites[][2] = {
        {0xA6, 0x40}, {0xB6, 0x0A}, {0xA7, 0xA0}, {0xB7, 0x0A}, {0xA8, 0x80}, {0xB8, 0x03},
    };
    for (const auto& w : kWrites)
        writeMasked(0x10 | kDrumChip, w[0], w[1], 0, 0xFF);
}

void Daskell_ctrl::clearNotes()
{
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t n = 0; n < 9; ++n) {
            m_opllChannels[c][n]->clearNote();
            m_opl2Channels[c][n]->clearNote();
            if (n < 8)
                m_opkChannels[c][n]->clearNote();
        }
    // The drum keys off and the start-up pitches; the rhythm-mode bits, which the
    // drum family owns, stay.
    writeMasked(kDrumChip, 0x0E, 0x00, 0, 0x1F);
    writeMasked(0x10 | kDrumChip, 0xBD, 0x00, 0, 0x1F);
    writeOpllRhythmPitches();
    writeOpl2RhythmPitches();
}

void Daskell_ctrl::setupOpkRhythm()
{
    for (uint32_t r = 0x80; r <= 0x83; ++r)
        writeMasked(0x60 | kDrumChip, r, 0x0F, 0, 0x0F);
}

void Daskell_ctrl::writeOpl2DrumOperators(uint32_t row)
{
    row %= 3;
    // Fields 0 to 11 are the first operator, 12 to 23 the second, and 24 is the feedback of the
    // channel.
    const int32_t* fields = m_drumOperatorTable[row];
    const uint64_t target = 0x10 | kDrumChip;
    for (uint32_t op = 0; op < 2; ++op) {
        const int32_t* f = fields + op * 12;
        // Row 0 is BD with modulator 0x10 and carrier 0x13, row 1 HH 0x11 and SD 0x14, row 2 TOM
        // 0x12 and TCY 0x15.
        const uint32_t o = (op == 0 ? 0x10 : 0x13) + row;
        const int32_t b20 = f[0] * 0x80 + f[1] * 0x40 + (f[2] == 0 ? 0x20 : 0) + f[3] * 0x10 + f[4];
        writeMasked(target, 0x20 + o, static_cast<uint32_t>(b20) & 0xFF, 0, 0xFF);
        // Parameters and register run in opposite directions: Attack 2 and Decay 0, the BD
        // modulator's defaults, give 13 * 16 + 15 = 0xDF.
        writeMasked(target, 0x60 + o, static_cast<uint32_t>((15 - f[8]) * 16 + (15 - f[9])) & 0xFF, 0, 0xFF);
        writeMasked(target, 0x80 + o, static_cast<uint32_t>((15 - f[10]) * 16 + (15 - f[11])) & 0xFF, 0, 0xFF);
        writeMasked(target, 0xE0 + o, static_cast<uint32_t>(f[7]) & 0xFF, 0, 0xFF);
        // Only the BD modulator has a Level parameter; 39 writes 24. For the others the low six
        // bits hold the drum's volume, so the mask 0xC0 must keep them out of this write.
        if (row == 0 && op == 0)
            writeMasked(target, 0x40 + o, static_cast<uint32_t>(f[5] * 0x40 + (63 - f[6])) & 0xFF, 0, 0xFF);
        else
            writeMasked(target, 0x40 + o, static_cast<uint32_t>(f[5] * 0x40) & 0xFF, 0, 0xC0);
    }
    writeMasked(target, 0xC6 + row, static_cast<uint32_t>(fields[24] * 2 + 0x30) & 0xFF, 0, 0xFF);
}

// ---- Whole-chip operations ----

void Daskell_ctrl::silenceAllChannels()
{
    // Covers all families, not just the active ones, so nothing keeps sounding behind a switch.
    for (uint32_t c = 0; c < 2; ++c) {
        for (uint32_t n = 0; n < 9; ++n) {
            m_opllChannels[c][n]->keyOff();
            m_opl2Channels[c][n]->keyOff();
        }
        for (uint32_t n = 0; n < 8; ++n)
            m_opkChannels[c][n]->keyOff();
    }
    // 0x0E loses its rhythm-mode bit here, while 0xBD below keeps it. A caller that still needs
    // the OPLL drums has to set 0x20 again.
    writeMasked(kDrumChip, 0x0E, 0x00, 0, 0xFF);
    writeMasked(0x10 | kDrumChip, 0xBD, 0x20, 0, 0xFF);
    for (auto& vm : m_voiceManagers)
        vm.allNotesOff();
}

void Daskell_ctrl::updateMelodicFrequencies()
{
    for (uint64_t v = 0; v < 9; ++v)
        for (uint64_t L = 0; L < 2; ++L) {
            float f = 0.0f;
            computeLayerFrequency(v, L, &f);
            if (f != 0.0f)
                m_activeChannels[L][v]->setFrequency(f);
        }
}

void Daskell_ctrl::onTremoloTick()
{
    const float a = m_tremoloPhase;
    // The factor is 1/300, so a step of 0.5 takes 600 ticks for a full cycle. Even the fastest
    // setting moves less than half a cycle per tick, so one subtraction is enough to wrap.
    float b = a + m_tremoloStep * 0.0033333334f;
    if (b >= 1.0f)
        b -= 1.0f;
    m_tremoloPhase = b >= 1.0f ? 0.0f : b;
    // A triangle taken from the phase before this step: 0 gives 1, 0.25 gives 0.5, 0.5 gives 0,
    // and then it rises again.
    const float value = std::fabs(1.0f - 2.0f * a);
    for (auto& chipChannels : m_opkChannels)
        for (OPK_sub* c : chipChannels) {
            c->setTremolo(value);
            c->updateTotalLevel(0);
            c->updateTotalLevel(1);
        }
}

int Daskell_ctrl::setRates(uint64_t clockIndex, double chipRate, double clock)
{
    ChipController::setRates(clockIndex, chipRate, clock);
    const auto r = static_cast<float>(chipRate);
    for (uint32_t c = 0; c < 2; ++c) {
        for (uint32_t n = 0; n < 9; ++n) {
            // The channels take the chip rate, not the clock.
            m_opllChannels[c][n]->setClock(r);
            m_opl2Channels[c][n]->setClock(r);
        }
        for (uint32_t n = 0; n < 8; ++n)
            m_opkChannels[c][n]->setClock(r);
    }
    for (uint32_t d = 0; d < 5; ++d) {
        m_drums[d * 3]->setClock(r);
        m_drums[d * 3 + 1]->setClock(r);
    }
    // Frequency registers count in units of the chip rate, so held notes would change pitch unless
    // they are written again. It has to come after the setClock calls.
    updateMelodicFrequencies();
    return 1;
}
