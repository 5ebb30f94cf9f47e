/*
 * Turns register writes into sound for an AY-style chip and for a variant with an expanded mode.
 * Register writes change generator periods, shapes, volumes and mixer bits at once, while sound is
 * made later, chunk by chunk, when a render call arrives. In a chunk the noise and envelope
 * buffers are filled first, then each channel's tone, and an unmuted channel is gated, scaled and
 * added to the output. Generators keep their counters between chunks, so splitting a render does
 * not break the waveform. Initialize must succeed before generators exist and before rendering has
 * any effect.
 */
#include "ay/AYEmu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

const int32_t AY_volumeTable16[16] = {0, 2, 4, 6, 8, 14, 20, 30, 42, 62, 86, 126, 176, 254, 354, 510};
const int32_t AY_volumeTable32[32] = {0,  2,  4,  4,  4,  6,   6,   8,   10,  12,  14,  16,  18,  22,  26,  32,
                                      38, 46, 54, 64, 76, 90, 108, 128, 152, 180, 214, 256, 304, 360, 428, 510};

namespace {

// Number of separate outputs, and also the upper bound for the mono routing index.
constexpr uint64_t kOutputs = 3;

// Truncates an option value; NaN, infinities and values beyond int32 do nothing.
bool optionToInt(float value, int32_t& out)
{
    // The range test comes before the cast because converting a float outside the int32 range is
    // undefined in C++.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0f)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Generators

void ChipLFSR::setPeriod(uint32_t p)
{
    p = std::clamp(p, minPeriod, maxPeriod);
    reload = static_cast<uint64_t>(p) * multiplier;
    // run() looks for exact equality after incrementing, so a counter left at or above a shortened
    // reload would step past it and the shifts would stop.
    if (counter >= reload)
        counter = 0;
}

void ChipLFSR::run(uint64_t n)
{
    int32_t* o = out.get();
    uint64_t c = counter;
    int32_t b = bit;
    uint32_t s = state;
    // Keeps the loop inside the 32-entry taps array whatever tapCount holds.
    const uint32_t tc = std::min<uint32_t>(tapCount, 32);
    for (uint64_t i = 0; i < n; ++i) {
        o[i] = b * amplitude;
        if (++c == reload) {
            uint32_t feedback = 0;
            // A tap counts once if any bit of its mask is set; it is not the parity of the masked
            // bits.
            for (uint32_t t = 0; t < tc; ++t)
                feedback ^= (s & static_cast<uint32_t>(taps[t])) != 0 ? 1u : 0u;
            b = static_cast<int32_t>(s & 1);
            s >>= 1;
            // The feedback goes in after the shift. With state 0x10000 and taps 1 and 4, the first
            // 16 shifts output 0 and the 17th outputs the starting 1.
            if (feedback)
                s |= feedbackValue;
            c = 0;
        }
    }
    counter = c;
    bit = b;
    state = s;
}

void AY_Tone::setPeriod(uint16_t p)
{
    // The raw value is kept, even 0, because the expanded mode reads it back to replace one byte
    // at a time; only the reload treats 0 as 1.
    period = p;
    reload = static_cast<uint64_t>(p ? p : 1) * multiplier;
    if (counter >= reload)
        counter = 0;
}

void AY_Tone::run(uint64_t n)
{
    int32_t* g = gate.get();
    uint64_t c = counter;
    int32_t s = state;
    for (uint64_t i = 0; i < n; ++i) {
        g[i] = s;
        if (c + 1 == reload) {
            s ^= 1;
            c = 0;
        } else {
            ++c;
        }
    }
    counter = c;
    state = s;
}

void AY_Tone::runDuty(uint64_t n)
{
    int32_t* g = gate.get();
    // Here the counter spans the whole cycle, not half of it as in run(). With reload 16 the cycle
    // is 32 frames; duty 2 toggles after 4 frames and again at 32, so the state is back where it
    // began.
    const uint64_t b = 2 * reload;
    if (b == 0) {  // never toggles
        std::fill(g, g + n, state);
        return;
    }
    uint64_t t;
    switch (duty) {
    case 0: t = b / 32; break;
    case 1: t = b / 16; break;
    case 2: t = b / 8; break;
    case 3: t = b / 4; break;
    case 4: t = b / 2; break;
    case 5: t = b - b / 4; break;
    case 6: t = b - b / 8; break;
    case 7: t = b - b / 16; break;
    // Takes duty 8 and also larger values, since the register byte is stored unmasked.
    default: t = b - b / 32; break;
    }
    // For cycles under 32 frames b / 32 is 0, so duty 8 gives t == b. Both toggles would then hit
    // the same frame and cancel, leaving a constant gate.
    if (t == b)
        t = b - 1;
    // The counter is at least 1 when compared, so t == 0 would never match and the cycle would
    // toggle once instead of twice. With b = 2, duty 0 becomes t = 1.
    if (t == 0)
        t = 1;
    uint64_t c = counter;
    int32_t s = state;
    for (uint64_t i = 0; i < n; ++i) {
        g[i] = s;
        ++c;
        if (c == t)
            s ^= 1;
        if (c >= b) {  // >=: a counter left beyond the cycle by a mode switch restarts
            s ^= 1;
            c = 0;
        }
    }
    counter = c;
    state = s;
}

void AY_Env::setPeriod(uint16_t p)
{
    periodRegister = p;
    period = p;
    // Period 10 at clock multiplier 1 gives 20 frames per step with 16 steps or 10 with 32 steps,
    // so a full ramp lasts 320 frames either way.
    reload = period * stepMultiplier * clockMultiplier;
    if (counter >= reload)
        counter = 0;
}

void AY_Env::writeShape(uint8_t v)
{
    shape = v & 15u;
    // period and reload stay, so the envelope restarts at its old speed. The next byte write
    // starts from zero: after period 0x1234, a shape write and then low byte 0x10 give period
    // 0x0010, not 0x1210.
    periodRegister = 0;
    counter = 0;
    step = 0;
    direction = true;
    held = false;
}

int32_t AY_Env::level() const
{
    // While not held, step stays below steps, which keeps both table indices below in range.
    const uint64_t last = steps - 1;
    if (held)
        return (shape == 11 || shape == 13) ? table[last] : 0;
    const int32_t falling = table[last - step];
    const int32_t rising = table[step];
    switch (shape) {
    case 4: case 5: case 6: case 7: case 12: case 13: case 15:
        return rising;
    // direction starts true, so shape 10 falls first and then rises, while shape 14 rises first.
    case 10:
        return direction ? falling : rising;
    case 14:
        return direction ? rising : falling;
    default:  // 0-3, 8, 9, 11
        return falling;
    }
}

void AY_Env::advance()
{
    if (++step < steps)
        return;
    switch (shape) {
    case 8: case 12:
        step = 0;
        break;
    case 10: case 14:
        step = 0;
        direction = !direction;
        break;
    default:  // one-shot shapes: held at 0, or at the top for 11 and 13
        held = true;
        // Brings step back inside the table after the increment above passed its end.
        step = steps - 1;
        break;
    }
}

void AY_Env::run(uint64_t n)
{
    // A style set from outside takes effect here, at the next render. Setting it and restoring it
    // before then leaves the envelope undisturbed.
    if (style != previousStyle) {
        // Other style numbers keep the current table and position, but are still remembered as the
        // previous style.
        if (style == 0 || (style >= 1 && style <= 3)) {
            steps = style == 0 ? 16 : 32;
            table = style == 0 ? AY_volumeTable16 : AY_volumeTable32;
            stepMultiplier = style == 0 ? 2 : 1;
            // The reload depends on the step multiplier, so it is rebuilt from the kept period;
            // this also picks up a changed clock multiplier.
            reload = period * clockMultiplier * stepMultiplier;
            periodRegister = 0;
            counter = 0;
            step = 0;
            direction = true;
            held = false;
        }
        previousStyle = style;
    }
    int32_t* o = out.get();
    int32_t current = level();
    for (uint64_t i = 0; i < n; ++i) {
        o[i] = current;
        // A held envelope no longer counts; a shape write or an accepted style change releases it.
        if (held)
            continue;
        if (++counter == reload) {
            counter = 0;
            advance();
            current = level();
        }
    }
}

// ---------------------------------------------------------------------------
// AYEmu

AYEmu::AYEmu(uint64_t clockMultiplier, bool mono, uint64_t monoIndex)
    : m_clockMultiplier(clockMultiplier), m_mono(mono), m_monoIndex(monoIndex)
{
    m_info.inputCount = 0;
    m_info.outputCount = static_cast<int64_t>(kOutputs);
    m_info.clockDivider = 8;
    m_info.clocks = {894886.0, 1000000.0, 1500000.0, 1789772.5, 2005311.75, 1250000.0};
    m_info.defaultClockIndex = 4;
    std::snprintf(m_info.chipName, sizeof m_info.chipName, "AY8910");
    std::snprintf(m_info.shortName, sizeof m_info.shortName, "AY");
    m_info.outputGains[0] = m_info.outputGains[1] = m_info.outputGains[2] = 1.0f / 1024.0f;
    m_info.outputGains[3] = 1.0f / 256.0f;
    ParameterInfo env("env type", ParameterInfo::TypeList, 0, 0, 0.0f, 1.0f, 0.0f);
    env.setValueList("AY (16 steps)|YM (32 steps)");
    m_info.options.push_back(env);
    for (int i = 0; i < 15; ++i)  // placeholders keep the option positions of the other chips
        m_info.options.emplace_back(nullptr, ParameterInfo::TypeFloat, 0, 0, 0.0f, 1.0f, 0.0f);
    // Default routing. The constructor's mono choice is applied in initialize, and if its index is
    // out of range these values remain.
    for (unsigned c = 0; c < 3; ++c)
        m_channels[c].output = c;
}

AYEmu::~AYEmu() = default;

int AYEmu::initialize(uint64_t maxFrames, const char*, uint32_t)
{
    // Cleared first so that an exception below leaves rendering disabled. New objects are built in
    // locals, so the old generators are replaced only after every allocation has succeeded.
    m_chunk = 0;
    const uint64_t frames = chipChunkFrames(maxFrames);
    auto env = std::make_unique<AY_Env>(frames);
    std::unique_ptr<AY_Tone> tones[3];
    // New tones have reload 0 and hold their state until a period is written; the kept register
    // file is not replayed into them.
    for (auto& t : tones)
        t = std::make_unique<AY_Tone>(frames);
    auto noise = std::make_unique<ChipLFSR>();
    noise->allocate(frames);
    FrameBuffer scratch = makeFrameBuffer(frames);
    FrameBuffer ones = makeFrameBuffer(frames);

    env->clockMultiplier = m_clockMultiplier;
    for (auto& t : tones)
        t->multiplier = m_clockMultiplier;
    // The state must not be zero: with no bit set the feedback stays 0 and the register could
    // never leave zero.
    noise->state = 0x10000;
    noise->feedbackValue = 0x10000;
    noise->taps[0] = 1;
    noise->taps[1] = 4;
    noise->tapCount = 2;
    noise->minPeriod = 1;
    noise->maxPeriod = 31;
    // Amplitude 1 makes the noise buffer a 0/1 gate, which channelGate hands out directly.
    noise->amplitude = 1;
    noise->multiplier = m_clockMultiplier;
    // Gate for channels with tone and noise both off: the volume or envelope then passes through
    // as a steady level.
    std::fill(ones.get(), ones.get() + frames, 1);

    m_env = std::move(env);
    for (unsigned c = 0; c < 3; ++c)
        m_tones[c] = std::move(tones[c]);
    m_noise = std::move(noise);
    m_scratch = std::move(scratch);
    m_ones = std::move(ones);
    setOutputRouting(m_mono, m_monoIndex);
    // Set last, because a non-zero chunk size is what lets render run.
    m_chunk = frames;
    return 1;
}

void AYEmu::setOutputRouting(bool mono, uint64_t index)
{
    // The index later selects a caller's buffer in mix, so a bad one is refused and the previous
    // routing stays.
    if (mono && index >= kOutputs)
        return;
    m_mono = mono;
    m_monoIndex = index;
    for (unsigned c = 0; c < 3; ++c)
        m_channels[c].output = mono ? index : c;
}

void AYEmu::setClockMultiplier(uint64_t m)
{
    // Also kept for the next initialize, which is where a new envelope receives it.
    m_clockMultiplier = m;
    if (m_noise)
        m_noise->multiplier = m;
    for (auto& t : m_tones)
        if (t)
            t->multiplier = m;
}

void AYEmu::writeRegister(uint16_t reg, uint8_t value, uint32_t)
{
    writeAY(reg, value);
}

void AYEmu::writeAY(uint16_t reg, uint8_t value)
{
    // Stored even before initialize, so the value can be read back although no generator or
    // channel reacts yet.
    m_registers[reg & 15] = value;
    if (reg > 13 || !m_env)  // generators exist only after initialize
        return;
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
        const unsigned c = reg >> 1;
        // Both bytes come from the register file, so either write rebuilds the full period. Low
        // 0xFE and high 0x01 give 510, a cycle of 1020 frames at multiplier 1.
        const uint16_t period = static_cast<uint16_t>(m_registers[2 * c] | ((m_registers[2 * c + 1] & 15) << 8));
        m_tones[c]->setPeriod(period);
        break;
    }
    case 6:
        m_noise->setPeriod(value & 31u);
        break;
    case 7:
        // Value 0x38 sets the three noise-off bits, so each channel gets mixMode 2 and sounds its
        // tone alone.
        for (unsigned c = 0; c < 3; ++c)
            m_channels[c].mixMode = static_cast<uint8_t>(((value >> c) & 1) | (((value >> (c + 3)) & 1) << 1));
        break;
    case 8: case 9: case 10:
        m_channels[reg - 8].volume = value & 31;
        break;
    case 11:
        m_env->writePeriodLow(value);
        break;
    case 12:
        m_env->writePeriodHigh(value);
        break;
    case 13:
        m_env->writeShape(value);
        break;
    default:
        break;
    }
}

