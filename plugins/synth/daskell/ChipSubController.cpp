/*
 * Turns a voice's velocity, level, pitch and patch parameters into masked register writes for one
 * OPLL or OPL2 channel. Velocity and level are kept as members because the chip has one
 * attenuation field for both, so a change of either recomputes it from the pair. Pitch goes
 * through a scale that setClock derives, so setClock has to run before the first setFrequency. The
 * rhythm classes compute their attenuation from the call's arguments alone and leave the stored
 * velocity and level out of it.
 */
#include "ChipSubController.h"

#include <algorithm>
#include <cmath>

namespace {

int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

} // namespace

const uint8_t kVelocityTable4[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 7,
    8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14,
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
};

const uint8_t kVelocityTable6[128] = {
    0,  0,  0,  1,  1,  1,  2,  2,  3,  3,  4,  7,  9,  11, 13, 14, 15, 17, 18, 19, 21, 22, 23, 24, 25, 26,
    27, 28, 29, 30, 31, 31, 32, 33, 34, 34, 35, 35, 36, 37, 37, 38, 38, 39, 39, 40, 40, 41, 41, 42, 42, 43,
    43, 43, 44, 44, 45, 45, 46, 46, 46, 47, 47, 47, 48, 48, 48, 49, 49, 49, 50, 50, 50, 51, 51, 51, 52, 52,
    52, 53, 53, 53, 54, 54, 54, 54, 55, 55, 55, 55, 56, 56, 56, 56, 57, 57, 57, 57, 58, 58, 58, 58, 59, 59,
    59, 59, 59, 60, 60, 60, 60, 60, 61, 61, 61, 61, 61, 62, 62, 62, 62, 62, 63, 63, 63, 63, 63, 63,
};

// Velocity 0.5 gives floor(63.5 + 0.5) = 64.
int velocityIndex(float velocity)
{
    // Velocities lie in 0..1; anything else (or NaN) must still index the tables.
    double i = std::floor(127.0 * static_cast<double>(velocity) + 0.5);
    // Written as a negation because every comparison with NaN is false; a plain i < 0 would let
    // NaN through to the cast.
    if (!(i >= 0.0))
        return 0;
    return i > 127.0 ? 127 : static_cast<int>(i);
}

// Halves n until it fits under limit, counting the halvings as the block: n = 1200 with limit 511
// becomes 600, then 300, giving F-number 300 in block 2. Block 7 is the last, so a pitch still too
// high there is pinned to limit. NaN skips the loop and, like a negative n, yields F-number 0.
FNumberBlock frequencyToFNumber(double n, uint32_t limit)
{
    uint32_t block = 0;
    while (n > limit && block < 7) {
        n *= 0.5;
        ++block;
    }
    double f = std::floor(n + 0.5);
    uint32_t fnum = !(f >= 0.0) ? 0 : (f > limit ? limit : static_cast<uint32_t>(f));
    return {fnum, block};
}

// ---- OPLL ----

void OPLL_sub::setClock(float rate) { m_scale = 9437184.0 / rate; }

// Only stores the velocity; the volume register follows at the next updateLevel, reached through
// setVelocityGain or setLevel.
void OPLL_sub::keyOn(float velocity)
{
    m_velocity = velocity;
    retrigger();
}

// The mask touches the key bit alone, so the release fades at the pitch the note had.
void OPLL_sub::keyOff() { write(0x20 + channel(), 0x00, 0x10); }

// The envelope restarts when the key bit rises, so it is dropped first; setting it on a channel
// already keyed would change nothing.
void OPLL_sub::retrigger()
{
    write(0x20 + channel(), 0x00, 0x10);
    write(0x20 + channel(), 0x10, 0x10);
}

// Mask 0x1F takes in the key bit, the block and the F-number's top bit, but spares the sustain bit
// 0x20 that parameter 30 sets.
void OPLL_sub::clearNote()
{
    m_velocity = 0.0f;
    write(0x10 + channel(), 0x00, 0xFF);
    write(0x20 + channel(), 0x00, 0x1F);
}

void OPLL_sub::setVelocityGain(float velocity)
{
    m_velocity = velocity;
    updateLevel();
}

void OPLL_sub::setLevel(float level)
{
    m_level = level;
    updateLevel();
}

void OPLL_sub::updateLevel()
{
    // The register holds attenuation, hence the final 15 - m. Full velocity (15) at level 12 gives
    // m = 15 + 12 - 15 = 12, written as 3. Sums below zero clamp to silence.
    int m = kVelocityTable4[velocityIndex(m_velocity)] + static_cast<int>(std::floor(m_level + 0.5f)) - 15;
    write(0x30 + channel(), 15 - clampInt(m, 0, 15), 0x0F);
}

