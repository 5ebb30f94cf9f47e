/*
 * Mixes the input to mono and feeds it through eighteen delay lines: seven echo taps, an
 * eight-stage diffuser with its feed line, and a two-line feedback loop. process takes events and
 * tempo first, then runs frame by frame; every 64 frames it calls update, which turns the
 * parameters into delay times, modulation and gain slopes and has updateHead steer the read heads
 * of each line. Within a frame all lines are read before any is written. Buffers are made in the
 * constructor, grown by sizeLines and cleared by suspend.
 */
#include "Beatecho.h"

#include <InputGuard.h>
#include <SdkAlloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace rira {

using namespace tessiv::Vexa;

namespace {

constexpr float kDefaults[Beatecho::kParams] = {0.0f, 0.33333334f, 0.1f, 0.1f, 1.0f, 0.5f, 0.3f, 0.2f, 0.3f,
                                                0.8f, 0.2f,        0.8f, 0.15f, 0.0f, 0.0f, 0.2f, 0.0f};

constexpr float kRates[Beatecho::kLines] = {2.0f,       2.0f,      2.4357083f, 2.4357083f, 2.6771166f, 2.6771166f,
                                            2.510033f,  2.0853274f, 0.5879102f, 1.1349386f, 0.903504f,  0.7405763f,
                                            0.7381948f, 1.4226834f, 0.7977944f, 0.6884097f, 1.0f,       1.0f};
constexpr float kDepths[Beatecho::kLines] = {5.0f,  5.0f,   -4.954f, -4.954f, 4.3f,  4.3f,  -4.28f, -5.53f, 9.44f,
                                             -11.35f, 10.37f, -10.65f, 6.74f,  5.98f, 4.654f, 0.0f,  0.0f,   0.0f};
// Spread of the eight diffuser stages (lines 7 to 14), as fractions of w.
constexpr float kSpread[8] = {0.2408064f, 0.1858764f, 0.1425856f, 0.1091155f,
                              0.0849108f, 0.0659743f, 0.0507111f, 0.0389886f};
// Scaled by p[15] in process; all stay below 1, which keeps the recursive stages stable.
constexpr float kDiffuserGain[8] = {0.95f, 0.9f, 0.7f, 0.5f, 0.4f, 0.2f, 0.1f, 0.05f};

constexpr double kTwo32 = 4294967296.0;
// 1 / (1.875 x 2^32): undoes the scaling targetCode applies to the coefficient.
constexpr float kCodeToCoefficient = 1.2417635e-10f;
constexpr float kThird = 0.33333334f;
constexpr int32_t kUpdateFrames = 64;
// Eight updates of 64 frames make a crossfade of 512 frames, about 11.6 ms at 44.1 kHz.
constexpr int32_t kFadeUpdates = 8;
// Whole part 1 and fraction 0.625, which decodes to 0.625 / 1.875 - 1/3 = 0: the all-pass in read
// then returns the sample two back unchanged.
constexpr uint64_t kPlainTwoSamples = (uint64_t(1) << 32) + uint64_t(0.625 * kTwo32);
// Above this the longest line would not fit a 32-bit index.
constexpr double kHighestRate = 2.0e8;
constexpr uint32_t kControllerStatus = 0xB0;
constexpr size_t kTempoOffset = 32;

// need must not exceed 2^31, or the shift overflows to 0 and the loop never ends. kHighestRate
// ensures it: 2.0e8 x 8.8 is about 1.76e9.
uint32_t nextPowerOfTwo(uint32_t need)
{
    uint32_t length = 2;
    while (length < need)
        length <<= 1;
    return length;
}

// Fixed-point read position for a delay of D samples; below 2 samples a plain
// 2-sample delay.
uint64_t targetCode(float delay)
{
    // Written as a negation so that NaN takes this branch too, as does a negative delay from deep
    // modulation.
    if (!(delay >= 2.0f))
        return kPlainTwoSamples;
    // Keeps d between 0.5 and 1.5, so c runs from -1/3 to 0.2 and the fraction below from 0 to 1.
    // Example: delay 100.25 gives whole 99, d 1.25, c 0.1111 and fraction 0.8333.
    const auto whole = static_cast<int64_t>(delay - 0.5f);
    const float d = delay - static_cast<float>(whole);
    const float c = (d - 1.0f) / (d + 1.0f);
    // A code of exactly 2^32 carries into the next whole sample, where it belongs.
    const auto fraction = static_cast<uint64_t>(std::llround((c + kThird) * 1.875 * kTwo32));
    return (static_cast<uint64_t>(whole) << 32) + fraction;
}

int64_t glideStep(uint64_t target, uint64_t current)
{
    // The unsigned difference read as signed gives the direction. One whole sample is 2^32 / 64 =
    // 67108864 per frame. The next update measures from the position really reached, so rounding
    // does not add up.
    const auto difference = static_cast<float>(static_cast<int64_t>(target - current));
    return std::llround(difference / static_cast<float>(kUpdateFrames));
}

// Broken input (non-finite or beyond the shared limit) must not ring through the taps.
float sanitised(float sample)
{
    return clampInput(sample);
}

} // namespace