void AYEmu::setParam(uint64_t index, float value)
{
    if (index < 3) {
        m_channels[index].muted = value > 0.0f;
    } else if (index == 3) {
        int32_t style = 0;
        if (!optionToInt(value, style))
            return;
        // Kept twice: here for fixed volumes and in the envelope for its table.
        m_volumeStyle = style;
        if (m_env)
            m_env->style = style;
    }
}

const int32_t* AYEmu::channelGate(unsigned c, uint64_t n)
{
    switch (m_channels[c].mixMode) {
    case 0: {
        const int32_t* tone = m_tones[c]->gate.get();
        const int32_t* noise = m_noise->out.get();
        // The scratch buffer is shared by the channels, so the result must be mixed before the
        // next call overwrites it.
        int32_t* g = m_scratch.get();
        for (uint64_t i = 0; i < n; ++i)
            g[i] = tone[i] & (noise[i] != 0 ? 1 : 0);
        return g;
    }
    case 1: return m_noise->out.get();
    case 2: return m_tones[c]->gate.get();
    default: return m_ones.get();
    }
}

void AYEmu::mix(const Sink& sink, unsigned c, const int32_t* gate, const int32_t* env, int32_t fixed, uint64_t n)
{
    // Both branches add to what the buffer holds, which lets channels share an output. A null env
    // selects the fixed level, and level 0 is skipped because it would add nothing.
    if (sink.mono16) {
        int16_t* d = sink.mono16 + sink.offset;
        if (env) {
            for (uint64_t i = 0; i < n; ++i)
                d[i] = static_cast<int16_t>(d[i] + gate[i] * env[i]);
        } else if (fixed != 0) {
            for (uint64_t i = 0; i < n; ++i)
                d[i] = static_cast<int16_t>(d[i] + fixed * gate[i]);
        }
        return;
    }
    int32_t* d = sink.buffers[m_channels[c].output] + sink.offset;
    if (env) {
        for (uint64_t i = 0; i < n; ++i)
            d[i] += gate[i] * env[i];
    } else if (fixed != 0) {
        for (uint64_t i = 0; i < n; ++i)
            d[i] += fixed * gate[i];
    }
}

