// The sound-source interface of the sample instrument's voices, in its slot order,
// with the defaults every source shares. It lives with the plug-in host because
// plug-in sources implement it; the sample instrument adds the rest of the voice
// state and the shared-source cache around it.
#pragma once

#include <cstdint>
#include <string>

namespace tessiv::Vexa {

// What a source is opened with.
struct SourceOpenParams {
    double sampleRate = 44100.0;
    int32_t streaming = 32;
    double maxPitch = 1.0;
    int32_t loadMode = 0;
};

// One voice's playback state: a 2048-byte block owned by the caller. Only the
// fields that sources write are named; the rest is the voice's.
struct VoicePlaybackState {
    float* outputs[2] = {};           // the voice's output planes 0 and 1
    const float* planes[16] = {};     // source plane per absolute channel number
    double rateRatio = 1.0;
    double outputRate = 44100.0;
    uint32_t readPosition = 0;  // frames, from 0
    double end = 0.0;
    uint8_t channelCount = 0;
    bool loop = false;
    uint8_t reserved[2048 - 18 * sizeof(float*) - 3 * sizeof(double) - 8 - 8] = {};
};
static_assert(sizeof(VoicePlaybackState) == 2048);

// What a voice start sees of the block: the instrument's input buffers (null when none).
struct VoiceBlockContext {
    float* const* inputBuffers = nullptr;
};

class SFZRegion;

class SFZSource {
public:
    SFZSource(std::string name, std::string path) : m_name(std::move(name)), m_path(std::move(path)) {}
    virtual ~SFZSource() = default;
    // Session size the source asks its instrument for.
    virtual uint32_t sessionSize() { return 2048; }
    // 1 on success, anything else is a failure code.
    virtual int open(const SourceOpenParams& params, int flags) = 0;
    virtual uint8_t channelCount() = 0;
    virtual void checkRegion(SFZRegion* region, std::string& errors) = 0;
    virtual void startVoice(VoicePlaybackState& state, const SFZRegion* region, const VoiceBlockContext& block)
    {
        (void)state, (void)region, (void)block;
    }
    virtual void prefetch(VoicePlaybackState& state) { (void)state; }
    // Frames rendered into the state's planes; 0 renders nothing.
    virtual int render(VoicePlaybackState& state, int frames) = 0;

    const std::string& name() const { return m_name; }
    const std::string& path() const { return m_path; }

    int32_t referenceCount = 0; // changed only by the shared-source cache

private:
    std::string m_name;
    std::string m_path;
};

} // namespace tessiv::Vexa