// Blocks are given back through sdkFree, so a replacement must return memory that sdkFree accepts.
Beatecho::Allocator Beatecho::s_allocate = &sdkCalloc;

float Beatecho::defaultValue(int parameter)
{
    return parameter >= 0 && parameter < kParams ? kDefaults[parameter] : 0.0f;
}

Beatecho::Beatecho(PluginHostCallback* host) : EffectPlugin(host)
{
    m_inputCount = 2;
    m_outputCount = 2;
    m_thirdCount = 1;
    m_fourthCount = 0;
    m_capabilityFlags = 4;
    // Must precede the allocations: the cleanup below walks all lines and needs null, not garbage,
    // in those not yet made.
    std::memset(m_lines, 0, sizeof m_lines);
    std::memset(m_mods, 0, sizeof m_mods);
    std::memset(m_params, 0, sizeof m_params);
    std::memset(m_gain, 0, sizeof m_gain);
    std::memset(m_gainStep, 0, sizeof m_gainStep);
    for (Line& line : m_lines) {
        line.buffer = static_cast<float*>(s_allocate(256 * sizeof(float)));
        if (!line.buffer) {
            // The destructor does not run when a constructor throws, so the buffers made so far
            // are freed here.
            for (Line& made : m_lines)
                sdkFree(made.buffer);
            throw std::bad_alloc();
        }
        line.mask = 255;
        line.jump = true;
        // Only a placeholder: m_countdown starts at 0, so process runs update, and the jump,
        // before the first read.
        line.a.position = uint64_t(1) << 32;
        line.b.position = uint64_t(1) << 32;
    }
}

Beatecho::~Beatecho()
{
    for (int k = kLines - 1; k >= 0; --k)
        sdkFree(m_lines[k].buffer);
}

bool Beatecho::sizeLines(double rate)
{
    // The longest T is 2 s, so taps at T to 4T need 2, 4, 6 and 8 s; the extra tenth holds the
    // modulation, at most 10 ms on the echo lines. At 96 kHz the shortest need is 211203 samples,
    // rounded up to 262144.
    const auto need = [rate](float factor) {
        return static_cast<uint32_t>(static_cast<float>(rate) * factor + 3.0f);
    };
    const uint32_t l1 = need(2.2f), l2 = need(4.4f), l3 = need(6.6f), l4 = need(8.8f);
    uint32_t needs[kLines];
    for (int k = 0; k < kLines; ++k)
        needs[k] = l1;
    needs[2] = needs[3] = l2;
    needs[4] = needs[5] = needs[17] = l3;
    needs[6] = l4;

    // Every new buffer first, so a refusal leaves the lines as they were.
    float* grown[kLines] = {};
    for (int k = 0; k < kLines; ++k) {
        // Lines only grow; a lower rate keeps the larger buffers and their content.
        if (m_lines[k].mask + 1 >= needs[k])
            continue;
        grown[k] = static_cast<float*>(s_allocate(size_t(nextPowerOfTwo(needs[k])) * sizeof(float)));
        if (!grown[k]) {
            for (float* block : grown)
                sdkFree(block);
            return false;
        }
    }
    for (int k = 0; k < kLines; ++k) {
        if (!grown[k])
            continue;
        Line& line = m_lines[k];
        sdkFree(line.buffer);
        line.buffer = grown[k];
        line.mask = nextPowerOfTwo(needs[k]) - 1;
        line.write &= line.mask;
        line.jump = true;
        // Up to 63 frames can pass before update places the heads anew. Cleared states keep the
        // old signal from ringing on through the recursive term of read until then.
        line.a.state = line.b.state = 0.0f;
    }
    return true;
}

