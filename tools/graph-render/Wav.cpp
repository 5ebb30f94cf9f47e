/*
 * Loads WAVE audio into one float vector per channel and writes such vectors back as a 32-bit
 * float file. Reading holds the whole file in memory, walks its chunks to find the format and the
 * samples, and converts only after both are known, so the chunks may come in either order. Writing
 * interleaves the channels first and then hands them to the writer in one call.
 */
#include "Wav.h"

#include <TVK/WaveFileWriter.h>

#include <cstdint>
#include <cstring>
#include <fstream>

namespace {
// Only the top byte needs the cast: shifted by 24 as a signed int, a byte of 0x80 or more would
// not fit.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
} // namespace

bool readWav(const std::string& path, WavData& out, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAVE file";
        return false;
    }
    int format = 0, bits = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = le32(&bytes[at + 4]);
        const size_t body = at + 8;
        // Compared with the bytes left rather than by adding to body, so a huge size cannot wrap;
        // the loop condition keeps body within the file.
        if (size > bytes.size() - body) {
            error = path + ": truncated chunk";
            return false;
        }
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
            format = le16(&bytes[body]);
            out.channels = le16(&bytes[body + 2]);
            out.rate = static_cast<int>(le32(&bytes[body + 4]));
            bits = le16(&bytes[body + 14]);
            if (format == 0xFFFE && size >= 26)
                format = le16(&bytes[body + 24]); // extensible: the sub-format's first word
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            data = &bytes[body];
            dataSize = size;
        }
        // Chunks are padded to even length: a 5-byte body at 20 puts the next header at 26.
        at = body + size + (size & 1);
    }
    const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && bits == 32;
    // Without a "fmt " chunk, format and bits stay 0 and the file is refused here.
    if (!data || out.channels <= 0 || out.channels > 32 || (!pcm && !flt)) {
        error = path + ": unsupported WAVE format";
        return false;
    }
    const size_t width = static_cast<size_t>(bits / 8);
    // Rounds down, so a partial last frame is dropped: 10 bytes of 16-bit stereo give 2 frames.
    const size_t frames = dataSize / (width * out.channels);
    out.samples.assign(out.channels, std::vector<float>(frames));
    for (size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < out.channels; ++c) {
            const uint8_t* p = data + (f * out.channels + c) * width;
            float v = 0.0f;
            if (flt) {
                std::memcpy(&v, p, 4);
            } else if (bits == 16) {
                v = static_cast<int16_t>(le16(p)) / 32768.0f;
            } else if (bits == 24) {
                // The three bytes fill the top of the word and the shift back extends the sign: FF
                // FF FF becomes -1.
                const int32_t s = static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (uint32_t(p[2]) << 24)) >> 8;
                v = static_cast<float>(s / 8388608.0);
            } else {
                v = static_cast<float>(static_cast<int32_t>(le32(p)) / 2147483648.0);
            }
            out.samples[c][f] = v;
        }
    }
    return true;
}

bool writeWav(const std::string& path, const WavData& data, std::string& error)
{
    const size_t frames = data.samples.empty() ? 0 : data.samples[0].size();
    const size_t channels = size_t(data.channels);
    std::vector<float> interleaved(frames * channels);
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c)
            interleaved[f * channels + c] = data.samples[c][f];
    WaveFileWriter wav(path);
    bool ok = wav.hasFile();
    if (ok) {
        wav.beginData(data.rate, data.channels, 32, true);
        ok = interleaved.empty() || wav.writeData(interleaved.data(), interleaved.size() * sizeof(float));
        // finish() stands first so that it runs even after a failed write.
        ok = wav.finish() && ok;
    }
    if (!ok)
        error = "cannot write " + path;
    return ok;
}
