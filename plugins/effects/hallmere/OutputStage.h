// What the wet signal passes after the tank: an envelope gate driven by the input's
// smoothed power, a stereo pre-delay whose changes crossfade with equal power, and
// first-order shelves whose coefficients glide. The idle path advances the same
// records without a wet signal.
#pragma once

#include "FilterDesign.h"
#include "Network.h"

#include <cstdint>

namespace hallmere {

class GateFollower {
public:
    void setSampleRate(float rate);
    float sampleRate() const { return m_rate; }
    void setAttack(float ms);
    float attack() const { return m_attack; }
    void setRelease(float ms);
    float release() const { return m_release; }
    // The mapped gate amount; the follower keeps half of it as its exponent.
    void setExponent(float amount) { m_exponent = 0.5f * amount; }
    float exponent() const { return 2.0f * m_exponent; }
    float attackCoefficient() const { return m_attackCoef; }
    float releaseCoefficient() const { return m_releaseCoef; }
    void recomputeAttack();
    void recomputeRelease();

    float state() const { return m_state; }
    void resetState() { m_state = kFloor; }

    // One frame of input: the gain the wet signal gets.
    float gain(float x);
    // k frames of silence at once.
    void fall(int32_t k);

    static constexpr float kFloor = 1e-30f;

private:
    float m_rate = 44100.0f;
    float m_attack = 50.0f;
    float m_release = 50.0f;
    float m_attackCoef = 0.0020863414f;
    float m_releaseCoef = 0.0020863414f;
    float m_state = kFloor;
    float m_exponent = 0.0f;
};

// Left and right interleaved on a power-of-two ring; indexes count floats.
class PreDelay {
public:
    // The buffer comes from `allocate` (freed with sdkFree); check ok() before use.
    PreDelay(const ReverbConfig& config, BufferAllocator allocate);
    ~PreDelay();
    PreDelay(const PreDelay&) = delete;
    PreDelay& operator=(const PreDelay&) = delete;
    bool ok() const { return m_buffer != nullptr; }

    void setDelay(float ms);
    float delay() const { return m_delay; }
    void setCrossfadeTime(float ms) { m_crossfadeTime = ms; }
    float crossfadeTime() const { return m_crossfadeTime; }
    // Empties the buffer and jumps to the stored delay.
    void reset();
    // Idle: the fade is dropped and the read index jumps to the stored delay, which
    // a change made during a running crossfade has not reached yet.
    void abandon();

    // Writes one frame and reads the delayed one.
    void run(float inL, float inR, float& outL, float& outR);

    int32_t readIndex() const { return m_read; }
    int32_t writeIndex() const { return m_write; }
    int32_t crossfadeCountdown() const { return m_countdown; }

private:
    int32_t targetOf(float ms) const;
    void startCrossfade();

    int32_t m_countdown = 0;
    float m_fade = 0.0f;
    float m_step = 0.0f;
    int32_t m_read = 0;
    int32_t m_previous = 0;
    int32_t m_write = 0;
    float m_delay = 0.0f;
    float m_crossfadeTime = 25.0f;
    ReverbConfig m_config;
    int32_t m_length = 1;
    int32_t m_mask = 0;
    float* m_buffer = nullptr;
};

// Glides a shelf's three coefficients by adding integer steps to their bit patterns,
// each offset so that it stands for a positive float.
class CoefficientRamp {
public:
    // Aims at the live triple over `frames` (at least 1).
    void setTarget(const FirstOrderSection& target, int32_t frames);
    // One frame: the live triple follows the accumulators.
    void step(FirstOrderSection& live);
    void skip(int32_t k);
    int32_t countdown() const { return m_countdown; }

    static constexpr float kOffset = 1.000002f; // 1 + 17·2⁻²³

private:
    int32_t m_acc[3] = {0x3F800000, 0x3F800000, 0x3F800000};
    int32_t m_countdown = 0;
    int32_t m_inc[3] = {0, 0, 0};
};

// v = c0·x + c1·s, y = v + c2·s, s = v.
inline float runShelf(const FirstOrderSection& c, float& s, float x)
{
    const float v = c.x * x + c.y * s;
    const float y = v + c.z * s;
    s = v;
    return y;
}

} // namespace hallmere
