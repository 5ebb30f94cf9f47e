/*
 * Writes a 68-byte header with zero sizes to a temporary file, appends samples, and fills in the
 * two sizes at commit, when the frame count is known. The calls run open, then writes, then
 * commit; write and commit return false while no file is open. Output that is not committed is
 * deleted, by the destructor or by the next open.
 */
#include "WavWriter.h"

#include <cstring>

namespace {

// Stores single bytes, low one first, so the file does not depend on the host's byte order: 0xFFFE
// becomes FE FF.
void put16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr size_t kHeaderBytes = 68;  // RIFF 12 + fmt 8+40 + data 8

} // namespace

WavWriter::~WavWriter() { discard(); }

void WavWriter::discard()
{
    // After commit m_file is null, so the finished file is left alone.
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
        std::remove(m_tempPath.c_str());
    }
}

bool WavWriter::open(const std::string& path, unsigned channels, uint32_t rate)
{
    discard();
    m_path = path;
    m_tempPath = path + ".part";
    m_channels = channels;
    m_frames = 0;
    m_file = std::fopen(m_tempPath.c_str(), "wb");
    if (!m_file)
        return false;
    unsigned char h[kHeaderBytes] = {};
    std::memcpy(h, "RIFF", 4);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put32(h + 16, 40);
    put16(h + 20, 0xFFFE);  // WAVE_FORMAT_EXTENSIBLE
    put16(h + 22, static_cast<uint16_t>(channels));
    put32(h + 24, rate);
    put32(h + 28, rate * 4 * channels);
    put16(h + 32, static_cast<uint16_t>(4 * channels));
    put16(h + 34, 32);
    put16(h + 36, 22);
    put16(h + 38, 32);   // valid bits
    put32(h + 40, 0);    // no speaker positions
    // KSDATAFORMAT_SUBTYPE_PCM
    static const unsigned char pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::memcpy(h + 44, pcm, 16);
    std::memcpy(h + 60, "data", 4);
    if (std::fwrite(h, 1, sizeof h, m_file) != sizeof h) {
        discard();
        return false;
    }
    return true;
}

bool WavWriter::write(const int32_t* interleaved, uint64_t frames)
{
    if (!m_file)
        return false;
    const uint64_t frameBytes = 4ull * m_channels;
    // Refused before anything is written, so the file and m_frames stay as they were.
    if ((m_frames + frames) * frameBytes > kMaxDataBytes)
        return false;
    unsigned char buf[4096];
    const uint64_t total = frames * m_channels;
    for (uint64_t i = 0; i < total;) {
        size_t n = 0;
        for (; n < sizeof buf / 4 && i < total; ++n, ++i)
            put32(buf + 4 * n, static_cast<uint32_t>(interleaved[i]));
        if (std::fwrite(buf, 4, n, m_file) != n)
            return false;
    }
    m_frames += frames;
    return true;
}

bool WavWriter::commit()
{
    if (!m_file)
        return false;
    const uint32_t dataBytes = static_cast<uint32_t>(m_frames * 4 * m_channels);
    unsigned char v[4];
    bool ok = true;
    // The RIFF size leaves out its own first 8 bytes: 10 stereo frames are 80 data bytes, giving
    // 80 + 68 - 8 = 140.
    put32(v, dataBytes + kHeaderBytes - 8);
    ok = ok && std::fseek(m_file, 4, SEEK_SET) == 0 && std::fwrite(v, 1, 4, m_file) == 4;
    put32(v, dataBytes);
    ok = ok && std::fseek(m_file, 64, SEEK_SET) == 0 && std::fwrite(v, 1, 4, m_file) == 4;
    // fclose stands left of && so that the file is closed even after a failed seek or write; its
    // own failure, such as a last flush to a full disk, also blocks the rename.
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    if (!ok || std::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
        std::remove(m_tempPath.c_str());
        return false;
    }
    return true;
}
