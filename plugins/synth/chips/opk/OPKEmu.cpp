/*
 * Synthesizes eight two-operator FM voices and four sampled drums, one time slot per output frame.
 * render walks 16 slots; each frame steps one operator and emits a drum or a voice, so 16 frames
 * advance every operator and drum once. In each group of four slots two modulators run before
 * their two carriers and leave their output in the voice for the carrier to use. Register writes
 * set fields from which the cached phase steps and envelope rates are derived, so those must be
 * refreshed before a change is heard. Drum samples are loaded once and shared by all instances.
 */
#include "opk/OPKEmu.h"

#include "FMTables.h"

#include <TVK/Files.h>
#include <TVK/Strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Doubled so that entry 0 can mean one half; updatePhaseStep shifts the factor 2 out again.
constexpr uint8_t kMultTable[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};  // x2
// Rows are the vibrato phase, columns the top three bits of the 9-bit fnum. Row 0 is all zeros and
// also serves operators without vibrato.
constexpr int8_t kVibrato[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},     {0, 0, 1, 1, 2, 2, 3, 3},         {0, 1, 2, 3, 4, 5, 6, 7},
    {0, 0, 1, 1, 2, 2, 3, 3},     {0, 0, 0, 0, 0, 0, 0, 0},         {0, 0, -1, -1, -2, -2, -3, -3},
    {0, -1, -2, -3, -4, -5, -6, -7}, {0, 0, -1, -1, -2, -2, -3, -3},
};
// Envelope step patterns by rate & 3: A for rates below 48, B for 48-51, C for 52-59.
constexpr uint8_t kStepA[4][8] = {{0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1},
                                  {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
constexpr uint8_t kStepB[4][8] = {{1, 0, 1, 0, 1, 0, 1, 0}, {1, 0, 1, 0, 1, 0, 1, 1},
                                  {1, 0, 1, 1, 1, 0, 1, 1}, {1, 1, 1, 1, 1, 0, 1, 1}};
// A 0 in this table picks the smaller of two step sizes; in A and B it means no step at all.
constexpr uint8_t kStepC[4][8] = {{0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 1},
                                  {1, 0, 0, 1, 1, 0, 0, 1}, {1, 1, 1, 1, 1, 0, 0, 1}};

// Increases stop here, so a released operator rests between 504 and 507.
constexpr int32_t kIncreaseLimit = 503;
// A longer data chunk is cut to this length, not refused.
constexpr uint64_t kMaxDrumBytes = uint64_t {16} << 20;

// Slots come in groups of four, two modulators and then their carriers: voice 3 has its modulator
// in slot 5 and its carrier in slot 7.
inline bool isCarrierSlot(unsigned s) { return (s & 2) != 0; }
inline unsigned voiceOfSlot(unsigned s) { return 2 * (s >> 2) + (s & 1); }
inline unsigned modulatorSlotOf(unsigned v) { return (v >> 1) * 4 + (v & 1); }

// Playing drums hold raw pointers into these vectors, so they must not change after loading.
std::vector<int16_t> g_drumSamples[8];
std::once_flag g_drumsOnce;

// A number with no usable file keeps an empty vector, which keyDrums treats as a silent drum.
void loadDrums(const char* folder)
{
    char name[32];
    for (unsigned n = 0; n < 8; ++n) {
        for (const char* pattern : {"opkdrum%u.wav", "OPKDRUM%u.WAV"}) {
            std::snprintf(name, sizeof name, pattern, n);
            const vktstring path = vktstring(folder) + "/" + name;
            if (OPK_loadDrumFile(path.c_str(), g_drumSamples[n]))
                break;
        }
    }
}

uint32_t le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

// Larger magnitudes lose more low bits, and only non-negative results are scaled by 244/256. So
// 3000 becomes 2992 and then 2852, while -3000 rounds down to -3008 and stays there.
int32_t opkDac(int32_t x)
{
    const int32_t m = x < 0 ? -x : x;
    int32_t r = x;
    if (m > 2048)
        r &= ~15;
    else if (m > 1024)
        r &= ~7;
    else if (m > 512)
        r &= ~3;
    else if (m > 256)
        r &= ~1;
    return r >= 0 ? (r * 244 + 128) >> 8 : r;
}

const std::vector<int16_t>& OPK_drumSamples(unsigned number) { return g_drumSamples[number & 7]; }

bool OPK_loadDrumFile(const char* path, std::vector<int16_t>& out)
{
    out.clear();
    std::FILE* f = path ? openRegularStream(path, "drum sample file") : nullptr;
    if (!f)
        return false;
    bool ok = false;
    unsigned char header[12];
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size >= 12 && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(header, 1, 12, f) == 12 &&
        std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0) {
        const uint64_t fileSize = static_cast<uint64_t>(size);
        uint64_t pos = 12;
        // Every chunk must lie inside the file; the walk stops at the first that does not.
        while (pos + 8 <= fileSize) {
            unsigned char chunk[8];
            if (std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0 || std::fread(chunk, 1, 8, f) != 8)
                break;
            const uint64_t bodySize = le32(chunk + 4);
            const uint64_t body = pos + 8;
            // The loop condition guarantees body <= fileSize, so this subtraction cannot wrap,
            // whereas adding a huge bodySize to pos is avoided.
            if (bodySize > fileSize - body)
                break;
            if (std::memcmp(chunk, "data", 4) == 0) {
                // Rounded down to whole 16-bit samples, so 7 bytes yield 3. The format chunk is
                // skipped unread: the data is taken as 16-bit little-endian whatever it says.
                const uint64_t bytes = std::min(bodySize, kMaxDrumBytes) & ~uint64_t {1};
                std::vector<unsigned char> raw(bytes);
                if (std::fread(raw.data(), 1, bytes, f) == bytes) {
                    out.resize(bytes / 2);
                    for (uint64_t i = 0; i < bytes / 2; ++i)
                        out[i] = static_cast<int16_t>(static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8)));
                    ok = true;
                }
                break;
            }
            // RIFF pads odd chunks to an even length, so a 5-byte body advances by 6.
            pos = body + bodySize + (bodySize & 1);
        }
    }
    std::fclose(f);
    if (!ok)
        out.clear();
    return ok;
}

