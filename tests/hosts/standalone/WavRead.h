// Reads a 32-bit float WAV file as the recorder writes it, checking its sizes.
#pragma once

#include <TestEnv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tessiv::test {

// Loads a whole WAV file and accepts only a plain 44-byte header followed by float samples.
// Anything else returns with ok false and a reason in error, so callers test ok before using the
// samples.
struct Wav {
    bool ok = false;
    std::string error;
    int rate = 0;
    int channels = 0;
    uint32_t dataBytes = 0;
    std::vector<float> samples; // interleaved
};

inline Wav readFloatWav(const std::string& path)
{
    Wav w;
    const std::string b = readWholeFile(path);
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    // The size test comes first, which keeps the fixed header offsets read below inside the
    // buffer.
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0) {
        w.error = "not a WAV file: " + path;
        return w;
    }
    uint16_t tag, channels;
    std::memcpy(&tag, b.data() + 20, 2);
    std::memcpy(&channels, b.data() + 22, 2);
    w.rate = int(u32(24));
    w.channels = channels;
    w.dataBytes = u32(40);
    // Tag 3 is IEEE float. A 60-byte file must state 52 at offset 4 and 16 at offset 40, giving
    // four samples.
    if (tag != 3 || b.compare(36, 4, "data") != 0 || u32(4) != b.size() - 8 || w.dataBytes != b.size() - 44) {
        w.error = "unexpected layout or sizes: " + path;
        return w;
    }
    w.samples.resize(w.dataBytes / 4);
    if (!w.samples.empty())
        std::memcpy(w.samples.data(), b.data() + 44, w.samples.size() * 4);
    w.ok = true;
    return w;
}

} // namespace tessiv::test