void AYEmu::renderChunk(const Sink& sink, uint64_t n)
{
    // Noise and envelope run once per chunk, before the channels that share them, and run even
    // when unused so that their phase keeps moving.
    m_noise->run(n);
    m_env->run(n);
    for (unsigned c = 0; c < 3; ++c) {
        m_tones[c]->run(n);  // muted channels keep their phase
        const Channel& ch = m_channels[c];
        if (ch.muted)
            continue;
        const int32_t* gate = channelGate(c, n);
        if (ch.volume & 0x10) {
            mix(sink, c, gate, m_env->out.get(), 0, n);
        } else {
            const unsigned v = ch.volume & 15u;
            const int32_t fixed = m_volumeStyle == 0 ? AY_volumeTable16[v] : AY_volumeTable32[2 * v];
            mix(sink, c, gate, nullptr, fixed, n);
        }
    }
}

void AYEmu::renderFrames(const Sink& sink, uint64_t frames)
{
    Sink s = sink;
    while (frames > 0) {
        // With chunk size 1000, 2500 frames render as 1000, 1000 and 500. A chunk size of 0 would
        // never finish, so the callers return early in that case.
        const uint64_t n = std::min(frames, m_chunk);
        renderChunk(s, n);
        s.offset += n;
        frames -= n;
    }
}