// ---------------------------------------------------------------------------
// Operators and drums

void OPK_Operator::updateRates()
{
    // keyCode is twice the block. With keyCode 10, ksr off and attack 9, the offset is 2 and the
    // rate 2 + 36 = 38. A zero nibble stays at rate 0, which freezes the envelope, whatever the
    // key.
    rateOffset = ksr ? keyCode : static_cast<uint8_t>(keyCode >> 2);
    auto rate = [this](uint8_t nibble) {
        return nibble == 0 ? uint8_t {0} : static_cast<uint8_t>(std::min(60, rateOffset + 4 * nibble));
    };
    attackRate = rate(attack);
    decayRate = rate(decay);
    releaseRate = rate(release);
}

void OPK_Operator::updatePhaseStep(unsigned vibratoPhase)
{
    const unsigned row = vibrato ? (vibratoPhase & 7) : 0;
    // The result cannot go negative: fnum below 64 selects column 0, where every offset is 0, and
    // the largest downward offset is 7. For fnum 256, block 4 and multiple 1 the step is 4096, one
    // wave in 128 steps.
    const int32_t f = fnum + kVibrato[row][(fnum >> 6) & 7];
    phaseStep = (static_cast<uint32_t>(f << block) * kMultTable[multiple & 15]) >> 1;
}

int32_t OPK_Drum::step()
{
    if (--stepCounter < 0) {
        stepCounter = 2;  // one new value every three chip samples
        // At half speed each sample gives two outputs, its average with the previous one and then
        // itself: 100, 200 after a stash of 0 play as 50, 100, 150, 200.
        if (halfPending) {
            output = stash;
            halfPending = 0;
        } else if (playing) {
            if (position >= end) {
                output = 0;
                playing = 0;
            } else {
                const int32_t sample = data[position++] >> 3;
                if (halfSpeed) {
                    output = (sample + stash) >> 1;
                    stash = sample;
                    halfPending = 1;
                } else {
                    output = sample;
                }
            }
        }
    }
    // Two attenuation steps halve the level and an odd one takes three quarters: 1000 at
    // attenuation 3 becomes 500, then 375.
    int32_t v = output >> (attenuation / 2);
    if (attenuation & 1)
        v = (v * 3) >> 2;
    return v;
}

// ---------------------------------------------------------------------------
// OPK_Emu

