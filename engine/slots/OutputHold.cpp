#include "OutputHold.h"

#include <algorithm>
#include <cmath>

namespace tessiv::Vexa {

namespace {
constexpr int kLanes = 8;

// Whether any sample is past the ceiling, an infinity or a NaN: "not within" is true
// of a NaN, which every comparison fails. Eight lanes of flags, so the compiler makes
// vector compares of the loop at the optimisation level the engine ships with.
bool anyPast(const float* x, int frames)
{
    uint32_t lanes[kLanes] = {};
    int i = 0;
    for (; i + kLanes <= frames; i += kLanes)
        for (int k = 0; k < kLanes; ++k)
            lanes[k] |= std::fabs(x[i + k]) <= kOutputCeiling ? 0u : 1u;
    uint32_t past = 0;
    for (; i < frames; ++i)
        past |= std::fabs(x[i]) <= kOutputCeiling ? 0u : 1u;
    for (int k = 0; k < kLanes; ++k)
        past |= lanes[k];
    return past != 0;
}
} // namespace

bool OutputHold::hold(float* const* channels, size_t count, int frames, double sampleRate)
{
    if (frames <= 0 || !channels)
        return false;
    bool past = false;
    for (size_t c = 0; c < count; ++c)
        past = past || (channels[c] && anyPast(channels[c], frames));
    if (past) {
        float peak = m_peak;
        for (size_t c = 0; c < count; ++c) {
            float* x = channels[c];
            if (!x)
                continue;
            for (int i = 0; i < frames; ++i) {
                const float v = x[i];
                if (!std::isfinite(v)) {
                    x[i] = 0.0f;
                    ++m_nonFinite;
                } else if (std::fabs(v) > kOutputCeiling) {
                    peak = std::fabs(v) > peak ? std::fabs(v) : peak;
                    x[i] = v > 0.0f ? kOutputCeiling : -kOutputCeiling;
                }
            }
        }
        m_peak = peak;
        ++m_blocks;
        m_quietFrames = 0;
    } else if (m_blocks == 0) {
        return false;
    } else {
        m_quietFrames += frames;
    }
    m_frames += frames;
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    return double(m_quietFrames) >= rate || double(m_frames) >= 60.0 * rate;
}

} // namespace tessiv::Vexa
