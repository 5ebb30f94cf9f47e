// "Simple": every channel pair convolved with the same stereo impulse response, at
// the host rate. Equal, even channel counts from 2 to 16.
#pragma once

#include "ConvolverPost.h"

#include <convolution/ConvolverMaster.h>

namespace rira {

class ImpulsarPost : public ConvolverPost {
public:
    static constexpr char kId[] = "com.Halvoren.Vexa.Convolver.Simple";
    // One slot per pair: 16 channels make 8.
    static constexpr int32_t kPairs = kMaxChannels / 2;

    explicit ImpulsarPost(tessiv::Vexa::PluginHostCallback* host) : ConvolverPost(host) {}
    ~ImpulsarPost() override;

    void setChannelConfig(const tessiv::Vexa::PluginIOConfigQuery* pair, int32_t* result) override;

protected:
    // Holds the rounded host rate once setRates has run, 44100 before that.
    int64_t getImpulseSampleRate() override { return m_rate; }
    bool setRates() override;
    bool prepareImpulse(const tessiv::Vexa::PluginAudioFileRequest* record) override;
    void commitImpulse() override;
    bool convolve(float** inputs, int32_t frames, float** wet) override;
    void resetConvolvers() override;
    bool setExtraParameter(int32_t, float) override { return false; }
    float extraParameter(int32_t) const override { return 0.0f; }
    int32_t parameterCount() const override { return 3; }
    // The text carries only dryLevel (field 1) and wetLevel (field 2); wetGain is the third
    // parameter but has no field, so a text leaves it as it was.
    int32_t settingsField(size_t field) const override { return field == 1 ? 0 : field == 2 ? 1 : -1; }

private:
    using Master = kestrovan::convolution::ConvolverMaster;
    void destroyAll(Master** set);

    // Owned convolvers that the audio thread runs; a null slot makes convolve answer false if its
    // pair is in use.
    Master* m_active[kPairs] = {};
    // Owned too, but not read by convolve until commitImpulse moves them across.
    Master* m_pending[kPairs] = {};
    int64_t m_rate = 44100;
    int64_t m_blockSize = 256;
};

} // namespace rira
