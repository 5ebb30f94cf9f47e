// YMF262 sound generation: one frame per 288 input clocks, 18 channels, outputs 0
// and 1 (bits 2 and 3 of a channel's output mask reach accumulators nobody stores).
//
// Pipeline of this chip: each operator first takes its envelope step, then its
// attenuation from the new envelope, then its phase advances and the new phase gives
// the waveform index. Rhythm voices sound in the frame they are computed, there is no
// silence rule, no timer and no composite-sine mode. Channels 0-2 and 9-11 become
// four-operator voices when their bit of register 0x104 is set; their partners 3-5
// and 12-14 are then skipped.
//
// Integer only; no allocation. The quantisation is chosen once per render call.
#include "OPLXEmu.h"

#include "OPLXEngine.h"

#include <algorithm>

using namespace oplx;

namespace {

// Envelope step, attenuation from the new envelope, phase step; returns the index.
inline unsigned stepOperator(OPLX_Operator& o, const OPLX_Channel& ch, unsigned T, int32_t& a)
{
    envelopeStep(o, T);
    a = attenuation(o, ch, ch.chip->amLevel);
    return phaseStepOPL3(o);
}

inline int32_t opAt(const OPLX_Operator& o, unsigned index, int32_t a)
{
    return out(wave(o.waveform)[index & 0x3FF], a);
}

} // namespace

void OPLX_Channel::renderTwoOp3(int32_t* acc)
{
    OPLX_Operator& M = *operators[0];
    OPLX_Operator& C = *operators[1];
    const unsigned T = chip->envelopeClock & 0xFFFF;
    int32_t aM, aC;
    const unsigned iM = stepOperator(M, *this, T, aM);
    const unsigned iC = stepOperator(C, *this, T, aC);
    const int32_t fb = feedbackTerm();
    feedback2 = feedback1;
    const int32_t m = opAt(M, iM + static_cast<unsigned>(fb), aM);
    feedback1 = m;
    const int32_t value = connection == 0 ? opAt(C, iC + static_cast<unsigned>(m), aC) : m + opAt(C, iC, aC);
    if (!muted)
        addMasked(acc, outputMask, value);
}

void OPLX_Channel::renderBD3(int32_t* acc)
{
    OPLX_Operator& M = *operators[0];
    OPLX_Operator& C = *operators[1];
    const unsigned T = chip->envelopeClock & 0xFFFF;
    int32_t aM, aC;
    const unsigned iM = stepOperator(M, *this, T, aM);
    const unsigned iC = stepOperator(C, *this, T, aC);
    const int32_t fb = feedbackTerm();
    feedback2 = feedback1;
    const int32_t m = opAt(M, iM + static_cast<unsigned>(fb), aM);
    feedback1 = m;
    const int32_t c = connection == 0 ? opAt(C, iC + static_cast<unsigned>(m), aC) : opAt(C, iC, aC);
    addMasked(acc, outputMask, 2 * c);
}

void OPLX_Channel::renderHHSD3(int32_t* acc)
{
    OPLX_Operator& H = *operators[0];
    OPLX_Operator& S = *operators[1];
    const unsigned T = chip->envelopeClock & 0xFFFF;
    int32_t aH, aS;
    const unsigned iH = stepOperator(H, *this, T, aH);
    stepOperator(S, *this, T, aS);
    feedback2 = feedback1;
    // Channel 8 has not run yet: this is the cymbal's index of the previous frame.
    const unsigned t = partner->operators[1]->phase >> 9;
    const unsigned r = (bit(iH, 2) ^ bit(iH, 7)) | (bit(iH, 3) ^ bit(t, 5)) | (bit(t, 3) ^ bit(t, 5));
    const uint32_t noise = chip->noise;
    const unsigned n = bit(noise, 3) ^ bit(noise, 5) ^ bit(noise, 18) ^ bit(noise, 19);
    const int32_t h = opAt(H, (r << 9) | ((r ^ n) ? 0xD0 : 0x34), aH);
    feedback1 = h;
    const unsigned b8 = bit(iH, 8);
    const int32_t s = opAt(S, (b8 << 9) | ((b8 ^ (noise & 1)) << 8), aS);
    addMasked(acc, outputMask, 2 * (h + s));
}

void OPLX_Channel::renderTOMTCY3(int32_t* acc)
{
    OPLX_Operator& Tm = *operators[0];
    OPLX_Operator& Y = *operators[1];
    const unsigned T = chip->envelopeClock & 0xFFFF;
    int32_t aT, aY;
    const unsigned iT = stepOperator(Tm, *this, T, aT);
    const unsigned iY = stepOperator(Y, *this, T, aY);
    feedback2 = feedback1;
    const int32_t t = opAt(Tm, iT, aT);
    feedback1 = t;
    // The hi-hat (channel 7's modulator) has already stepped this frame.
    const unsigned u = partner->operators[0]->phase >> 9;
    const unsigned r = (bit(u, 2) ^ bit(u, 7)) | (bit(u, 3) ^ bit(iY, 5)) | (bit(iY, 3) ^ bit(iY, 5));
    const int32_t y = opAt(Y, r ? 0x280 : 0x080, aY);
    addMasked(acc, outputMask, 2 * (t + y));
}

