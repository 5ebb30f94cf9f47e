// The reverb's tank: a feedback delay network whose segments all live on one ring.
// Taps sit at distinct ring positions and all move forward one position per frame;
// each reads what the tap ahead of it wrote one segment earlier and writes its new
// value in its place. Taps work in pairs: a sign-alternating butterfly, the stereo
// input, a low and a high damping shelf and a dispersion allpass per tap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hallmere {

using BufferAllocator = void* (*)(std::size_t bytes); // zeroed memory or null

// Sizes that follow from the sample rate; fixed between prepares.
struct ReverbConfig {
    float rate = 44100.0f;
    float ratePerMs = 44.1f;
    int32_t ringCapacity = 0;   // floats: the longest layout, 128 segments of 192 ms
    int32_t maxPreDelay = 0;    // frames
    int32_t preDelayLength = 0; // frames, a power of two not below maxPreDelay

    // False when the rate gives no usable sizes (too low for a full layout, or too
    // large to index).
    bool build(double sampleRate);
};

class Worker {
public:
    virtual ~Worker() = default;
    virtual void setLayout(int32_t n, int32_t L, const int32_t* positions, const float* outLeft,
                           const float* outRight)
    {
        (void)n, (void)L, (void)positions, (void)outLeft, (void)outRight;
    }
    virtual void setDamping(const float* gain1, const float* zLow, const float* yLow, const float* gain2,
                            const float* zHigh, const float* yHigh, int32_t rampFrames)
    {
        (void)gain1, (void)zLow, (void)yLow, (void)gain2, (void)zHigh, (void)yHigh, (void)rampFrames;
    }
    virtual void setGains(int32_t rampFrames, float input, float output) { (void)rampFrames, (void)input, (void)output; }
    virtual void setDispersion(float f) { (void)f; }
    virtual void process(int32_t k, const float* inLeft, const float* inRight, float* outLeft, float* outRight);
    virtual void skip(int32_t k) { (void)k; }
    virtual void clear() {}
};

class WorkerFpu : public Worker {
public:
    static constexpr int32_t kMaxTaps = 128;

    // The ring comes from `allocate` (freed with sdkFree); check ok() before use.
    WorkerFpu(const ReverbConfig& config, BufferAllocator allocate);
    ~WorkerFpu() override;
    WorkerFpu(const WorkerFpu&) = delete;
    WorkerFpu& operator=(const WorkerFpu&) = delete;
    bool ok() const { return m_ring != nullptr; }

    void setLayout(int32_t n, int32_t L, const int32_t* positions, const float* outLeft,
                   const float* outRight) override;
    void setDamping(const float* gain1, const float* zLow, const float* yLow, const float* gain2,
                    const float* zHigh, const float* yHigh, int32_t rampFrames) override;
    void setGains(int32_t rampFrames, float input, float output) override;
    void setDispersion(float f) override { m_dispersion = f; }
    void process(int32_t k, const float* inLeft, const float* inRight, float* outLeft, float* outRight) override;
    void skip(int32_t k) override;
    void clear() override;

    int32_t taps() const { return m_n; }
    int32_t ringLength() const { return m_L; }
    float inputGain() const { return m_inGain; }
    float outputGain() const { return m_outGain; }
    float dispersion() const { return m_dispersion; }
    // The ring position tap k uses in the next frame.
    int32_t tapPosition(int32_t k) const;
    float stage1Gain(int32_t k) const { return m_field[kGain1][k]; }
    float stage2Gain(int32_t k) const { return m_field[kGain2][k]; }

private:
    // Damping fields that ramp, each one value per tap (lanes padded to a multiple of 4).
    enum Field { kGain1, kLowPole, kLowSum, kGain2, kHighPole, kHighSum, kFields };

    void stepDamping(int32_t frames);
    void stepGains(int32_t frames);

    int32_t m_n = 2;
    int32_t m_L = 1;
    int32_t m_lanes = 4;
    int64_t m_origin = 0;
    float m_inGain = 0, m_inStep = 0, m_outGain = 0, m_outStep = 0;
    float m_inTarget = 0, m_outTarget = 0;
    float m_dispersion = 0;
    int32_t m_gainCountdown = 0, m_dampingCountdown = 0;
    int32_t m_wrap = 1;
    int32_t m_sorted[kMaxTaps] = {};
    int64_t m_offset[kMaxTaps] = {};
    alignas(16) float m_field[kFields][kMaxTaps] = {};
    alignas(16) float m_step[kFields][kMaxTaps] = {};
    alignas(16) float m_target[kFields][kMaxTaps] = {};
    alignas(16) float m_lowState[kMaxTaps] = {};
    alignas(16) float m_highState[kMaxTaps] = {};
    alignas(16) float m_allpass[kMaxTaps] = {};
    alignas(16) float m_weightLeft[kMaxTaps] = {};
    alignas(16) float m_weightRight[kMaxTaps] = {};
    int32_t m_capacity = 0;
    float* m_ring = nullptr;
};

} // namespace hallmere
