// Streams 32-bit integer WAVE_FORMAT_EXTENSIBLE audio to a temporary file that
// becomes the named file only on commit, so a failed run leaves nothing behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    bool open(const std::string& path, unsigned channels, uint32_t rate);
    // Interleaved frames; false when the file would pass the format's 4 GiB limit.
    bool write(const int32_t* interleaved, uint64_t frames);
    bool commit();
    bool isOpen() const { return m_file != nullptr; }
    uint64_t frames() const { return m_frames; }

    // Largest number of data bytes a WAV file can describe.
    static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 80;

private:
    void discard();

    std::FILE* m_file = nullptr;
    std::string m_path;
    std::string m_tempPath;
    unsigned m_channels = 0;
    uint64_t m_frames = 0;
};
