// A unit of work for the recording writer thread: two seconds of samples to
// append to a file, or the close of a file. Spare requests wait in two process-wide
// pools (at most kMaxPooled each) and keep their buffers, so a recording reuses
// the same memory from file to file.
#pragma once

#include <cstdint>
#include <cstddef>

namespace tessiv {

class AudioFile;

enum IOOperation : int32_t { IO_WRITE = 0, IO_CLOSE = 1 };

class IORequest {
public:
    static constexpr size_t kMaxPooled = 21;

    virtual ~IORequest();
    virtual int32_t getIOOperation() const { return m_operation; }
    virtual AudioFile* getAudioFile() const { return m_file; }
    int32_t getValue() const { return m_value; }

    // A pooled or new write request whose buffer holds `samples` floats; null for a
    // closing file or 0 samples. Takes the pool's lock: not for the audio thread.
    static IORequest* getWriteRequest(AudioFile* file, uint64_t samples);
    // The same, holding a copy of `data`.
    static IORequest* createWriteRequest(AudioFile* file, const float* data, uint64_t samples);
    // Marks the file closing and gives a close request for it.
    static IORequest* createCloseRequest(AudioFile* file);

    // Back into its pool; false when the pool is full and the caller deletes it.
    bool release();
    // Releases, and deletes what the pool does not take.
    static void recycle(IORequest* request);

    float* samples() { return static_cast<float*>(m_buffer); }
    uint64_t getSampleCount() const { return m_sampleCount; }
    void setSampleCount(uint64_t count) { m_sampleCount = count; }

    static size_t pooledWriteRequests();
    static size_t pooledCloseRequests();
    // Deletes every pooled request (the writer thread's end).
    static void drainPools();

private:
    IORequest() = default;
    bool reserve(uint64_t samples);

    uint64_t m_sampleCount = 0;
    uint64_t m_capacity = 0; // bytes
    int32_t m_value = 0;
    AudioFile* m_file = nullptr;
    void* m_buffer = nullptr;
    int32_t m_operation = IO_WRITE;
};

} // namespace tessiv