uint32_t Beatecho::init(const char*, const char*, int32_t)
{
    if (pluginHostVersion() < PLUGIN_INTERFACE_VERSION)
        return 9;
    // With the rounding to powers of two, this already covers rates up to about 119 kHz, for which
    // setProcessInfo then allocates nothing.
    if (!sizeLines(96000.0))
        return 0;
    std::memcpy(m_params, kDefaults, sizeof m_params);
    return 1;
}

// Silences the audio memory only: parameters, gains, tempo and modulation phases carry on, and the
// next update jumps the heads instead of fading from emptied lines.
void Beatecho::suspend(void*)
{
    for (Line& line : m_lines) {
        std::memset(line.buffer, 0, size_t(line.mask + 1) * sizeof(float));
        line.jump = true;
        line.a.state = line.b.state = 0.0f;
    }
}

void Beatecho::setProcessInfo(const PluginProcessInfo* info)
{
    EffectPlugin::setProcessInfo(info);
    if (!info)
        return;
    double rate;
    std::memcpy(&rate, info, sizeof rate);
    // A rate the lines cannot be sized for keeps the previous one.
    if (!std::isfinite(rate) || rate <= 0.0 || rate > kHighestRate || rate == m_rate)
        return;
    // The rate is stored only once the lines fit it, because update turns seconds into samples
    // with m_rate and the heads would otherwise reach beyond a buffer.
    if (sizeLines(rate))
        m_rate = rate;
}

// Reports the defaults, not the current values; the block must have room for kParams events.
void Beatecho::getParameterValues(PluginEventBlock* block)
{
    for (int i = 0; i < kParams; ++i) {
        block->events[i] = PluginEvent{};
        block->events[i].type = kControllerStatus;
        block->events[i].number = i;
        block->events[i].value = kDefaults[i];
    }
    block->count = kParams;
}

void Beatecho::update()
{
    const float* p = m_params;
    const auto sr = static_cast<float>(m_rate);

    const float cube = p[0] * p[0] * p[0];
    // p[1] is a fraction of a beat, p[0] adds up to 2 s on a cubic curve. Example at 120 BPM: p[1]
    // = 1/3 gives 0.1667 s, and p[0] = 0.5 adds 2 x 0.125 = 0.25 s.
    double t = p[1] * 60.0 / m_tempo + 2.0 * cube;
    t = std::clamp(t, 0.0005, 2.0);
    // A new time is a leap, so the lines crossfade to it; gliding there would sweep the pitch.
    // Modulation alone leaves retarget unset and glides. The diffuser lines are included because w
    // scales with T.
    if (t != m_lastTime)
        for (Line& line : m_lines)
            line.retarget = true;
    m_lastTime = t;
    const auto T = static_cast<float>(t);
    m_lines[0].time = m_lines[1].time = T;
    m_lines[2].time = m_lines[3].time = 2.0f * T;
    m_lines[4].time = m_lines[5].time = 3.0f * T;
    m_lines[6].time = 4.0f * T;
    m_lines[16].time = T;
    m_lines[17].time = 3.0f * T;

    if (p[15] != m_lastDiffusion)
        for (int k = 7; k <= 15; ++k)
            m_lines[k].retarget = true;
    m_lastDiffusion = p[15];
    const float w = (0.9f * p[15] + 0.1f) * T;
    for (int k = 7; k <= 14; ++k)
        m_lines[k].time = w * kSpread[k - 7];
    // Shorter than T to leave room for the delay of the eight stages that follow. Example: T = 0.5
    // s and p[15] = 0.2 give w = 0.14 s and 0.5 - 0.8 x 0.14 = 0.388 s.
    m_lines[15].time = T - (1.8f - p[15]) * 0.5f * w;

    const float rateScale = p[2] * p[2] * 0.5f / sr * static_cast<float>(kTwo32);
    for (int k = 0; k < kLines; ++k) {
        Modulator& mod = m_mods[k];
        // Wrapping, not saturating: a rate above the sample rate only aliases.
        mod.increment = static_cast<uint32_t>(static_cast<uint64_t>(std::llround(kRates[k] * rateScale)));
        mod.depth = kDepths[k] * 0.002f * p[3];
        if (k >= 7 && k <= 15)
            mod.depth *= 2.0f * w;
    }

    for (int k = 0; k < kLines; ++k) {
        Line& line = m_lines[k];
        Modulator& mod = m_mods[k];
        const float q = static_cast<float>(mod.phase) * 9.313225746154785e-10f; // 2^-30
        // A triangle from the phase: q runs from 0 to 4 and tri goes 0, 1, -1, 0. Phase 0x60000000
        // gives q = 1.5 and tri = 0.5.
        const float tri = q <= 1.0f ? q : (q <= 3.0f ? 2.0f - q : q - 4.0f);
        updateHead(line, targetCode((line.time + mod.depth * tri) * sr));
        mod.phase += static_cast<uint32_t>(kUpdateFrames) * mod.increment;
    }

    // Rows 0 and 1 are the mid and side gains of the four plain echoes, rows 2 and 3 those of
    // their diffused share, row 4 the loop and diffuser amounts. Example with p[14] = 0: level 1
    // and position 0.3 give mid 1 and side -0.4, so left gets 1.4 and right 0.6.
    float target[5][4];
    for (int k = 0; k < 4; ++k) {
        const float level = p[4 + k];
        const float pan = 2.0f * p[8 + k] - 1.0f;
        target[0][k] = (1.0f - p[14]) * level;
        target[1][k] = target[0][k] * pan;
        target[2][k] = p[14] * level;
        target[3][k] = target[2][k] * pan;
    }
    target[4][0] = p[12];
    target[4][1] = p[16];
    target[4][2] = -p[13];
    target[4][3] = p[15];
    for (int g = 0; g < 5; ++g)
        for (int k = 0; k < 4; ++k)
            m_gainStep[g][k] = (target[g][k] - m_gain[g][k]) / static_cast<float>(kUpdateFrames);
}

