// OPLL sound generation: one operator slot per step, 18 steps per sample period.
//
// Slot order within a period: modulators of channels 0-2, carriers 0-2, modulators
// 3-5, carriers 3-5, modulators 6-8, carriers 6-8. A melodic carrier slot adds its
// sample to the melody buffer; in rhythm mode slots 12-17 run the drums instead and
// the rhythm buffer receives each drum twice: fresh in its own slot and held at the
// start of the next period.
//
// Units: attenuation and levels in 0.375 dB steps (0-127); waveform entries and t in
// 1/256-octave units; operator outputs x in -2043..2042 (linear, 11 bits + sign);
// phases are 19-bit accumulators whose top 10 bits index the waveform.
//
// Integer only: no floating point, no division, no allocation. The whole-period pass
// unrolls one period for speed and must give exactly what slot-by-slot processing gives.
#include "OPLLEmu.h"

#include "FMTables.h"
#include "OPLLTables.h"

#include <algorithm>

namespace {

enum SlotKind { KindMod, KindCar, KindHH, KindSD, KindTOM, KindTCY };

// Attenuation rises (gets quieter) with rate R.
inline void egRise(int32_t& a, unsigned rate, unsigned c)
{
    if (rate == 0 || a > 123)
        return;
    if (rate < 52) {
        const unsigned s = rate >> 2;
        if ((c & (0x1FFFu >> s)) == 0 && OPLL_egStepTable[rate & 3][(c >> (13 - s)) & 7])
            a += 1;
    } else if (rate < 56) {
        if (OPLL_egShiftTable[rate & 3][c & 15])
            a += 1;
    } else {
        a += (rate >= 60 || OPLL_egFastTable[rate & 3][((c + 3) >> 2) & 3]) ? 2 : 1;
    }
}

// Attack: attenuation falls exponentially with rate R.
inline void egFall(int32_t& a, unsigned rate, unsigned c)
{
    if (rate == 0 || rate >= 60)
        return;  // rates of 60 and up finish the attack at the damp transition
    if (rate < 48) {
        const unsigned cp = (c + 3) & 0xFFFC;
        const unsigned s = rate >> 2;
        if ((cp & (0x1FFFu >> s)) == 0 && OPLL_egStepTable[rate & 3][(cp >> (13 - s)) & 7])
            a -= (a >> 4) + 1;
        return;
    }
    const bool f = OPLL_egFastTable[rate & 3][((c + 3) >> 2) & 3];
    const unsigned shift = rate < 52 ? (f ? 3 : 4) : rate < 56 ? (f ? 2 : 3) : (f ? 1 : 2);
    a -= (a >> shift) + 1;
}

// One envelope step; true when the damp phase ended here (the phase restart point).
template <int Kind>
[[gnu::always_inline]] inline bool envelopeStep(OPLL_Operator& o, unsigned c)
{
    if (o.steady)
        return false;
    int32_t a = o.attenuation;
    if (!o.key) {
        o.egState = OPLL_EgState::Sustain;
        if constexpr (Kind != KindMod) {  // modulators hold through key-off
            unsigned rate;
            if (o.sus)
                rate = o.rks + 20u;
            else if (Kind == KindTOM)
                rate = o.rks + 36u;
            else
                rate = o.percussive ? o.rks + 28u : o.rrRate;
            egRise(a, rate, c);
        }
    } else {
        switch (o.egState) {
        case OPLL_EgState::Damp:
            egRise(a, o.rks + 48u, c);
            break;
        case OPLL_EgState::Attack:
            if (a == 0)
                o.egState = OPLL_EgState::Decay;
            else
                egFall(a, o.arRate, c);
            break;
        case OPLL_EgState::Decay:
            if (((o.slLevel ^ a) & ~7) == 0)
                o.egState = OPLL_EgState::Sustain;
            else
                egRise(a, o.drRate, c);
            break;
        case OPLL_EgState::Sustain:
            if (o.percussive)
                egRise(a, (Kind == KindMod || !o.sus) ? o.rrRate : o.rks + 20u, c);
            break;
        }
    }
    bool restart = false;
    if (o.egState == OPLL_EgState::Damp && a >= 124) {
        if (o.arRate >= 60)
            a = 0;
        o.egState = OPLL_EgState::Attack;
        restart = true;
    }
    o.attenuation = a;
    o.steady = o.key && o.egState == OPLL_EgState::Sustain && !o.percussive;
    return restart;
}

inline int32_t levelOf(int32_t a, int32_t base, const OPLL_PatchOperator& p, unsigned amLevel, unsigned kslBase)
{
    int32_t lvl = a + base + (p.am ? static_cast<int32_t>(amLevel) : 0);
    if (p.ksl)
        lvl += static_cast<int32_t>((kslBase << p.ksl) >> 2);
    return std::min(lvl, 127);
}

// levelOf for a melodic operator, from the parts its channel's refresh keeps (as are
// its waveform row and the channel's feedback shift, so the patch is not read here).
inline int32_t cachedLevel(const OPLL_Operator& o, unsigned amLevel)
{
    return std::min(o.attenuation + o.levelBase + static_cast<int32_t>(amLevel & o.tremoloMask), 127);
}

inline void advance(OPLL_Operator& o) { o.phase = (o.phase + o.phaseStep) & 0x7FFFF; }

// Log-domain waveform entry plus level, turned linear: -2043..2042.
inline int32_t operatorOutput(const uint16_t* wave, unsigned p, int32_t lvl)
{
    const uint16_t e = wave[p & 1023];
    const unsigned t = (e & 0x7FFFu) + 16u * static_cast<unsigned>(lvl);
    const int32_t v = (OPLX_expTable[t & 255] + 1024) >> (t >> 8);
    return (e & 0x8000) ? ~v : v;
}

inline int32_t convertOutput(int32_t x, int32_t mode)
{
    switch (mode) {
    case 1:
        return (x >> 3) * 128;  // nine-bit linear
    case 2:
        return x * 16;
    default:
        return OPLL_dacTable[(x >> 3) + 256];
    }
}

// Shared phase bit of the hi-hat and top cymbal.
inline unsigned cymbalBit(uint32_t h, uint32_t t)
{
    return (((h >> 11) ^ (h >> 16)) | ((h >> 12) ^ (t >> 14)) | ((t >> 12) ^ (t >> 14))) & 1;
}

} // namespace

