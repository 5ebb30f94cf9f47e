// STAND-IN until SFZ: the sample-file source, whole-file form only. Every load
// mode reads the file into float planes (no streaming, no prepared loop seams);
// voices play forward, loop continuously when their region loops, and render
// silence above the pitch allowance fixed at open.
//
// Planes carry guard frames: frame -1 and frames n .. n + kGuardFrames - 1 are
// readable, holding the file's last frame before the start and its first frames
// after the end, so a loop over the whole file interpolates across the seam
// without a click. Groups that straddle a loop end are rendered frame by frame.
#pragma once

#include "SFZSource.h"

#include "EngineSettings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessiv::Vexa {

// What the file itself says of how it is to be played (its instrument chunks).
struct SFZInstrumentInfo {
    int32_t gain = 0; // dB
    bool hasLoop = false;
    uint8_t loopMode = 0;   // 1 forward, 2 backward, 3 alternating, others unknown
    int64_t loopStart = 0;  // frames
    int64_t loopEnd = 0;    // last frame, inclusive
    uint8_t unityNote = 0;  // root key
};

class SFZAudioFile : public SFZSource {
public:
    // Ratio allowance cap: no voice steps faster than this through a file.
    static constexpr double kMaxStepCap = 16.0;
    // Readable frames behind the last one: the cubic's two, plus a 4-frame group
    // read at the cap.
    static constexpr int64_t kGuardFrames = 4 * 16 + 4;

    // mode 1: the reversed form (named "*reverse|path"); 0: a plain file.
    SFZAudioFile(std::string path, std::string argument, int32_t mode);
    ~SFZAudioFile() override;

    // 1 ready; 3 unreadable, empty or failed load; 6 no reader available.
    int open(const SourceOpenParams& params, int flags) override;
    uint8_t channelCount() override;
    // Clamps end and the loop to the file (an unset loop covers it); a loop left
    // empty stops looping, with a complaint in errors.
    void checkRegion(SFZRegion* region, std::string& errors) override;
    // Cubic interpolation (the engine default quality).
    void startVoice(VoicePlaybackState& state, const SFZRegion* region, const VoiceBlockContext& block) override;
    // Interpolation from the settings' quality: above 0 cubic, else linear.
    void startVoice(VoicePlaybackState& state, const SFZRegion* region, const EngineSettings* settings);
    // Overwrites the voice's outputs of its channels (at most two); 1 while the
    // voice sounds, 0 once it has passed its end or its step is out of range.
    int render(VoicePlaybackState& state, int frames) override;

    int64_t frameCount() const { return m_frames; }
    double fileSampleRate() const { return m_fileRate; }
    // Largest step a voice may use, from the open's maxPitch.
    double maxStep() const { return m_maxStep; }
    const std::string& argument() const { return m_argument; }
    const SFZInstrumentInfo& instrumentInfo() const { return m_instrument; }
    // The fractional read position a voice of this source is at.
    static double playPosition(const VoicePlaybackState& state);

private:
    void startVoiceWith(VoicePlaybackState& state, const SFZRegion* region, int32_t quality);
    const float* plane(int channel) const { return m_planes.data() + planeOffset(channel); }
    size_t planeOffset(int channel) const;

    std::string m_argument;
    bool m_reverse = false;
    int m_channels = 0;
    int64_t m_frames = 0;
    double m_fileRate = 0.0;
    double m_maxStep = 0.0;
    SFZInstrumentInfo m_instrument;
    std::vector<float> m_planes; // per channel: 4 lead-in frames, the file, guard frames
};

} // namespace tessiv::Vexa