OPK_Emu::OPK_Emu(int32_t variant) : m_variant(variant)
{
    OPLX_buildTables();
    m_info.inputCount = 0;
    m_info.outputCount = 2;
    m_info.clockDivider = 4;
    m_info.clocks = {3579545.0};
    m_info.defaultClockIndex = 0;
    const bool opk2 = variant == 1;
    std::snprintf(m_info.chipName, sizeof m_info.chipName, "%s", opk2 ? "YM7129" : "YM7116");
    std::snprintf(m_info.shortName, sizeof m_info.shortName, "%s", opk2 ? "OPK2" : "OPK");
    m_info.outputGains[0] = m_info.outputGains[1] = 1.0f / 1024.0f;
    m_info.outputGains[2] = m_info.outputGains[3] = 1.0f / 256.0f;
    for (unsigned v = 0; v < 8; ++v) {
        m_voices[v].modulator = static_cast<uint8_t>(modulatorSlotOf(v));
        m_voices[v].carrier = static_cast<uint8_t>(modulatorSlotOf(v) + 2);
    }
}

OPK_Emu::~OPK_Emu() = default;

int OPK_Emu::initialize(uint64_t, const char* folder, uint32_t)
{
    // The first non-null folder decides the samples for the whole process; later folders are
    // ignored. A null folder does not use up the one load.
    if (folder)
        std::call_once(g_drumsOnce, loadDrums, folder);
    m_initialized = true;
    return 1;
}

// Registers, key flags and mutes are kept. A voice whose key is on therefore stays silent until it
// is keyed off and on again, because keyVoice acts only on a change.
void OPK_Emu::restartGenerators()
{
    m_envelopeClock = 404;
    // Must be set before refreshVoice, which takes the vibrato phase from it. The first completed
    // round wraps it to 0 and so enters phase 0.
    m_vibratoCounter = 0xFFFF;
    m_slot = 0;
    m_heldDrum[0] = m_heldDrum[1] = 0;
    for (OPK_Voice& v : m_voices)
        v.last = v.previous = v.output = 0;
    for (OPK_Operator& op : m_ops) {
        op.phase = 0;
        op.egState = 5;
        op.attenuation = 511;
    }
    for (unsigned v = 0; v < 8; ++v)
        refreshVoice(v);
    for (OPK_Drum& d : m_drums) {
        d.playing = 0;
        d.output = 0;
        d.stash = 0;
        d.halfPending = 0;
        d.stepCounter = 0;
        d.data = nullptr;
        d.position = d.end = 0;
    }
}

// True only if nothing can sound before the next write. A modulator at rest below 511 is tolerated
// when its key is off and its release rate is 0, as it cannot move. A carrier that has faded after
// a note stops at 504 to 507, so it still counts as active.
bool OPK_Emu::silentUntilWritten() const
{
    for (const OPK_Voice& v : m_voices) {
        const OPK_Operator& c = m_ops[v.carrier];
        const OPK_Operator& m = m_ops[v.modulator];
        if (v.output != 0 || c.key || c.attenuation < 511)
            return false;
        if (m.attenuation < 511 && (m.key || m.releaseRate != 0))
            return false;
    }
    for (const OPK_Drum& d : m_drums)
        if (d.playing || d.halfPending || d.output != 0)
            return false;
    return m_heldDrum[0] == 0 && m_heldDrum[1] == 0;
}

// render uses these as indexes into its buffer array without a check, so the caller must supply
// both buffers.
void OPK_Emu::setOutputIndices(uint64_t first, uint64_t second)
{
    m_outputs[0] = first;
    m_outputs[1] = second;
}

void OPK_Emu::refreshVoice(unsigned v)
{
    const unsigned phase = (m_vibratoCounter >> 10) & 7;
    for (uint8_t slot : {m_voices[v].modulator, m_voices[v].carrier}) {
        m_ops[slot].updatePhaseStep(phase);
        m_ops[slot].updateRates();
    }
}

void OPK_Emu::keyVoice(unsigned v, bool on)
{
    for (uint8_t slot : {m_voices[v].modulator, m_voices[v].carrier}) {
        OPK_Operator& op = m_ops[slot];
        // Key-on enters state 1, which fades out the old note; stepOperator starts the attack once
        // the carrier is quiet. Repeating key-on while the key is held does nothing. Key-off only
        // clears the flag, and stepEnvelope then switches to release.
        if (on && !op.key) {
            op.egState = 1;
            op.key = 1;
        } else if (!on) {
            op.key = 0;
        }
    }
}

