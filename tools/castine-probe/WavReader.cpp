/*
 * Decodes a WAV file held whole in memory by walking its RIFF chunks in file order. The format
 * chunk sets the sample layout; the first data chunk is checked against it, split into channel
 * planes and ends the walk. A data chunk met before any format chunk fails, because the channel
 * count is still zero.
 */
#include "WavReader.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

bool readWavFile(const std::string& path, std::vector<std::vector<float>>& channels, int& sampleRate)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) || std::memcmp(data.data() + 8, "WAVE", 4))
        return false;
    uint16_t format = 0, count = 0, bits = 0;
    uint32_t rate = 0;
    const auto u16 = [&](size_t at) { return uint16_t(data[at] | data[at + 1] << 8); };
    const auto u32 = [&](size_t at) { return uint32_t(u16(at) | uint32_t(u16(at + 2)) << 16); };
    for (size_t at = 12; at + 8 <= data.size();) {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        // The loop condition keeps body within the data, so the subtraction cannot wrap and later
        // reads stay inside the file.
        if (size > data.size() - body)
            return false;
        if (!std::memcmp(&data[at], "fmt ", 4) && size >= 16) {
            format = u16(body);
            count = u16(body + 2);
            rate = u32(body + 4);
            bits = u16(body + 14);
            if (format == 0xFFFE && size >= 26)
                format = u16(body + 24);
        } else if (!std::memcmp(&data[at], "data", 4)) {
            const size_t bytes = bits / 8;
            const bool ok = count > 0 && ((format == 1 && (bits == 16 || bits == 24)) || (format == 3 && bits == 32));
            if (!ok)
                return false;
            // Rounds down, so a partial last frame is dropped: 10 bytes of 16-bit stereo give 2
            // frames.
            const size_t frames = size / (bytes * count);
            channels.assign(count, std::vector<float>(frames));
            for (size_t f = 0; f < frames; ++f) {
                for (size_t c = 0; c < count; ++c) {
                    const uint8_t* p = &data[body + (f * count + c) * bytes];
                    float v;
                    // 24-bit samples are built in the top three bytes of a word, so the shift down
                    // by 8 carries the sign: FF FF FF becomes -1.
                    if (format == 3)
                        std::memcpy(&v, p, 4);
                    else if (bits == 16)
                        v = float(int16_t(p[0] | p[1] << 8)) / 32768.0f;
                    else
                        v = float(int32_t(uint32_t(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8) / 8388608.0f;
                    channels[c][f] = v;
                }
            }
            sampleRate = int(rate);
            return true;
        }
        // Chunks are padded to even length: a 5-byte body moves the walk on by 6.
        at = body + size + (size & 1);
    }
    return false;
}
