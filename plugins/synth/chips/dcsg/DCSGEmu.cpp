/*
 * Turns port bytes into square waves and noise and mixes them. The emulator is its own decoder
 * listener: writeRegister hands a byte to the decoder, which calls back into setVolume, setPeriod
 * and setNoiseMode, and these set up the generators that initialize created. All render methods go
 * through renderChunks, which fills each unmuted generator's own buffer and passes it to a
 * callback for mixing. The generators read the emulator's volume table through a pointer, so a new
 * table is heard from the next render on.
 */
#include "dcsg/DCSGEmu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Each step is about 2 dB down, a factor near 0.794 (682, 542, 430), but entry 15 is fully off.
const int16_t DCSG_volumeTable[16] = {682, 542, 430, 342, 271, 215, 171, 136, 108, 85, 68, 54, 43, 34, 27, 0};

namespace {

const char* const kChipNames[7] = {"SN76489", "SegaPSG", "SegaGG", "SN94624", "NCR8496", "PSSJ", "PS1"};

// Also decides whether a zero tone period counts as 1 or 1024.
bool sixteenBitNoise(int32_t variant) { return variant == 1 || variant == 2; }

} // namespace

// ---------------------------------------------------------------------------
// Generators

DCSGTone::DCSGTone(int32_t v, uint64_t m, uint64_t frames, const int16_t* t)
    : variant(v), reload(m), multiplier(m), table(t), buf(makeFrameBuffer(frames))
{
}

void DCSGTone::setPeriod(uint16_t value)
{
    periodRegister = value;
    effectivePeriod = value != 0 ? value : (sixteenBitNoise(variant) ? 1u : 1024u);
}

void DCSGTone::run(uint64_t n)
{
    int32_t* o = buf.get();
    const int32_t amplitude = table[attenuation & 15];
    uint64_t c = counter;
    int32_t s = state;
    uint64_t r = reload;
    for (uint64_t i = 0; i < n; ++i) {
        o[i] = s ? amplitude : 0;
        // A half period lasts r frames: with r = 3 the counter shows 0, 1, 2 and then the state
        // flips. An r of 0 or 1 flips on every frame.
        if (c + 1 < r) {
            ++c;
        } else {
            c = 0;
            // The period is picked up only as the output falls, so a low half and the high half
            // after it have the same length even if a write lands between them.
            if (s)
                r = effectivePeriod * multiplier;
            s ^= 1;
        }
    }
    counter = c;
    state = s;
    reload = r;
}

DCSGNoise::DCSGNoise(int32_t v, uint64_t m, uint64_t frames, const int16_t* t, const DCSGTone* tone)
    : variant(v), table(t), multiplier(m), tone2(tone), buf(makeFrameBuffer(frames))
{
}

void DCSGNoise::setRate(uint32_t rate)
{
    if (rate == 0) {
        // The reload is left alone here; run works it out from tone 2 before its first frame.
        followTone2 = true;
        return;
    }
    followTone2 = false;
    reload = std::min<uint64_t>(rate, 1024) * multiplier * 2;
    // run compares the counter for equality after incrementing it, so a counter at or past the new
    // reload would miss it and the noise would stop shifting.
    if (counter >= reload)
        counter = 0;
}

void DCSGNoise::setMode(bool w)
{
    const bool keeps = (variant == 4 || variant == 5) && w == white;
    white = w;
    if (!keeps)
        shiftRegister = 1;
}

void DCSGNoise::run(uint64_t n)
{
    if (followTone2) {
        // This reads tone 2's period, not its output, so following works even while tone 2 is
        // muted and standing still.
        reload = static_cast<uint64_t>(tone2->effectivePeriod) * multiplier * 2;
        if (counter >= reload)
            counter = 0;
    }
    int32_t* o = buf.get();
    const int32_t amplitude = table[attenuation & 15];
    const bool wide = sixteenBitNoise(variant);
    uint64_t c = counter;
    uint64_t sr = shiftRegister;
    int32_t b = bit;
    for (uint64_t i = 0; i < n; ++i) {
        ++c;
        o[i] = amplitude * b;
        if (c == reload) {
            c = 0;
            // The output bit is bit 14 before the shift, for both register widths. From a register
            // of 1, the first 14 shifts give 0 and the 15th gives 1.
            b = static_cast<int32_t>((sr >> 14) & 1);
            uint64_t in;
            if (wide)
                in = white ? ((sr >> 15) ^ (sr >> 12)) & 1 : (sr >> 15) & 1;
            else
                in = white ? ((sr >> 13) ^ (sr >> 14)) & 1 : (sr >> 14) & 1;
            sr = (sr << 1) | in;
        }
    }
    counter = c;
    shiftRegister = sr;
    bit = b;
}

