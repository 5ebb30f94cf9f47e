#include "WavWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void put16(unsigned char* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

bool writeFloatWav(const std::string& path, int channels, int sampleRate, const std::vector<float>& interleaved)
{
    const uint32_t dataBytes = uint32_t(interleaved.size() * sizeof(float));
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 3);
    put16(h + 22, uint16_t(channels));
    put32(h + 24, uint32_t(sampleRate));
    put32(h + 28, uint32_t(sampleRate * channels * 4));
    put16(h + 32, uint16_t(channels * 4));
    put16(h + 34, 32);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(h, 1, 44, f) == 44;
    if (ok && !interleaved.empty())
        ok = std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), f) == interleaved.size();
    return std::fclose(f) == 0 && ok;
}
