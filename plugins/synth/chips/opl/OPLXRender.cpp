// YM3526/YM3812 sound generation: one frame per 72 input clocks, output 0 only.
//
// Pipeline of this family: an operator's attenuation comes from its envelope before
// this frame's envelope step, and its waveform index from the phase before it
// advances. The bass drum, snare and cymbal reach the output one frame late (their
// channels hold the value of the previous frame); the hi-hat uses the cymbal's phase
// of the previous frame. On the YM3812 an operator that has all but died away in
// release (envelope above 503) outputs 0; the YM3526 keeps its last -1 or 0.
//
// The silence rule and the output quantisation are template parameters chosen once
// per render call, so the frame loop has no switch. Integer only; no allocation.
#include "OPLXEmu.h"

#include "OPLXEngine.h"

#include <algorithm>

using namespace oplx;

namespace {

inline bool silent(const OPLX_Operator& o) { return o.envelope > 503 && o.egState == 5; }

} // namespace

template <bool Silence>
int32_t OPLX_Channel::renderTwoOp()
{
    OPLX_Operator& M = *operators[0];
    OPLX_Operator& C = *operators[1];
    const int32_t aM = attenuation(M, *this, chip->amLevel);
    const int32_t aC = attenuation(C, *this, chip->amLevel);
    const unsigned iM = phaseStepOPL2(M);
    const unsigned iC = phaseStepOPL2(C);
    const int32_t fb = feedbackTerm();
    feedback2 = feedback1;
    const int32_t m = out(wave(M.waveform & 3)[(iM + static_cast<unsigned>(fb)) & 0x3FF], aM);
    feedback1 = m;
    int32_t value;
    if (connection == 0) {
        int32_t c = out(wave(C.waveform & 3)[(iC + static_cast<unsigned>(m)) & 0x3FF], aC);
        if (Silence && silent(C))
            c = 0;
        value = c;
    } else {
        const int32_t heard = (Silence && silent(M)) ? 0 : m;
        int32_t c = out(wave(C.waveform & 3)[iC], aC);
        if (Silence && silent(C))
            c = 0;
        value = heard + c;
    }
    const unsigned T = chip->envelopeClock & 0xFFFF;
    envelopeStep(C, T);
    envelopeStep(M, T);
    return value;
}

template <bool Silence>
int32_t OPLX_Channel::renderBD()
{
    OPLX_Operator& M = *operators[0];
    OPLX_Operator& C = *operators[1];
    const int32_t aM = attenuation(M, *this, chip->amLevel);
    const int32_t aC = attenuation(C, *this, chip->amLevel);
    const unsigned iM = phaseStepOPL2(M);
    const unsigned iC = phaseStepOPL2(C);
    const int32_t fb = feedbackTerm();
    feedback2 = feedback1;
    const int32_t m = out(wave(M.waveform & 3)[(iM + static_cast<unsigned>(fb)) & 0x3FF], aM);
    feedback1 = m;
    // The modulator only modulates; it is never heard.
    const unsigned index = connection == 0 ? (iC + static_cast<unsigned>(m)) & 0x3FF : iC;
    int32_t c = out(wave(C.waveform & 3)[index], aC);
    if (Silence && silent(C))
        c = 0;
    const int32_t value = 2 * heldOutput;
    heldOutput = c;
    const unsigned T = chip->envelopeClock & 0xFFFF;
    envelopeStep(C, T);
    envelopeStep(M, T);
    return value;
}

template <bool Silence>
int32_t OPLX_Channel::renderHHSD()
{
    OPLX_Operator& H = *operators[0];
    OPLX_Operator& S = *operators[1];
    const int32_t aH = attenuation(H, *this, chip->amLevel);
    const int32_t aS = attenuation(S, *this, chip->amLevel);
    const unsigned iH = phaseStepOPL2(H);
    phaseStepOPL2(S);
    feedback2 = feedback1;
    // The cymbal (channel 8's carrier) has not stepped yet this frame; its stored
    // phase is the one of the previous frame.
    const unsigned t = partnerPhase >> 9;
    partnerPhase = partner->operators[1]->phase;
    const unsigned r = (bit(iH, 2) ^ bit(iH, 7)) | (bit(iH, 3) ^ bit(t, 5)) | (bit(t, 3) ^ bit(t, 5));
    const uint32_t noise = chip->noise;
    const unsigned n = static_cast<unsigned>(__builtin_parity(noise & 0x7AFEEF));  // bits 0-3,5-7,9-15,17,19-22
    const unsigned hIndex = (r << 9) | ((r ^ n) ? 0xD0 : 0x34);
    int32_t h = out(wave(H.waveform & 3)[hIndex], aH);
    feedback1 = h;
    if (Silence && silent(H))
        h = feedback1 = 0;
    const unsigned b8 = bit(iH, 8);
    const unsigned sIndex = (b8 << 9) | ((b8 ^ (noise & 1)) << 8);
    int32_t s = out(wave(S.waveform & 3)[sIndex], aS);
    if (Silence && silent(S))
        s = 0;
    const int32_t value = 2 * (h + heldOutput);
    heldOutput = s;
    const unsigned T = chip->envelopeClock & 0xFFFF;
    envelopeStep(S, T);
    envelopeStep(H, T);
    return value;
}