// ---------------------------------------------------------------------------
// DCSG_Emu

DCSG_Emu::DCSG_Emu(int32_t variant, uint64_t multiplier) : DCSGDecoder(variant), m_multiplier(multiplier)
{
    // A copy per instance, so setVolumeTables leaves the shared table unchanged.
    std::memcpy(m_volumeTable, DCSG_volumeTable, sizeof m_volumeTable);
    m_info.inputCount = 0;
    m_info.outputCount = 1;
    m_info.clockDivider = 16;
    m_info.clocks = {2000000.0, 3579545.0, 4000000.0};
    m_info.defaultClockIndex = 1;
    std::snprintf(m_info.chipName, sizeof m_info.chipName, "%s",
                  kChipNames[variant >= 0 && variant <= 6 ? variant : 0]);
    std::snprintf(m_info.shortName, sizeof m_info.shortName, "DCSG");
    m_info.outputGains[0] = 1.0f / 2049.0f;
    m_info.outputGains[1] = m_info.outputGains[2] = m_info.outputGains[3] = 1.0f / 256.0f;
    for (const char* name : {"TONE0", "TONE1", "TONE2", "NOISE"}) {
        ParameterInfo p(name, ParameterInfo::TypeBool, 0, 0, 0.0f, 1.0f, 1.0f);
        p.factor = 1.0f;  // second default
        m_info.options.push_back(p);
    }
}

DCSG_Emu::~DCSG_Emu() = default;

int DCSG_Emu::initialize(uint64_t maxFrames, const char*, uint32_t)
{
    // Everything that can throw is allocated into locals first. If that fails, m_chunk stays 0 and
    // rendering is off, while the old generators remain in place for register writes.
    m_chunk = 0;
    const uint64_t frames = chipChunkFrames(maxFrames);
    std::unique_ptr<DCSGTone> tones[3];
    for (auto& t : tones)
        t = std::make_unique<DCSGTone>(m_variant, m_multiplier, frames, m_volumeTable);
    // The noise keeps a plain pointer to tone 2. Moving the unique_ptr into m_tones later does not
    // move the tone itself, so the pointer stays valid.
    auto noise = std::make_unique<DCSGNoise>(m_variant, m_multiplier, frames, m_volumeTable, tones[2].get());
    FrameBuffer scratch = makeFrameBuffer(frames);

    setListener(this);
    for (unsigned c = 0; c < 3; ++c)
        m_tones[c] = std::move(tones[c]);
    // Silent until a noise volume arrives, like the tones.
    noise->attenuation = 15;
    m_noise = std::move(noise);
    m_scratch = std::move(scratch);
    m_chunk = frames;
    return 1;
}

// Periods, counters, noise mode, mutes and the decoder's latch all survive.
void DCSG_Emu::reset()
{
    if (!m_noise)
        return;
    m_noise->attenuation = 15;
    for (auto& t : m_tones)
        t->attenuation = 15;
}

void DCSG_Emu::writeRegister(uint16_t reg, uint8_t value, uint32_t)
{
    // The listener methods use the generators without a null check, so bytes that come before
    // initialize are dropped here.
    if (reg == 1 || !m_noise)
        return;
    writePort(value);
}

void DCSG_Emu::setParam(uint64_t index, float value)
{
    if (index < 4)
        m_muted[index] = value > 0.0f ? 1 : 0;
}

int32_t DCSG_Emu::toneAmplitudes(uint32_t minimumPeriod) const
{
    int32_t sum = 0;
    for (unsigned c = 0; c < 3; ++c)
        if (!m_muted[c] && m_tones[c] && m_tones[c]->effectivePeriod >= minimumPeriod)
            sum += m_tones[c]->table[m_tones[c]->attenuation & 15];
    return sum;
}