void OPLL_sub::setFrequency(float frequency)
{
    FNumberBlock fb = frequencyToFNumber(frequency * m_scale, 511);
    write(0x10 + channel(), fb.fnumber & 0xFF, 0xFF);
    // F-number 300 in block 2 sends 44 to the low register and 2 * 2 + 1 = 5 here. The mask keeps
    // a sounding note keyed while its pitch moves.
    write(0x20 + channel(), fb.block * 2 + (fb.fnumber >> 8), 0x0F);
}

void OPLL_sub::setParam(uint32_t id, const int32_t* value)
{
    const uint32_t v = static_cast<uint32_t>(*value);
    const uint32_t bit = v & 1;
    const uint32_t inv4 = ~v & 0x0F;
    // Parameters 28 and 30 live in the channel's own registers, so they are handled before the
    // voice check. The instrument number shares its register with the volume nibble that
    // updateLevel writes.
    if (id == 28) {
        write(0x30 + channel(), (v & 0x0F) << 4, 0xF0);
        return;
    }
    if (id == 30) {
        write(0x20 + channel(), bit << 5, 0x20);
        return;
    }
    // The user instrument is shared by every channel: only voice 0 writes it.
    if (m_voice != 0)
        return;
    // Values written through inv4 run against the register: 15 is stored as 0, the slowest rate.
    // There is no case 18 because the carrier's level is the channel volume in 0x30.
    switch (id) {
    case 0: write(0x00, bit << 7, 0x80); break;
    case 1: write(0x00, bit << 6, 0x40); break;
    case 2: write(0x00, (bit ^ 1) << 5, 0x20); break;
    case 3: write(0x00, bit << 4, 0x10); break;
    case 4: write(0x00, v & 0x0F, 0x0F); break;
    case 5: write(0x02, (v & 3) << 6, 0xC0); break;
    case 6: write(0x02, ~v & 0x3F, 0x3F); break;
    case 7: write(0x03, bit << 3, 0x08); break;
    case 8: write(0x04, inv4 << 4, 0xF0); break;
    case 9: write(0x04, inv4, 0x0F); break;
    case 10: write(0x06, inv4 << 4, 0xF0); break;
    case 11: write(0x06, inv4, 0x0F); break;
    case 12: write(0x01, bit << 7, 0x80); break;
    case 13: write(0x01, bit << 6, 0x40); break;
    case 14: write(0x01, (bit ^ 1) << 5, 0x20); break;
    case 15: write(0x01, bit << 4, 0x10); break;
    case 16: write(0x01, v & 0x0F, 0x0F); break;
    case 17: write(0x03, (v & 3) << 6, 0xC0); break;
    case 19: write(0x03, bit << 4, 0x10); break;
    case 20: write(0x05, inv4 << 4, 0xF0); break;
    case 21: write(0x05, inv4, 0x0F); break;
    case 22: write(0x07, inv4 << 4, 0xF0); break;
    case 23: write(0x07, inv4, 0x0F); break;
    case 24: write(0x03, v & 7, 0x07); break;
    default: break;
    }
}

void OPLLDrum_sub::setRhythmLevel(float velocity, float level)
{
    // At full velocity, level 0 gives attenuation 0 and level -6 gives 15 - 15 + 6 = 6.
    int a = clampInt(15 - kVelocityTable4[velocityIndex(velocity)] - static_cast<int>(std::floor(level + 0.5f)), 0, 15);
    if (m_highNibble)
        write(0x30 + channel(), static_cast<uint32_t>(a) << 4, 0xF0);
    else
        write(0x30 + channel(), static_cast<uint32_t>(a), 0x0F);
}

// ---- OPL2 ----

void OPL2_sub::setClock(float rate) { m_scale = 18874368.0 / rate; }

void OPL2_sub::keyOn(float velocity)
{
    m_velocity = velocity;
    retrigger();
}

void OPL2_sub::keyOff() { write(0xB0 + channel(), 0x00, 0x20); }

// Key off, then on, for the same rising edge as on the OPLL; here the key bit is 0x20.
void OPL2_sub::retrigger()
{
    write(0xB0 + channel(), 0x00, 0x20);
    write(0xB0 + channel(), 0x20, 0x20);
}

void OPL2_sub::clearNote()
{
    m_velocity = 0.0f;
    write(0xA0 + channel(), 0x00, 0xFF);
    write(0xB0 + channel(), 0x00, 0x3F);
}

void OPL2_sub::setVelocityGain(float velocity)
{
    m_velocity = velocity;
    updateLevels(true, true);
}

void OPL2_sub::setLevel(float level)
{
    m_level = level;
    updateLevels(true, true);
}

