// Sound files made at test time: exact float WAVs written here, tones from sox, and
// a frequency estimate of rendered audio.
#pragma once

#include "AudioFileFactory.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tessiv::test {

// The audio-file factory with libsndfile, once per process.
inline void initAudioFiles()
{
    static const bool done = QUDA::Factory::instance()->init("libsndfile.so.1");
    (void)done;
}

// 32-bit float WAV of interleaved frames.
inline bool writeFloatWav(const std::string& path, int rate, int channels, const std::vector<float>& samples)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const auto dataBytes = static_cast<uint32_t>(samples.size() * sizeof(float));
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(3); // IEEE float
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 4));
    u16(static_cast<uint16_t>(channels * 4));
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    if (!samples.empty())
        std::fwrite(samples.data(), sizeof(float), samples.size(), f);
    return std::fclose(f) == 0;
}

// A mono 16-bit sine made by sox.
inline bool soxSine(const std::string& path, int rate, double frequency, double seconds)
{
    const std::string command = "sox -n -r " + std::to_string(rate) + " -b 16 -c 1 '" + path + "' synth " +
                                std::to_string(seconds) + " sine " + std::to_string(frequency) + " vol 0.5";
    return std::system(command.c_str()) == 0;
}

// Frequency from the rising zero crossings, each placed by linear interpolation.
inline double estimateFrequency(const float* x, size_t n, double rate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = 1; i < n; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    }
    return count < 2 ? 0.0 : (count - 1) * rate / (last - first);
}

} // namespace tessiv::test
