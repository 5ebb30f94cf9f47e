// Base of the files the streamer serves: it hands each request to the file, closes it
// and deletes it. Holds the open handle and the file's description.
#pragma once

#include "AudioFile.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace tessiv {

class DeintBuffer;
struct IORequest;

class AudioFile {
public:
    AudioFile() = default;
    virtual ~AudioFile() = default;
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // [streamer thread]
    // deint is the serving thread's scratch for interleaved frames.
    virtual void applyIORequest(const IORequest& request, DeintBuffer& deint)
    {
        (void)request;
        (void)deint;
    }
    virtual void doClose() {}
    virtual void onCloseRequested() {}

    int32_t getSampleRate() const { return m_info.samplerate; }
    int32_t getChannelCount() const { return m_info.channels; }
    int32_t getFormat() const { return m_info.format; }
    const std::string& getName() const { return m_name; }

    bool isClosing() const { return m_closing.load(std::memory_order_acquire); }
    void markClosing() { m_closing.store(true, std::memory_order_release); }

protected:
    AudioFileHandle* m_handle = nullptr; // owned; null while closed
    AudioFileInfo m_info;
    uint64_t m_bytesPerSample = 0;
    uint64_t m_ioFormat = 0; // 2: 16-bit integer samples, 6: float samples
    uint64_t m_blockFrames = 0;
    std::atomic<bool> m_closing{false};
    std::string m_name;
};

} // namespace tessiv
