// The media-player bridge: the chip-music reader's notifications played on the
// media chip (chip list index 3), with per-channel key indicators sent to the
// plug-in as synth values 54-62 (channels) and 63 (rhythm section).
//
// The media chip holds every family a song may use; a register write goes to the
// emulator of its kind whether or not the chip is enabled, so a later start
// continues from the state the writes left.
#include "Daskell_ctrl.h"

#include <cmath>

namespace {

// Chip kinds of the media reader.
enum MediaKind : uint32_t {
    KindDCSG = 0,
    KindOPLL = 4,
    KindOPL2 = 11,
    KindOPL2NoWave = 12,
    KindOPL2High = 13, // writes nothing below register 0x20
    KindOPL3 = 15,
    KindOPLLLike = 30,
    KindAY = 31,
    KindOPK = 60,
};

constexpr uint32_t kFirstChannelIndicator = 54;
constexpr uint32_t kRhythmIndicator = 63;
constexpr uint32_t kMelodicChannels = 9;

// Full-attenuation command bytes of the four DCSG channels.
constexpr uint8_t kDcsgMute[4] = {0x9F, 0xBF, 0xDF, 0xFF};
constexpr uint8_t kAyMixer = 7;
constexpr uint8_t kAyAllOff = 0x3F;

bool keyOn(uint32_t value, uint32_t bit) { return (value & bit) != 0; }

void silencePsgs(ChipEmu& chip)
{
    for (uint8_t command : kDcsgMute)
        chip.writeRegister(0, command, ChipCodeDCSG);
    chip.writeRegister(kAyMixer, kAyAllOff, ChipCodeAY);
}

} // namespace

void Daskell_ctrl::sendMediaIndicator(uint32_t n, float value)
{
    if (m_listener)
        m_listener->reportSynthValue(n, 0, value);
}

void Daskell_ctrl::prepareMedia(int64_t)
{
    if (ChipEmu* media = chip(kMediaChip)) {
        media->reset();
        for (uint16_t r = 0; r < 64; ++r)
            media->writeRegister(r, 0, ChipCodeOPLL);
        silencePsgs(*media);
    }
    // A file opened over another starts from keys up: the shadow follows the cleared
    // registers, so its first key-on lights, and the old file's channels go out.
    GenericShadow8& opll = shadow(FamilyOPLL, kMediaChip);
    for (uint16_t r = 0; r < 64; ++r)
        opll.set(r, 0);
    for (uint32_t c = 0; c < kMelodicChannels; ++c)
        sendMediaIndicator(kFirstChannelIndicator + c, 0.0f);
    sendMediaIndicator(kRhythmIndicator, 0.0f);
    setChipEnabled(kMediaChip, true);
}

void Daskell_ctrl::silenceMedia(uint32_t)
{
    ChipEmu* media = chip(kMediaChip);
    for (uint32_t c = 0; c < kMelodicChannels; ++c) {
        if (media) {
            const uint16_t opll = static_cast<uint16_t>(0x20 + c);
            media->writeRegister(opll, media->readRegister(opll, ChipCodeOPLL) & ~0x10, ChipCodeOPLL);
            // The shadow keys up with the chip, so that the same key-on lights again.
            GenericShadow8& keys = shadow(FamilyOPLL, kMediaChip);
            keys.set(opll, static_cast<uint8_t>(keys.get(opll) & ~0x10));
            const uint16_t opl2 = static_cast<uint16_t>(0xB0 + c);
            media->writeRegister(opl2, media->readRegister(opl2, ChipCodeOPL2) & ~0x20, ChipCodeOPL2);
            silencePsgs(*media);
        }
        sendMediaIndicator(kFirstChannelIndicator + c, 0.0f);
    }
    sendMediaIndicator(kRhythmIndicator, 0.0f);
    shadow(FamilyOPLL, kMediaChip).set(0x0E, 0);
    if (media)
        media->writeRegister(0x0E, 0, ChipCodeOPLL);
}

void Daskell_ctrl::onTrackStarting() { setChipEnabled(kMediaChip, true); }

void Daskell_ctrl::onMediaStopped()
{
    setChipEnabled(kMediaChip, false);
    for (uint32_t c = 0; c < kMelodicChannels; ++c)
        sendMediaIndicator(kFirstChannelIndicator + c, 0.0f);
}

void Daskell_ctrl::selectMediaChip(uint32_t kind)
{
    setChipEnabled(kMediaChip, true);
    if (ChipEmu* media = chip(kMediaChip))
        media->setParam(12, static_cast<float>(static_cast<int64_t>(kind) - 1));
    if (!m_listener)
        return;
    switch (kind) {
    case KindOPLL: m_listener->setOutputGain(3, 8192); break;
    case KindOPL2:
    case KindOPL2NoWave:
    case KindOPL2High: m_listener->setOutputGain(3, 0x3FFF); break;
    case KindOPL3:
        m_listener->setOutputGain(3, 0x3FFF);
        m_listener->setOutputGain(2, 0x3FFF);
        break;
    case KindOPK:
        m_listener->setOutputGain(3, 1023);
        m_listener->setOutputGain(2, 1023);
        break;
    default: break;
    }
}