// Inlined into the period pass: a call per slot costs about as much as the slot.
// The period pass hands in the envelope clock and tremolo level, which hold for the
// whole period, so that they are not read again after every store.
[[gnu::always_inline]] inline void OPLL_Emu::stepModulator(OPLL_Channel& ch, unsigned clock, unsigned amLevel)
{
    OPLL_Operator& o = ch.modulator;
    envelopeStep<KindMod>(o, clock);
    const int32_t lvl = cachedLevel(o, amLevel);
    advance(o);
    int32_t p = static_cast<int32_t>(o.phase >> 9);
    if (ch.feedbackShift)
        p += (ch.modOut + ch.modOutPrev) >> ch.feedbackShift;
    ch.modOutPrev = ch.modOut;
    ch.modOut = o.silent() ? 0 : operatorOutput(o.wave, static_cast<unsigned>(p), lvl);
}

// Mode is the output conversion when the caller knows it (0-2), or -1 to read it.
template <bool ConsultMute, int Mode>
[[gnu::always_inline]] inline int32_t OPLL_Emu::stepCarrier(OPLL_Channel& ch, unsigned clock, unsigned amLevel)
{
    OPLL_Operator& o = ch.carrier;
    if (envelopeStep<KindCar>(o, clock)) {
        ch.modulator.phase = 0;
        o.phase = 0;
    }
    const int32_t lvl = cachedLevel(o, amLevel);
    advance(o);
    if (o.silent() || (ConsultMute && ch.muted))
        return 0;
    const int32_t p = static_cast<int32_t>(o.phase >> 9) + 2 * ch.modOut;
    return convertOutput(operatorOutput(o.wave, static_cast<unsigned>(p), lvl), Mode < 0 ? ch.outputMode : Mode);
}

