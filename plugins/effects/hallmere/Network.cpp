/*
 * Runs a feedback delay network whose segments all share one ring buffer. Each frame reads every
 * tap, sums the outputs, mixes the taps in pairs with the input, filters them and writes them back
 * to the same slots; then the whole tap pattern moves on by one. setLayout comes first because it
 * zeroes the filter coefficients, and setDamping must then fill them or the loop stays silent.
 * Gains and damping glide by countdowns that process and skip both advance.
 */
#include "Network.h"

#include <SdkAlloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hallmere {

namespace {

using v4 = float __attribute__((vector_size(16), aligned(16), may_alias));
using v4i = int32_t __attribute__((vector_size(16)));

// The address must be 16-byte aligned, which is why the loops step through aligned arrays by four.
inline v4 load(const float* p)
{
    return *reinterpret_cast<const v4*>(p);
}

inline void store(float* p, v4 v)
{
    *reinterpret_cast<v4*>(p) = v;
}

// Just below the largest int32_t, so the conversions to int32_t in build cannot overflow.
constexpr double kIndexLimit = 2147483000.0;

} // namespace

bool ReverbConfig::build(double sampleRate)
{
    if (!(sampleRate > 0.0))
        return false;
    const double perMs = sampleRate / 1000.0;
    // The longest size in milliseconds times the largest number of taps; 48 kHz gives 1179648
    // floats.
    const double capacity = perMs * 192.0 * 128.0;
    const double preDelay = perMs * 500.0;
    // The pre-delay holds two floats per frame; below 128 floats no layout of 128
    // distinct taps fits the ring.
    if (capacity >= kIndexLimit || preDelay * 4.0 >= kIndexLimit || capacity < 128.0)
        return false;
    rate = float(sampleRate);
    ratePerMs = float(perMs);
    ringCapacity = int32_t(capacity);
    maxPreDelay = int32_t(preDelay);
    // Rounded up to a power of two: 24000 frames at 48 kHz become 32768. Rounding can nearly
    // double the length, and with two floats per frame this explains the factor 4 in the check
    // above.
    preDelayLength = 1;
    while (preDelayLength < maxPreDelay)
        preDelayLength <<= 1;
    return true;
}

void Worker::process(int32_t k, const float*, const float*, float* outLeft, float* outRight)
{
    for (int32_t i = 0; i < k; ++i)
        outLeft[i] = outRight[i] = 0.0f;
}

WorkerFpu::WorkerFpu(const ReverbConfig& config, BufferAllocator allocate) : m_capacity(config.ringCapacity)
{
    m_ring = static_cast<float*>(allocate(size_t(m_capacity) * sizeof(float)));
}

WorkerFpu::~WorkerFpu()
{
    sdkFree(m_ring);
}

void WorkerFpu::setLayout(int32_t n, int32_t L, const int32_t* positions, const float* outLeft,
                          const float* outRight)
{
    // Taps work in pairs, so an odd count loses one: 7 becomes 6. L is then kept at n or more, so
    // that n distinct positions can fit.
    n = std::clamp(n & ~1, int32_t(2), kMaxTaps);
    m_n = n;
    m_L = std::clamp(L, n, std::max(m_capacity, n));
    // Six taps fill eight lanes. The extra lanes stay silent because the weights, coefficients and
    // states are all zeroed here.
    m_lanes = (n + 3) & ~3;
    std::memset(m_field, 0, sizeof m_field);
    std::memset(m_step, 0, sizeof m_step);
    std::memset(m_target, 0, sizeof m_target);
    std::memset(m_weightLeft, 0, sizeof m_weightLeft);
    std::memset(m_weightRight, 0, sizeof m_weightRight);
    for (int32_t t = 0; t < n; ++t) {
        m_offset[t] = std::clamp(positions[t], int32_t(0), m_L - 1);
        m_weightLeft[t] = outLeft[t];
        m_weightRight[t] = outRight[t];
        m_sorted[t] = t;
    }
    // Sorted by position so that process knows which tap reaches the ring's end next. The
    // positions must be distinct, since process wraps at most one tap per frame.
    std::sort(m_sorted, m_sorted + n, [this](int32_t a, int32_t b) { return m_offset[a] < m_offset[b]; });
    m_wrap = n - 1;
    m_origin = 0;
    m_dampingCountdown = 0;
    std::memset(m_lowState, 0, sizeof m_lowState);
    std::memset(m_highState, 0, sizeof m_highState);
    std::memset(m_allpass, 0, sizeof m_allpass);
}