// Moves a line between three states: jump places head a at once, a plain move glides a, and a
// retarget fades from a to a new head b. Called once per update for each line, which is what
// fadeCountdown counts; both increments start at 0, so the outgoing head stands still during a
// fade.
void Beatecho::updateHead(Line& line, uint64_t target)
{
    line.a.increment = 0;
    line.b.increment = 0;
    const auto startFade = [&] {
        line.retarget = false;
        line.b = Head{target, 0, 0.0f};
        line.crossfading = true;
        line.fade = 0.0f;
        line.fadeCountdown = kFadeUpdates;
        line.fadeStep = 1.0f / float(kFadeUpdates * kUpdateFrames);
    };
    if (line.jump) {
        line.a = Head{target, 0, 0.0f};
        line.crossfading = false;
        line.fade = line.fadeStep = 0.0f;
        line.fadeCountdown = 0;
        line.jump = line.retarget = false;
        return;
    }
    if (line.crossfading) {
        if (--line.fadeCountdown > 0) {
            // If the time changed again during the fade, b holds its place; the new target waits
            // for the fade to end.
            if (!line.retarget)
                line.b.increment = glideStep(target, line.b.position);
            return;
        }
        // The fade has reached b after 512 frames, so b takes over as a, with its filter state,
        // and the sound goes on unbroken. A waiting retarget starts the next fade at once.
        line.a = line.b;
        line.crossfading = false;
        line.fade = 1.0f;
        line.fadeStep = 0.0f;
        if (line.retarget)
            startFade();
        else
            line.a.increment = glideStep(target, line.a.position);
        return;
    }
    if (line.retarget)
        startFade();
    else
        line.a.increment = glideStep(target, line.a.position);
}

// Must run exactly once per frame and before write, as it advances the heads and the fade and
// counts delay from the slot about to be filled.
float Beatecho::read(Line& line)
{
    const auto readHead = [&line](Head& head) {
        const auto whole = static_cast<uint32_t>(head.position >> 32);
        const float c = static_cast<float>(static_cast<uint32_t>(head.position)) * kCodeToCoefficient - kThird;
        const uint32_t newer = line.write - whole;
        // A first-order all-pass between two neighbouring samples: it gives the fractional delay
        // without dulling the highs. The mask wraps the unsigned indices, which is why lengths are
        // powers of two.
        const float y = line.buffer[(newer - 1) & line.mask] - c * line.buffer[newer & line.mask] + c * head.state;
        head.state = y;
        head.position += static_cast<uint64_t>(head.increment);
        return y;
    };
    const float a = readHead(line.a);
    if (!line.crossfading)
        return a;
    const float b = readHead(line.b);
    const float out = a + (b - a) * line.fade;
    line.fade += line.fadeStep;
    return out;
}

void Beatecho::write(Line& line, float sample)
{
    line.buffer[line.write] = sample;
    line.write = (line.write + 1) & line.mask;
}