// The offset a is 0 at full velocity and level 15 (63 + 60 - 123) and negative below. In FM mode
// it moves only the carrier, so loudness leaves the timbre alone; in additive mode both operators
// are heard and both follow it.
void OPL2_sub::updateLevels(bool modulator, bool carrier)
{
    const bool additive = param(25) != 0;
    const int a = kVelocityTable6[velocityIndex(m_velocity)] + static_cast<int>(std::floor(4.0f * m_level + 0.5f)) - 123;
    if (modulator) {
        int e = param(6) + (additive ? a : 0);
        write(0x40 + modOp(), 63 - clampInt(e, 0, 63), 0x3F);
    }
    if (carrier) {
        // In FM mode at full velocity and level 12, a is -12, so e = 51 and the attenuation
        // written is 12.
        int e = (additive ? param(18) : 63) + a;
        write(0x40 + carOp(), 63 - clampInt(e, 0, 63), 0x3F);
    }
}

void OPL2_sub::setFrequency(float frequency)
{
    FNumberBlock fb = frequencyToFNumber(frequency * m_scale, 1023);
    write(0xA0 + channel(), fb.fnumber & 0xFF, 0xFF);
    // The F-number has ten bits here, so its top two sit below the block: 600 in block 1 gives 1 *
    // 4 + 2 = 6.
    write(0xB0 + channel(), fb.block * 4 + (fb.fnumber >> 8), 0x1F);
}

void OPL2_sub::setParam(uint32_t id, const int32_t* value)
{
    const uint32_t v = static_cast<uint32_t>(*value);
    const uint32_t bit = v & 1;
    const uint32_t inv4 = ~v & 0x0F;
    const uint32_t o1 = modOp();
    const uint32_t o2 = carOp();
    // No voice check is needed, as each channel has its own pair of operators.
    switch (id) {
    case 0: write(0x20 + o1, bit << 7, 0x80); break;
    case 1: write(0x20 + o1, bit << 6, 0x40); break;
    case 2: write(0x20 + o1, (bit ^ 1) << 5, 0x20); break;
    case 3: write(0x20 + o1, bit << 4, 0x10); break;
    case 4: write(0x20 + o1, v & 0x0F, 0x0F); break;
    case 5: write(0x40 + o1, (v & 3) << 6, 0xC0); break;
    // updateLevels reads the patch table, not the value passed in, so the table must already hold
    // the new setting. The same goes for 18 and 25.
    case 6: updateLevels(true, false); break;
    case 7: write(0xE0 + o1, v & 0xFF, 0xFF); break;
    case 8: write(0x60 + o1, inv4 << 4, 0xF0); break;
    case 9: write(0x60 + o1, inv4, 0x0F); break;
    case 10: write(0x80 + o1, inv4 << 4, 0xF0); break;
    case 11: write(0x80 + o1, inv4, 0x0F); break;
    case 12: write(0x20 + o2, bit << 7, 0x80); break;
    case 13: write(0x20 + o2, bit << 6, 0x40); break;
    case 14: write(0x20 + o2, (bit ^ 1) << 5, 0x20); break;
    case 15: write(0x20 + o2, bit << 4, 0x10); break;
    case 16: write(0x20 + o2, v & 0x0F, 0x0F); break;
    case 17: write(0x40 + o2, (v & 3) << 6, 0xC0); break;
    case 18: updateLevels(false, true); break;
    case 19: write(0xE0 + o2, v & 0xFF, 0xFF); break;
    case 20: write(0x60 + o2, inv4 << 4, 0xF0); break;
    case 21: write(0x60 + o2, inv4, 0x0F); break;
    case 22: write(0x80 + o2, inv4 << 4, 0xF0); break;
    case 23: write(0x80 + o2, inv4, 0x0F); break;
    case 24: write(0xC0 + channel(), (v & 7) << 1, 0x0E); break;
    case 25:
        write(0xC0 + channel(), bit, 0x01);
        // Switching between FM and additive changes which operators carry velocity and level, so
        // both are recomputed.
        updateLevels(true, true);
        break;
    default: break;
    }
}

void OPL2Drum_sub::setRhythmLevel(float velocity, float level)
{
    // The level is rounded before it is multiplied, so it moves in whole steps of four: -2 at full
    // velocity gives 8.
    int a = clampInt(63 - kVelocityTable6[velocityIndex(velocity)] - 4 * static_cast<int>(std::floor(level + 0.5f)), 0, 63);
    // In rhythm mode the two operators of channels 7 and 8 are separate sounds, so only the one
    // this drum owns is written.
    write(0x40 + (m_modulator ? modOp() : carOp()), static_cast<uint32_t>(a), 0x3F);
}
