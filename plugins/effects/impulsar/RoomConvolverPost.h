// "Room": one stereo pair convolved with an impulse response that a worker thread
// reshapes (pre-delay, size as a time stretch, decay as a tail fade) whenever those
// parameters change. At 88.2 to 192 kHz the convolution runs at a half or a quarter of
// the host rate between a decimator and an interpolator, whose delay comes out of the
// pre-delay.
//
// Responses of 2 channels convolve left and right; 4 channels convolve each input with
// its own pair and mix them; 1 channel serves both inputs; other counts use their
// first two channels.
#pragma once

#include "ConvolverHelper.h"
#include "ConvolverPost.h"

#include <convolution/Aligned.h>
#include <resample/FIRResampler20khz.h>

#include <atomic>
#include <memory>

namespace rira {

class RoomConvolverPost : public ConvolverPost {
public:
    static constexpr char kId[] = "com.Halvoren.Vexa.Convolver.Room";
    static constexpr float kMixGain = 0.70710677f;

    explicit RoomConvolverPost(tessiv::Vexa::PluginHostCallback* host) : ConvolverPost(host) {}
    ~RoomConvolverPost() override;

    void setChannelConfig(const tessiv::Vexa::PluginIOConfigQuery* pair, int32_t* result) override;

    float preDelay() const { return m_preDelay.load(std::memory_order_relaxed); }
    float roomSize() const { return m_roomSize.load(std::memory_order_relaxed); }
    float decay() const { return m_decay.load(std::memory_order_relaxed); }
    uint64_t factor() const { return m_factor; }
    double internalRate() const { return m_internalRate; }
    uint64_t decimatedBlock() const { return m_decimatedBlock; }
    bool hasResampler() const { return m_resampler != nullptr; }
    // Pre-delay in internal samples, the filters' delay taken out.
    int64_t preDelaySamples() const;
    // The worker in service, or null; for tests that watch hand-overs.
    const ConvolverHelper* activeHelper() const { return m_active; }

protected:
    int64_t getImpulseSampleRate() override { return int64_t(m_internalRate); }
    bool setRates() override;
    bool prepareImpulse(const tessiv::Vexa::PluginAudioFileRequest* record) override;
    void commitImpulse() override;
    void afterCommit() override;
    bool convolve(float** inputs, int32_t frames, float** wet) override;
    void resetConvolvers() override;
    bool setExtraParameter(int32_t number, float value) override;
    float extraParameter(int32_t number) const override;
    int32_t parameterCount() const override { return 6; }
    int32_t settingsField(size_t field) const override;

private:
    using Floats = kestrovan::convolution::AlignedFloatsPtr;

    ConvolverHelper* m_active = nullptr;
    ConvolverHelper* m_pending = nullptr;
    // Replaced by a commit; stopped once the state mutex is free again.
    ConvolverHelper* m_retiring = nullptr;
    uint64_t m_activeChannels = 0;
    uint64_t m_pendingChannels = 0;
    Floats m_decimated[2];
    std::unique_ptr<kestrovan::resample::FIRResampler20khz> m_resampler;
    uint64_t m_factor = 1;
    uint64_t m_interpolationTaps = 0;
    uint64_t m_decimationTaps = 0;
    double m_internalRate = 44100.0;
    double m_hostRate = 44100.0;
    uint64_t m_hostBlock = 256;
    uint64_t m_decimatedBlock = 256;
    const bool m_resampling = true;
    const bool m_decimationFilter = true;
    const bool m_longTables = false;
    // Written on the audio thread, read by prepare on the set-up thread.
    std::atomic<float> m_preDelay{0.0f};
    std::atomic<float> m_roomSize{0.5f};
    std::atomic<float> m_decay{1.0f};
    Floats m_hostBuffers[2];
};

} // namespace rira