void WorkerFpu::setDamping(const float* gain1, const float* zLow, const float* yLow, const float* gain2,
                           const float* zHigh, const float* yHigh, int32_t rampFrames)
{
    for (int32_t t = 0; t < m_n; ++t) {
        // Must follow the order of the field indices used in process. The sum y + z saves the loop
        // an addition, as the shelf output v + z·s equals in + (y + z)·s.
        const float target[kFields] = {gain1[t], yLow[t], yLow[t] + zLow[t], gain2[t], yHigh[t], yHigh[t] + zHigh[t]};
        for (int f = 0; f < kFields; ++f) {
            m_target[f][t] = target[f];
            if (rampFrames < 1) {
                m_field[f][t] = target[f];
                m_step[f][t] = 0.0f;
            } else {
                // Starts from the current values, so a new ramp may replace a running one without
                // a jump.
                m_step[f][t] = (target[f] - m_field[f][t]) / float(rampFrames);
            }
        }
    }
    m_dampingCountdown = rampFrames < 1 ? 0 : rampFrames;
}

void WorkerFpu::setGains(int32_t rampFrames, float input, float output)
{
    m_inTarget = input;
    m_outTarget = output;
    if (rampFrames <= 0) {
        m_inGain = input;
        m_outGain = output;
        m_inStep = m_outStep = 0.0f;
        m_gainCountdown = 0;
        return;
    }
    m_inStep = (input - m_inGain) / float(rampFrames);
    m_outStep = (output - m_outGain) / float(rampFrames);
    m_gainCountdown = rampFrames;
}

void WorkerFpu::stepDamping(int32_t frames)
{
    // With 100 frames left, a call with 64 leaves 36, and the next call with 64 takes just those
    // and lands on the targets.
    const int32_t m = std::min(frames, m_dampingCountdown);
    if (m <= 0)
        return;
    const float scale = float(m);
    m_dampingCountdown -= m;
    // A ramp ends exactly on its targets: a frozen loop must not drift by rounding.
    if (m_dampingCountdown == 0) {
        std::memcpy(m_field, m_target, sizeof m_field);
        return;
    }
    for (int f = 0; f < kFields; ++f)
        for (int32_t t = 0; t < m_lanes; t += 4)
            store(&m_field[f][t], load(&m_field[f][t]) + load(&m_step[f][t]) * scale);
}

void WorkerFpu::stepGains(int32_t frames)
{
    const int32_t m = std::min(frames, m_gainCountdown);
    if (m <= 0)
        return;
    m_gainCountdown -= m;
    if (m_gainCountdown == 0) {
        // Exactly 0 when frozen or fading out, not a rounding residue.
        m_inGain = m_inTarget;
        m_outGain = m_outTarget;
        return;
    }
    m_inGain += m_inStep * float(m);
    m_outGain += m_outStep * float(m);
}

// Moves only the ramps; the ring, its origin and the filter states stand still.
void WorkerFpu::skip(int32_t k)
{
    if (k < 1)
        return;
    stepGains(k);
    stepDamping(k);
}

void WorkerFpu::clear()
{
    if (m_ring)
        std::memset(m_ring, 0, size_t(m_L) * sizeof(float));
    std::memset(m_lowState, 0, sizeof m_lowState);
    std::memset(m_highState, 0, sizeof m_highState);
    std::memset(m_allpass, 0, sizeof m_allpass);
}