int32_t OPLL_Emu::stepHH(uint32_t tcyPhase)
{
    OPLL_Channel& ch = m_channels[7];
    OPLL_Operator& o = ch.modulator;
    const OPLL_Patch& patch = *ch.patch;
    // The hi-hat advances before it restarts: this step still uses the advanced phase.
    const bool restart = envelopeStep<KindHH>(o, m_state.envelopeClock & 0xFFFF);
    const int32_t lvl = levelOf(o.attenuation, 8 * ch.instrument, patch.op[0], m_state.amLevel, ch.kslBase);
    advance(o);
    const unsigned b = cymbalBit(o.phase, tcyPhase);
    const unsigned n = b ^ static_cast<unsigned>(__builtin_parity(m_state.noise & 0x7AFEEF));
    const int32_t x = operatorOutput(OPLX_waveTable[patch.op[0].waveform & 1], 512 * b + (n ? 208 : 52), lvl);
    if (restart)
        o.phase = 0;
    return o.silent() ? 0 : convertOutput(x, ch.outputMode);
}

int32_t OPLL_Emu::stepSD()
{
    OPLL_Channel& ch = m_channels[7];
    OPLL_Operator& o = ch.carrier;
    const OPLL_Patch& patch = *ch.patch;
    if (envelopeStep<KindSD>(o, m_state.envelopeClock & 0xFFFF))
        o.phase = 0;
    const int32_t lvl = levelOf(o.attenuation, 8 * ch.volume, patch.op[1], m_state.amLevel, ch.kslBase);
    advance(o);
    if (o.silent())
        return 0;
    const unsigned b = (ch.modulator.phase >> 17) & 1;
    const unsigned n = b ^ (m_state.noise & 1);
    const int32_t x = operatorOutput(OPLX_waveTable[patch.op[1].waveform & 1], 512 * b + 256 * n, lvl);
    return convertOutput(x, ch.outputMode);
}

int32_t OPLL_Emu::stepTOM()
{
    OPLL_Channel& ch = m_channels[8];
    OPLL_Operator& o = ch.modulator;
    const OPLL_Patch& patch = *ch.patch;
    if (envelopeStep<KindTOM>(o, m_state.envelopeClock & 0xFFFF))
        o.phase = 0;
    const int32_t lvl = levelOf(o.attenuation, 8 * ch.instrument, patch.op[0], m_state.amLevel, ch.kslBase);
    advance(o);
    if (o.silent())
        return 0;
    return convertOutput(operatorOutput(OPLX_waveTable[patch.op[0].waveform & 1], o.phase >> 9, lvl), ch.outputMode);
}

int32_t OPLL_Emu::stepTCY(uint32_t hhPhase)
{
    OPLL_Channel& ch = m_channels[8];
    OPLL_Operator& o = ch.carrier;
    const OPLL_Patch& patch = *ch.patch;
    if (envelopeStep<KindTCY>(o, m_state.envelopeClock & 0xFFFF))
        o.phase = 0;
    const int32_t lvl = levelOf(o.attenuation, 8 * ch.volume, patch.op[1], m_state.amLevel, ch.kslBase);
    advance(o);
    if (o.silent())
        return 0;
    const unsigned b = cymbalBit(hhPhase, o.phase);
    return convertOutput(operatorOutput(OPLX_waveTable[patch.op[1].waveform & 1], 512 * b + 248, lvl), ch.outputMode);
}

// The chip-wide counters step once per period; defined here, and only used here, so
// that it inlines into the period loop.
namespace {
// Triangle 0..13..0 over tremolo index 0-209.
inline uint8_t tremoloLevel(unsigned idx)
{
    return static_cast<uint8_t>((idx < 107 ? idx >> 2 : 25 - ((idx - 107) >> 2)) >> 1);
}
} // namespace

[[gnu::always_inline]] inline bool OPLL_ChipState::step()
{
    ++envelopeClock;
    bool vibChanged = false;
    if ((testRegister & 0x08) == 0) {
        const uint16_t oldVib = vibratoCounter;
        vibratoCounter = static_cast<uint16_t>(vibratoCounter + 1);
        vibChanged = ((oldVib ^ vibratoCounter) & 0x1C00) != 0;
        const unsigned oldTrem = tremoloCounter;
        unsigned t = oldTrem + 1;
        while (t >= 13440) // the test bit may have left the counter above the cycle
            t -= 13440;
        tremoloCounter = static_cast<uint16_t>(t);
        if (((oldTrem ^ t) & 0x3FC0) != 0)
            amLevel = tremoloLevel(t >> 6);
    } else {
        tremoloCounter = static_cast<uint16_t>(tremoloCounter + 64);
        unsigned idx = tremoloCounter >> 6;
        while (idx >= 210)
            idx -= 210;
        amLevel = tremoloLevel(idx);
    }
    noise = ((noise << 1) & 0x7FFFFE) | ((noise ^ (noise >> 7) ^ (noise >> 8) ^ (noise >> 22)) & 1);
    return vibChanged;
}

