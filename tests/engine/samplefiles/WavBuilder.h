// Crafted RIFF files for the reader tests: chunks are appended as given, so a test
// can write sizes and bodies that no well-behaved writer would.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace samplefiles_test {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void putText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }

struct RiffBuilder {
    Bytes body; // after "RIFF" size form

    // A chunk whose header declares `declared` bytes (by default the body's size).
    RiffBuilder& chunk(const char* id, const Bytes& data, std::int64_t declared = -1)
    {
        putText(body, id);
        put32(body, static_cast<std::uint32_t>(declared < 0 ? data.size() : declared));
        body.insert(body.end(), data.begin(), data.end());
        if (data.size() % 2)
            body.push_back(0);
        return *this;
    }

    std::string bytes(const char* form = "WAVE") const
    {
        Bytes out;
        putText(out, "RIFF");
        put32(out, static_cast<std::uint32_t>(body.size() + 4));
        putText(out, form);
        out.insert(out.end(), body.begin(), body.end());
        return std::string(out.begin(), out.end());
    }
};

// A plain "fmt " body.
inline Bytes fmtChunk(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    Bytes b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * channels * (bits / 8));
    put16(b, static_cast<std::uint16_t>(channels * (bits / 8)));
    put16(b, bits);
    return b;
}

// An extensible "fmt " body (40 bytes); subFormat 1 PCM, 3 float.
inline Bytes fmtExtensible(std::uint16_t channels, std::uint32_t rate, std::uint16_t containerBits,
                           std::uint16_t validBits, std::uint32_t subFormat = 1)
{
    Bytes b = fmtChunk(0xFFFE, channels, rate, containerBits);
    put16(b, 22);
    put16(b, validBits);
    put32(b, 0); // channel mask
    put32(b, subFormat);
    const std::uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 12);
    return b;
}

} // namespace samplefiles_test
