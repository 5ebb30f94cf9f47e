// The OPL operator engine: operator output, total attenuation, phase step and
// envelope step, shared by both render pipelines. Inline so the frame loops keep it
// in registers.
//
// Units: envelope and attenuation in 3/16 dB (0 loudest, 511 silent); waveform
// entries in 1/256 octave with bit 15 = negative; operator outputs in -4085..4084;
// phases are 19-bit accumulators whose top 10 bits index the waveform.
#pragma once

#include "FMTables.h"
#include "OPLXEmu.h"

#include <algorithm>
#include <cstdint>

namespace oplx {

// Step flags by rate & 3 and column (T >> (12 - s)) & 7 for rates 0-47 (A), 48-51 (B),
// and by T & 7 for rates 52-59 (C).
inline constexpr uint8_t kStepA[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr uint8_t kStepB[4][8] = {
    {1, 0, 1, 0, 1, 0, 1, 0}, {1, 0, 1, 0, 1, 0, 1, 1}, {1, 0, 1, 1, 1, 0, 1, 1}, {1, 1, 1, 1, 1, 0, 1, 1}};
inline constexpr uint8_t kStepC[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 1, 1, 0, 0, 1}, {1, 1, 1, 1, 1, 0, 0, 1}};

// Log-domain entry w plus attenuation a (envelope units) to a linear sample. The
// attenuation is capped at 4088 (95.8 dB); past 0x0C00 in total the magnitude is 0,
// so a negative entry still gives -1.
inline int32_t out(uint16_t w, int32_t a)
{
    const uint32_t x = (w + static_cast<uint32_t>(std::min(8 * a, 4088))) & 0xFFFF;
    const int32_t m = (OPLX_expTable[x & 0xFF] * 2 + 2048) >> ((x >> 8) & 31);
    return (w & 0x8000) ? ~m : m;
}

inline int32_t attenuation(const OPLX_Operator& o, const OPLX_Channel& ch, uint8_t amLevel)
{
    int32_t a = o.envelope + 4 * o.totalLevel;
    if (o.am)
        a += amLevel;
    if (o.kslCode)
        a += (ch.kslLevel << o.kslCode) >> 1;
    return a;
}

inline void applyPendingPhaseReset(OPLX_Operator& o)
{
    if (o.phaseResetPending && o.phaseResetEnabled) {
        o.phase = 0;
        o.phaseResetPending = 0;
    }
}

// YM3526/YM3812: the index comes from the phase before it advances.
inline unsigned phaseStepOPL2(OPLX_Operator& o)
{
    const unsigned index = o.phase >> 9;
    o.phase = (o.phase + o.phaseStep) & 0x7FFFF;
    applyPendingPhaseReset(o);
    return index;
}

// YMF262: the phase advances first.
inline unsigned phaseStepOPL3(OPLX_Operator& o)
{
    o.phase = (o.phase + o.phaseStep) & 0x7FFFF;
    const unsigned index = o.phase >> 9;
    applyPendingPhaseReset(o);
    return index;
}

// One envelope step with T = envelope clock & 0xFFFF.
inline void envelopeStep(OPLX_Operator& o, unsigned T)
{
    int rate = -1;
    bool attack = false;
    if (!o.egKey) {
        o.egState = 5;
        rate = o.releaseRate;
    } else {
        switch (o.egState) {
        case 2:
            if (o.envelope == 0) {
                o.egState = 3;
            } else {
                rate = o.attackRate;
                attack = true;
            }
            break;
        case 3:
            if (o.envelope >= o.sustainLevel)
                o.egState = 5;
            else
                rate = o.decayRate;
            break;
        case 1:
            if (o.attackRate > 59)
                o.envelope = 0;
            o.egState = 2;
            break;
        default:  // 5: sustained notes hold, percussive ones release
            if (o.percussive)
                rate = o.releaseRate;
            break;
        }
    }
    if (rate > 0) {
        int32_t e = o.envelope;
        if (rate < 52) {
            const unsigned s = static_cast<unsigned>(rate) >> 2;
            if ((T & (0xFFFu >> s)) == 0) {
                const unsigned column = (T >> (12 - s)) & 7;
                const uint8_t flag = rate < 48 ? kStepA[rate & 3][column] : kStepB[rate & 3][column];
                if (flag)
                    e = attack ? e - ((e >> 3) + 1) : std::min(e + 1, 511);
            }
        } else {
            const uint8_t flag = kStepC[rate & 3][T & 7];
            if (attack) {
                if (rate < 56)
                    e -= (flag ? e >> 2 : e >> 3) + 1;
                else if (rate < 60)
                    e -= (flag ? e >> 1 : e >> 2) + 1;
            } else {
                e += rate >= 60 ? 4 : rate >= 56 ? (flag ? 4 : 2) : (flag ? 2 : 1);
                e = std::min(e, 511);
            }
        }
        o.envelope = e;
    }
    if (o.keyOnPending) {
        o.egState = 1;
        o.keyOnPending = 0;
    }
    if (o.keyOffPending) {
        o.egKey = 0;
        o.keyOffPending = 0;
    }
}

inline const uint16_t* wave(unsigned row) { return OPLX_waveTable[row]; }

// Output mask bits to the four accumulators.
inline void addMasked(int32_t* acc, uint8_t mask, int32_t value)
{
    if (mask & 1)
        acc[0] += value;
    if (mask & 2)
        acc[1] += value;
    if (mask & 4)
        acc[2] += value;
    if (mask & 8)
        acc[3] += value;
}

// Output quantisation after the clamp: rule F drops more low bits the larger the
// magnitude (down to 6 bits of 16), rule G is the milder one.
enum Quant { QuantNone, QuantF, QuantG };

inline int32_t clamp16(int32_t v) { return std::clamp(v, -32768, 32767); }

template <int Q>
inline int32_t quantise(int32_t v)
{
    if constexpr (Q == QuantF) {
        if (v >= -512 && v < 512)
            return v;
        if (v >= -1024 && v < 1024)
            return v & ~1;
        if (v >= -2048 && v < 2048)
            return v & ~3;
        if (v >= -4096 && v < 4096)
            return v & ~7;
        if (v >= -8192 && v < 8192)
            return v & ~15;
        if (v >= -16384 && v < 16384)
            return v & ~31;
        return v & ~63;
    } else if constexpr (Q == QuantG) {
        if (v >= -4096 && v < 4096)
            return v;
        if (v >= -8192 && v < 8192)
            return v & ~1;
        if (v >= -16384 && v < 16384)
            return v & ~3;
        return v & ~7;
    } else {
        return v;
    }
}

inline uint8_t bit(unsigned v, unsigned n) { return static_cast<uint8_t>((v >> n) & 1); }

} // namespace oplx