int32_t WorkerFpu::tapPosition(int32_t k) const
{
    return int32_t(m_origin + m_offset[k]);
}

void WorkerFpu::process(int32_t k, const float* inLeft, const float* inRight, float* outLeft, float* outRight)
{
    if (k < 1)
        return;
    alignas(16) float value[kMaxTaps] = {};
    // Pair j mixes by h = (−1)^j; four lanes always hold one even and one odd pair.
    const v4 sign = {1.0f, -1.0f, -1.0f, 1.0f};
    const v4i partner = {1, 0, 3, 2};
    const v4 f = {m_dispersion, m_dispersion, m_dispersion, m_dispersion};
    for (int32_t i = 0; i < k; ++i) {
        const float gIn = m_inGain;
        if (m_gainCountdown > 0)
            stepGains(1);
        if (m_dampingCountdown > 0)
            stepDamping(1);
        const float sL = gIn * inLeft[i], sR = gIn * inRight[i];
        // Left feeds the even taps and right the odd ones.
        const v4 input = {sL, sR, sL, sR};
        float* base = m_ring + m_origin;
        for (int32_t t = 0; t < m_n; ++t)
            value[t] = base[m_offset[t]];
        v4 accL = {0, 0, 0, 0}, accR = {0, 0, 0, 0};
        for (int32_t q = 0; q < m_lanes; q += 4) {
            const v4 x = load(value + q);
            accL += load(m_weightLeft + q) * x;
            accR += load(m_weightRight + q) * x;
            // A pair (a, b) becomes (a + b, b − a) or (a − b, a + b). Either way its energy
            // doubles, which the kGain1 factors have to make up for.
            const v4 u = (x + sign * __builtin_shuffle(x, partner) + input) * load(m_field[kGain1] + q);
            const v4 s1 = load(m_lowState + q);
            store(m_lowState + q, u + load(m_field[kLowPole] + q) * s1);
            const v4 x2 = (u + load(m_field[kLowSum] + q) * s1) * load(m_field[kGain2] + q);
            const v4 s2 = load(m_highState + q);
            store(m_highState + q, x2 + load(m_field[kHighPole] + q) * s2);
            const v4 o2 = x2 + load(m_field[kHighSum] + q) * s2;
            // A first-order allpass: it delays frequencies differently without changing their
            // level, so dispersion leaves the decay alone. With f = 0 it is a plain delay of one
            // frame.
            const v4 w = load(m_allpass + q) - f * o2;
            store(value + q, w);
            store(m_allpass + q, f * w + o2);
        }
        for (int32_t t = 0; t < m_n; ++t)
            base[m_offset[t]] = value[t];

        // Only the tap with the largest index can reach the ring's end this frame.
        ++m_origin;
        // The tap behind reads what this one wrote, so the gap between offsets is the delay: 40
        // and 10 give 30 frames. With L = 100, offset 40 wraps when the origin reaches 60.
        const int32_t next = m_sorted[m_wrap];
        if (m_origin + m_offset[next] >= m_L) {
            m_offset[next] -= m_L;
            m_wrap = m_wrap == 0 ? m_n - 1 : m_wrap - 1;
        }
        // By now each tap has wrapped once, so adding m_L restores the offsets of the layout. The
        // wrap above must come first, as a tap at offset 0 wraps in this very frame.
        if (m_origin >= m_L) {
            m_origin = 0;
            for (int32_t t = 0; t < m_n; ++t)
                m_offset[t] += m_L;
        }
        outLeft[i] = (accL[0] + accL[1] + accL[2] + accL[3]) * m_outGain;
        outRight[i] = (accR[0] + accR[1] + accR[2] + accR[3]) * m_outGain;
    }
}

} // namespace hallmere
