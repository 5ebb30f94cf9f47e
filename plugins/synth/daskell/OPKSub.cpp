/*
 * Turns note, level and patch changes into masked register writes for one two-operator channel
 * (OPK_sub) or one rhythm slot (OPKDrum_sub). The channel class keeps velocity, level and tremolo,
 * and reads the patch array and register shadow when it recomputes a level or release field. Key
 * bits must therefore be written before the release fields, and pitch before the key-scaled
 * levels. The rhythm class stores its state even while disabled and sends pan and volume ahead of
 * the key edge in trigger().
 */
#include "OPKSub.h"

#include <algorithm>
#include <cmath>

const uint8_t kOpkVelocityTable[128] = {
    0,   2,   3,   4,   5,   6,   9,   11,  13,  15,  19,  31,  39,  47,  52,  57,  63,  68,  73,  78,  86,  90,
    94,  98,  102, 106, 110, 114, 118, 122, 126, 129, 130, 135, 137, 139, 141, 143, 146, 149, 151, 153, 155, 157,
    159, 161, 163, 165, 167, 169, 171, 172, 174, 175, 177, 179, 181, 183, 184, 186, 187, 188, 190, 191, 192, 193,
    194, 196, 197, 199, 200, 202, 203, 204, 206, 207, 208, 210, 211, 212, 214, 215, 216, 217, 218, 219, 220, 221,
    222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 239, 240, 241, 242,
    243, 243, 244, 245, 246, 247, 247, 248, 249, 250, 250, 251, 252, 252, 253, 254, 254, 255,
};

const uint8_t kOpkKeyScaleTable[16] = {0, 24, 32, 37, 40, 43, 45, 47, 48, 50, 51, 52, 53, 54, 55, 56};

namespace {

int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// The drums index the 4-bit table by trunc(127 v), which stays within 0..127 for
// velocities in 0..1; other values are kept inside the table too.
int drumVelocityIndex(float velocity)
{
    float i = 127.0f * velocity;
    // The negated test also catches NaN, whose conversion to int would be undefined.
    if (!(i >= 0.0f))
        return 0;
    return i >= 127.0f ? 127 : static_cast<int>(i);
}

constexpr double kFixedPitchHz = 261.6255653005986;

} // namespace

void OPK_sub::setClock(float rate) { m_scale = 8388608.0 / rate; }

// Only stores the velocity; the carrier's level register follows at the next updateTotalLevel(1),
// for instance through setLevel.
void OPK_sub::keyOn(float velocity)
{
    m_velocity = velocity;
    retrigger();
}

// Clearing bit 7 before setting it gives a fresh key edge even when the note is already held. The
// release updates come last because they read the key bit from the shadow.
void OPK_sub::retrigger()
{
    write(0x12 + off(), 0x00, 0x80);
    write(0x12 + off(), 0x80, 0x80);
    updateRelease(0);
    updateRelease(1);
}

void OPK_sub::keyOff()
{
    write(0x12 + off(), 0x00, 0x80);
    updateRelease(0);
    updateRelease(1);
}

void OPK_sub::clearNote()
{
    m_velocity = 0.0f;
    keyOff();
    for (uint32_t reg : {off(), off() + 2}) {
        write(0x50 + reg, 0x00, 0xFF);
        write(0x60 + reg, 0x00, 0xFF);
    }
}

void OPK_sub::setVelocityGain(float velocity)
{
    m_velocity = velocity;
    updateTotalLevel(0);
    updateTotalLevel(1);
}

void OPK_sub::setLevel(float level)
{
    m_level = level;
    updateTotalLevel(0);
    updateTotalLevel(1);
}

// Coarse counts semitones and fine hundredths of one: coarse 12, fine 0 doubles the base. Block 4
// with fnumber 300 is stored as 146 (4 * 32 + 18) and 0xC0, the low four bits in the upper nibble.
void OPK_sub::writeOperatorPitch(int op, float frequency)
{
    const uint32_t first = op == 0 ? 152 : 155;
    const double coarse = param(first);
    const double fine = param(first + 1);
    const double base = param(first + 2) != 0 ? kFixedPitchHz : static_cast<double>(frequency);
    const double n = std::pow(2.0, (coarse + fine * 0.01) / 12.0) * base * m_scale;
    FNumberBlock fb = frequencyToFNumber(n, 511);
    const uint32_t reg = off() + (op == 0 ? 0 : 2);
    write(0x50 + reg, fb.block * 32 + (fb.fnumber >> 4), 0xFF);
    write(0x60 + reg, (fb.fnumber * 16) & 0xF0, 0xFF);
}

void OPK_sub::setFrequency(float frequency)
{
    writeOperatorPitch(0, frequency);
    writeOperatorPitch(1, frequency);
}