int AYEmu::render(int32_t** buffers, uint64_t frames)
{
    if (m_chunk == 0 || frames == 0 || !buffers)
        return 0;
    // The buffers are not cleared here; samples already in them are added to.
    Sink sink;
    sink.buffers = buffers;
    renderFrames(sink, frames);
    return 0;
}

void AYEmu::renderInt16(int16_t* out, int16_t*, uint64_t frames)
{
    if (m_chunk == 0 || frames == 0 || !out)
        return;
    // Needed because mix accumulates into the buffer.
    std::fill(out, out + frames, int16_t {0});
    Sink sink;
    sink.mono16 = out;
    renderFrames(sink, frames);
}

// ---------------------------------------------------------------------------
// AY8930Emu

AY8930Emu::AY8930Emu(uint64_t clockMultiplier, bool mono, uint64_t monoIndex)
    : AYEmu(clockMultiplier, mono, monoIndex)
{
    m_info.clockDivider = 4;
    // Outside expanded mode, makes the inherited renderer take fixed volumes from the 32-entry
    // table.
    m_volumeStyle = 3;
}

AY8930Emu::~AY8930Emu() = default;

int AY8930Emu::initialize(uint64_t maxFrames, const char* folder, uint32_t value)
{
    m_chunk = 0;
    const uint64_t frames = chipChunkFrames(maxFrames);
    // Allocated before the base call, which enables rendering at its end; what follows that call
    // only assigns and moves.
    std::unique_ptr<AY_Env> extra[2] = {std::make_unique<AY_Env>(frames), std::make_unique<AY_Env>(frames)};
    auto noise = std::make_unique<AY8930Noise>();
    noise->allocate(frames);
    AYEmu::initialize(maxFrames, folder, value);

    noise->state = 0x10000;
    noise->feedbackValue = 0x10000;
    noise->taps[0] = 1;
    noise->taps[1] = 4;
    noise->tapCount = 2;
    noise->minPeriod = 1;
    noise->maxPeriod = 31;
    noise->amplitude = 1;
    noise->multiplier = 1;
    // Replaces the plain generator made by the base class. writeExpanded casts m_noise to
    // AY8930Noise, so this type must be in place.
    m_noise = std::move(noise);
    m_extraEnv[0] = std::move(extra[0]);
    m_extraEnv[1] = std::move(extra[1]);
    m_expanded = false;
    for (unsigned c = 0; c < 3; ++c) {
        envelope(c)->style = 0;
        envelope(c)->clockMultiplier = 2;
        m_tones[c]->multiplier = 2;
    }
    return 1;
}