void Daskell_ctrl::setMediaChipClock(uint32_t kind, uint32_t clock)
{
    // The clock each family sounds right at on the media chip at the instrument's
    // clock; a song at another clock runs its family faster or slower by the ratio.
    double usual = 0.0;
    uint64_t option = 41; // the FM chip
    switch (kind) {
    case KindDCSG: usual = 3579545.0; option = 40; break;
    case KindAY: usual = 1789772.0; option = 40; break;
    case KindOPLL:
    case KindOPL2:
    case KindOPL2NoWave:
    case KindOPL2High: usual = 3579545.0; break;
    case KindOPL3: usual = 14318180.0; break;
    default: return;
    }
    ChipEmu* media = chip(kMediaChip);
    if (!media)
        return;
    // A clock within a part in ten thousand of the usual one (14,318,182 for an OPL3)
    // is the usual one: those songs play as they always did.
    const double ratio = clock == 0 || std::fabs(clock / usual - 1.0) < 1e-4 ? 1.0 : clock / usual;
    media->setParam(option, static_cast<float>(ratio));
}

void Daskell_ctrl::onMediaKeyOn(uint32_t channel) { sendMediaIndicator(kFirstChannelIndicator + channel, 1.0f); }

void Daskell_ctrl::onMediaKeyOff(uint32_t channel) { sendMediaIndicator(kFirstChannelIndicator + channel, 0.0f); }

void Daskell_ctrl::onMediaRegisterWrite(uint32_t kind, uint32_t port, uint32_t reg, uint32_t value)
{
    ChipEmu* media = chip(kMediaChip);
    if (!media)
        return;
    const uint16_t r = static_cast<uint16_t>(reg);
    const uint8_t v = static_cast<uint8_t>(value);
    switch (kind) {
    case KindOPLL: {
        GenericShadow8& opll = shadow(FamilyOPLL, kMediaChip);
        const uint8_t old = opll.get(r);
        if (r >= 0x20 && r <= 0x28) {
            if (keyOn(v, 0x10) != keyOn(old, 0x10))
                sendMediaIndicator(kFirstChannelIndicator + (r - 0x20), keyOn(v, 0x10) ? 1.0f : 0.0f);
        } else if (r == 0x0E) {
            if (keyOn(v, 0x1F) != keyOn(old, 0x1F))
                sendMediaIndicator(kRhythmIndicator, keyOn(v, 0x1F) ? 1.0f : 0.0f);
        }
        media->writeRegister(r, v, ChipCodeOPLL);
        opll.set(r, v);
        break;
    }
    case KindOPL2High:
        if (r < 0x20)
            break;
        [[fallthrough]];
    case KindOPL2:
    case KindOPL2NoWave:
        if (r >= 0xB0 && r <= 0xB8) {
            const uint8_t old = media->readRegister(r, ChipCodeOPL2);
            if (keyOn(v, 0x20) != keyOn(old, 0x20))
                sendMediaIndicator(kFirstChannelIndicator + (r - 0xB0), keyOn(v, 0x20) ? 1.0f : 0.0f);
        } else if (r == 0xBD) {
            const uint8_t old = media->readRegister(r, ChipCodeOPL2);
            if (keyOn(v, 0x1F) != keyOn(old, 0x1F))
                sendMediaIndicator(kRhythmIndicator, keyOn(v, 0x1F) ? 1.0f : 0.0f);
        }
        media->writeRegister(r, v, ChipCodeOPL2);
        break;
    case KindOPL3:
        // Only the two register banks exist; other ports would reach unrelated chips.
        if (port <= 1)
            media->writeRegister(r, v, ChipCodeOPL3Bank0 + port);
        break;
    case KindOPLLLike: media->writeRegister(r, v, ChipCodeOPLL); break;
    case KindAY: media->writeRegister(r, v, ChipCodeAY); break;
    case KindDCSG: media->writeRegister(r, v, ChipCodeDCSG); break;
    case KindOPK:
        switch (r) {
        case 18: case 19: case 22: case 23: case 26: case 27: case 30: case 31: {
            const uint8_t old = media->readRegister(r, ChipCodeOPK);
            if (keyOn(v, 0x80) != keyOn(old, 0x80))
                sendMediaIndicator(kFirstChannelIndicator + ((r >> 1) & 6) + (r & 1), keyOn(v, 0x80) ? 1.0f : 0.0f);
            break;
        }
        default: break;
        }
        media->writeRegister(r, v, ChipCodeOPK);
        break;
    default: break;
    }
}