void OPK_sub::updateTotalLevel(int op)
{
    int a;
    if (op == 0) {
        int level = param(6);
        a = level > 0 ? 4 * level + 3 : 0;
    } else {
        int vel = static_cast<int>(std::floor(127.0f * m_velocity + 0.5f));
        // Wraps instead of clamping: 128 becomes 0 and -1 becomes 127, so the table index stays
        // valid.
        vel = ((vel % 128) + 128) % 128;
        a = static_cast<int>(std::floor(16.0f * m_level + 0.5f)) + kOpkVelocityTable[vel] - 240;
    }
    if (param(op == 0 ? 0 : 12) != 0) {
        const double depth = m_tremoloLevel * 0.01;
        // Depth acts squared: 50 percent at tremolo value 1 takes off 64.
        a -= static_cast<int>(std::floor(256.0 * m_tremoloValue * depth * depth + 0.5));
    }
    const int32_t keyScale = param(op == 0 ? 5 : 17);
    if (keyScale != 0) {
        const uint8_t b = m_shadow ? m_shadow->get(0x50 + off() + (op == 0 ? 0 : 2)) : 0;
        // Reads back the pitch byte, so a new pitch counts only at the next call. Byte 146 gives
        // entry 9 (50) + 32 - 56 = 26, and key scale 2 doubles that to 52. Low notes go negative
        // and are cut to 0.
        const int s = kOpkKeyScaleTable[(b >> 1) & 15] + (b >> 5) * 8 - 56;
        a -= std::max(s, 0) << std::clamp(keyScale - 1, 0, 7);
    }
    // The register holds attenuation: a = 255 writes 0, and a = 0 writes 255.
    write(0x20 + off() + (op == 0 ? 0 : 2), 255 - clampInt(a, 0, 255), 0xFF);
}

void OPK_sub::updateRelease(int op)
{
    const bool keyed = m_shadow && (m_shadow->get(0x12 + off()) & 0x80);
    const int32_t percussive = param(op == 0 ? 2 : 14);
    const uint32_t release = static_cast<uint32_t>(param(op == 0 ? 11 : 23));
    // A held, non-percussive note gets release 0; otherwise the inverted patch value applies, so
    // 11 writes 4.
    const uint32_t field = (keyed && percussive == 0) ? 0 : (~release & 0x0F);
    write(0x40 + off() + (op == 0 ? 0 : 2), field, 0x0F);
}

// value must not be null. The level and release cases ignore it and read the patch array, which
// must already hold the new value. Pitch ids fall to default and take effect at the next
// setFrequency.
void OPK_sub::setParam(uint32_t id, const int32_t* value)
{
    const uint32_t v = static_cast<uint32_t>(*value);
    const uint32_t bit = v & 1;
    const uint32_t inv4 = ~v & 0x0F;
    const uint32_t o = off();
    switch (id) {
    case 0: case 5: case 6: updateTotalLevel(0); break;
    case 12: case 17: updateTotalLevel(1); break;
    case 2: case 11: updateRelease(0); break;
    case 14: case 23: updateRelease(1); break;
    case 1: write(0x10 + o, bit << 6, 0x40); break;
    case 3: write(0x10 + o, bit << 4, 0x10); break;
    case 4: write(0x10 + o, v & 0x0F, 0x0F); break;
    case 7: write(0x10 + o, bit << 5, 0x20); break;
    case 8: write(0x30 + o, inv4 << 4, 0xF0); break;
    case 9: write(0x30 + o, inv4, 0x0F); break;
    case 10: write(0x40 + o, inv4 << 4, 0xF0); break;
    case 13: write(0x12 + o, bit << 6, 0x40); break;
    case 15: write(0x12 + o, bit << 4, 0x10); break;
    case 16: write(0x12 + o, v & 0x0F, 0x0F); break;
    case 19: write(0x12 + o, bit << 5, 0x20); break;
    case 20: write(0x32 + o, inv4 << 4, 0xF0); break;
    case 21: write(0x32 + o, inv4, 0x0F); break;
    case 22: write(0x42 + o, inv4 << 4, 0xF0); break;
    case 24: write(0x70 + (m_voice & 7), v & 7, 0x07); break;
    default: break;
    }
}

// ---- rhythm ----

uint32_t OPKDrum_sub::volumeNibble() const
{
    int a = kVelocityTable4[drumVelocityIndex(m_velocity)] + static_cast<int>(std::floor(m_level + 0.5f));
    return static_cast<uint32_t>(15 - clampInt(a, 0, 15));
}

void OPKDrum_sub::writePan()
{
    // Pan 1 gives 0x0F, 2 gives 0xF0 and 3 wraps to 0xFF; the mask then picks this drum's bit in
    // each nibble.
    const uint32_t value = ((m_pan & 1) * 15 - (m_pan >> 1 & 1) * 16) & 0xFF;
    write(0x01, value, 0x11u << m_number);
}

void OPKDrum_sub::trigger()
{
    if (!m_enabled)
        return;
    writePan();
    const uint32_t loud = (m_type == BassDrum || m_type == Tom) ? 0x80 : 0x00;
    write(0x80 + m_number, loud | ((m_type & 7) << 4) | volumeNibble(), 0xFF);
    write(0x84, 0x00, 1u << m_number);
    write(0x84, 0xFF, 1u << m_number);
}

void OPKDrum_sub::keyOff()
{
    if (m_enabled)
        write(0x84, 0x00, 1u << m_number);
}

// Masks the write to the volume nibble, so the type bits set by trigger() survive.
void OPKDrum_sub::setRhythmLevel(float velocity, float level)
{
    m_velocity = velocity;
    m_level = level;
    if (m_enabled)
        write(0x80 + m_number, volumeNibble(), 0x0F);
}

void OPKDrum_sub::setLevel(float level) { setRhythmLevel(m_velocity, level); }

void OPKDrum_sub::setPan(float pan)
{
    // NaN fails both comparisons and lands on 3, the same as the centre.
    m_pan = pan >= 0.5f ? 2 : (pan <= -0.5f ? 1 : 3);
    if (m_enabled)
        write(0x01, m_pan == 2 ? 0xF0 : (m_pan == 1 ? 0x0F : 0xFF), 0x11u << m_number);
}
