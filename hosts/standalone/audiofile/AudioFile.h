// A recording file: a 32-bit float WAV file written by the recording writer thread.
//
// The block thread appends interleaved samples with StreamedAudioFileWrite::write.
// It never waits, allocates or touches the disk: the file takes its write requests
// at open, and the block thread hands full ones to the writer thread and takes
// written ones back through two single-producer rings. When no written request is
// back in time, the block is dropped and counted (logged at close).
#pragma once

#include "audiofile/IORequest.h"

#include <TVK/Mutex.h>
#include <TVK/Strings.h>
#include <TVK/WaveFileWriter.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

namespace tessiv {

using EditUnit = int64_t;

class AudioFileException : public std::exception {
public:
    explicit AudioFileException(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Lock-free queue of request pointers between exactly one producer and one consumer.
class RequestRing {
public:
    static constexpr size_t kSize = 8;
    bool push(IORequest* r)
    {
        const size_t head = m_head.load(std::memory_order_relaxed);
        if (head - m_tail.load(std::memory_order_acquire) == kSize)
            return false;
        m_slots[head % kSize] = r;
        m_head.store(head + 1, std::memory_order_release);
        return true;
    }
    bool pop(IORequest*& r)
    {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail == m_head.load(std::memory_order_acquire))
            return false;
        r = m_slots[tail % kSize];
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }
    bool empty() const { return m_tail.load(std::memory_order_acquire) == m_head.load(std::memory_order_acquire); }

private:
    std::array<IORequest*, kSize> m_slots{};
    std::atomic<size_t> m_head{0};
    std::atomic<size_t> m_tail{0};
};

namespace recording {
class Streamer;
}

class AudioFile {
public:
    // Throws AudioFileException for anything but format 0 with 32 bits, or a path
    // that cannot be opened. maxFileBytes bounds the file (the 32-bit WAV sizes).
    AudioFile(const vktstring& path, int32_t format, int32_t value, int32_t sampleRate, int32_t bits,
              int32_t channels, double secondsPerRequest, uint64_t maxFileBytes = WaveFileWriter::kMaxFileBytes);
    virtual void applyIORequest(IORequest* request) = 0;
    virtual void prepareClose() {}
    virtual void flush() = 0;
    virtual ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    Mutex& getMutex() { return m_mutex; }
    bool isFloatingPoint() const { return true; }
    // Bytes on disk so far (header included); any thread.
    EditUnit getFileSize() const { return EditUnit(m_fileBytes.load(std::memory_order_relaxed)); }
    uint64_t getRequestCapacity() const { return m_requestCapacity; }
    const vktstring& getPath() const { return m_path; }
    int32_t getSampleRate() const { return m_sampleRate; }
    int32_t getChannels() const { return m_channels; }

    bool isClosing() const { return m_closing.load(std::memory_order_acquire); }
    void setClosing() { m_closing.store(true, std::memory_order_release); }
    // The size limit was met: nothing more is written.
    bool isFull() const { return m_full.load(std::memory_order_acquire); }

protected:
    // count samples through the WAV writer, under the file's lock.
    void writeSamples(const float* samples, uint64_t count);

    WaveFileWriter* m_writer = nullptr;
    Mutex m_mutex;
    uint64_t m_bytesPerSample = 4;
    int32_t m_sampleRate = 0;
    int32_t m_channels = 0;
    vktstring m_path;
    uint64_t m_requestCapacity = 0;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_full{false};
    std::atomic<uint64_t> m_fileBytes{0};
};

class StreamedAudioFileWrite : public AudioFile {
public:
    // Write requests taken at open; with these the block thread can run ahead of
    // the writer thread by (kRequestsPerFile - 1) requests.
    static constexpr int kRequestsPerFile = 4;

    StreamedAudioFileWrite(const vktstring& path, int32_t format, int32_t value, int32_t sampleRate, int32_t bits,
                           int32_t channels, double secondsPerRequest,
                           uint64_t maxFileBytes = WaveFileWriter::kMaxFileBytes);
    ~StreamedAudioFileWrite() override;

    // count interleaved samples. direct (offline rendering): straight to disk on
    // this thread. Otherwise into the current request, which goes to the writer
    // thread when the next write would overflow it.
    void write(const float* samples, uint64_t count, bool direct);
    void applyIORequest(IORequest* request) override;
    // Hands the partly filled request over; the block thread no longer writes.
    void flush() override;

    uint64_t droppedBlocks() const { return m_dropped.load(std::memory_order_relaxed); }

    // The writer side: full requests in order, and written ones back to the file.
    bool takeFilled(IORequest*& request) { return m_filled.pop(request); }
    bool hasFilled() const { return !m_filled.empty(); }
    void giveBack(IORequest* request);
    // Set after the last flush, by whoever stops the recording; the writer thread
    // then queues the close behind the file's writes.
    void requestClose() { m_closeRequested.store(true, std::memory_order_release); }
    bool closeRequested() const { return m_closeRequested.load(std::memory_order_acquire); }
    // The writer thread to wake when a request is full; set before the first write.
    void setStreamer(recording::Streamer* streamer) { m_streamer.store(streamer, std::memory_order_release); }
    // Null once the writer thread has ended.
    recording::Streamer* getStreamer() const { return m_streamer.load(std::memory_order_acquire); }

private:
    void handOver();

    IORequest* m_currentRequest = nullptr;
    uint64_t m_pendingSamples = 0;
    RequestRing m_filled; // block thread -> writer
    RequestRing m_free;   // writer -> block thread
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<bool> m_closeRequested{false};
    std::atomic<recording::Streamer*> m_streamer{nullptr};
};

} // namespace tessiv