void OPK_Emu::keyDrums(uint8_t keys)
{
    for (unsigned k = 0; k < 4; ++k) {
        OPK_Drum& d = m_drums[k];
        const uint8_t now = (keys >> k) & 1;
        // Only a rising key bit starts a drum; clearing it lets the sample play to its end. The
        // sample number is read at this moment, so changing it later affects the next hit.
        if (now && !d.previousKey) {
            const std::vector<int16_t>& list = g_drumSamples[d.sampleNumber & 7];
            if (!list.empty()) {
                d.data = list.data();
                d.position = 0;
                d.end = list.size();
                d.playing = 1;
                d.stepCounter = 0;
                d.stash = 0;
                d.halfPending = 0;
            } else {
                d.playing = 0;
                d.output = 0;
            }
        }
        d.previousKey = now;
    }
}

void OPK_Emu::writeRegister(uint16_t reg, uint8_t value, uint32_t)
{
    // Stored before the range check, so registers above 0x8F reach the shadow copy and nothing
    // else.
    m_shadow[reg & 255] = value;
    if (reg > 0x8F)
        return;
    const unsigned s = reg & 15;
    OPK_Operator& op = m_ops[s];
    const unsigned v = voiceOfSlot(s);
    // With link set, a frequency write to either slot of a voice sets both operators, otherwise
    // only the addressed one.
    auto forFrequency = [&](auto&& apply) {
        if (m_voices[v].link) {
            apply(m_ops[m_voices[v].modulator]);
            apply(m_ops[m_voices[v].carrier]);
        } else {
            apply(op);
        }
    };
    switch (reg & 0xF0) {
    case 0x00:
        if (reg == 0x01)
            m_drumRouting = value;
        break;
    case 0x10:
        // Only the carrier's register keys the voice; bit 7 in a modulator's register is just
        // stored.
        if (isCarrierSlot(s))
            keyVoice(v, (value & 0x80) != 0);
        op.keyBit = (value >> 7) & 1;
        op.vibrato = (value >> 6) & 1;
        op.halfWave = (value >> 5) & 1;
        op.ksr = (value >> 4) & 1;
        op.multiple = value & 15;
        refreshVoice(v);
        break;
    case 0x20:
        op.totalLevel = value;
        break;
    case 0x30:
        op.attack = value >> 4;
        op.decay = value & 15;
        op.updateRates();
        break;
    case 0x40:
        op.sustain = value >> 4;
        // Nibble 14 gives 224, but 15 jumps to 496, close to silence.
        op.sustainLevel = op.sustain == 15 ? 496 : static_cast<uint16_t>(op.sustain * 16);
        op.release = value & 15;
        op.updateRates();
        break;
    case 0x50:
        // Block and fnum are only stored here. The phase step follows at the voice's next 0x10
        // write or at the next vibrato phase change. Value 0x91 sets block 4 and fnum 0x110; 0xA0
        // to the 0x60 register then makes it 0x11A.
        forFrequency([value](OPK_Operator& o) {
            o.block = value >> 5;
            o.keyCode = static_cast<uint8_t>(o.block * 2);
            o.fnum = static_cast<uint16_t>((o.fnum & 0x0F) | ((value & 0x1F) << 4));
        });
        break;
    case 0x60:
        forFrequency([value](OPK_Operator& o) { o.fnum = static_cast<uint16_t>((o.fnum & 0x1F0) | (value >> 4)); });
        break;
    case 0x70:
        if (s < 8) {
            OPK_Voice& voice = m_voices[s];
            voice.feedback = value & 7;
            voice.routing = static_cast<uint8_t>(((value >> 5) & 1) | (((value >> 6) & 1) << 1));
            voice.link = (value >> 7) & 1;
        }
        break;
    case 0x80:
        if (s < 4) {
            OPK_Drum& d = m_drums[s];
            d.halfSpeed = (value >> 7) & 1;
            d.sampleNumber = (value >> 4) & 7;
            d.attenuation = value & 15;
        } else if (s == 4) {
            keyDrums(value);
        }
        break;
    default:
        break;
    }
}

void OPK_Emu::setParam(uint64_t index, float value)
{
    const bool on = value > 0.0f;
    if (index < 8)
        m_muteFlags[index] = on;
    else if (index >= 16 && index < 24)
        m_soloFlags[index - 16] = on;
    else
        return;
    applyMutes();
}

