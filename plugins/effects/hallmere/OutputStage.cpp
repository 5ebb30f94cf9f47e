/*
 * Shapes the wet signal frame by frame with small records that each keep their own state. The gate
 * turns smoothed input power into a gain, the pre-delay reads an interleaved ring behind its write
 * index, and the ramp moves a shelf's coefficients one step per frame. Each also has a bulk call
 * (fall, abandon, skip) for stretches in which no frames are run.
 */
#include "OutputStage.h"

#include <SdkAlloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hallmere {

namespace {

// Moves 99% of the way in ms milliseconds.
float coefficient(float ms, float rate)
{
    // After ms * rate / 1000 frames 0.01 of the gap is left: 50 ms at 44100 is 2205 frames and
    // gives about 0.002086.
    return 1.0f - std::pow(0.01f, 1000.0f / (ms * rate));
}

int32_t bitsOf(float v)
{
    int32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

float floatOf(int32_t b)
{
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

} // namespace

void GateFollower::setSampleRate(float rate)
{
    m_rate = rate;
    recomputeAttack();
    recomputeRelease();
}

void GateFollower::setAttack(float ms)
{
    // The lower limit keeps coefficient() from dividing by zero.
    ms = std::max(ms, 0.0001f);
    if (ms == m_attack)
        return;
    m_attack = ms;
    recomputeAttack();
}

void GateFollower::setRelease(float ms)
{
    ms = std::max(ms, 0.0001f);
    if (ms == m_release)
        return;
    m_release = ms;
    recomputeRelease();
}

void GateFollower::recomputeAttack()
{
    m_attackCoef = coefficient(m_attack, m_rate);
}

void GateFollower::recomputeRelease()
{
    m_releaseCoef = coefficient(m_release, m_rate);
}

float GateFollower::gain(float x)
{
    const float e = x * x + kFloor - m_state;
    m_state += (e > 0.0f ? m_attackCoef : m_releaseCoef) * e;
    m_state = std::min(m_state, 1.0f);
    // The state is a power, so amount 1 (exponent 0.5) yields an amplitude: state 0.25 gives gain
    // 0.5. The cap at 1 means the gate never boosts.
    return m_exponent > 0.0f ? std::pow(m_state, m_exponent) : 1.0f;
}

void GateFollower::fall(int32_t k)
{
    // Silence shrinks the gap to the floor by the factor 1 - m_releaseCoef per frame, so k calls
    // of gain(0) collapse into one power.
    if (m_state > kFloor)
        m_state = kFloor + (m_state - kFloor) * std::pow(1.0f - m_releaseCoef, float(k));
}

// The mask also clears bit 0, which keeps indexes on left samples: length 8 gives mask 14, and 14
// + 2 wraps to 0. This works only for a power-of-two length.
PreDelay::PreDelay(const ReverbConfig& config, BufferAllocator allocate)
    : m_config(config), m_length(std::max(config.preDelayLength, int32_t(1))), m_mask(2 * m_length - 2)
{
    m_buffer = static_cast<float*>(allocate(size_t(m_length) * 2 * sizeof(float)));
}

PreDelay::~PreDelay()
{
    sdkFree(m_buffer);
}

int32_t PreDelay::targetOf(float ms) const
{
    // run() writes before it reads, so 0 frames returns the current input and m_length - 1 is the
    // longest delay; m_length would wrap round to 0.
    const float frames = std::clamp(ms * m_config.rate / 1000.0f, 0.0f, float(m_length - 1));
    return (m_write - 2 * int32_t(frames)) & m_mask;
}

void PreDelay::startCrossfade()
{
    const int32_t target = targetOf(m_delay);
    if (target == m_read)
        return;
    m_previous = m_read;
    m_read = target;
    m_fade = 0.0f;
    // The added 1 keeps the divisor above zero when the crossfade time is 0.
    const int32_t count = int32_t(m_config.rate * m_crossfadeTime / 1000.0f) + 1;
    m_step = 1.0f / float(count);
    m_countdown = count;
}

void PreDelay::setDelay(float ms)
{
    if (ms == m_delay)
        return;
    m_delay = ms;
    if (m_countdown > 0)
        return; // the running crossfade picks it up when it ends
    startCrossfade();
}

void PreDelay::reset()
{
    if (m_buffer)
        std::memset(m_buffer, 0, size_t(m_length) * 2 * sizeof(float));
    m_countdown = 0;
    m_read = targetOf(m_delay);
}

void PreDelay::abandon()
{
    m_countdown = 0;
    m_read = targetOf(m_delay);
}

void PreDelay::run(float inL, float inR, float& outL, float& outR)
{
    m_buffer[m_write] = inL;
    m_buffer[m_write + 1] = inR;
    m_write = (m_write + 2) & m_mask;
    outL = m_buffer[m_read];
    outR = m_buffer[m_read + 1];
    m_read = (m_read + 2) & m_mask;
    if (m_countdown <= 0)
        return;
    const float qL = m_buffer[m_previous], qR = m_buffer[m_previous + 1];
    m_previous = (m_previous + 2) & m_mask;
    const float now = std::sqrt(m_fade), before = std::sqrt(1.0f - m_fade);
    outL = outL * now + qL * before;
    outR = outR * now + qR * before;
    m_fade += m_step;
    if (--m_countdown == 0)
        startCrossfade();
}

void CoefficientRamp::setTarget(const FirstOrderSection& target, int32_t frames)
{
    frames = std::max(frames, int32_t(1));
    m_countdown = frames;
    // Bit patterns of positive floats sort like integers, so equal steps glide by ratio: halfway
    // from 0.5 to 2 lies 1, not 1.25. Steps start from the accumulators, so a new target can
    // interrupt a glide.
    m_inc[0] = (bitsOf(target.x) - m_acc[0]) / frames;
    m_inc[1] = (bitsOf(kOffset - target.y) - m_acc[1]) / frames;
    m_inc[2] = (bitsOf(kOffset + target.z) - m_acc[2]) / frames;
}

void CoefficientRamp::step(FirstOrderSection& live)
{
    // Call only while countdown() is above zero; a further step would run past the target.
    --m_countdown;
    for (int i = 0; i < 3; ++i)
        m_acc[i] += m_inc[i];
    live.x = floatOf(m_acc[0]);
    live.y = kOffset - floatOf(m_acc[1]);
    live.z = floatOf(m_acc[2]) - kOffset;
}

void CoefficientRamp::skip(int32_t k)
{
    // Cut to the frames left so the accumulators cannot overshoot; the live triple is not touched
    // here.
    const int32_t m = std::min(k, m_countdown);
    if (m <= 0)
        return;
    m_countdown -= m;
    for (int i = 0; i < 3; ++i)
        m_acc[i] += m * m_inc[i];
}

} // namespace hallmere