template <bool Silence>
int32_t OPLX_Channel::renderTOMTCY()
{
    OPLX_Operator& Tm = *operators[0];
    OPLX_Operator& Y = *operators[1];
    const int32_t aT = attenuation(Tm, *this, chip->amLevel);
    const int32_t aY = attenuation(Y, *this, chip->amLevel);
    const unsigned iT = phaseStepOPL2(Tm);
    const unsigned iY = phaseStepOPL2(Y);
    feedback2 = feedback1;
    int32_t t = out(wave(Tm.waveform & 3)[iT], aT);
    feedback1 = t;
    if (Silence && silent(Tm))
        t = feedback1 = 0;
    // The hi-hat (channel 7's modulator) has already stepped this frame.
    const unsigned u = partnerPhase >> 9;
    partnerPhase = partner->operators[0]->phase;
    const unsigned r = (bit(u, 2) ^ bit(u, 7)) | (bit(u, 3) ^ bit(iY, 5)) | (bit(iY, 3) ^ bit(iY, 5));
    int32_t y = out(wave(Y.waveform & 3)[r ? 0x2F8 : 0x0F8], aY);
    if (Silence && silent(Y))
        y = 0;
    const int32_t value = 2 * (t + heldOutput);
    heldOutput = y;
    const unsigned T = chip->envelopeClock & 0xFFFF;
    envelopeStep(Y, T);
    envelopeStep(Tm, T);
    return value;
}

// Timer 1 counts every fourth frame; its overflow (or a start) reloads it and, in
// composite-sine mode, keys every operator for this one frame.
void OPLX_Emu::timerStart()
{
    OPLX_ChipState& s = m_state;
    if (s.timer1Running && (s.vibratoCounter & 3) == 0) {
        s.timer1Counter = static_cast<uint8_t>(s.timer1Counter + 1);
        if (s.timer1Counter == 0)
            s.timer1Reload = 1;
    }
    if (!s.timer1Reload)
        return;
    s.timer1Counter = s.timer1Preset;
    if (s.csm) {
        for (unsigned o = 0; o < 18; ++o) {
            m_csmSavedKey[o] = m_operators[o].channelKey;
            m_operators[o].channelKey = 1;
            m_operators[o].updateKey();
        }
    }
}

void OPLX_Emu::timerEnd()
{
    OPLX_ChipState& s = m_state;
    if (!s.timer1Reload)
        return;
    if (s.csm) {
        for (unsigned o = 0; o < 18; ++o) {
            m_operators[o].channelKey = m_csmSavedKey[o];
            m_operators[o].updateKey();
        }
    }
    s.timer1Reload = 0;
}

template <bool Silence>
int32_t OPLX_Emu::renderFrame()
{
    timerStart();
    int32_t acc = 0;
    for (unsigned c = 0; c < 6; ++c) {
        const int32_t v = m_channels[c].renderTwoOp<Silence>();
        if (!m_channels[c].muted)
            acc += v;
    }
    if (m_state.rhythmMode) {
        acc += m_channels[6].renderBD<Silence>();
        acc += m_channels[7].renderHHSD<Silence>();
        acc += m_channels[8].renderTOMTCY<Silence>();
    } else {
        for (unsigned c = 6; c < 9; ++c) {
            const int32_t v = m_channels[c].renderTwoOp<Silence>();
            if (!m_channels[c].muted)
                acc += v;
        }
    }
    acc = clamp16(acc);
    if (m_state.step()) {
        for (unsigned c = 0; c < 9; ++c)
            m_channels[c].updateFrequency();
    }
    timerEnd();
    return acc;
}

template <bool Silence, int Quant>
void OPLX_Emu::renderSpan(int32_t* dst, uint64_t frames)
{
    for (uint64_t j = 0; j < frames; ++j)
        dst[j] = quantise<Quant>(renderFrame<Silence>());
}

template <bool Silence>
void OPLX_Emu::renderSpan16(int16_t* dst, uint64_t frames)
{
    for (uint64_t j = 0; j < frames; ++j)
        dst[j] = static_cast<int16_t>((renderFrame<Silence>() + 32768) >> 4);
}

int OPLX_Emu::render(int32_t** buffers, uint64_t frames)
{
    if (frames == 0 || !ready() || !buffers)
        return 0;
    int32_t* dst = buffers[m_outputOffset];
    if (!dst)
        return 0;
    const bool silence = m_state.variant == 1;
    // dacMode 0 and 3 quantise output 0 by rule F, 1 by rule G; others leave it.
    const int quant = (m_state.dacMode == 0 || m_state.dacMode == 3) ? QuantF : m_state.dacMode == 1 ? QuantG : QuantNone;
    for (uint64_t done = 0; done < frames;) {
        const uint64_t n = std::min(frames - done, m_maxFrames);
        int32_t* d = dst + done;
        if (silence) {
            if (quant == QuantF)
                renderSpan<true, QuantF>(d, n);
            else if (quant == QuantG)
                renderSpan<true, QuantG>(d, n);
            else
                renderSpan<true, QuantNone>(d, n);
        } else {
            if (quant == QuantF)
                renderSpan<false, QuantF>(d, n);
            else if (quant == QuantG)
                renderSpan<false, QuantG>(d, n);
            else
                renderSpan<false, QuantNone>(d, n);
        }
        done += n;
    }
    return 0;
}

void OPLX_Emu::renderInt16(int16_t* a, int16_t*, uint64_t frames)
{
    if (frames == 0 || !ready() || !a)
        return;
    for (uint64_t done = 0; done < frames;) {
        const uint64_t n = std::min(frames - done, m_maxFrames);
        if (m_state.variant == 1)
            renderSpan16<true>(a + done, n);
        else
            renderSpan16<false>(a + done, n);
        done += n;
    }
}