// Any solo overrides all mute flags. Drums are not affected, and a muted voice keeps running, so
// it returns in step when unmuted.
void OPK_Emu::applyMutes()
{
    const bool anySolo = std::any_of(std::begin(m_soloFlags), std::end(m_soloFlags), [](uint8_t f) { return f; });
    for (unsigned v = 0; v < 8; ++v)
        m_voices[v].muted = anySolo ? !m_soloFlags[v] : m_muteFlags[v];
}

// Fills 11 bytes from the shadow registers, modulator before carrier in each pair. The 0x5F mask
// drops the key bit and the half-wave bit; the latter goes to bytes 8 and 9. Feedback 5 is
// returned as 10.
int OPK_Emu::readChannelVoice(uint32_t channel, uint8_t* image) const
{
    if (channel > 7 || !image)
        return 0;
    const unsigned m = modulatorSlotOf(channel);
    const unsigned c = m + 2;
    image[0] = m_shadow[0x10 + m] & 0x5F;
    image[1] = m_shadow[0x10 + c] & 0x5F;
    image[2] = static_cast<uint8_t>(m_shadow[0x20 + m] >> 2);
    image[3] = static_cast<uint8_t>(m_shadow[0x20 + c] >> 2);
    image[4] = m_shadow[0x30 + m];
    image[5] = m_shadow[0x30 + c];
    image[6] = m_shadow[0x40 + m];
    image[7] = m_shadow[0x40 + c];
    image[8] = (m_shadow[0x10 + m] >> 5) & 1;
    image[9] = (m_shadow[0x10 + c] >> 5) & 1;
    image[10] = static_cast<uint8_t>((m_shadow[0x70 + channel] * 2) & 0x0E);
    return 1;
}

void OPK_Emu::stepEnvelope(OPK_Operator& op) const
{
    const uint32_t t = m_envelopeClock & 0xFFFF;
    // Attenuation counts up towards silence: attack lowers it to 0, the other states raise it.
    int32_t a = std::min(op.attenuation, 511);
    int rate = 0;
    bool attack = false;
    if (!op.key) {
        op.egState = 5;
        rate = op.releaseRate;
    } else {
        switch (op.egState) {
        case 2:
            if (a == 0)
                op.egState = 3;
            else {
                rate = op.attackRate;
                attack = true;
            }
            break;
        case 3:
            if (a >= op.sustainLevel)
                op.egState = 5;
            else
                rate = op.decayRate;
            break;
        case 1:
            rate = std::min(60, 48 + op.rateOffset);
            break;
        default:
            rate = op.releaseRate;
            break;
        }
    }
    if (rate > 0) {
        if (rate < 52) {
            const unsigned shift = static_cast<unsigned>(rate) >> 2;
            // Slower rates step on fewer clocks. Rate 40 gives shift 10 and mask 3, so it looks at
            // every fourth clock, and its pattern then acts on every second of those.
            if ((t & (0xFFFu >> shift)) == 0) {
                const unsigned column = (t >> (12 - shift)) & 7;
                const uint8_t flag = rate < 48 ? kStepA[rate & 3][column] : kStepB[rate & 3][column];
                if (flag) {
                    // The step shrinks with a and never exceeds it, so the attack lands exactly on
                    // 0, the value state 2 waits for.
                    if (attack)
                        a -= (a >> 3) + 1;
                    else if (a <= kIncreaseLimit)
                        a = std::min(a + 1, 511);
                }
            }
        } else {
            const uint8_t flag = kStepC[rate & 3][t & 7];
            if (attack) {
                // Rate 60 has no branch here because stepOperator sets the attenuation to 0 when
                // such an attack begins.
                if (rate >= 56 && rate < 60)
                    a -= (flag ? a >> 1 : a >> 2) + 1;
                else if (rate < 56)
                    a -= (flag ? a >> 2 : a >> 3) + 1;
            } else if (a <= kIncreaseLimit) {
                const int32_t inc = rate >= 60 ? 4 : rate >= 56 ? (flag ? 4 : 2) : (flag ? 2 : 1);
                a = std::min(a + inc, 511);
            }
        }
    }
    op.attenuation = a;
}

