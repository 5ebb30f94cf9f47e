// The hold on sound leaving a slot or the engine: +24 dB over full scale, and what is
// not a finite number is silence. One warning an episode: told a second after the
// last held block, every minute while it goes on, and when its owner asks (a program
// let go, an engine stopped).
#pragma once

#include <TVK/Log.h>

#include <cstddef>
#include <cstdint>

namespace tessiv::Vexa {

// The loudest a full-scale sample can be made by a voice's gains, and so the loudest
// anything the engine hands on may be.
constexpr float kOutputCeiling = 15.848932f; // 10^(24/20)

class OutputHold {
public:
    // [audio thread] Holds `count` channels of `frames` samples in place. True when
    // the episode's line is due: the owner then calls tell() with its name.
    bool hold(float* const* channels, size_t count, int frames, double sampleRate);

    // Writes the open episode's line, the subject's words first ("instrument slot 0"),
    // and closes the episode; nothing when none is open.
    template <typename... Subject>
    void tell(const Subject&... subject)
    {
        if (m_blocks == 0)
            return;
        const char* blocks = m_blocks == 1 ? " block" : " blocks";
        const char* samples = m_nonFinite == 1 ? " sample" : " samples";
        constexpr const char* kHead = ": its output went past the ceiling of +24 dB over full scale in ";
        if (m_nonFinite == 0)
            logWarning(subject..., kHead, m_blocks, blocks, ", peaking at ", m_peak, ", and was held to it");
        else if (m_peak == 0.0f)
            logWarning(subject..., kHead, m_blocks, blocks, ", with ", m_nonFinite, samples,
                       " not a finite number, made silent");
        else
            logWarning(subject..., kHead, m_blocks, blocks, ", peaking at ", m_peak, ", with ", m_nonFinite, samples,
                       " not a finite number, made silent, and was held to it");
        *this = OutputHold();
    }

    bool open() const { return m_blocks != 0; }

private:
    // Blocks held since the episode began, the loudest finite sample met, the samples
    // made silent, the episode's frames and those since its last held block.
    uint64_t m_blocks = 0;
    float m_peak = 0.0f;
    uint64_t m_nonFinite = 0;
    int64_t m_frames = 0;
    int64_t m_quietFrames = 0;
};

} // namespace tessiv::Vexa