void Beatecho::process(float** channels, int32_t frames, PluginEventBlock* in, PluginEventBlock*, const void* time)
{
    if (in) {
        const uint64_t count = std::min<uint64_t>(in->count, kMaxEvents);
        // Events apply from the start of the call, before any frame, whatever their place in the
        // block.
        for (uint64_t i = 0; i < count; ++i) {
            const PluginEvent& e = in->events[i];
            // NaN would pass a clamp; it keeps the parameter as it was.
            if (e.type == kControllerStatus && e.number >= 0 && e.number < kParams && std::isfinite(e.value))
                m_params[e.number] = std::clamp(e.value, 0.0f, 1.0f);
        }
    }
    if (time) {
        double tempo;
        std::memcpy(&tempo, static_cast<const uint8_t*>(time) + kTempoOffset, sizeof tempo);
        if (std::isfinite(tempo) && tempo > 0.0)
            m_tempo = tempo;
    }
    // Parameters and tempo are already taken by now, so a call without audio still delivers them.
    if (frames <= 0 || !channels || !channels[0] || !channels[1])
        return;

#if defined(__SSE__)
    // Decaying feedback must not crawl through subnormals, whoever calls us.
    const unsigned int callerCsr = _mm_getcsr();
    // Sets flush-to-zero (0x8000) and denormals-are-zero (0x0040). The register belongs to the
    // calling thread, so every path from here must reach the restore at the end.
    _mm_setcsr(callerCsr | 0x8040u);
#endif
    float* left = channels[0];
    float* right = channels[1];
    float o[kLines];
    float q[kLines];
    for (int32_t i = 0; i < frames; ++i) {
        // The counter lives on between calls, so updates stay 64 frames apart whatever the block
        // size.
        if (m_countdown <= 0) {
            update();
            m_countdown = kUpdateFrames - 1;
        } else {
            --m_countdown;
        }
        const float x = (sanitised(left[i]) + sanitised(right[i])) * 0.5f;
        for (int k = 0; k < kLines; ++k)
            o[k] = read(m_lines[k]);

        const float(&g)[5][4] = m_gain;
        const float s12 = g[4][0], s16 = g[4][1], minusS13 = g[4][2], s15 = g[4][3];

        float diffused = o[15];
        // Eight all-pass stages in series, each fed by the one before. With s15 at 0 they are
        // plain delays; q keeps the outputs for the side taps below.
        for (int k = 7; k <= 14; ++k) {
            const float gain = kDiffuserGain[k - 7] * s15;
            const float u = diffused - gain * o[k];
            write(m_lines[k], u);
            q[k] = o[k] + gain * u;
            diffused = q[k];
        }
        const float q14 = diffused;

        const float m = o[16] + s16 * (q14 - o[16]);
        const float u17 = m + minusS13 * o[17];
        const float q17 = o[17] - minusS13 * u17;
        write(m_lines[17], u17);
        const float xf = x + s12 * q17;
        write(m_lines[16], xf);
        write(m_lines[15], xf);

        write(m_lines[0], g[0][0] * xf + g[2][1] * q14);
        write(m_lines[1], g[1][0] * xf + g[3][1] * q14 + 0.25f * g[2][1] * (q[10] - q[7] - q[12] - q[13]));
        write(m_lines[2], g[0][1] * xf + g[2][2] * q14);
        write(m_lines[3], g[1][1] * xf + g[3][2] * q14 + 0.25f * g[2][2] * (q[8] + q[10] - q[11] + q[13]));
        write(m_lines[4], g[0][2] * xf + g[2][3] * q14);
        write(m_lines[5], g[1][2] * xf + g[3][3] * q14 + 0.25f * g[2][3] * (q[9] + q[11] - q[10] - q[12]));
        write(m_lines[6], xf);

        const float mid = o[0] + o[2] + o[4] + g[0][3] * o[6] + g[2][0] * q14;
        const float side = o[1] + o[3] + o[5] + g[1][3] * o[6] + g[3][0] * q14 +
                           0.25f * g[2][0] * (q[12] + q[13] - q[10] - q[11]);

        // After 64 of these steps the gains reach the targets of the last update, up to rounding;
        // they start at 0, so the first update fades the sound in.
        for (int a = 0; a < 5; ++a)
            for (int k = 0; k < 4; ++k)
                m_gain[a][k] += m_gainStep[a][k];

        left[i] = mid - side;
        right[i] = mid + side;
    }
#if defined(__SSE__)
    _mm_setcsr(callerCsr);
#endif
}

} // namespace rira
