// Converts the chips' float blocks from the chip rate (clock / divider) to the
// engine's rate, and tells the plug-in how many chip frames a number of engine
// frames needs. SpeexProvider wraps the speexdsp float resampler.
//
// The resampler is first built at the two extreme ratios (1024 -> 192000, then
// 192000 -> 1024) so that it sizes its filter memory for any later ratio; later
// rate and quality changes then reuse that memory, and neither process() nor
// inputFramesFor() allocates.
//
// Not thread-safe: the plug-in configures under its own lock and processes on its
// audio thread.
#pragma once

#include <cstdint>

struct SpeexResamplerState_;

template <typename T>
class Provider {
public:
    // Per channel, reads up to inputCount frames and writes up to outputCount; on
    // return inputCount holds the frames consumed and outputCount those produced.
    virtual void process(const T* const* input, T* const* output, uint64_t& inputCount, uint64_t& outputCount) = 0;
    // Input frames needed for outputFrames frames of output; at least 1.
    virtual uint64_t inputFramesFor(uint64_t outputFrames) = 0;
    // Clears the filter history.
    virtual void reset() = 0;
    virtual int64_t inputLatency() = 0;
    virtual int64_t outputLatency() = 0;
    virtual ~Provider() = default;
};

class SpeexProvider final : public Provider<float> {
public:
    static constexpr int kMaxQuality = 10;

    SpeexProvider() = default;
    ~SpeexProvider() override;
    SpeexProvider(const SpeexProvider&) = delete;
    SpeexProvider& operator=(const SpeexProvider&) = delete;

    // Quality is speexdsp's 0..10 (clamped). Returns false, keeping the previous
    // set-up, for no channels or a rate of 0. A different channel count builds a new
    // resampler, so process() never addresses a channel the resampler lacks.
    bool configure(uint64_t channels, uint32_t inputRate, uint32_t outputRate, int quality, bool skipZeros);

    void process(const float* const* input, float* const* output, uint64_t& inputCount,
                 uint64_t& outputCount) override;
    uint64_t inputFramesFor(uint64_t outputFrames) override;
    void reset() override;
    int64_t inputLatency() override { return m_inputLatency; }
    int64_t outputLatency() override { return m_outputLatency; }

    double ratio() const { return m_ratio; }
    uint64_t channels() const { return m_channels; }
    bool hasResampler() const { return m_resampler != nullptr; }

private:
    double m_ratio = 1.0;
    uint64_t m_channels = 0;
    int64_t m_inputLatency = 0;
    int64_t m_outputLatency = 0;
    SpeexResamplerState_* m_resampler = nullptr;
};