void OPK_Emu::stepOperator(unsigned slot)
{
    OPK_Operator& op = m_ops[slot];
    OPK_Voice& voice = m_voices[voiceOfSlot(slot)];
    const bool carrier = isCarrierSlot(slot);
    // The carrier's fade decides when both operators restart. This threshold has to match
    // kIncreaseLimit: if increases stopped at or below 503, a keyed voice would never leave state
    // 1.
    if (carrier && op.egState == 1 && op.attenuation > 503) {
        for (uint8_t s : {voice.modulator, voice.carrier}) {
            OPK_Operator& o = m_ops[s];
            o.phase = 0;
            o.egState = 2;
            if (o.attackRate > 59)
                o.attenuation = 0;
        }
    }
    // The phase has 19 bits, of which the top 10 index the wave. Negative modulation wraps as
    // unsigned and the later mask with 1023 brings it back into the table.
    op.phase = (op.phase + op.phaseStep) & 0x7FFFF;
    uint32_t index = op.phase >> 9;
    if (carrier)
        index += static_cast<uint32_t>(voice.last);
    else if (voice.feedback > 0)
        index += static_cast<uint32_t>((voice.last + voice.previous) >> (9 - voice.feedback));

    int32_t out = 0;
    if (op.totalLevel != 255) {
        const uint16_t w = OPLX_waveTable[0][index & 1023];
        // Levels add up as logarithms: 32 units of attenuation or total level become 256, one more
        // right shift and so half the amplitude. From attenuation 504 on the shift is at least 15
        // and the output is 0, which makes the resting range silent.
        const uint32_t x = std::min<uint32_t>(static_cast<uint32_t>(std::min(op.attenuation, 511) + op.totalLevel) * 8, 4088) +
                           (w & 0x7FFFu);
        const uint32_t shift = (x >> 8) & 31;
        if (shift <= 14) {
            const int32_t m = (OPLX_expTable[x & 255] * 2 + 2048) >> shift;
            // Negative values are ones' complement, so a magnitude of 0 gives -1; half-wave mode
            // flattens the whole negative half to that.
            if (w & 0x8000)
                out = op.halfWave ? -1 : -m - 1;
            else
                out = m;
        }
    }
    // Runs after the output is computed, so a sample uses the attenuation left by the previous
    // round.
    stepEnvelope(op);
    if (carrier) {
        voice.output = voice.muted ? 0 : out;
    } else {
        voice.previous = voice.last;
        voice.last = out;
    }
}

int OPK_Emu::render(int32_t** buffers, uint64_t frames)
{
    if (!m_initialized || frames == 0 || !buffers)
        return 0;
    int32_t* first = buffers[m_outputs[0]];
    int32_t* second = buffers[m_outputs[1]];
    for (uint64_t i = 0; i < frames; ++i) {
        // The slot persists between calls, so a render may stop in the middle of a round and the
        // next one continues there.
        const unsigned s = m_slot;
        stepOperator(s);
        int32_t a = 0, b = 0;
        switch (s & 3) {
        case 0: {
            const unsigned k = s >> 2;
            const int32_t v = opkDac(m_drums[k].step());
            // The low nibble routes drums to the first output and the high nibble to the second:
            // 0x21 sends drum 0 to the first and drum 1 to the second. The result is held for the
            // next slot as well.
            a = (m_drumRouting >> k) & 1 ? v : 0;
            b = (m_drumRouting >> (k + 4)) & 1 ? v : 0;
            m_heldDrum[0] = a;
            m_heldDrum[1] = b;
            break;
        }
        case 1:
            a = m_heldDrum[0];
            b = m_heldDrum[1];
            break;
        default: {
            const OPK_Voice& voice = m_voices[voiceOfSlot(s)];
            const int32_t v = opkDac(voice.output);
            a = voice.routing & 1 ? v : 0;
            b = voice.routing & 2 ? v : 0;
            break;
        }
        }
        first[i] += a;
        second[i] += b;
        if (s == 15) {
            m_slot = 0;
            const uint32_t t = m_envelopeClock;
            // The clock never returns to 0; after 0x1FFFF it continues at 2.
            m_envelopeClock = t == 0 ? 3 : t >= 0x1FFFF ? 2 : t + 1;
            const uint16_t old = m_vibratoCounter;
            m_vibratoCounter = static_cast<uint16_t>(old + 1);
            // True every 1024 rounds, when bits 10 to 12 change. The refresh also applies
            // frequency writes still waiting for their phase step.
            if (((old ^ m_vibratoCounter) & 0x1C00) != 0) {
                const unsigned phase = (m_vibratoCounter >> 10) & 7;
                for (OPK_Operator& o : m_ops) {
                    o.updatePhaseStep(phase);
                    o.updateRates();
                }
            }
        } else {
            m_slot = s + 1;
        }
    }
    return 0;
}
