/*
 * Decides whether an impulse response may be used and collects one text line per finding. The
 * checks run from cheap to costly: emptiness, then length, then a scan of the samples. The first
 * one that fails returns with usable still false.
 */
#include "convolution/ResponseCheck.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kestrovan::convolution {

namespace {

bool finiteBits(float x)
{
    // An exponent field of all ones marks infinities and NaNs alike; the integer test holds even
    // where the compiler may assume finite floats.
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7F800000u) != 0x7F800000u;
}

} // namespace

ResponseVerdict checkResponse(const std::string& name, const float* const* channels, std::size_t count,
                              std::uint64_t frames, int64_t cutAt, double rate, double maxSeconds)
{
    ResponseVerdict v;
    const std::string head = "impulse response " + name + ": ";
    if (cutAt >= 0)
        v.lines.push_back(head + "cut at frame " + std::to_string(cutAt));
    if (frames == 0 || count == 0 || !channels) {
        v.lines.push_back(head + "empty: dry");
        return v;
    }
    // Checked before any sample is read: the limit is what keeps the spectra in bounds.
    const double limit = std::floor(maxSeconds * (rate > 0.0 ? rate : 0.0));
    // At 48000 Hz and 60 s, 2880000 frames pass and 2880001 are refused; a zero, negative or NaN
    // rate makes the limit 0, which refuses everything.
    if (double(frames) > limit) {
        char text[160];
        std::snprintf(text, sizeof text, "%llu frames (%.1f s) exceed the limit of %.0f s: dry",
                      static_cast<unsigned long long>(frames), rate > 0.0 ? double(frames) / rate : 0.0,
                      maxSeconds);
        v.lines.push_back(head + text);
        return v;
    }
    uint64_t bad = 0;
    for (std::size_t c = 0; c < count; ++c) {
        const float* x = channels[c];
        if (!x)
            continue;
        for (uint64_t i = 0; i < frames; ++i)
            bad += finiteBits(x[i]) ? 0 : 1;
    }
    if (bad != 0) {
        v.lines.push_back(head + std::to_string(bad) + " non-finite samples");
        return v;
    }
    v.usable = true;
    return v;
}

} // namespace kestrovan::convolution
