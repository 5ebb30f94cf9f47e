// Finds the attacks of a mono sample so that the wave editor can slice it. A pure function of
// the audio: the frames are brought to 44,100 Hz, an amplitude envelope (analytic-signal
// magnitude) and its spectral flux are computed, the flux peaks are picked, each peak is moved
// back to where an 8-band filter bank first rises above the noise before it, and every peak is
// graded with a strength in (0, 1]. Positions come back at the sample's own rate.
//
// Toolkit-free; runs on the caller's thread and keeps nothing between calls. A cancel flag
// that turns true stops a call within milliseconds, with no onset.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <vector>

struct OnsetPoint {
    int64_t position = 0; // frame index
    float strength = 0.0f; // (0, 1]; the wave editor uses 10 for onsets placed by hand
};

// Clears out, then appends the onsets of frameCount 16-bit mono frames at sampleRate Hz.
// An empty input, or a rate that leaves no frame at 44,100 Hz, gives no onset.
void detectOnsetsInt16(const int16_t* samples, uint64_t frameCount, std::vector<OnsetPoint>& out,
                       float sampleRate, const std::atomic<bool>* cancel = nullptr);
// The same for float frames in -1 ... 1.
void detectOnsetsFloat(const float* samples, uint64_t frameCount, std::vector<OnsetPoint>& out,
                       float sampleRate, const std::atomic<bool>* cancel = nullptr);

// The detector proper on frames already at 44,100 Hz; appends to out (does not clear it).
// Positions are indices into frames.
void detectOnsets(const float* frames, std::size_t frameCount, std::vector<OnsetPoint>& out,
                  const std::atomic<bool>* cancel = nullptr);
