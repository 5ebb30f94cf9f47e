// Sound files made at test time: exact float WAVs written here, tones from sox, and
// a frequency estimate of rendered audio.
#pragma once

#include "AudioFileFactory.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    u32(static_cast<uint32_t>(rate) * static_cast<uint32_t>(channels) * 4u); // wraps for hostile rates
    u16(static_cast<uint16_t>(channels * 4));
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    if (!samples.empty())
        std::fwrite(samples.data(), sizeof(float), samples.size(), f);
    return std::fclose(f) == 0;
}

// Big-endian bytes, as AIFF stores them.
struct BigEndianBytes {
    std::string bytes;
    void u16(uint32_t v)
    {
        bytes += char(v >> 8);
        bytes += char(v);
    }
    void u32(uint32_t v)
    {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    // The 80-bit extended number of an AIFF rate; infinity and NaN as well.
    void extended(double x)
    {
        uint16_t exponent = 0x7FFF;
        uint64_t mantissa = uint64_t{1} << 63;
        if (std::isnan(x)) {
            mantissa |= uint64_t{1} << 62;
        } else if (std::isfinite(x) && x > 0.0) {
            int e = 0;
            const double m = std::frexp(x, &e); // x = m * 2^e, m in [0.5, 1)
            exponent = static_cast<uint16_t>(e - 1 + 16383);
            mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
        }
        u16(exponent);
        u32(static_cast<uint32_t>(mantissa >> 32));
        u32(static_cast<uint32_t>(mantissa));
    }
    void chunk(const char* id, const std::string& body)
    {
        bytes += id;
        u32(static_cast<uint32_t>(body.size()));
        bytes += body;
    }
};

// 32-bit float AIFF-C of interleaved frames at any rate a header can give.
inline bool writeFloatAifc(const std::string& path, double rate, int channels, const std::vector<float>& samples)
{
    BigEndianBytes comm;
    comm.u16(static_cast<uint32_t>(channels));
    comm.u32(static_cast<uint32_t>(samples.size() / static_cast<size_t>(channels)));
    comm.u16(32);
    comm.extended(rate);
    comm.bytes += "fl32";
    comm.u16(0); // an empty name, padded
    BigEndianBytes sound;
    sound.u32(0);
    sound.u32(0);
    for (float x : samples) {
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        sound.u32(bits);
    }
    BigEndianBytes version;
    version.u32(0xA2805140u);
    BigEndianBytes form;
    form.bytes = "AIFC";
    form.chunk("FVER", version.bytes);
    form.chunk("COMM", comm.bytes);
    form.chunk("SSND", sound.bytes);
    BigEndianBytes file;
    file.chunk("FORM", form.bytes);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(file.bytes.data(), 1, file.bytes.size(), f) == file.bytes.size();
    return std::fclose(f) == 0 && written;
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
