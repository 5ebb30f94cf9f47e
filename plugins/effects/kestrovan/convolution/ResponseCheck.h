// The one check an impulse response passes before anything is built from it, shared by
// the convolution effects and conv-render: a NaN or an infinity in a response would
// turn all the output after it into NaN, and an overlong one would take gigabytes of
// spectra (about 4.7 MB per second of stereo response) before anyone noticed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrovan::convolution {

// Longest response taken, in seconds at its own rate.
inline constexpr double kMaxResponseSeconds = 60.0;

struct ResponseVerdict {
    bool usable = false;
    // One line per finding ("impulse response <name>: ..."); a refused response's reason last.
    std::vector<std::string> lines;
};

// channels: count arrays of frames samples (null arrays are skipped); cutAt: the frame
// where the file's data ended early, or -1 when it was whole; rate: the response's rate,
// which the length limit counts in.
ResponseVerdict checkResponse(const std::string& name, const float* const* channels, std::size_t count,
                              std::uint64_t frames, int64_t cutAt, double rate,
                              double maxSeconds = kMaxResponseSeconds);

} // namespace kestrovan::convolution