void OPLL_Emu::endPeriod()
{
    if (m_state.step())
        for (OPLL_Channel& ch : m_channels)
            ch.refresh();
}

// One slot, driven by the slot tables.
template <bool Rhythm>
void OPLL_Emu::processSlot(unsigned slot, int32_t* melody, int32_t* rhythm)
{
    const unsigned clock = m_state.envelopeClock & 0xFFFF;
    const unsigned amLevel = m_state.amLevel;
    if (!Rhythm || slot < 12) {
        OPLL_Channel& ch = *m_slotChannel[slot];
        if (m_slotKind[slot] == 0)
            stepModulator(ch, clock, amLevel);
        else
            *melody += stepCarrier<true, -1>(ch, clock, amLevel);
        if (Rhythm && slot < 6)
            *rhythm += m_heldRhythm[slot];
        return;
    }
    int32_t v = 0;
    switch (slot) {
    case 12:
        stepModulator(m_channels[6], clock, amLevel);
        return;
    case 13:
        v = stepHH(m_channels[8].carrier.phase);
        m_heldRhythm[0] = static_cast<int16_t>(v);
        break;
    case 14:
        v = stepTOM();
        m_heldRhythm[1] = static_cast<int16_t>(v);
        break;
    case 15:
        v = stepCarrier<false, -1>(m_channels[6], clock, amLevel);
        m_heldRhythm[2] = static_cast<int16_t>(v);
        break;
    case 16:
        v = stepSD();
        m_heldRhythm[3] = static_cast<int16_t>(v);
        break;
    default:
        v = stepTCY(m_channels[7].modulator.phase);
        m_heldRhythm[4] = static_cast<int16_t>(v);
        break;
    }
    *rhythm += v;
}

// One whole period from slot 0, unrolled by channel group.
// Mode is the output conversion of every channel (they share it).
template <bool Rhythm, int Mode>
[[gnu::always_inline]] inline void OPLL_Emu::processPeriod(int32_t* melody, int32_t* rhythm)
{
    if constexpr (Rhythm) {
        for (int i = 0; i < 5; ++i)
            rhythm[i] += m_heldRhythm[i];
    }
    const unsigned clock = m_state.envelopeClock & 0xFFFF;
    const unsigned amLevel = m_state.amLevel;
    // Outputs are added to the buffer after the group: a store into it could alias
    // chip state and force reloads.
    int32_t sums[9];
    const int groups = Rhythm ? 2 : 3;
    for (int g = 0; g < groups; ++g) {
        OPLL_Channel* ch = &m_channels[3 * g];
        stepModulator(ch[0], clock, amLevel);
        stepModulator(ch[1], clock, amLevel);
        stepModulator(ch[2], clock, amLevel);
        sums[3 * g] = stepCarrier<true, Mode>(ch[0], clock, amLevel);
        sums[3 * g + 1] = stepCarrier<true, Mode>(ch[1], clock, amLevel);
        sums[3 * g + 2] = stepCarrier<true, Mode>(ch[2], clock, amLevel);
    }
    for (int g = 0; g < groups; ++g) {
        int32_t* out = melody + 6 * g + 3;
        out[0] += sums[3 * g];
        out[1] += sums[3 * g + 1];
        out[2] += sums[3 * g + 2];
    }
    if constexpr (Rhythm) {
        stepModulator(m_channels[6], clock, amLevel);
        m_heldRhythm[0] = static_cast<int16_t>(stepHH(m_channels[8].carrier.phase));
        m_heldRhythm[1] = static_cast<int16_t>(stepTOM());
        m_heldRhythm[2] = static_cast<int16_t>(stepCarrier<false, -1>(m_channels[6], clock, amLevel));
        m_heldRhythm[3] = static_cast<int16_t>(stepSD());
        m_heldRhythm[4] = static_cast<int16_t>(stepTCY(m_channels[7].modulator.phase));
        for (int i = 0; i < 5; ++i)
            rhythm[13 + i] += m_heldRhythm[i];
    }
}