void DCSG_Emu::setVolume(uint32_t channel, uint32_t attenuation)
{
    if (channel == 3)
        m_noise->attenuation = attenuation & 15;
    else if (channel < 3)
        m_tones[channel]->attenuation = attenuation & 15;
}

void DCSG_Emu::setPeriod(uint32_t channel, uint32_t value)
{
    if (channel == 3)
        m_noise->setRate(value);
    else if (channel < 3)
        m_tones[channel]->setPeriod(static_cast<uint16_t>(value));
}

void DCSG_Emu::setNoiseMode(uint32_t channel, uint32_t, uint32_t flags)
{
    if (channel == 3)
        m_noise->setMode((flags & 1) != 0);
}

// Runs the unmuted generators chunk by chunk; out(source, offset, n) consumes one
// generator's buffer (source 0-2 tones, 3 noise).
template <typename Out> void DCSG_Emu::renderChunks(Out&& out, uint64_t frames)
{
    uint64_t offset = 0;
    while (frames > 0) {
        // n is capped at the length of the generators' buffers. Callers must return early when
        // m_chunk is 0, since n would then be 0 and the loop would never end.
        const uint64_t n = std::min(frames, m_chunk);
        for (unsigned c = 0; c < 3; ++c) {
            if (m_muted[c])
                continue;
            m_tones[c]->run(n);
            out(c, m_tones[c]->buf.get(), offset, n);
        }
        if (!m_muted[3]) {
            m_noise->run(n);
            out(3u, m_noise->buf.get(), offset, n);
        }
        offset += n;
        frames -= n;
    }
}

int DCSG_Emu::render(int32_t** buffers, uint64_t frames)
{
    if (m_chunk == 0 || frames == 0 || !buffers)
        return 0;
    int32_t* dst = buffers[0];
    renderChunks(
        [dst](unsigned, const int32_t* src, uint64_t offset, uint64_t n) {
            for (uint64_t i = 0; i < n; ++i)
                dst[offset + i] += src[i];
        },
        frames);
    return 0;
}

void DCSG_Emu::renderInt16(int16_t* out, int16_t*, uint64_t frames)
{
    if (m_chunk == 0 || frames == 0 || !out)
        return;
    int32_t* mixBuf = m_scratch.get();
    uint64_t done = 0;
    while (done < frames) {
        // Chunking here keeps the sum within the scratch buffer. renderChunks then makes a single
        // pass at offset 0, which is why the callback ignores its offset.
        const uint64_t n = std::min(frames - done, m_chunk);
        std::fill(mixBuf, mixBuf + n, 0);
        renderChunks(
            [mixBuf](unsigned, const int32_t* src, uint64_t, uint64_t k) {
                for (uint64_t i = 0; i < k; ++i)
                    mixBuf[i] += src[i];
            },
            n);
        for (uint64_t i = 0; i < n; ++i)
            out[done + i] = static_cast<int16_t>(mixBuf[i]);
        done += n;
    }
}

void DCSG_Emu::renderStereo(int32_t* left, int32_t* right, uint8_t panMask, uint64_t frames)
{
    if (m_chunk == 0 || frames == 0 || !left || !right)
        return;
    renderChunks(
        [=](unsigned source, const int32_t* src, uint64_t offset, uint64_t n) {
            // Mask 0x90 puts the noise (bit 7) and tone 0 (bit 4) on the left only.
            const unsigned leftBit = source == 3 ? 7 : 4 + source;
            const unsigned rightBit = source == 3 ? 3 : source;
            if (panMask & (1u << leftBit))
                for (uint64_t i = 0; i < n; ++i)
                    left[offset + i] += src[i];
            if (panMask & (1u << rightBit))
                for (uint64_t i = 0; i < n; ++i)
                    right[offset + i] += src[i];
        },
        frames);
}

void DCSG_Emu::setVolumeTables(const int16_t tables[4][16])
{
    if (!tables)
        return;
    // Summed in 32 bits, so four 16-bit entries cannot overflow: 100, 200, 300 and 401 give 1001 /
    // 4 = 250.
    for (unsigned k = 0; k < 16; ++k)
        m_volumeTable[k] = static_cast<int16_t>(
            (static_cast<int32_t>(tables[0][k]) + tables[1][k] + tables[2][k] + tables[3][k]) / 4);
}