void AY8930Emu::setExpandedMode(uint8_t r13)
{
    // 0xA5 and 0xB5 both select expanded mode, since bit 4 is left out of the test; 0x0E does not.
    m_expanded = (r13 & 0xE0) == 0xA0;
    if (!m_env)
        return;
    for (unsigned c = 0; c < 3; ++c) {
        envelope(c)->style = m_expanded ? 3 : 0;
        envelope(c)->clockMultiplier = 2;
        // Changes the multiplier but not the reload, so a tone keeps its pitch until its next
        // period write.
        m_tones[c]->multiplier = m_expanded ? 1 : 2;
    }
}

void AY8930Emu::writeRegister(uint16_t reg, uint8_t value, uint32_t)
{
    // True when the mode bits differ from the stored ones. Going from 0xA0 to 0xB0 changes just
    // the bank bit, so it falls through to the expanded path.
    if (reg == 13 && ((value ^ m_registers[13]) & 0xE0) != 0) {
        setExpandedMode(value);
        if (m_expanded) {
            m_registers[13] = value;
            if (m_env)
                m_env->writeShape(value);
            return;
        }
        writeAY(reg, value);
        return;
    }
    if (!m_expanded) {
        writeAY(reg, value);
        return;
    }
    // In expanded mode this is the one register still copied to the register file, as its bit 4
    // picks the bank for later writes.
    if (reg == 13)
        m_registers[13] = value;
    if (m_env)
        writeExpanded(reg, value);
}