bool OPLL_Emu::resting() const
{
    for (const OPLL_Channel& ch : m_channels)
        if (!ch.modulator.silent() || !ch.carrier.silent())
            return false;
    for (int i = 0; i < 5; ++i)
        if (m_heldRhythm[i] != 0)
            return false;
    return true;
}

bool OPLL_Emu::silentUntilWritten() const
{
    // In rhythm mode the modulators of channels 7 and 8 are the hi-hat and the tom.
    const bool rhythm = m_state.rhythmMode && m_state.variant != 3;
    for (unsigned c = 0; c < 9; ++c) {
        const OPLL_Channel& ch = m_channels[c];
        const OPLL_Operator& m = ch.modulator;
        if (!ch.carrier.silent())
            return false;
        if (!m.silent() && ((rhythm && c >= 7) || m.key || m.egState != OPLL_EgState::Sustain))
            return false;
    }
    for (int i = 0; i < 5; ++i)
        if (m_heldRhythm[i] != 0)
            return false;
    return true;
}

// What whole periods do to resting operators: their envelopes stay, their outputs
// are 0, and only the phases, the modulator feedback history and the chip counters
// move. Phases are added in one step per stretch of constant vibrato.
void OPLL_Emu::skipPeriods(uint64_t periods)
{
    if (periods == 0)
        return;
    auto addPhases = [this](uint64_t run) {
        if (run == 0)
            return;
        for (OPLL_Channel& ch : m_channels) {
            ch.modulator.phase = static_cast<uint32_t>((ch.modulator.phase + run * ch.modulator.phaseStep) & 0x7FFFF);
            ch.carrier.phase = static_cast<uint32_t>((ch.carrier.phase + run * ch.carrier.phaseStep) & 0x7FFFF);
        }
    };
    for (OPLL_Channel& ch : m_channels) {
        ch.modOutPrev = periods == 1 ? ch.modOut : 0;
        ch.modOut = 0;
    }
    uint64_t run = 0;
    for (uint64_t p = 0; p < periods; ++p) {
        ++run;
        if (m_state.step()) {
            addPhases(run);
            run = 0;
            for (OPLL_Channel& ch : m_channels)
                ch.refresh();
        }
    }
    addPhases(run);
}

template <bool Rhythm>
void OPLL_Emu::renderSlots(int32_t* melody, int32_t* rhythm, uint64_t steps)
{
    // Register writes happen between render calls, so the mode holds for the call.
    const int32_t mode = m_state.outputMode;
    uint64_t i = 0;
    // Asked once per call at the first period start: a chip falling silent during a
    // call is caught by the next one.
    bool asked = !m_idleSkipping;
    while (i < steps) {
        if (m_step == 0 && !asked && steps - i >= 18) {
            asked = true;
            if (resting()) {
                const uint64_t periods = (steps - i) / 18;
                skipPeriods(periods);
                i += 18 * periods;
                continue;
            }
        }
        if (m_step == 0 && m_wholePeriodPass && steps - i >= 18) {
            if (mode == 1)
                processPeriod<Rhythm, 1>(melody + i, rhythm + i);
            else if (mode == 2)
                processPeriod<Rhythm, 2>(melody + i, rhythm + i);
            else
                processPeriod<Rhythm, 0>(melody + i, rhythm + i);
            i += 18;
            endPeriod();
            continue;
        }
        processSlot<Rhythm>(static_cast<unsigned>(m_step), melody + i, rhythm + i);
        ++i;
        if (++m_step == 18) {
            m_step = 0;
            endPeriod();
        }
    }
}

int OPLL_Emu::render(int32_t** buffers, uint64_t steps)
{
    if (steps == 0 || m_maxFrames == 0 || !buffers)
        return 0;
    // The VRC7 has no rhythm output: its channels 6-8 stay melodic in rhythm mode.
    const bool rhythm = m_state.rhythmMode && m_state.variant != 3;
    int32_t* melody = buffers[melodyOutput];
    int32_t* drums = rhythm ? buffers[rhythmOutput] : melody;
    if (!melody || !drums)
        return 0;
    for (uint64_t done = 0; done < steps;) {
        const uint64_t n = std::min(steps - done, m_maxFrames);
        if (rhythm)
            renderSlots<true>(melody + done, drums + done, n);
        else
            renderSlots<false>(melody + done, melody + done, n);
        done += n;
    }
    return 0;
}