// Four operators of the primary channel (this) and its partner. The routing mode
// 2 x primary connection + secondary connection picks one of four algorithms; the
// primary's mask receives the first sum, the secondary's mask the second.
void OPLX_Channel::renderFourOp3(int32_t* acc)
{
    OPLX_Channel& Q = *partner;
    const unsigned T = chip->envelopeClock & 0xFFFF;
    int32_t a[4];
    unsigned i[4];
    for (int k = 0; k < 4; ++k)
        i[k] = stepOperator(*operators[k], *this, T, a[k]);
    const int32_t fb = feedbackTerm();
    feedback2 = feedback1;
    const int32_t o1 = opAt(*operators[0], i[0] + static_cast<unsigned>(fb), a[0]);
    feedback1 = o1;
    const auto mod = [](int32_t v) { return static_cast<unsigned>(v); };
    int32_t o2, o3, o4, first, second;
    switch (2 * connection + Q.connection) {
    case 0:
        o2 = opAt(*operators[1], i[1] + mod(o1), a[1]);
        o3 = opAt(*operators[2], i[2] + mod(o2), a[2]);
        o4 = opAt(*operators[3], i[3] + mod(o3), a[3]);
        first = 0;
        second = o4;
        break;
    case 1:
        o2 = opAt(*operators[1], i[1] + mod(o1), a[1]);
        o3 = opAt(*operators[2], i[2], a[2]);
        o4 = opAt(*operators[3], i[3] + mod(o3), a[3]);
        first = o2;
        second = o4;
        break;
    case 2:
        o2 = opAt(*operators[1], i[1], a[1]);
        o3 = opAt(*operators[2], i[2] + mod(o2), a[2]);
        o4 = opAt(*operators[3], i[3] + mod(o3), a[3]);
        first = o1;
        second = o4;
        break;
    default:
        o2 = opAt(*operators[1], i[1], a[1]);
        o3 = opAt(*operators[2], i[2] + mod(o2), a[2]);
        o4 = opAt(*operators[3], i[3], a[3]);
        first = o1;
        second = o3 + o4;
        break;
    }
    Q.feedback1 = Q.feedback2;
    Q.feedback2 = o3;
    if (!muted) {
        addMasked(acc, outputMask, first);
        addMasked(acc, Q.outputMask, second);
    }
}

void OPLX_Emu::renderFrame3(int32_t* acc)
{
    const uint8_t pairs = m_fourOpMask;
    for (unsigned c = 0; c < 3; ++c) {
        if ((pairs >> c) & 1)
            m_channels[c].renderFourOp3(acc);
        else
            m_channels[c].renderTwoOp3(acc);
    }
    for (unsigned c = 3; c < 6; ++c)
        if (!((pairs >> (c - 3)) & 1))
            m_channels[c].renderTwoOp3(acc);
    if (m_state.rhythmMode) {
        m_channels[6].renderBD3(acc);
        m_channels[7].renderHHSD3(acc);
        m_channels[8].renderTOMTCY3(acc);
    } else {
        for (unsigned c = 6; c < 9; ++c)
            m_channels[c].renderTwoOp3(acc);
    }
    for (unsigned c = 9; c < 12; ++c) {
        if ((pairs >> (c - 6)) & 1)
            m_channels[c].renderFourOp3(acc);
        else
            m_channels[c].renderTwoOp3(acc);
    }
    for (unsigned c = 12; c < 15; ++c)
        if (!((pairs >> (c - 9)) & 1))
            m_channels[c].renderTwoOp3(acc);
    for (unsigned c = 15; c < 18; ++c)
        m_channels[c].renderTwoOp3(acc);
    acc[0] = clamp16(acc[0]);
    acc[1] = clamp16(acc[1]);
    if (m_state.step()) {
        for (unsigned c = 0; c < 18; ++c)
            if (!isPairSecondary(c))
                m_channels[c].updateFrequency();
    }
}

template <int Quant>
void OPLX_Emu::renderSpan3(int32_t* left, int32_t* right, uint64_t frames)
{
    for (uint64_t j = 0; j < frames; ++j) {
        int32_t acc[4] = {0, 0, 0, 0};
        renderFrame3(acc);
        left[j] = quantise<Quant>(acc[0]);
        right[j] = quantise<Quant>(acc[1]);
    }
}

void OPLX_Emu::renderSpan3Int16(int16_t* left, int16_t* right, uint64_t frames)
{
    for (uint64_t j = 0; j < frames; ++j) {
        int32_t acc[4] = {0, 0, 0, 0};
        renderFrame3(acc);
        left[j] = static_cast<int16_t>((acc[0] + 32768) >> 4);
        right[j] = static_cast<int16_t>((acc[1] + 32768) >> 4);
        m_state.timer1Reload = 0;
    }
}

int OPL3_Emu::render(int32_t** buffers, uint64_t frames)
{
    if (frames == 0 || !ready() || !buffers)
        return 0;
    int32_t* left = buffers[m_outputOffset];
    int32_t* right = buffers[m_outputOffset + 1];
    if (!left || !right)
        return 0;
    // dacMode 1 quantises by rule G, 3 by rule F; any other leaves the outputs.
    const int32_t mode = m_state.dacMode;
    for (uint64_t done = 0; done < frames;) {
        const uint64_t n = std::min(frames - done, m_maxFrames);
        if (mode == 1)
            renderSpan3<QuantG>(left + done, right + done, n);
        else if (mode == 3)
            renderSpan3<QuantF>(left + done, right + done, n);
        else
            renderSpan3<QuantNone>(left + done, right + done, n);
        done += n;
    }
    return 0;
}

void OPL3_Emu::renderInt16(int16_t* a, int16_t* b, uint64_t frames)
{
    if (frames == 0 || !ready() || !a || !b)
        return;
    for (uint64_t done = 0; done < frames;) {
        const uint64_t n = std::min(frames - done, m_maxFrames);
        renderSpan3Int16(a + done, b + done, n);
        done += n;
    }
}