void AY8930Emu::writeExpanded(uint16_t reg, uint8_t value)
{
    // Handled before the bank test, so it works in both banks. Switching banks therefore also
    // restarts envelope A, with the low four bits as its shape.
    if (reg == 13) {
        m_env->writeShape(value);
        return;
    }
    if (m_registers[13] & 0x10) {  // bank B
        switch (reg) {
        case 0: m_extraEnv[0]->writePeriodLow(value); break;
        case 1: m_extraEnv[0]->writePeriodHigh(value); break;
        case 2: m_extraEnv[1]->writePeriodLow(value); break;
        case 3: m_extraEnv[1]->writePeriodHigh(value); break;
        case 4: m_extraEnv[0]->writeShape(value); break;
        case 5: m_extraEnv[1]->writeShape(value); break;
        case 6: case 7: case 8: m_tones[reg - 6]->duty = value; break;
        case 9: static_cast<AY8930Noise*>(m_noise.get())->andMask = value; break;
        case 10: static_cast<AY8930Noise*>(m_noise.get())->orMask = value; break;
        default: break;
        }
        return;
    }
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
        const unsigned c = reg >> 1;
        // Taken from the tone, because expanded writes to registers 0-5 bypass the register file.
        // Period 0x0123 with 0x45 written to the high byte becomes 0x4523.
        uint16_t period = m_tones[c]->period;
        period = (reg & 1) ? static_cast<uint16_t>((period & 0x00FF) | (value << 8))
                           : static_cast<uint16_t>((period & 0xFF00) | value);
        m_tones[c]->setPeriod(period);
        break;
    }
    case 6:
        // The value is clamped rather than masked: 40 plays as 31 here, but as 8 through writeAY.
        m_noise->setPeriod(value);
        break;
    case 7:
        for (unsigned c = 0; c < 3; ++c)
            m_channels[c].mixMode = static_cast<uint8_t>(((value >> c) & 1) | (((value >> (c + 3)) & 1) << 1));
        break;
    case 8: case 9: case 10:
        m_channels[reg - 8].volume = value & 63;
        break;
    case 11:
        m_env->writePeriodLow(value);
        break;
    case 12:
        m_env->writePeriodHigh(value);
        break;
    default:
        break;
    }
}

void AY8930Emu::renderChunk(const Sink& sink, uint64_t n)
{
    if (!m_expanded) {
        AYEmu::renderChunk(sink, n);
        return;
    }
    m_noise->run(n);
    // The three envelopes must be filled before the mixing loop reads them. Outside expanded mode
    // the two extra ones are not advanced.
    for (unsigned c = 0; c < 3; ++c)
        envelope(c)->run(n);
    for (unsigned c = 0; c < 3; ++c) {
        m_tones[c]->runDuty(n);
        const Channel& ch = m_channels[c];
        if (ch.muted)
            continue;
        const int32_t* gate = channelGate(c, n);
        // The envelope flag is bit 5 here, not bit 4, which leaves five bits for the level: 16
        // adds 38 and 31 adds 510.
        if (ch.volume & 0x20)
            mix(sink, c, gate, envelope(c)->out.get(), 0, n);
        else
            mix(sink, c, gate, nullptr, AY_volumeTable32[ch.volume & 31u], n);
    }
}
